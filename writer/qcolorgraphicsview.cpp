#include "writer/qcolorgraphicsview.h"

#include <QBrush>
#include <QFont>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>

namespace {

struct Look
{
    int state;
    QColor background;
    const char *caption;
};

const Look kLooks[] = {
    {0, QColor(210, 210, 210), QT_TRANSLATE_NOOP("QColorGraphicsView", "Unmount")},
    {1, QColor(255, 255, 255), QT_TRANSLATE_NOOP("QColorGraphicsView", "Idle...")},
    {2, QColor(142, 156, 22), QT_TRANSLATE_NOOP("QColorGraphicsView", "Writting...")},
    {3, QColor(0, 255, 0), QT_TRANSLATE_NOOP("QColorGraphicsView", "Finished!")},
    {4, QColor(142, 156, 22), QT_TRANSLATE_NOOP("QColorGraphicsView", "Setting...")},
    {-1, QColor(255, 0, 0), QT_TRANSLATE_NOOP("QColorGraphicsView", "Error!!")},
};

} // namespace

QColorGraphicsView::QColorGraphicsView(QWidget *parent) : QGraphicsView(parent), m_scene(new QGraphicsScene(this))
{
    setScene(m_scene);
}

QColorGraphicsView::~QColorGraphicsView() = default;

QString QColorGraphicsView::caption() const
{
    return m_caption ? m_caption->text() : QString();
}

QColor QColorGraphicsView::background() const
{
    return backgroundBrush().color();
}

void QColorGraphicsView::setWriteStatus(int state)
{
    m_state = state;
    delete m_caption;
    m_caption = nullptr;
    for (const Look &look : kLooks) {
        if (look.state != state)
            continue;
        setBackgroundBrush(QBrush(look.background, Qt::SolidPattern));
        QFont font(QStringLiteral("Verdana"), 50, QFont::Bold, false);
        m_caption = m_scene->addSimpleText(tr(look.caption), font);
        // The scene is as large as the caption, so the view keeps it in its middle.
        m_scene->setSceneRect(m_caption->boundingRect());
        break;
    }
}
