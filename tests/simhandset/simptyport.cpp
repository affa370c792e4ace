/*
 * Presents a simulated handset as a serial port through a pseudo-terminal pair. The master end
 * belongs to a port thread, and a symlink named COMn in a folder points at the slave for the tool
 * under test. The thread reassembles host bytes into frames and passes them to the core's
 * handleFrame, and it writes out the bytes that transmit() queued for the core. m_controlMutex
 * guards opening and closing, m_queueMutex guards the outgoing queue, and an eventfd wakes the
 * thread. When a baud rate is in force, every byte costs 10 bit times in both directions.
 */
#include "simptyport.h"

#include "simframe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {
// The thread never sleeps longer than this, so it sees the stop flag and changes of the host's
// baud rate within this time.
constexpr int kPollMs = 20;       // longest sleep of the port thread

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// A speed missing from the list gives 0, which wireTime treats as unpaced.
int baudOf(speed_t speed)
{
    switch (speed) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B500000: return 500000;
    case B576000: return 576000;
    case B921600: return 921600;
    case B1000000: return 1000000;
    case B1152000: return 1152000;
    case B1500000: return 1500000;
    case B2000000: return 2000000;
    case B3000000: return 3000000;
    case B4000000: return 4000000;
    default: return 0;
    }
}

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Resetting to -1 makes a second call do nothing.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
} // namespace

SimPtyPort::SimPtyPort(SimHandset &core, int comNumber, const QString &folder)
    : m_core(core), m_comNumber(comNumber)
{
    std::lock_guard lock(m_controlMutex);
    // With no folder given, the port gets a temporary folder of its own, which QTemporaryDir
    // removes when the port is destroyed.
    if (folder.isEmpty()) {
        m_ownDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/simhandset-XXXXXX"));
        // Failures leave the port closed with m_error set; isOpen() and errorString() report it.
        if (!m_ownDir->isValid()) {
            m_error = QStringLiteral("cannot create a folder for the port: %1").arg(m_ownDir->errorString());
            return;
        }
        m_dir = m_ownDir->path();
    } else {
        m_dir = QDir(folder).absolutePath();
    }
    // Created once for the port's life; replug() reuses it, and without it the port can never
    // open.
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0) {
        m_error = systemError("eventfd");
        return;
    }
    m_core.attachTransport(this);
    openLocked();
}

SimPtyPort::~SimPtyPort()
{
    // Detaches from the core before closing, so the core stops handing it bytes while the thread
    // is joined.
    m_core.attachTransport(nullptr);
    std::lock_guard lock(m_controlMutex);
    closeLocked();
    closeFd(m_wake);
}

bool SimPtyPort::isOpen() const
{
    std::lock_guard lock(m_controlMutex);
    return m_master >= 0;
}

QString SimPtyPort::errorString() const
{
    std::lock_guard lock(m_controlMutex);
    return m_error;
}

QString SimPtyPort::portName() const { return QStringLiteral("COM%1").arg(m_comNumber); }

QString SimPtyPort::portDir() const { return m_dir; }

QString SimPtyPort::linkPath() const { return m_dir + QLatin1Char('/') + portName(); }

QString SimPtyPort::slavePath() const
{
    std::lock_guard lock(m_controlMutex);
    return m_slavePath;
}

void SimPtyPort::hangUp()
{
    if (onPortThread())
        return;
    std::lock_guard lock(m_controlMutex);
    closeLocked();
}

bool SimPtyPort::replug()
{
    if (onPortThread())
        return false;
    // A fresh terminal pair is opened, so the link afterwards points at a new slave path.
    std::lock_guard lock(m_controlMutex);
    closeLocked();
    if (m_wake < 0)
        return false;
    return openLocked();
}

// The port thread cannot stop itself: a hook that tries is told so in the problem list.
bool SimPtyPort::onPortThread()
{
    // m_threadId holds a default id while no thread runs, and a default id never matches a running
    // thread.
    if (std::this_thread::get_id() != m_threadId.load())
        return false;
    // Closing joins the port thread, so a call made from that thread could never return.
    m_core.noteProblem(QStringLiteral("hang-up or replug asked for from a hook; call it from the test thread"));
    return true;
}

