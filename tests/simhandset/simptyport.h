#pragma once

// The serial link of the simulated handset: a pseudo-terminal whose master side the
// handset holds. The slave side (/dev/pts/N) is what the tool under test opens, through
// the link <folder>/COM<n> (the tool finds it with SERIAL_PORT_DIR=<folder>).
//
// One thread per port reads and writes the master side (poll with a short time-out and a
// wake-up descriptor, so it stops at once). Replies and events are escaped (0x11, 0x13,
// 0x5C as 0x5C + complement); raw 0x11/0x13 from the host are dropped and escapes removed.

#include "simhandset.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QTemporaryDir;

class SimPtyPort : public SimTransport
{
public:
    // Opens the pseudo-terminal for core and creates <folder>/COM<comNumber>. An empty folder
    // makes the port create (and remove) a temporary folder of its own. Several ports may
    // share one folder with different numbers. On failure isOpen() is false and
    // errorString() says why.
    SimPtyPort(SimHandset &core, int comNumber, const QString &folder = {});
    ~SimPtyPort() override;
    SimPtyPort(const SimPtyPort &) = delete;
    SimPtyPort &operator=(const SimPtyPort &) = delete;

    bool isOpen() const;
    QString errorString() const;
    int comNumber() const { return m_comNumber; }
    QString portName() const;   // "COM<n>"
    QString portDir() const;    // the folder holding the link (for SERIAL_PORT_DIR)
    QString linkPath() const;   // <folder>/COM<n>
    QString slavePath() const;  // /dev/pts/N; empty while hung up

    // Closes the master side: the host's open port sees a hang-up (EOF, EIO, POLLHUP), and
    // the link is removed. Queued replies and events are dropped.
    // hangUp and replug stop the port thread, so hooks (which run on it) cannot call them.
    void hangUp();
    // How long a pause inside a host frame may be before the unfinished frame is dropped
    // (default 200 ms). A test that sends very long frames on a loaded machine gives it more.
    void setStaleFrameMs(int ms) { m_staleFrameMs = ms; }
    // Hangs up when open, then opens a new pseudo-terminal and points the link at it.
    bool replug();

    // Wire time: 0 (the default) passes bytes as fast as the terminal takes them; a baud
    // rate makes every byte take 10 bits at that rate in both directions (a frame reaches
    // the handset, or the host, when its last byte would have arrived); -1 uses the rate
    // the host set on its side of the line (unpaced while it set none).
    void setWireBaud(int baud);
    int wireBaud() const { return m_wireBaud.load(); }

    // Raw 0x11/0x13 bytes from the host dropped so far.
    int flowBytesDropped() const { return m_flowDropped.load(); }

    void transmit(const SimOutgoing &item) override;

private:
    struct Queued {
        std::chrono::steady_clock::time_point due;
        std::string bytes;  // a plain copy: nothing shared between threads
    };

    bool onPortThread();
    int effectiveBaud() const;
    std::chrono::microseconds wireTime(qsizetype bytes, int baud) const;
    bool openLocked();
    void closeLocked();
    void run(int master);

    SimHandset &m_core;
    const int m_comNumber;
    std::unique_ptr<QTemporaryDir> m_ownDir;
    QString m_dir;

    mutable std::mutex m_controlMutex;  // open, hang-up, replug, and the fields below
    int m_master = -1;
    int m_ownSlave = -1;  // keeps the terminal alive while the host has it closed
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    std::atomic<bool> m_stop{false};
    QString m_slavePath;
    QString m_error;

    std::mutex m_queueMutex;
    bool m_running = false;
    std::deque<Queued> m_queue;

    std::atomic<int> m_flowDropped{0};
    std::atomic<int> m_staleFrameMs{200};
    std::atomic<int> m_wireBaud{0};
    std::atomic<int> m_hostBaud{0};  // the host's line setting, as the port thread last saw it
    std::chrono::steady_clock::time_point m_txBusyUntil;  // under m_queueMutex
};
