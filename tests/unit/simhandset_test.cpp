// The simulated handset, driven from the host side of its pseudo-terminal with plain
// POSIX I/O. The expected bytes are written out here (or built by the tiny encoder below,
// which shares no code with the simulator), so a codec mistake cannot hide in both.

#include "simhandset/simframe.h"
#include "simhandset/simserialhandset.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// QByteArray::fromHex skips characters that are not hex digits, so the spaced byte lists used
// throughout parse as written.
QByteArray hx(const char *text) { return QByteArray::fromHex(text); }

// --- an independent little encoder for the host side ---------------------------------------

QByteArray u32le(uint32_t v)
{
    // Least significant byte first: 0x12345678 becomes 78 56 34 12, the order used for addresses
    // and word values on the wire.
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

QByteArray wrap(const QByteArray &body)
{
    // The check byte starts at 0xFF and XORs only the body, not the header. For the body 84 05 00
    // 00 00 FD, FF^84^05^FD gives 83. The length counts the body plus that check byte, so a 6-byte
    // body gets length 7. It is sent high byte first after the 0xAD lead, then comes the fixed
    // 0xFF.
    uint8_t check = 0xFF;
    for (char c : body)
        check ^= uint8_t(c);
    const int length = int(body.size()) + 1;
    QByteArray f;
    f.append(char(0xAD)).append(char(length >> 8)).append(char(length & 0xFF)).append(char(0xFF));
    return f.append(body).append(char(check));
}

QByteArray request(uint8_t command, uint32_t address, const QByteArray &data)
{
    // Request body: command byte, 4-byte little-endian address, then any data.
    return wrap(QByteArray(1, char(command)) + u32le(address) + data);
}

// Answers carry an id byte where requests carry a command, and no address.
QByteArray answer(uint8_t id, const QByteArray &data) { return wrap(QByteArray(1, char(id)) + data); }

QByteArray esc(const QByteArray &f)
{
    // Escaping covers the whole frame, header and check byte included. Each 0x11, 0x13 or 0x5C
    // becomes 0x5C followed by its complement: 11 becomes 5C EE, 13 becomes 5C EC, and 5C becomes
    // 5C A3.
    QByteArray out;
    for (char c : f) {
        const uint8_t b = uint8_t(c);
        if (b == 0x11 || b == 0x13 || b == 0x5C)
            out.append(char(0x5C)).append(char(uint8_t(~b)));
        else
            out.append(c);
    }
    return out;
}

// Command 0x82 with the 4-byte value as data; the handset sends no answer to it.
QByteArray writeWordReq(uint32_t addr, uint32_t value) { return esc(request(0x82, addr, u32le(value))); }
// Command 0x02 with the single data byte 3, the same shape as the documented frame AD 00 07 FF 02
// ... 03 AD.
QByteArray readWordReq(uint32_t addr) { return esc(request(0x02, addr, QByteArray(1, 3))); }
// The reply to readWordReq is id 3 followed by the 4 value bytes, escaped.
QByteArray wordReply(uint32_t value) { return esc(answer(3, u32le(value))); }

// --- the host end of the pseudo-terminal ------------------------------------------------------

class HostLine
{
public:
    // xonxoff: set IXON/IXOFF as the tools do; the terminal then swallows raw 0x11/0x13.
    explicit HostLine(const QString &path, bool xonxoff = true)
    {
        // Non-blocking, so neither write() nor read() here can hang; the poll() loops below set
        // all the timing. O_NOCTTY keeps the test process from taking the terminal as its
        // controlling one.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return;
        // Zero-initialised so the settings stay defined even if tcgetattr fails.
        termios tio{};
        ::tcgetattr(m_fd, &tio);
        ::cfmakeraw(&tio);
        // With IXON the host's line discipline consumes raw 0x11/0x13 that come from the
        // simulator. That is what makes escaping them in replies necessary.
        if (xonxoff)
            tio.c_iflag |= IXON | IXOFF;
        // VMIN and VTIME of zero make read() return at once with whatever is there.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ::tcsetattr(m_fd, TCSANOW, &tio);
        ::tcflush(m_fd, TCIOFLUSH);
    }
    ~HostLine()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying would let two objects close the same descriptor.
    HostLine(const HostLine &) = delete;
    HostLine &operator=(const HostLine &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    bool write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        // Retries until every byte is out or two seconds pass. A poll timeout or EAGAIN just
        // loops, and a partial write advances done.
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (done < bytes.size() && Clock::now() < deadline) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EAGAIN)
                return false;
        }
        // True only when the whole buffer was written; running out of time yields false.
        return done == bytes.size();
    }

    // Reads until count bytes have come or timeoutMs has passed.
    QByteArray read(int count, int timeoutMs = 2000)
    {
        QByteArray out;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < count) {
            // The remaining time is recomputed on each pass, so repeated partial reads cannot
            // stretch the total wait past timeoutMs.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0)
                continue;
            char buf[256];
            // Never asks for more than is still missing, so bytes after the expected count stay
            // queued for the next read, where readFor can catch them.
            const ssize_t n = ::read(m_fd, buf, size_t(qMin<qsizetype>(sizeof buf, count - out.size())));
            if (n > 0)
                out.append(buf, n);
            else if (n == 0 || errno != EAGAIN)
                break;
        }
        return out;
    }

    // Everything that arrives within ms.
    QByteArray readFor(int ms) { return read(1 << 20, ms); }

    // Sends a request and reads an answer of the expected size.
    QByteArray exchange(const QByteArray &req, const QByteArray &expected)
    {
        // The returned text can never equal an expected frame's bytes, so a failed write surfaces
        // as a visible mismatch.
        if (!write(req))
            return "write failed";
        // Reads exactly as many bytes as the expected answer. Anything extra is left for a later
        // readFor check to find.
        return read(int(expected.size()));
    }