bool SimPtyPort::openLocked()
{
    m_error.clear();
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        m_error = systemError("posix_openpt");
        return false;
    }
    char name[128] = {};
    // Gives the slave its permissions and unlocks it, then fetches its path for the link.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        m_error = systemError("grantpt/unlockpt/ptsname");
        ::close(master);
        return false;
    }
    // Raw mode for the terminal pair: no echo, no line editing, no character translation.
    termios tio{};
    if (::tcgetattr(master, &tio) != 0) {
        m_error = systemError("tcgetattr");
        ::close(master);
        return false;
    }
    ::cfmakeraw(&tio);
    if (::tcsetattr(master, TCSANOW, &tio) != 0 || ::fcntl(master, F_SETFL, O_NONBLOCK) != 0) {
        m_error = systemError("tcsetattr/fcntl");
        ::close(master);
        return false;
    }
    // Without any open slave descriptor the master reports a hang-up on every poll; holding
    // one keeps the port quiet while the host has it closed.
    const int ownSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (ownSlave < 0) {
        m_error = systemError("open slave");
        ::close(master);
        return false;
    }
    const QByteArray link = QFile::encodeName(linkPath());
    // symlink refuses an existing name, e.g. a second port with the same COM number in the same
    // folder.
    if (::symlink(name, link.constData()) != 0) {
        m_error = systemError(errno == EEXIST ? "port link already exists" : "symlink");
        m_error += QLatin1String(" (") + linkPath() + QLatin1Char(')');
        ::close(ownSlave);
        ::close(master);
        return false;
    }

    m_master = master;
    m_ownSlave = ownSlave;
    m_slavePath = QString::fromLocal8Bit(name);
    {
        // The queue is emptied and marked running under its own lock before the thread starts, so
        // bytes transmitted from here on are queued and nothing from an earlier session remains.
        std::lock_guard queueLock(m_queueMutex);
        m_queue.clear();
        m_running = true;
    }
    m_stop = false;
    // The thread gets the master descriptor by value and never reads m_master.
    m_thread = std::thread([this, master] { run(master); });
    m_threadId = m_thread.get_id();
    return true;
}

void SimPtyPort::closeLocked()
{
    if (m_master < 0)
        return;
    {
        std::lock_guard queueLock(m_queueMutex);
        // Clearing m_running first makes transmit() drop bytes while the thread shuts down.
        m_running = false;
        m_queue.clear();
    }
    m_stop = true;
    const uint64_t one = 1;
    // The eventfd write wakes the thread's poll at once instead of after its timeout.
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    m_threadId = std::thread::id();

    // Remove the link only when it is still ours: a stale link could lead a tool to a
    // terminal that another test has been given since.
    const QByteArray link = QFile::encodeName(linkPath());
    char target[256] = {};
    const ssize_t len = ::readlink(link.constData(), target, sizeof target - 1);
    if (len > 0 && QString::fromLocal8Bit(target, len) == m_slavePath)
        ::unlink(link.constData());

    closeFd(m_ownSlave);
    closeFd(m_master);
    m_slavePath.clear();
    // Empties the eventfd counter so the next port thread does not wake for stale signals; on an
    // empty counter the non-blocking read simply fails.
    uint64_t drain = 0;
    [[maybe_unused]] const ssize_t d = ::read(m_wake, &drain, sizeof drain);
}

void SimPtyPort::setWireBaud(int baud) { m_wireBaud.store(baud); }

int SimPtyPort::effectiveBaud() const
{
    // A negative wire baud follows the rate the host set on its terminal, which the port thread
    // samples; 0 means unpaced.
    const int baud = m_wireBaud.load();
    return baud < 0 ? m_hostBaud.load() : baud;
}

std::chrono::microseconds SimPtyPort::wireTime(qsizetype bytes, int baud) const
{
    // At 115200 baud, 100 bytes take 100 * 10 * 1000000 / 115200 = 8680 microseconds; the 64-bit
    // product keeps large counts from overflowing.
    return std::chrono::microseconds(baud > 0 ? int64_t(bytes) * 10 * 1000000 / baud : 0);
}

