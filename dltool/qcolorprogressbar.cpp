/*
 * A progress bar fixed to the range 0..100. Its paintEvent lays the current state's overlay
 * rectangle over the normal bar, at the opacity that deviceRowColors gives for that state.
 */
#include "dltool/qcolorprogressbar.h"

#include "dltool/rowcolors.h"

#include <QPainter>

QColorProgressBar::QColorProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
}

void QColorProgressBar::setColors(int state)
{
    m_state = state;
    repaint();
}

void QColorProgressBar::setProgressValue(int value)
{
    // Example: -1 hides the text and empties the bar, and 150 is shown as 100.
    if (value < 0) {
        setTextVisible(false);
        setValue(0);
    } else {
        setTextVisible(true);
        setValue(qMin(value, 100));
    }
}

void QColorProgressBar::paintEvent(QPaintEvent *event)
{
    // The base bar is painted first so the overlay covers it. The rectangle is shrunk by one pixel
    // so that its edge stays inside the widget.
    QProgressBar::paintEvent(event);

    const DeviceRowColors &colors = deviceRowColors(m_state);
    QPainter painter(this);
    painter.setOpacity(colors.barOverlayOpacity);
    painter.setBrush(colors.barOverlay);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