private:
    int m_fd = -1;
};

class SimSerial : public ::testing::Test
{
protected:
    // ASSERT in SetUp ends the test before its body runs, so the body can use sim and host without
    // checks.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        sim = std::make_unique<SimSerialHandset>(3, dir.path());
        ASSERT_TRUE(sim->isOpen()) << qPrintable(sim->errorString());
        // Handset number 3 exposes its terminal through a link named COM3 inside the given folder,
        // which the host opens like a serial port.
        host = std::make_unique<HostLine>(dir.filePath("COM3"));
        ASSERT_TRUE(host->isOpen());
    }

    // Members are destroyed in reverse order: the host closes its end first, then the handset
    // goes, and only then is the folder that held its link removed.
    QTemporaryDir dir;
    std::unique_ptr<SimSerialHandset> sim;
    std::unique_ptr<HostLine> host;
};

// Collects what the core sends, for tests of the core without a link.
class CollectingTransport : public SimTransport
{
public:
    // Stores each outgoing item in order instead of sending it, so a test can compare frames[i]
    // byte for byte.
    void transmit(const SimOutgoing &item) override { items.append(item); }
    QList<SimOutgoing> items;
};

} // namespace

// --- the serial assembler of host frames ------------------------------------------------------

TEST(SimFrameAssembler, CutsFramesOutOfTheByteStream)
{
    // The documented frame setting host register 5 to 0xFD. withEscape has address bytes 00 11 13
    // 5C and a first data byte 0x11, so its wire form holds several escapes.
    const QByteArray writeReg = hx("AD 00 07 FF 84 05 00 00 00 FD 83");
    const QByteArray withEscape = request(0x82, 0x5C131100, u32le(0x11));
    const struct {
        const char *name;
        QList<QByteArray> chunks;   // fed one after another, 1 ms apart
        QList<QByteArray> frames;   // expected unescaped frames
        int problems;
    } cases[] = {
        {"one frame", {writeReg}, {writeReg}, 0},
        {"byte by byte", [&] { QList<QByteArray> l; for (char c : writeReg) l.append(QByteArray(1, c)); return l; }(),
         {writeReg}, 0},
        {"escape split over reads", {esc(withEscape).left(6), esc(withEscape).mid(6)}, {withEscape}, 0},
        {"flow bytes inside escapes", {QByteArray(esc(withEscape)).replace("\x5c", "\x5c\x13\x11")}, {withEscape}, 0},
        {"stray bytes before a frame", {hx("01 02") + writeReg}, {writeReg}, 1},
        {"false lead before a frame", {hx("AD") + writeReg}, {writeReg}, 1},
        {"bad escape drops the frame", {hx("AD 00 07 FF 84 5C 00") + writeReg}, {writeReg}, 1},
        {"two frames in one read", {writeReg + esc(withEscape)}, {writeReg, withEscape}, 0},
    };
    for (const auto &c : cases) {
        simframe::SerialFrameAssembler assembler;
        QList<simframe::SerialFrameAssembler::Frame> frames;
        QList<QString> problems;
        // The timestamps advance 1 per chunk, far too little for any pause rule to discard a
        // partial frame.
        int64_t t = 0;
        for (const QByteArray &chunk : c.chunks)
            assembler.feed(chunk, ++t, frames, problems);
        // ASSERT inside the loop ends the whole test at the first case whose frame count differs,
        // which keeps the frames[i] indexing below in range.
        ASSERT_EQ(frames.size(), c.frames.size()) << c.name;
        for (int i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].raw.toHex(' '), c.frames[i].toHex(' ')) << c.name;
        // The counts expect one problem per disturbance, not per stray byte: the two bytes 01 02
        // together give a single problem.
        EXPECT_EQ(problems.size(), c.problems) << c.name << " " << qPrintable(problems.join("; "));
    }
}