void SimPtyPort::transmit(const SimOutgoing &item)
{
    // The prefix goes out raw, ahead of the escaped frame.
    QByteArray bytes = item.prefix;
    if (!item.frame.isEmpty())
        bytes += item.badEscape ? simframe::escapeWithBadEscape(item.frame) : simframe::escape(item.frame);
    if (bytes.isEmpty())
        return;
    {
        std::lock_guard lock(m_queueMutex);
        if (!m_running)
            return;  // nobody is plugged in: the bytes are lost, as on a real line
        // delayMs sets the earliest time the bytes may appear, counted from this call.
        auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(item.delayMs);
        const int baud = effectiveBaud();
        if (baud > 0) {
            // The bytes follow those still on the wire and arrive with their last bit.
            due = std::max(due, m_txBusyUntil) + wireTime(bytes.size(), baud);
            m_txBusyUntil = due;
        }
        // Bytes leave in the order they were transmitted: the thread takes items only from the
        // front, so an item due earlier still waits behind one queued before it.
        m_queue.push_back({due, std::string(bytes.constData(), size_t(bytes.size()))});
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

void SimPtyPort::run(int master)
{
    simframe::SerialFrameAssembler assembler(m_staleFrameMs.load());
    std::string pending;
    char buffer[4096];
    // Host frames on their way over the wire: handled when their last byte has arrived.
    std::deque<std::pair<std::chrono::steady_clock::time_point, simframe::SerialFrameAssembler::Frame>> incoming;
    auto rxBusyUntil = std::chrono::steady_clock::now();

    while (!m_stop.load()) {
        assembler.setStaleMs(m_staleFrameMs.load());
        // The pseudo-terminal keeps one set of settings for its slave side, so the port's own
        // slave descriptor shows the speed the host set through its descriptor.
        if (m_wireBaud.load() < 0) {
            termios tio{};
            if (::tcgetattr(m_ownSlave, &tio) == 0)
                m_hostBaud.store(baudOf(::cfgetospeed(&tio)));
        }
        const auto loopStart = std::chrono::steady_clock::now();
        // Hands the core the frames whose last byte has arrived under pacing.
        while (!incoming.empty() && incoming.front().first <= loopStart) {
            const auto frame = std::move(incoming.front().second);
            incoming.pop_front();
            m_core.handleFrame(frame.raw, frame.wire);
        }
        int timeout = kPollMs;
        // The poll timeout is cut short to the next frame or queued item that falls due.
        if (!incoming.empty()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(incoming.front().first - loopStart).count();
            timeout = int(std::clamp<int64_t>(wait, 0, kPollMs));
        }
        {
            std::lock_guard lock(m_queueMutex);
            const auto now = std::chrono::steady_clock::now();
            while (!m_queue.empty() && m_queue.front().due <= now) {
                pending += m_queue.front().bytes;
                m_queue.pop_front();
            }
            if (!m_queue.empty()) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_queue.front().due - now).count();
                timeout = std::min(timeout, int(std::clamp<int64_t>(wait, 0, kPollMs)));
            }
        }

        // Write readiness is asked for only while bytes are pending; a writable master would
        // otherwise make every poll return at once.
        pollfd fds[2] = {{master, short(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0}, {m_wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno != EINTR)
                ::usleep(kPollMs * 1000);
            continue;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t drain = 0;
            [[maybe_unused]] const ssize_t d = ::read(m_wake, &drain, sizeof drain);
        }

        if (fds[0].revents & POLLIN) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0) {
                QList<simframe::SerialFrameAssembler::Frame> frames;
                QList<QString> problems;
                assembler.feed(QByteArray(buffer, got), nowMs(), frames, problems);
                // The assembler's count of dropped flow-control bytes is published for the test
                // thread.
                m_flowDropped.store(assembler.flowBytesDropped());
                for (const QString &problem : problems)
                    m_core.noteProblem(problem);
                const int baud = effectiveBaud();
                const auto arrived = std::chrono::steady_clock::now();
                if (baud > 0)
                    rxBusyUntil = std::max(rxBusyUntil, arrived) + wireTime(got, baud);
                for (const auto &frame : frames) {
                    // When frames are already waiting, an unpaced frame still waits behind them so
                    // the core sees frames in arrival order.
                    if (baud > 0 || !incoming.empty())
                        incoming.emplace_back(baud > 0 ? rxBusyUntil : arrived, frame);
                    else
                        m_core.handleFrame(frame.raw, frame.wire);
                }
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            ::usleep(kPollMs * 1000);  // should not happen while we hold a slave descriptor
        }

        if (!pending.empty()) {
            // A short write keeps the rest for the next pass; EAGAIN and EINTR are retried, and
            // any other error drops what was pending and reports it.
            const ssize_t put = ::write(master, pending.data(), pending.size());
            if (put > 0) {
                pending.erase(0, size_t(put));
            } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                m_core.noteProblem(systemError("write to the terminal"));
                pending.clear();
            }
        }
    }
}
