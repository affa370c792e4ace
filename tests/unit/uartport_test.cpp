#include "link/hostframe.h"
#include "link/uartport.h"
#include "platform/profile.h"
#include "testscopes.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// The handset's end of the cable: the master side of a pseudo-terminal in raw mode.
class PtyHandset
{
public:
    PtyHandset()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            hangUp();
            return;
        }
        char name[128] = {};
        if (::ptsname_r(m_master, name, sizeof name) != 0) {
            hangUp();
            return;
        }
        m_slave = QString::fromLocal8Bit(name);
        termios tio;
        if (::tcgetattr(m_master, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_master, TCSANOW, &tio);
        }
    }
    ~PtyHandset() { hangUp(); }

    bool ok() const { return m_master >= 0; }
    QString slavePath() const { return m_slave; }

    void send(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                return;
            done += n;
        }
    }

    // Up to count bytes, waiting at most timeoutMs for them.
    QByteArray receive(int count, int timeoutMs = 2000)
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < count && timer.elapsed() < timeoutMs) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
                continue;
            char buf[256];
            const ssize_t n = ::read(m_master, buf, size_t(qMin<qsizetype>(sizeof buf, count - got.size())));
            if (n <= 0)
                break;
            got.append(buf, n);
        }
        return got;
    }

    // The handset goes away: the far end of the line is closed.
    void hangUp()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    QString m_slave;
};

// A reply or event frame as the handset sends it, optionally escaped.
QByteArray replyFrame(uint8_t id, uint32_t value, bool escaped = false)
{
    QByteArray f = hex("AD 00 06 FF");
    f.append(char(id));
    for (int i = 0; i < 4; ++i)
        f.append(char((value >> (8 * i)) & 0xFF));
    f.append(char(HostFrame::checkByte(reinterpret_cast<const uint8_t *>(f.constData()) + 4, 5)));
    return escaped ? HostFrame::escapeUart(f) : f;
}

qint64 msSince(const QElapsedTimer &t) { return t.elapsed(); }

// Each test: its own pseudo-terminal, its own port folder holding COM7 -> the
// pty slave, and the tool profile restored afterwards.
class UartPortTest : public ::testing::Test
{
protected:
    static constexpr int kCom = 7;

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_handset.ok());
        ASSERT_TRUE(QFile::link(m_handset.slavePath(), m_dir.filePath(QStringLiteral("COM%1").arg(kCom))));
        m_savedProfile = toolProfile();
    }
    void TearDown() override
    {
        toolProfile() = m_savedProfile;
    }

    bool openPort(UartPort &port, int flowMode = UartPort::FlowNone, int baud = 921600)
    {
        port.configure(kCom, baud, flowMode);
        return port.open();
    }

    bool writeBytes(UartPort &port, const QByteArray &bytes)
    {
        return port.write(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()));
    }

    QByteArray readBytes(UartPort &port, int count)
    {
        QByteArray out(count, '\0');
        if (!port.read(reinterpret_cast<uint8_t *>(out.data()), count))
            return QByteArray();
        return out;
    }

    QTemporaryDir m_dir;
    SerialPortDirScope m_portDir{m_dir.path()};
    PtyHandset m_handset;
    UartPort m_port; // destroyed before the handset
    ToolProfile m_savedProfile;
};

} // namespace

TEST_F(UartPortTest, OpensComNameAndExchangesBytesBothWays)
{
    ASSERT_TRUE(openPort(m_port));
    EXPECT_TRUE(m_port.isOpen());
    EXPECT_FALSE(m_port.linkLost());
    // The port holds the real device, not the name in the port folder.
    EXPECT_EQ(m_port.devicePath(), QFileInfo(m_handset.slavePath()).canonicalFilePath());

    const QByteArray out = hex("AD 00 07 FF 84 11 13 5C 00 FD 00");
    ASSERT_TRUE(writeBytes(m_port, out));
    EXPECT_EQ(m_handset.receive(int(out.size())), out);

    const QByteArray in = hex("01 11 13 5C FF 00 AD");
    m_handset.send(in);
    EXPECT_EQ(readBytes(m_port, int(in.size())), in);
}

TEST_F(UartPortTest, OpeningAnOpenPortChangesNothing)
{
    ASSERT_TRUE(openPort(m_port));
    const QString device = m_port.devicePath();
    m_handset.send(hex("0A 0B 0C 0D"));
    ASSERT_EQ(readBytes(m_port, 1), hex("0A")); // the rest is queued now

    // A second open neither reopens nor purges, even with other settings stored.
    m_port.configure(kCom + 1, 115200, UartPort::FlowXonXoff);
    EXPECT_TRUE(m_port.open());
    EXPECT_TRUE(m_port.isOpen());
    EXPECT_EQ(m_port.devicePath(), device);
    EXPECT_EQ(readBytes(m_port, 3), hex("0B 0C 0D"));
}

