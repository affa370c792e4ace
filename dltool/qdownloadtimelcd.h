#pragma once

#include <QLCDNumber>
#include <QString>
#include <QTimer>

// The elapsed-time display of a device row: "mm:ss" on five LCD places. A 1 s
// timer runs between startTimer and stopTimer; it counts only while the row
// is downloading, so after a finish or an error the last time stays visible.
class QDownloadTimeLCD : public QLCDNumber
{
    Q_OBJECT
public:
    explicit QDownloadTimeLCD(QWidget *parent = nullptr);

    // "mm:ss" for a number of seconds: whole minutes modulo 100 and the
    // remaining seconds, both two digits (3599 -> "59:59", 3600 -> "60:00",
    // 6000 -> "00:00"). A negative number shows "00:00".
    static QString formatElapsed(int seconds);

    int state() const { return m_state; }
    int elapsedSeconds() const { return m_elapsed; }
    QString displayedText() const { return m_text; }
    bool isTimerRunning() const { return m_timer.isActive(); }

public slots:
    void updateType(int state);
    // Restarts the count from 0 and starts the 1 s timer.
    void startTimer();
    // Stops the timer and clears the count; the display keeps its last text.
    void stopTimer();
    // One timer tick: in the downloading state one more second is shown.
    void updLcdTimer();

private:
    void showText(const QString &text);

    int m_state = 0;
    int m_elapsed = 0;
    QString m_text;
    QTimer m_timer;
};
