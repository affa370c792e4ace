#include "link/uartport.h"

#include "link/hostframe.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/serialports.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <termios.h>

namespace {
// Longest single wait inside the port; the abort flag is looked at between slices.
constexpr int kSliceMs = 20;
// Pause before the device is let go, so the last bytes can drain.
constexpr int kClosePauseMs = 100;

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

int sliceOf(qint64 left)
{
    return int(std::clamp<qint64>(left, 1, kSliceMs));
}
} // namespace

UartPort::UartPort(LinkVariant variant) : m_variant(variant) {}

UartPort::~UartPort()
{
    m_abort = true;
    releaseDevice();
}

bool UartPort::configure(int port, int baud, int flowMode)
{
    m_portNumber = port;
    m_baud = baud;
    m_flowMode = flowMode;
    return true;
}

bool UartPort::open()
{
    m_openFailure.clear();
    if (!isSerialPortNumber(m_portNumber))
        return false;
    if (m_serial)
        return true;
    if (m_baud <= 0 || m_flowMode < FlowNone || m_flowMode > FlowXonXoff)
        return false;

    // The real device, so that the lock Qt takes belongs to the device and not to
    // one of the names that lead to it.
    const QString device = serialDevicePath(m_portNumber);
    if (device.isEmpty()) {
        m_openFailure = serialPortPath(m_portNumber) + QStringLiteral(": ") + qt_error_string(ENOENT);
        return false;
    }
    const auto failed = [this, &device](const QString &why) {
        m_openFailure = device + QStringLiteral(": ") + why;
        return false;
    };

    auto serial = std::make_unique<QSerialPort>();
    serial->setPortName(device);
    serial->setBaudRate(m_baud);
    serial->setDataBits(QSerialPort::Data8);
    serial->setParity(QSerialPort::NoParity);
    serial->setStopBits(QSerialPort::OneStop);
    switch (m_flowMode) {
    case FlowRtsCts: serial->setFlowControl(QSerialPort::HardwareControl); break;
    case FlowXonXoff: serial->setFlowControl(QSerialPort::SoftwareControl); break;
    default: serial->setFlowControl(QSerialPort::NoFlowControl); break;
    }
    if (!serial->open(QIODevice::ReadWrite))
        return failed(serial->errorString());
    if (serial->baudRate() != m_baud) // the device refused the rate (the port closes with the object)
        return failed(QStringLiteral("%1 baud: %2").arg(m_baud).arg(serial->errorString()));

    // The handset must not see DTR or RTS raised. A pseudo-terminal or an adapter
    // without modem lines refuses these; that is not an error.
    serial->setDataTerminalReady(false);
    if (m_flowMode != FlowRtsCts)
        serial->setRequestToSend(false);
    serial->clearError();

    if (m_flowMode == FlowXonXoff) {
        // Name the flow-control characters explicitly; a tty keeps whatever an
        // earlier user left in them.
        termios tio;
        const int fd = int(serial->handle());
        if (::tcgetattr(fd, &tio) != 0)
            return failed(qt_error_string(errno));
        tio.c_cc[VSTART] = kXon;
        tio.c_cc[VSTOP] = kXoff;
        if (::tcsetattr(fd, TCSANOW, &tio) != 0)
            return failed(qt_error_string(errno));
    }

    m_serial = std::move(serial);
    m_devicePath = device;
    m_lost = false;
    m_open = true;
    purge();
    startMonitor();
    return m_open;
}

bool UartPort::isOpen() const
{
    return m_open;
}

bool UartPort::linkLost() const
{
    return m_lost;
}

void UartPort::close()
{
    if (!m_serial)
        return;
    // Only the owning thread may close; any other thread can only stop the port.
    if (m_serial->thread() != QThread::currentThread()) {
        m_abort = true;
        return;
    }
    m_open = false;
    sleepMs(kClosePauseMs);
    releaseDevice();
}

void UartPort::shutdown()
{
    if (!m_serial)
        return;
    m_abort = true;
    if (m_serial->thread() != QThread::currentThread())
        return;
    if (m_variant.isWriter()) {
        // Every call of the port runs on this thread, so nothing of it is pending here
        // but the bytes still on their way out: wait for those, then let go.
        m_open = false;
        drainOutput();
        releaseDevice();
        return;
    }
    close();
}

void UartPort::drainOutput()
{
    if (!m_serial)
        return;
    QElapsedTimer timer;
    timer.start();
    while (m_serial->bytesToWrite() > 0) {
        const qint64 left = kWriteBudgetBaseMs - timer.elapsed();
        if (left <= 0 || checkLost())
            return;
        if (!m_serial->waitForBytesWritten(sliceOf(left))) {
            if (m_serial->error() == QSerialPort::ResourceError)
                return;
            m_serial->clearError();
        }
    }
}

void UartPort::abort()
{
    m_abort = true;
}

bool UartPort::isAborted() const
{
    return m_abort;
}

void UartPort::purge()
{
    if (!usable())
        return;
    m_serial->clear(QSerialPort::Input);
    m_serial->clearError();
}

void UartPort::purgeBuffers()
{
    purge();
}

bool UartPort::startMonitor()
{
    m_abort = false;
    return true;
}

bool UartPort::usable() const
{
    return m_serial && m_open && m_serial->thread() == QThread::currentThread();
}