TEST(SimFrameAssembler, DropsAnUnfinishedFrameAfterAPause)
{
    const QByteArray frame = hx("AD 00 07 FF 84 05 00 00 00 FD 83");
    // frame.left(7) is a header promising 7 body bytes followed by only 3 of them.
    simframe::SerialFrameAssembler assembler(200);
    QList<simframe::SerialFrameAssembler::Frame> frames;
    QList<QString> problems;
    assembler.feed(frame.left(7), 1000, frames, problems);   // truncated by the host
    // The next frame comes 500 later, more than the 200 passed to the constructor. The partial
    // bytes must be dropped, not merged with it, and that drop is the one expected problem.
    assembler.feed(frame, 1500, frames, problems);            // the next frame, much later
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].raw, frame);
    EXPECT_EQ(problems.size(), 1);
}

// --- the core, without a link (the USB transport will feed it the same way) -------------------

TEST(SimHandsetCore, AnswersTheUsbReadForms)
{
    SimHandset core;
    CollectingTransport link;
    core.attachTransport(&link);
    // Request address bytes 04 40 A2 01 read little-endian give 0x01A24004, so the word read
    // returns bytes 5 to 8 of this data, 55 66 77 88.
    core.writeMemory(0x01A24000, hx("11 22 33 44 55 66 77 88 99 AA"));

    // Read word, USB form (id 3, count 1): the documented request bytes.
    core.handleFrame(hx("AD 00 09 FF 02 04 40 A2 01 03 00 01 18"));
    // Block read of 10 bytes: two words and a trailing half word.
    core.handleFrame(request(0x03, 0x01A24000, hx("03 00 0A")));
    // Host register read, USB form.
    core.setRegister(2, 0x5A);
    // The count bytes 00 01 here and 00 0A above are read high byte first, giving 1 and 10.
    core.handleFrame(request(0x04, 2, hx("03 00 01")));

    // Three requests, three answers, in request order.
    ASSERT_EQ(link.items.size(), 3);
    EXPECT_EQ(link.items[0].frame.toHex(' '), answer(3, hx("55 66 77 88")).toHex(' '));
    EXPECT_EQ(link.items[1].frame.toHex(' '), answer(3, hx("11 22 33 44 55 66 77 88 99 AA")).toHex(' '));
    // One-byte register answer: check FF^03^5A gives A6.
    EXPECT_EQ(link.items[2].frame.toHex(' '), hx("AD 00 03 FF 03 5A A6").toHex(' '));
    EXPECT_TRUE(core.problems().isEmpty()) << qPrintable(core.problems().join("; "));
    // link is destroyed before core, so core is detached first to leave it no pointer to a
    // destroyed object.
    core.attachTransport(nullptr);
}

