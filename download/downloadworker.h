#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class WorkerThread;

// What the COM-port worker and the USB worker of a row have in common: the row they
// serve, the thread they run on, and the signals the window connects to the row's
// widgets (emitted on the worker's thread). The row texts are translated in this
// class's context, one catalogue entry for both workers.
class DownloadWorker : public QObject
{
    Q_OBJECT
public:
    ~DownloadWorker() override;

    // The row this worker serves (0..15); other values are ignored.
    void setup(int portIndex);
    int portIndex() const { return m_portIndex; }
    // Waits up to ms for the thread to end; true when it does not run (0: just looks).
    bool wait(int ms);
    bool isRunning() const;

signals:
    void setProgressBarValue(int value);
    void setProgressBarColor(int state);
    void setStatusText(const QString &text);
    void setEclipse(int state);
    void startTimer();
    void stopTimer();
    void setLCDType(int state);
    void setStatusColor(int state);
    void signalProgressValue(int value);

public slots:
    void setProgressValue(int value);

protected:
    // body runs on the worker's own thread at every start.
    DownloadWorker(const std::function<void()> &body, QObject *parent);

    int m_portIndex = 0;
    WorkerThread *m_thread = nullptr;
    // The row ended on a fault, whose message it keeps (written by the worker's thread;
    // stop reads it once the thread has ended).
    std::atomic<bool> m_endsOnError{false};
    // The link's abort cuts when the row was started (set before its thread starts): a
    // stop that cut nothing since then waited for the factory block (worker's thread).
    unsigned m_cutsAtStart = 0;
    // The handset failed by itself after Stop was pressed, while the stop waited for its
    // factory block: the row ends showing that failure, not "Closed" (worker's thread).
    bool m_failedUnderStop = false;
};
