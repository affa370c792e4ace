#pragma once

#include "download/downloadworker.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class Fastpf_top;
struct RowMessage;
class HandsetSerials;
struct StepResult;

// The worker of one COM-port row: on its own thread it opens the row's port and
// downloads the loaded image into one handset after another until the row is
// stopped. It reports only through its signals, which the window connects to the
// row's widgets (the signals are emitted on the worker's thread).
class QDownloadThread : public DownloadWorker
{
public:
    explicit QDownloadThread(QObject *parent = nullptr);
    // Stops a thread still running and waits for it to end.
    ~QDownloadThread() override;

    // Takes the row's port settings and the flash layout; called at start-up and
    // after the settings changed, while the row does not run.
    void init();
    // Starts the thread when the row's record is not marked running. Clears the
    // row's stop flag here, on the calling thread, before the thread begins, so a
    // stop that follows at once is never lost. Takes the port settings of the record.
    void start();
    // Raises the row's stop flag and aborts every wait of the link (while the factory
    // block is being programmed, once it is); the thread ends by itself and clears the
    // row's running flag as its last step. Never blocks.
    void stop();

    // The RF calibration check before a download: 0 ok, or -1 .. -5.
    int checkRfCalibration();

    Fastpf_top &link() { return *m_link; }

private:
    enum class HandsetWait { Present, Stopped, LinkLost };

    void run();
    // The port and its handsets, until the row ends (End is run()'s).
    void servePort(HandsetSerials &serials);
    HandsetWait waitForHandset();
    // One handset from the XCPU lock to the committed serial numbers.
    StepResult serveHandset(HandsetSerials &serials);
    // A fault that ends the row: shown for 2 s.
    void showFatal(const RowMessage &message);
    bool stopRequested() const;
    void setRecordRunning(bool running);

    std::unique_ptr<Fastpf_top> m_link;
    // The record's port settings, taken by start() on the calling thread.
    int m_com = 0;
    int m_baud = 0;
};