TEST(SimHandsetCore, RefusesMalformedRequestsWithoutAnswering)
{
    const struct {
        const char *name;
        QByteArray frame;
        // logged: whether the frame appears in the request log at all; checkOk: what the log
        // records about its check byte.
        bool logged;
        bool checkOk;
    } cases[] = {
        {"bad check byte", hx("AD 00 0A FF 82 00 50 A2 A1 66 00 00 00 49"), true, false},
        {"read with two data bytes", request(0x02, 0x1000, hx("03 00")), true, true},
        {"write word with 3 bytes", request(0x82, 0x1000, hx("01 02 03")), true, true},
        {"host register 6", request(0x84, 6, hx("01")), true, true},
        {"read of host register 6", request(0x04, 6, hx("03")), true, true},
        {"unknown command", request(0x77, 0x1000, hx("03")), true, true},
        {"block read without a count", request(0x03, 0x1000, hx("03")), true, true},
        {"length field disagrees with size", hx("AD 00 09 FF 02 04 40 A2 01 03 18"), false, false},
    };
    for (const auto &c : cases) {
        SimHandset core;
        CollectingTransport link;
        core.attachTransport(&link);
        core.handleFrame(c.frame);
        EXPECT_TRUE(link.items.isEmpty()) << c.name;
        EXPECT_EQ(core.problems().size(), 1) << c.name;
        // Refusal also means no side effect: memory and registers keep their zero start values.
        EXPECT_EQ(core.readWord(0x1000), 0u) << c.name;
        EXPECT_EQ(core.hostRegister(0), 0) << c.name;
        // ASSERT before indexing requests()[0], which would be out of range when nothing was
        // logged.
        ASSERT_EQ(core.requestCount(), c.logged ? 1 : 0) << c.name;
        if (c.logged) {
            EXPECT_EQ(core.requests()[0].checkOk, c.checkOk) << c.name;
        }
        core.attachTransport(nullptr);
    }
}

// --- over the pseudo-terminal -------------------------------------------------------------------

TEST_F(SimSerial, WritesAndReadsBackAWordAndARegister)
{
    // COM3 is a symbolic link whose target is the simulator's terminal path.
    EXPECT_EQ(QFileInfo(dir.filePath("COM3")).symLinkTarget(), sim->slavePath());
    EXPECT_EQ(sim->portDir(), QDir(dir.path()).absolutePath());

    // The documented frames: word 0x66 to 0xA1A25000, host register 5 := 0xFD.
    ASSERT_TRUE(host->write(hx("AD 00 0A FF 82 00 50 A2 A1 66 00 00 00 48")));
    ASSERT_TRUE(host->write(hx("AD 00 07 FF 84 05 00 00 00 FD 83")));
    // Reply check: FF^03^66 gives 9A.
    EXPECT_EQ(host->exchange(hx("AD 00 07 FF 02 00 50 A2 A1 03 AD"), hx("AD 00 06 FF 03 66 00 00 00 9A")).toHex(' '),
              hx("AD 00 06 FF 03 66 00 00 00 9A").toHex(' '));
    // Register reply check: FF^03^FD gives 01.
    EXPECT_EQ(host->exchange(hx("AD 00 07 FF 04 05 00 00 00 03 FD"), hx("AD 00 03 FF 03 FD 01")).toHex(' '),
              hx("AD 00 03 FF 03 FD 01").toHex(' '));
    // The two reads above were answered after both writes went in on the same line, so the stored
    // values can be checked directly.
    EXPECT_EQ(sim->readWord(0xA1A25000), 0x66u);
    EXPECT_EQ(sim->hostRegister(5), 0xFD);

    // What the test stores, the host reads; unwritten memory reads as the fill value.
    sim->writeWord(0x01A24004, 0x09120711);
    EXPECT_EQ(host->exchange(readWordReq(0x01A24004), wordReply(0x09120711)).toHex(' '),
              wordReply(0x09120711).toHex(' '));
    // From here on, memory that was never written reads as bytes of 0xFF, as the read of
    // 0x30000000 shows.
    sim->setMemoryFill(0xFF);
    EXPECT_EQ(host->exchange(readWordReq(0x30000000), wordReply(0xFFFFFFFF)).toHex(' '),
              wordReply(0xFFFFFFFF).toHex(' '));
    // Nothing else may arrive, in particular no answer to the two write commands.
    EXPECT_TRUE(host->readFor(30).isEmpty());
    EXPECT_TRUE(sim->problems().isEmpty()) << qPrintable(sim->problems().join("; "));
}

