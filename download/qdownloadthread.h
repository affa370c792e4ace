#pragma once

#include <QObject>
#include <QString>

#include <memory>

class Fastpf_top;
class QThread;

// The worker of one COM-port row: on its own thread it opens the row's port and
// downloads the loaded image into one handset after another until the row is
// stopped. It reports only through its signals, which the window connects to the
// row's widgets (the signals are emitted on the worker's thread).
class QDownloadThread : public QObject
{
    Q_OBJECT
public:
    explicit QDownloadThread(QObject *parent = nullptr);
    ~QDownloadThread() override;

    // The row this worker serves (0..15).
    void setup(int portIndex);
    int portIndex() const { return m_portIndex; }
    // Takes the row's port settings and the flash layout; called at start-up and
    // after the settings changed, while the row does not run.
    void init();
    // Starts the thread when the row's record is not marked running.
    void start();
    // Raises the row's stop flag and aborts every wait of the link; the thread ends
    // by itself and clears the row's running flag as its last step.
    void stop();
    // Whether the thread still runs; waits up to ms for it to end (0: just looks).
    bool wait(int ms);
    bool isRunning() const;

    // The RF calibration check before a download: 0 ok, or -1 .. -5.
    int checkRfCalibration();

    Fastpf_top &link() { return *m_link; }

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

private:
    void run();

    std::unique_ptr<Fastpf_top> m_link;
    int m_portIndex = 0;
    QThread *m_thread = nullptr;
};