TEST_F(UartPortTest, LaterConfigureWinsAndOpenFailsCleanlyWhenNothingIsThere)
{
    // COM8 is an entry that leads nowhere; COM7 is the handset.
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("missing")), m_dir.filePath(QStringLiteral("COM8"))));
    m_port.configure(kCom + 1, 921600, UartPort::FlowNone);
    EXPECT_FALSE(m_port.open());
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_TRUE(m_port.devicePath().isEmpty());

    m_port.configure(kCom, 921600, UartPort::FlowNone);
    EXPECT_TRUE(m_port.open());
    EXPECT_EQ(m_port.portNumber(), kCom);
}

TEST_F(UartPortTest, PortNumbersOutsideTheTableFail)
{
    // Even with entries of those names leading to a live device.
    for (int n : {0, 256, -1}) {
        ASSERT_TRUE(QFile::link(m_handset.slavePath(), m_dir.filePath(QStringLiteral("COM%1").arg(n))));
        UartPort port;
        port.configure(n, 921600, UartPort::FlowNone);
        EXPECT_FALSE(port.open()) << n;
        EXPECT_FALSE(port.isOpen()) << n;
    }
    // Settings the device cannot take fail the open as well.
    for (auto [baud, flow] : {std::pair{0, 0}, std::pair{-9600, 0}, std::pair{115200, 3}, std::pair{115200, -1}}) {
        UartPort port;
        port.configure(kCom, baud, flow);
        EXPECT_FALSE(port.open()) << baud << " " << flow;
    }
}

namespace {
struct BudgetCase
{
    const char *name;
    bool quick;
    int budgetMs;
};
void PrintTo(const BudgetCase &c, std::ostream *os) { *os << c.name; }
class UartReadBudget : public UartPortTest, public ::testing::WithParamInterface<BudgetCase>
{
};
} // namespace

TEST_P(UartReadBudget, ShortReadFailsAfterItsBudgetAndConsumesNothing)
{
    ASSERT_TRUE(openPort(m_port));
    const QByteArray five = hex("01 02 03 04 05");
    m_handset.send(five);
    uint8_t buf[6];
    QElapsedTimer timer;
    timer.start();
    const bool ok = GetParam().quick ? m_port.readQuick(buf, 6) : m_port.read(buf, 6);
    const qint64 took = msSince(timer);
    EXPECT_FALSE(ok);
    EXPECT_GE(took, GetParam().budgetMs - 30);
    EXPECT_LT(took, GetParam().budgetMs + 1000);
    // The five bytes are still there for the next read.
    EXPECT_EQ(readBytes(m_port, 5), five);
}

INSTANTIATE_TEST_SUITE_P(Budgets, UartReadBudget,
                         ::testing::Values(BudgetCase{"read", false, 3000}, BudgetCase{"readQuick", true, 1000}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UartPortTest, AbortFromAnotherThreadEndsPendingReadAtOnce)
{
    ASSERT_TRUE(openPort(m_port));
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        m_port.abort();
    });
    uint8_t buf[6];
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(m_port.read(buf, 6));
    const qint64 took = msSince(timer);
    stopper.join();
    EXPECT_LT(took, 700); // 200 ms until the abort, then a 20 ms slice
    EXPECT_TRUE(m_port.isAborted());

    // Until the next open, reads fail even with bytes queued, and writes fail.
    m_handset.send(hex("AA"));
    EXPECT_FALSE(m_port.readQuick(buf, 1));
    EXPECT_FALSE(writeBytes(m_port, hex("55")));

    m_port.close();
    ASSERT_TRUE(m_port.open());
    EXPECT_FALSE(m_port.isAborted());
    ASSERT_TRUE(writeBytes(m_port, hex("55")));
    EXPECT_EQ(m_handset.receive(1), hex("55"));
}

namespace {
class UartHangUp : public UartPortTest, public ::testing::WithParamInterface<bool>
{
};
} // namespace