TEST_F(SimSerial, EscapedValuesRoundTrip)
{
    const struct {
        uint32_t value;
        const char *replyOnWire;  // nullptr: built by the test encoder
    } cases[] = {
        {0x5C13115C, "AD 00 06 FF 03 5C A3 5C EE 5C EC 5C A3 FE"},
        {0x000000A0, "AD 00 06 FF 03 A0 00 00 00 5C A3"},  // the check byte itself is 0x5C
        {0x11111111, nullptr},
        {0x13131313, nullptr},
        {0x00005C00, nullptr},
    };
    const uint32_t address = 0x5C131100;  // the request's address needs escapes as well
    for (const auto &c : cases) {
        // Each value is written and then read back through the same escaped address, so both
        // request and reply escaping are exercised.
        ASSERT_TRUE(host->write(writeWordReq(address, c.value)));
        const QByteArray expected = c.replyOnWire ? hx(c.replyOnWire) : wordReply(c.value);
        EXPECT_EQ(host->exchange(readWordReq(address), expected).toHex(' '), expected.toHex(' '))
            << std::hex << c.value;
        EXPECT_EQ(sim->readWord(address), c.value);
    }
    // No leftover bytes from any of the five exchanges.
    EXPECT_TRUE(host->readFor(30).isEmpty());
    EXPECT_TRUE(sim->problems().isEmpty()) << qPrintable(sim->problems().join("; "));
}

TEST_F(SimSerial, EscapesTheLengthOfALongReply)
{
    // A 15-byte block reply has length 17 = 0x11: the length byte goes out escaped.
    const QByteArray data = hx("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    sim->writeMemory(0x2000, data);
    const QByteArray expected = esc(answer(3, data));
    // Guards the premise: if the length byte were not 0x11, this test would check nothing special.
    ASSERT_TRUE(expected.startsWith(hx("AD 00 5C EE FF")));
    // Count 00 0F asks for all 15 bytes.
    EXPECT_EQ(host->exchange(esc(request(0x03, 0x2000, hx("03 00 0F"))), expected).toHex(' '), expected.toHex(' '));
}

TEST_F(SimSerial, DropsRawFlowBytesFromTheHost)
{
    // XON/XOFF inserted everywhere, also between an escape and its complement.
    const QByteArray frame = request(0x82, 0x5C131100, u32le(0x5C1311AD));
    QByteArray wire;
    // Every wire byte is followed by one flow byte, and after an escape byte 0x5C that flow byte
    // is XOFF, so it lands between the escape and its complement.
    for (char c : esc(frame))
        wire.append(c).append(c == 0x5C ? "\x13" : "\x11");
    ASSERT_TRUE(host->write(QByteArray("\x13\x11") + wire));
    // Write commands get no reply, so the request log is the only sign that the frame arrived.
    ASSERT_TRUE(sim->waitForRequests(1, 2000));
    EXPECT_EQ(sim->readWord(0x5C131100), 0x5C1311ADu);
    const SimRequest logged = sim->requests().value(0);
    EXPECT_EQ(logged.raw.toHex(' '), frame.toHex(' '));
    EXPECT_EQ(logged.wire.toHex(' '), wire.chopped(1).toHex(' '));  // the frame ends at its check byte
    // One dropped flow byte per escaped frame byte, the last one after the check byte included,
    // plus the two leading ones.
    EXPECT_EQ(sim->port().flowBytesDropped(), int(esc(frame).size()) + 2);
    EXPECT_TRUE(sim->problems().isEmpty()) << qPrintable(sim->problems().join("; "));
}

TEST_F(SimSerial, LogsEveryHostFrame)
{
    // A word write, a host register write (register 1 := 2) and an 8-byte block write with command
    // 0x83.
    const QByteArray frames[] = {request(0x82, 0x1000, u32le(0x12345678)), request(0x84, 1, hx("02")),
                                 request(0x83, 0x2000, hx("01 02 03 04 05 06 07 08"))};
    for (const QByteArray &f : frames)
        ASSERT_TRUE(host->write(esc(f)));
    ASSERT_TRUE(sim->waitForRequests(3, 2000));
    // A short negative wait shows that no fourth request is invented from the three writes.
    EXPECT_FALSE(sim->waitForRequests(4, 50));

    const QList<SimRequest> log = sim->requests();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].command, 0x82);
    EXPECT_EQ(log[0].address, 0x1000u);
    EXPECT_EQ(log[0].data, u32le(0x12345678));
    EXPECT_EQ(log[1].command, 0x84);
    EXPECT_EQ(log[1].address, 1u);
    EXPECT_EQ(log[2].data, hx("01 02 03 04 05 06 07 08"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i].raw, frames[i]);
        EXPECT_TRUE(log[i].checkOk);
    }
    EXPECT_EQ(sim->readMemory(0x2000, 8), hx("01 02 03 04 05 06 07 08"));
    EXPECT_EQ(sim->hostRegister(1), 2);

    // A frame with a wrong check byte is logged but not executed; the next one is.
    sim->clearRequests();
    QByteArray bad = request(0x82, 0x3000, u32le(7));
    // Flipping the lowest bit of the check byte leaves the frame well formed but failing its
    // check.
    bad[bad.size() - 1] = char(bad.back() ^ 0x01);
    ASSERT_TRUE(host->write(esc(bad) + esc(request(0x82, 0x3004, u32le(8)))));
    // Waits until both frames are logged, the first with a failed check and the second with a good
    // one.
    ASSERT_TRUE(sim->waitForRequests(
        [](const QList<SimRequest> &l) { return l.size() == 2 && !l[0].checkOk && l[1].checkOk; }, 2000));
    EXPECT_EQ(sim->readWord(0x3000), 0u);
    EXPECT_EQ(sim->readWord(0x3004), 8u);
    // The bad check is the only problem reported.
    EXPECT_EQ(sim->problems().size(), 1);
}

