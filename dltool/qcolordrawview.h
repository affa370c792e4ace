#pragma once

#include <QColor>
#include <QGraphicsView>

class QGraphicsEllipseItem;
class QGraphicsScene;

// The lamp of a device row: a disc with a radial gradient in the colours of
// the row state, on a white scene of its own.
class QColorDrawView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit QColorDrawView(QWidget *parent = nullptr);

    int state() const { return m_state; }
    int diameter() const { return m_diameter; }
    QColor centreColor() const { return m_centreColor; }
    QColor edgeColor() const { return m_edgeColor; }
    // The disc on the scene; null until the first setEclipse or resizeRect.
    QGraphicsEllipseItem *disc() const { return m_disc; }

public slots:
    // Takes the colours of the state and draws the disc without outline.
    void setEclipse(int state);
    // New diameter (negative counts as 0): the scene becomes (0, 0, d, d) and
    // the disc is drawn in the current colours with a thin black outline.
    void resizeRect(int diameter);

private:
    void drawDisc(bool outlined);

    QColor m_centreColor;
    QColor m_edgeColor;
    int m_state = 0;
    int m_diameter = 24;
    QGraphicsScene *m_scene = nullptr;
    QGraphicsEllipseItem *m_disc = nullptr;
};
