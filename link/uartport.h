#pragma once

#include "link/linkvariant.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class QSerialPort;

// The serial host port: one COM port to one handset, carrying host frames
// (see link/hostframe.h) with the serial escapes.
//
// Threads: the port is opened, used and closed on one thread, the worker that owns
// it (a QThread with or without a running event loop, or the main thread). The
// only call that another thread may make is abort() (and the read-only queries
// isOpen(), linkLost() and isAborted()). No monitor thread is needed: every wait
// of the port runs in slices of at most 20 ms and looks at the abort flag between
// slices, so an abort ends any pending read or write within about 20 ms.
//
// Failures are reported as false. A handset whose tty hangs up or vanishes while
// the port is open ends the pending call with false at once; the port then lets
// go of the device (isOpen() turns false) and linkLost() stays true until the
// next successful open().
class UartPort
{
public:
    // Time budgets of read() and readQuick(), real milliseconds.
    static constexpr int kReadBudgetMs = 3000;
    static constexpr int kQuickReadBudgetMs = 1000;
    // A write may take 1 ms per byte plus this long.
    static constexpr int kWriteBudgetBaseMs = 1000;

    // Flow modes of configure().
    enum FlowMode { FlowNone = 0, FlowRtsCts = 1, FlowXonXoff = 2 };

    explicit UartPort(LinkVariant variant = {});
    // Raises the abort flag and lets go of a device still held.
    ~UartPort();

    UartPort(const UartPort &) = delete;
    UartPort &operator=(const UartPort &) = delete;

    // Stores the port number (COMn), the baud rate and the flow mode for the next
    // open(). An open port keeps its settings until it is closed and opened again.
    bool configure(int port, int baud, int flowMode);

    // Opens COMn as configured: 8 data bits, no parity, one stop bit, the flow
    // mode, DTR and RTS off. False for a port number outside 1..255 (nothing is
    // touched then) and for a device that cannot be opened or set up. An open
    // port stays as it is and gives true. Clears the abort flag and the lost-link
    // state, and empties the input side.
    bool open();
    bool isOpen() const;
    // The device hung up or vanished while the port was open.
    bool linkLost() const;

    // Lets go of the device (after a 100 ms pause); nothing when not open.
    void close();
    // Raises the abort flag, then closes; nothing when not open. The writer edition lets
    // go of the device as soon as the bytes written have left, without a pause.
    void shutdown();
    // Raises the abort flag: pending and later reads and writes fail until the
    // next open(). Safe from any thread.
    void abort();
    bool isAborted() const;

    // Throw away what the handset sent and nobody read yet. Only the input side:
    // bytes on their way to the handset are kept.
    void purge();
    void purgeBuffers();

    // Clears the abort flag (open() does this). There is no monitor thread to
    // start; always true.
    bool startMonitor();

    // Writes count bytes; true only when every byte went out to the device within
    // 1 ms per byte plus 1000 ms.
    bool write(const uint8_t *data, int count);
    // Reads exactly count bytes within 3000 ms (readQuick: 1000 ms). A read that
    // fails consumes nothing.
    bool read(uint8_t *out, int count);
    bool readQuick(uint8_t *out, int count);

    // One request frame (command, 32-bit address, data), escaped, in one write.
    bool sendFrame(const uint8_t *data, int address, int dataLength, int command);
    // The next reply or event frame, searched within timeoutMs (between bytes that
    // do not start a frame). In flow mode 2 escapes in the body are undone.
    bool receiveFrame(uint32_t &value, int &dataSize, uint8_t &id, int timeoutMs);
    // The same, each byte read with readQuick (an escape's second byte with read), and no
    // byte waited for beyond timeoutMs from the start of the search.
    bool receiveFrameQuick(uint32_t &value, int &dataSize, uint8_t &id, int timeoutMs);

    int portNumber() const { return m_portNumber; }
    int baudRate() const { return m_baud; }
    int flowMode() const { return m_flowMode; }
    // The device path the open port uses (empty when closed).
    QString devicePath() const { return m_devicePath; }
    // Why the last open() failed: the device path and the system's reason (empty after a
    // successful open, and when the port number or settings were refused). Owner's thread.
    QString openFailure() const { return m_openFailure; }

private:
    bool readWithin(uint8_t *out, int count, int budgetMs);
    // Waits (at most the base write budget) until the output queue is empty.
    void drainOutput();
    bool receive(uint32_t &value, int &dataSize, uint8_t &id, int timeoutMs, bool quick);
    // The port is open and may be used from this thread.
    bool usable() const;
    // Whether the device has hung up or is gone; notes it and lets go of it.
    bool checkLost();
    void markLost();
    // Drops the QSerialPort on a thread that may destroy it.
    void releaseDevice();

    std::unique_ptr<QSerialPort> m_serial;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_lost{false};
    int m_baud = 0;
    int m_portNumber = 0;
    int m_flowMode = FlowNone;
    QString m_devicePath;
    QString m_openFailure;
    const LinkVariant m_variant;
};