TEST_F(SimSerial, OneShotReplyFaults)
{
    const uint32_t value = 0x0A0B0C0D;
    sim->writeWord(0x4000, value);
    const QByteArray clean = wordReply(value);
    QByteArray badCheck = answer(3, u32le(value));
    // Complementing the check byte is certain to make it wrong.
    badCheck[badCheck.size() - 1] = char(~uint8_t(badCheck.back()));

    const struct {
        const char *name;
        std::function<void(SimHandset &)> arm;
        QByteArray expected;
    } cases[] = {
        {"garbage", [](SimHandset &s) { s.injectGarbageBeforeNextReply(hx("01 AD 00 FF 02")); }, hx("01 AD 00 FF 02") + clean},
        {"bad check", [](SimHandset &s) { s.corruptNextReplyCheck(); }, esc(badCheck)},
        {"bad escape", [](SimHandset &s) { s.corruptNextReplyEscape(); }, hx("AD 00 06 FF 5C 00") + esc(answer(3, u32le(value)).mid(5))},
    };
    for (const auto &c : cases) {
        // Each fault is armed just before one read.
        c.arm(*sim);
        EXPECT_EQ(host->exchange(readWordReq(0x4000), c.expected).toHex(' '), c.expected.toHex(' ')) << c.name;
        EXPECT_EQ(host->exchange(readWordReq(0x4000), clean).toHex(' '), clean.toHex(' ')) << c.name << ": fault not cleared";
    }
}

TEST_F(SimSerial, DropsAndDelaysReplies)
{
    sim->writeWord(0x4000, 0x77);
    const QByteArray clean = wordReply(0x77);

    sim->dropNextReplies(2);
    for (int i = 0; i < 2; ++i) {
        // Each request is confirmed received before the next is sent, so both drops are used up by
        // these two reads.
        ASSERT_TRUE(host->write(readWordReq(0x4000)));
        ASSERT_TRUE(sim->waitForRequests(i + 1, 2000));
    }
    // Both dropped replies must truly be missing, not just late.
    EXPECT_TRUE(host->readFor(50).isEmpty());
    EXPECT_EQ(host->exchange(readWordReq(0x4000), clean), clean);

    sim->delayNextReply(300);
    const auto start = Clock::now();
    ASSERT_TRUE(host->write(readWordReq(0x4000)));
    // Within the first 150 ms of the 300 ms delay nothing may arrive.
    EXPECT_TRUE(host->readFor(150).isEmpty());
    EXPECT_EQ(host->read(int(clean.size()), 3000), clean);
    // Allows 20 ms of timer slack below the 300 ms asked for.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 280);
    EXPECT_EQ(host->exchange(readWordReq(0x4000), clean), clean);  // one shot only
}

TEST_F(SimSerial, SendsEventsAndRawBytes)
{
    sim->sendEvent(0xFF000001);
    // Events use id 0. The value bytes are 01 00 00 FF, and the check FF^00^01^FF gives 01.
    EXPECT_EQ(host->read(10).toHex(' '), hx("AD 00 06 FF 00 01 00 00 FF 01").toHex(' '));
    sim->sendEvent(0x5C0013F0);
    // Bytes F0 13 00 5C, so the event goes out with two escapes.
    const QByteArray escapedEvent = esc(answer(0, u32le(0x5C0013F0)));
    EXPECT_EQ(host->read(int(escapedEvent.size())).toHex(' '), escapedEvent.toHex(' '));
    sim->sendReply(3, hx("04 03 02 01"));
    // Check FF^03^04^03^02^01 gives F8. No byte needs escaping, so the raw answer is what arrives.
    EXPECT_EQ(host->read(10), answer(3, hx("04 03 02 01")));
    sim->sendRaw(hx("AD 5C 00"));   // not escaped
    EXPECT_EQ(host->read(3).toHex(' '), hx("AD 5C 00").toHex(' '));

    // Why replies are escaped: with XON/XOFF on, the host's terminal eats raw 0x11.
    sim->sendRaw(hx("11 42"));
    // Only 0x42 arrives: the host's IXON setting consumed the raw 0x11.
    EXPECT_EQ(host->readFor(100).toHex(' '), hx("42").toHex(' '));
}