bool UartPort::checkLost()
{
    if (!m_serial)
        return true;
    pollfd p{};
    p.fd = int(m_serial->handle());
    p.events = POLLIN;
    const int r = ::poll(&p, 1, 0);
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        markLost();
        return true;
    }
    return false;
}

void UartPort::markLost()
{
    // Let go of the device at once: a USB adapter that was pulled keeps its tty
    // number while anybody holds it, and would come back under another one.
    m_lost = true;
    releaseDevice();
}

void UartPort::releaseDevice()
{
    m_open = false;
    m_devicePath.clear();
    QSerialPort *serial = m_serial.release();
    if (!serial)
        return;
    QThread *owner = serial->thread();
    if (owner == QThread::currentThread() || !owner || owner->isFinished()) {
        serial->close();
        delete serial;
    } else {
        // The owning thread still runs: it deletes the port at its next event
        // delivery or when it ends.
        serial->deleteLater();
    }
}

bool UartPort::write(const uint8_t *data, int count)
{
    if (!usable() || m_abort)
        return false;
    if (count < 0 || (count > 0 && !data))
        return false;
    if (count == 0)
        return true;
    if (checkLost())
        return false;

    const auto failed = [this] {
        // Whatever of the frame did not go out must not follow a later frame.
        if (m_serial) {
            m_serial->clear(QSerialPort::Output);
            m_serial->clearError();
        }
        return false;
    };

    if (m_serial->write(reinterpret_cast<const char *>(data), count) != count)
        return failed();

    const qint64 budget = qint64(count) + kWriteBudgetBaseMs;
    QElapsedTimer timer;
    timer.start();
    while (m_serial->bytesToWrite() > 0) {
        if (m_abort)
            return failed();
        if (checkLost())
            return false;
        const qint64 left = budget - timer.elapsed();
        if (left <= 0)
            return failed();
        if (!m_serial->waitForBytesWritten(sliceOf(left))) {
            if (m_serial->error() == QSerialPort::ResourceError) {
                markLost();
                return false;
            }
            // The slice ran out or the device took nothing this time (output
            // held by flow control): go on until the budget is used up.
            m_serial->clearError();
        }
    }
    return true;
}

bool UartPort::read(uint8_t *out, int count)
{
    return readWithin(out, count, kReadBudgetMs);
}

bool UartPort::readQuick(uint8_t *out, int count)
{
    return readWithin(out, count, kQuickReadBudgetMs);
}

bool UartPort::readWithin(uint8_t *out, int count, int budgetMs)
{
    if (!usable())
        return false;
    if (count < 0 || (count > 0 && !out))
        return false;
    if (count == 0)
        return !m_abort;

    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (m_abort || !usable())
            return false;
        if (m_serial->bytesAvailable() >= count)
            return m_serial->read(reinterpret_cast<char *>(out), count) == count;
        if (checkLost())
            return false;
        const qint64 left = budgetMs - timer.elapsed();
        if (left <= 0)
            return false;
        pumpEvents(2);
        if (!usable())
            return false;
        if (m_serial->waitForReadyRead(sliceOf(left)))
            continue;
        const QSerialPort::SerialPortError error = m_serial->error();
        if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError) {
            m_serial->clearError();
            continue;
        }
        if (error == QSerialPort::ResourceError || checkLost()) {
            markLost();
            return false;
        }
        m_serial->clearError();
        // The writer programs take a failed status check as nothing queued yet.
        if (!m_variant.isWriter())
            return false;
    }
}

bool UartPort::sendFrame(const uint8_t *data, int address, int dataLength, int command)
{
    if (dataLength < 0 || (dataLength > 0 && !data))
        return false;
    const QByteArray frame =
        HostFrame::encodeUartRequest(uint8_t(command), uint32_t(address), data, dataLength);
    return write(reinterpret_cast<const uint8_t *>(frame.constData()), int(frame.size()));
}

bool UartPort::receiveFrame(uint32_t &value, int &dataSize, uint8_t &id, int timeoutMs)
{
    return receive(value, dataSize, id, timeoutMs, false);
}

bool UartPort::receiveFrameQuick(uint32_t &value, int &dataSize, uint8_t &id, int timeoutMs)
{
    return receive(value, dataSize, id, timeoutMs, true);
}

bool UartPort::receive(uint32_t &value, int &dataSize, uint8_t &id, int timeoutMs, bool quick)
{
    QElapsedTimer timer;
    timer.start();
    HostFrame::UartSearch search;
    search.readByte = [this, quick, &timer, timeoutMs](uint8_t &b) {
        if (!quick)
            return read(&b, 1);
        // A quick search keeps to its own budget, also while it waits for a byte.
        const qint64 left = qint64(timeoutMs) - timer.elapsed();
        return readWithin(&b, 1, int(std::clamp<qint64>(left, 1, kQuickReadBudgetMs)));
    };
    search.readEscaped = [this](uint8_t &b) { return read(&b, 1); };
    search.expired = [&timer, timeoutMs] { return timer.elapsed() >= timeoutMs; };
    search.idle = [] { pumpEvents(2); };
    search.xonXoff = m_flowMode == FlowXonXoff;

    HostFrame::Reply reply;
    if (!HostFrame::searchUartReply(search, reply))
        return false;
    value = reply.value;
    dataSize = reply.dataSize;
    id = reply.id;
    return true;
}
