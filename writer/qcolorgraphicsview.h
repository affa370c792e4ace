#pragma once

#include <QGraphicsView>
#include <QString>

class QGraphicsScene;
class QGraphicsSimpleTextItem;

// The IMEI writer's status picture: a coloured field with a caption in large bold
// letters, one look per state of the writer (setWriteStatus). Any other state only
// removes the caption.
//
//   0 "Unmount" (light grey), 1 "Idle..." (white), 2 "Writting..." and
//   4 "Setting..." (olive), 3 "Finished!" (green), -1 "Error!!" (red)
class QColorGraphicsView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit QColorGraphicsView(QWidget *parent = nullptr);
    ~QColorGraphicsView() override;

    int writeStatus() const { return m_state; }
    // The caption shown now (empty when none).
    QString caption() const;
    QColor background() const;

public slots:
    void setWriteStatus(int state);

private:
    QGraphicsScene *m_scene;
    QGraphicsSimpleTextItem *m_caption = nullptr;
    int m_state = 0;
};
