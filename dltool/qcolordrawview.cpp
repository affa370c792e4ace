/*
 * Draws a device row's lamp as one gradient-filled disc on the view's own scene. setEclipse
 * recolours the disc from deviceRowColors, and resizeRect resizes the scene. Both redraw through
 * drawDisc, which replaces the single ellipse item using the shared colours and diameter.
 */
#include "dltool/qcolordrawview.h"

#include "dltool/rowcolors.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QPen>
#include <QRadialGradient>

QColorDrawView::QColorDrawView(QWidget *parent)
    : QGraphicsView(parent)
{
    // The constructor only takes the colours of state 0. The disc is first drawn by setEclipse or
    // resizeRect.
    const DeviceRowColors &colors = deviceRowColors(m_state);
    m_centreColor = colors.lampCentre;
    m_edgeColor = colors.lampEdge;

    m_scene = new QGraphicsScene(this);
    m_scene->setBackgroundBrush(Qt::white);
    m_scene->setSceneRect(0, 0, 30, 30);
    setScene(m_scene);
    // The lamp sits in a small table cell: no scroll bars, no frame.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::Antialiasing);
}

void QColorDrawView::setEclipse(int state)
{
    m_state = state;
    const DeviceRowColors &colors = deviceRowColors(state);
    m_centreColor = colors.lampCentre;
    m_edgeColor = colors.lampEdge;
    drawDisc(false);
}

void QColorDrawView::resizeRect(int diameter)
{
    m_diameter = qMax(0, diameter);
    m_scene->setSceneRect(0, 0, m_diameter, m_diameter);
    drawDisc(true);
}

void QColorDrawView::drawDisc(bool outlined)
{
    // Deleting the old item takes it off the scene, so the scene holds at most one disc. On the
    // first call m_disc is null and the delete does nothing.
    delete m_disc; // removes it from the scene
    m_disc = nullptr;

    // Integer halving: a diameter of 24 puts the gradient's centre at (12, 12) with radius 12, and
    // a diameter of 25 gives the same 12.
    const int r = m_diameter / 2;
    QRadialGradient gradient(r, r, r);
    gradient.setColorAt(0, m_centreColor);
    gradient.setColorAt(1, m_edgeColor);
    // Only resizeRect asks for the outline; a recolour by state draws the disc without one.
    const QPen pen = outlined ? QPen() : QPen(Qt::NoPen);
    m_disc = m_scene->addEllipse(QRectF(0, 0, m_diameter, m_diameter), pen, QBrush(gradient));
}