TEST_F(SimSerial, HooksRunOnThePortThread)
{
    const auto testThread = std::this_thread::get_id();
    // Starts true and turns false for good if the register hook ever runs on the test thread. It
    // is atomic because the hook writes it on another thread and the test reads it here.
    std::atomic<bool> otherThread{true};
    QList<QByteArray> blockWrites;
    std::mutex blockMutex;

    // Host mode: register 5 := 0xFD is answered by an event.
    sim->addRegisterWriteHook([&](int reg, uint8_t value) {
        otherThread = otherThread && std::this_thread::get_id() != testThread;
        if (reg == 5 && value == 0xFD)
            sim->sendEvent(0xFF000001);
    });
    // Records every write reported by the hook under the mutex, because the test thread reads the
    // list later.
    sim->addMemoryWriteHook([&](uint32_t address, const QByteArray &bytes) {
        std::lock_guard lock(blockMutex);
        blockWrites.append(u32le(address) + bytes);
    });
    int reads = 0;
    // Answers only for 0x01A24000 with a rising value, so each of the two reads gets a new one.
    // nullopt leaves other addresses to ordinary memory.
    sim->addMemoryReadHook([&](uint32_t address) -> std::optional<uint32_t> {
        if (address != 0x01A24000)
            return std::nullopt;
        return 0xC0DE0000u + uint32_t(++reads);
    });
    // Returning true takes the request, so the word write to 0xDEAD0000 never reaches memory.
    sim->addRequestHook([](const SimRequest &r) { return r.command == 0x82 && r.address == 0xDEAD0000; });

    ASSERT_TRUE(host->write(esc(request(0x84, 5, hx("FD")))));
    EXPECT_EQ(host->read(10).toHex(' '), hx("AD 00 06 FF 00 01 00 00 FF 01").toHex(' '));
    EXPECT_EQ(host->exchange(readWordReq(0x01A24000), wordReply(0xC0DE0001)), wordReply(0xC0DE0001));
    EXPECT_EQ(host->exchange(readWordReq(0x01A24000), wordReply(0xC0DE0002)), wordReply(0xC0DE0002));
    ASSERT_TRUE(host->write(esc(request(0x83, 0x100, hx("01 02 03 04")))));
    ASSERT_TRUE(host->write(esc(request(0x82, 0xDEAD0000, u32le(5)))));
    // Five host frames: the register write, two reads, the block write and the taken word write.
    ASSERT_TRUE(sim->waitForRequests(5, 2000));

    EXPECT_TRUE(otherThread);
    EXPECT_EQ(sim->readWord(0xDEAD0000), 0u);  // taken by the request hook
    std::lock_guard lock(blockMutex);
    // Only the block write reaches the write hook; the word write to 0xDEAD0000 was taken before
    // it.
    ASSERT_EQ(blockWrites.size(), 1);
    EXPECT_EQ(blockWrites[0], u32le(0x100) + hx("01 02 03 04"));
}

TEST_F(SimSerial, HangUpAndReplug)
{
    const QString link = dir.filePath("COM3");
    sim->hangUp();
    EXPECT_FALSE(sim->isOpen());
    EXPECT_TRUE(sim->slavePath().isEmpty());
    // exists() follows the link and is false for a dangling one, so isSymLink is checked too, to
    // prove the link itself is gone.
    EXPECT_FALSE(QFileInfo::exists(link) || QFileInfo(link).isSymLink());

    pollfd p{host->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    char byte = 0;
    const ssize_t n = ::read(host->fd(), &byte, 1);
    // After hangup a read on the host end may report end of file or EIO, and both are accepted.
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << n << " " << errno;
    sim->sendEvent(1);  // lost, harmlessly

    ASSERT_TRUE(sim->replug()) << qPrintable(sim->errorString());
    EXPECT_TRUE(sim->isOpen());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), sim->slavePath());
    // The old host descriptor belongs to the closed terminal, so a new one is opened through the
    // recreated link.
    HostLine again(link);
    ASSERT_TRUE(again.isOpen());
    sim->writeWord(0x10, 0xABCD);
    EXPECT_EQ(again.exchange(readWordReq(0x10), wordReply(0xABCD)), wordReply(0xABCD));
}