// Both the download tools' and the writers' reads take a vanished handset as a
// failure at once, not as "nothing queued yet".
TEST_P(UartHangUp, PendingReadFailsPromptlyAndThePortLetsGo)
{
    // The download tools' port or the writers'.
    UartPort port(GetParam() ? LinkVariant::writer() : LinkVariant{});
    ASSERT_TRUE(openPort(port, UartPort::FlowXonXoff));
    std::thread cable([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        m_handset.hangUp();
    });
    uint8_t buf[4];
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(port.read(buf, 4));
    const qint64 took = msSince(timer);
    cable.join();
    EXPECT_LT(took, 1000);
    EXPECT_TRUE(port.linkLost());
    EXPECT_FALSE(port.isOpen());

    timer.restart();
    EXPECT_FALSE(writeBytes(port, hex("AD 00 07 FF")));
    uint32_t value;
    int size;
    uint8_t id;
    EXPECT_FALSE(port.receiveFrame(value, size, id, 3000));
    EXPECT_LT(msSince(timer), 200);
    port.shutdown(); // nothing left to do
    EXPECT_TRUE(port.linkLost());
}

TEST_P(UartHangUp, WriteAfterHangUpFailsPromptly)
{
    // The download tools' port or the writers'.
    UartPort port(GetParam() ? LinkVariant::writer() : LinkVariant{});
    ASSERT_TRUE(openPort(port));
    m_handset.hangUp();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(writeBytes(port, QByteArray(64, 'x')));
    EXPECT_LT(msSince(timer), 500);
    EXPECT_TRUE(port.linkLost());
    EXPECT_FALSE(port.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Builds, UartHangUp, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("Writer") : std::string("Download"); });

TEST_F(UartPortTest, WriteHeldByXoffFailsAfterItsBudgetAndLeavesNothingBehind)
{
    ASSERT_TRUE(openPort(m_port, UartPort::FlowXonXoff));
    m_handset.send(hex("13")); // XOFF: the port may not send
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const QByteArray frame(200, 'f');
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(writeBytes(m_port, frame));
    const qint64 took = msSince(timer);
    EXPECT_GE(took, 1200 - 30); // 1 ms per byte plus 1000 ms
    EXPECT_LT(took, 2500);
    EXPECT_TRUE(m_port.isOpen());

    // XON: the next frame goes out alone, not after the rest of the failed one.
    m_handset.send(hex("11"));
    ASSERT_TRUE(writeBytes(m_port, hex("AD 01 02")));
    EXPECT_EQ(m_handset.receive(500, 500), hex("AD 01 02"));
}

TEST_F(UartPortTest, SendFrameWritesTheEscapedFrameInOnePiece)
{
    ASSERT_TRUE(openPort(m_port, UartPort::FlowXonXoff));
    const uint8_t data[] = {0x11, 0x22, 0x13, 0x5C};
    ASSERT_TRUE(m_port.sendFrame(data, int(0x01A24011), 4, HostFrame::WriteWord));
    const QByteArray expected = HostFrame::encodeUartRequest(HostFrame::WriteWord, 0x01A24011u, data, 4);
    const QByteArray got = m_handset.receive(int(expected.size()));
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(m_handset.receive(1, 50).isEmpty());
    EXPECT_FALSE(got.contains('\x11'));
    EXPECT_FALSE(got.contains('\x13'));
}

TEST_F(UartPortTest, ReceiveFrameSkipsNoiseAndReturnsTheEventBeforeTheReply)
{
    ASSERT_TRUE(openPort(m_port, UartPort::FlowXonXoff));
    m_handset.send(hex("00 FF 12 AD 34") + replyFrame(0, 0xFF000001u) + replyFrame(3, 0x0012A5C3u, true));

    uint32_t value = 0;
    int size = 0;
    uint8_t id = 0xEE;
    ASSERT_TRUE(m_port.receiveFrame(value, size, id, 1000));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(value, 0xFF000001u);
    EXPECT_EQ(size, 4);
    ASSERT_TRUE(m_port.receiveFrame(value, size, id, 1000));
    EXPECT_EQ(id, 3);
    EXPECT_EQ(value, 0x0012A5C3u);
    EXPECT_EQ(size, 4);

}

namespace {
struct XonCase
{
    const char *name;
    int flowMode;
    bool escaped;
    bool quick;
    bool arrives;
};
void PrintTo(const XonCase &c, std::ostream *os) { *os << c.name; }
class UartXonXoff : public UartPortTest, public ::testing::WithParamInterface<XonCase>
{
};
} // namespace

