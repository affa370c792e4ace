#pragma once

#include <QObject>
#include <QString>

#include <memory>

class Fastpf_usb;
class QThread;

// The worker of one USB row: on its own thread it downloads the loaded image into
// the one handset the row's device stands for, then empties the row and ends.
// Same signals and row states as the COM-port worker.
class QDownloadUsbThread : public QObject
{
    Q_OBJECT
public:
    explicit QDownloadUsbThread(QObject *parent = nullptr);
    ~QDownloadUsbThread() override;

    void setup(int portIndex);
    int portIndex() const { return m_portIndex; }
    void init();
    void start();
    void stop();
    bool wait(int ms);
    bool isRunning() const;

    Fastpf_usb &link() { return *m_link; }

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

    std::unique_ptr<Fastpf_usb> m_link;
    int m_portIndex = 0;
    QThread *m_thread = nullptr;
};