TEST_F(SimSerial, DestructionDoesNotWaitForQueuedReplies)
{
    // A 20-second reply delay keeps a reply queued while the handset is destroyed.
    sim->setReplyDelay(20000);
    ASSERT_TRUE(host->write(readWordReq(0)));
    ASSERT_TRUE(sim->waitForRequests(1, 2000));
    const auto start = Clock::now();
    sim.reset();
    // Destruction must not wait out the queued delay.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 2000);
    // The link is removed on destruction.
    EXPECT_FALSE(QFileInfo(dir.filePath("COM3")).isSymLink());
}

TEST(SimSerialPorts, SixteenHandsetsInOneFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::unique_ptr<SimSerialHandset>> sims;
    std::vector<std::unique_ptr<HostLine>> hosts;
    for (int com = 1; com <= 16; ++com) {
        sims.push_back(std::make_unique<SimSerialHandset>(com, dir.path()));
        ASSERT_TRUE(sims.back()->isOpen()) << com << qPrintable(sims.back()->errorString());
        hosts.push_back(std::make_unique<HostLine>(dir.filePath(QStringLiteral("COM%1").arg(com))));
        ASSERT_TRUE(hosts.back()->isOpen()) << com;
    }
    // The same number twice in one folder is refused.
    SimSerialHandset clash(2, dir.path());
    EXPECT_FALSE(clash.isOpen());
    EXPECT_FALSE(clash.errorString().isEmpty());

    // Every host writes at once, then every handset answers with its own memory.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(hosts[i]->write(writeWordReq(0x100, 0xA000u + uint32_t(i))));
    for (int i = 0; i < 16; ++i) {
        const QByteArray expected = wordReply(0xA000u + uint32_t(i));
        EXPECT_EQ(hosts[i]->exchange(readWordReq(0x100), expected), expected) << i;
        // One write and one read per handset.
        EXPECT_EQ(sims[i]->requestCount(), 2) << i;
    }
    // COM numbers start at 1, so COM2 belongs to sims[1].
    EXPECT_EQ(QFileInfo(dir.filePath("COM2")).symLinkTarget(), sims[1]->slavePath());
}

TEST(SimSerialPorts, LeavesNoDescriptorsOpen)
{
    // Counts the process's open descriptors on Linux. QDir::System is included so that entries for
    // terminals and pipes, which are not regular files, are counted too.
    const auto openDescriptors = [] { return QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size(); };
    const auto before = openDescriptors();
    {
        QTemporaryDir dir;
        std::vector<std::unique_ptr<SimSerialHandset>> sims;
        for (int com = 1; com <= 4; ++com)
            sims.push_back(std::make_unique<SimSerialHandset>(com, dir.path()));
        // Only COM1 is used for traffic; the others test hangUp and replug, including replug of a
        // handset that was never hung up.
        HostLine host(dir.filePath("COM1"));
        ASSERT_TRUE(host.write(readWordReq(0)));
        ASSERT_TRUE(sims[0]->waitForRequests(1, 2000));
        sims[1]->hangUp();
        ASSERT_TRUE(sims[2]->replug());
        ASSERT_TRUE(sims[1]->replug());
    }
    // Leaving the scope destroys handsets, host and folder; every descriptor they opened must be
    // closed by then.
    EXPECT_EQ(openDescriptors(), before);
}

TEST(SimSerialPorts, OwnsAFolderWhenNoneIsGiven)
{
    QString folder;
    {
        // Without a folder argument the handset creates its own, and removes it again when
        // destroyed.
        SimSerialHandset sim(7);
        ASSERT_TRUE(sim.isOpen()) << qPrintable(sim.errorString());
        folder = sim.portDir();
        EXPECT_EQ(sim.linkPath(), folder + "/COM7");
        EXPECT_EQ(QFileInfo(sim.linkPath()).symLinkTarget(), sim.slavePath());
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
}
