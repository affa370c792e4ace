#pragma once

#include "download/downloadworker.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class Fastpf_usb;
class HandsetSerials;
class UsbDevice;
struct StepResult;

// The worker of one USB row: on its own thread it downloads the loaded image into
// the one handset the row's device stands for, then empties the row and ends.
// Same signals and row states as the COM-port worker.
//
// The row's record is written by the thread only while it runs (isRunning() is true),
// when the window leaves the row alone: the thread empties it at its end, clearing the
// running flag last.
class QDownloadUsbThread : public DownloadWorker
{
public:
    explicit QDownloadUsbThread(QObject *parent = nullptr);
    // Stops a thread still running and waits for it to end.
    ~QDownloadUsbThread() override;

    void init();
    // As QDownloadThread::start; takes the record's device and its name.
    void start();
    // Raises the stop flag and aborts the link at once (while the factory block is being
    // programmed, once it is): no transfer begins from then on. The calling thread never
    // waits for a transfer under way; the worker closes the device when it has ended.
    void stop();

    Fastpf_usb &link() { return *m_link; }

private:
    void run();
    // The one handset of this start, until the row ends (End is run()'s).
    void serveDevice(HandsetSerials &serials);
    StepResult serveHandset(HandsetSerials &serials);
    void showFatal(const char *text);
    bool stopRequested() const;

    std::unique_ptr<Fastpf_usb> m_link;
    // The record's device, taken by start() on the calling thread.
    std::shared_ptr<UsbDevice> m_device;
    QString m_deviceName;
};