// A word reply whose value holds 0x11 (XON) and 0x5C. A tty in XON/XOFF mode takes
// a raw 0x11 from the line as flow control and drops it, so in flow mode 2 the
// reply only arrives escaped; escapes are undone only in flow mode 2.
TEST_P(UartXonXoff, ReplyHoldingXonArrivesOnlyWhenEscaped)
{
    const XonCase c = GetParam();
    ASSERT_TRUE(openPort(m_port, c.flowMode));
    const uint32_t word = 0x5C113344u;
    // Trailing bytes let a damaged frame fail on its check byte instead of waiting.
    m_handset.send(replyFrame(3, word, c.escaped) + hex("00 00 00"));

    uint32_t value = 0;
    int size = 0;
    uint8_t id = 0;
    const bool ok = c.quick ? m_port.receiveFrameQuick(value, size, id, 500)
                            : m_port.receiveFrame(value, size, id, 500);
    EXPECT_EQ(ok, c.arrives);
    if (c.arrives) {
        EXPECT_EQ(id, 3);
        EXPECT_EQ(value, word);
        EXPECT_EQ(size, 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UartXonXoff,
                         ::testing::Values(XonCase{"NoFlowRaw", 0, false, false, true},
                                           XonCase{"NoFlowEscapedIsNotUndone", 0, true, false, false},
                                           XonCase{"XonXoffRawLosesTheXon", 2, false, false, false},
                                           XonCase{"XonXoffEscaped", 2, true, false, true},
                                           XonCase{"XonXoffEscapedQuick", 2, true, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UartPortTest, ShutdownOfAPortThatNeverOpenedDoesNothing)
{
    UartPort port;
    port.shutdown();
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.isAborted());
    port.configure(kCom, 921600, UartPort::FlowNone);
    port.shutdown();
    port.close();
    EXPECT_FALSE(port.isAborted());
    EXPECT_TRUE(port.open());
}

namespace {
class UartShutdown : public UartPortTest, public ::testing::WithParamInterface<bool>
{
};
} // namespace

TEST_P(UartShutdown, ReleasesTheDeviceAndStopsTheOldPort)
{
    // The download tools' port or the writers'.
    UartPort port(GetParam() ? LinkVariant::writer() : LinkVariant{});
    ASSERT_TRUE(openPort(port));
    port.shutdown();
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(port.isAborted());
    EXPECT_FALSE(port.linkLost());
    uint8_t b;
    EXPECT_FALSE(port.readQuick(&b, 1));

    // The device is free again: another port object takes it.
    UartPort other;
    ASSERT_TRUE(openPort(other));
    m_handset.send(hex("7E"));
    EXPECT_EQ(readBytes(other, 1), hex("7E"));
}

INSTANTIATE_TEST_SUITE_P(Builds, UartShutdown, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("Writer") : std::string("Download"); });

TEST_F(UartPortTest, WorksOnAThreadWithoutAnEventLoop)
{
    m_port.configure(kCom, 921600, UartPort::FlowXonXoff);
    std::atomic<bool> opened{false};
    QByteArray received;
    bool wrote = false;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        if (!m_port.open())
            return;
        opened = true;
        uint8_t buf[3];
        if (m_port.read(buf, 3))
            received = QByteArray(reinterpret_cast<const char *>(buf), 3);
        wrote = m_port.write(reinterpret_cast<const uint8_t *>("ok"), 2);
        m_port.shutdown();
    }));
    worker->start();
    QElapsedTimer timer;
    timer.start();
    while (!opened && timer.elapsed() < 2000)
        QThread::msleep(5);
    ASSERT_TRUE(opened);
    m_handset.send(hex("01 02 03"));
    EXPECT_EQ(m_handset.receive(2), QByteArray("ok"));
    ASSERT_TRUE(worker->wait(5000));
    EXPECT_EQ(received, hex("01 02 03"));
    EXPECT_TRUE(wrote);
    EXPECT_FALSE(m_port.isOpen());

    // A port left open by a thread that has ended is let go by its destructor.
    auto leftOpen = std::make_unique<UartPort>();
    leftOpen->configure(kCom, 921600, UartPort::FlowNone);
    std::unique_ptr<QThread> quitter(QThread::create([&] { leftOpen->open(); }));
    quitter->start();
    ASSERT_TRUE(quitter->wait(5000));
    ASSERT_TRUE(leftOpen->isOpen());
    leftOpen.reset();
    UartPort next;
    EXPECT_TRUE(openPort(next));
}

TEST_F(UartPortTest, IoFromAThreadThatDoesNotOwnThePortFails)
{
    ASSERT_TRUE(openPort(m_port));
    bool wrote = true;
    bool read = true;
    std::thread other([&] {
        uint8_t b = 0;
        wrote = m_port.write(&b, 1);
        read = m_port.readQuick(&b, 1);
        m_port.close(); // only stops the port
    });
    other.join();
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(read);
    EXPECT_TRUE(m_port.isAborted());
    EXPECT_TRUE(m_port.isOpen());
    m_port.close();
    EXPECT_FALSE(m_port.isOpen());
}
