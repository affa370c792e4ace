/*
 * Shows a row's elapsed time as "mm:ss" on the LCD. A 1 s QTimer calls updLcdTimer, which adds a
 * second only while updateType has set RowDownloading. startTimer and stopTimer both reset the
 * count.
 */
#include "dltool/qdownloadtimelcd.h"

#include "dltool/devicerowstate.h"

#include <limits>

QDownloadTimeLCD::QDownloadTimeLCD(QWidget *parent)
    : QLCDNumber(parent)
{
    setDigitCount(5);
    setSegmentStyle(QLCDNumber::Filled);
    showText(formatElapsed(0));
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &QDownloadTimeLCD::updLcdTimer);
}

QString QDownloadTimeLCD::formatElapsed(int seconds)
{
    const int s = qMax(0, seconds);
    // Example: 125 s gives 125 / 60 = 2 minutes and 125 % 60 = 5 seconds, so "02:05".
    return QStringLiteral("%1:%2").arg(s / 60 % 100, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void QDownloadTimeLCD::updateType(int state)
{
    m_state = state;
}

void QDownloadTimeLCD::startTimer()
{
    m_elapsed = 0;
    m_timer.start();
}

void QDownloadTimeLCD::stopTimer()
{
    m_timer.stop();
    m_elapsed = 0;
}

void QDownloadTimeLCD::updLcdTimer()
{
    // A row in any other state leaves the display as it is, so a finished or failed row keeps its
    // last time.
    if (m_state != RowDownloading)
        return;
    // The count stops at the largest int instead of wrapping to a negative value.
    if (m_elapsed < std::numeric_limits<int>::max())
        ++m_elapsed;
    showText(formatElapsed(m_elapsed));
}

void QDownloadTimeLCD::showText(const QString &text)
{
    m_text = text;
    display(text);
}
