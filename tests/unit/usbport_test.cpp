#include "download/jobstate.h"
#include "link/hostframe.h"
#include "link/usbport.h"
#include "platform/profile.h"
#include "simhandset/simusb.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHash>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {
constexpr uint16_t kHandset = UsbPort::kHandsetVendorId;

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// A frame from the handset: id, then the data bytes.
QByteArray replyFrame(uint8_t id, const QByteArray &data)
{
    const int length = int(data.size()) + 2;
    QByteArray f;
    f.append(char(HostFrame::kLead));
    f.append(char((length >> 8) & 0xFF));
    f.append(char(length & 0xFF));
    f.append(char(HostFrame::kMarker));
    f.append(char(id));
    f.append(data);
    f.append(char(HostFrame::checkByte(reinterpret_cast<const uint8_t *>(f.constData()) + 4, int(f.size()) - 4)));
    return f;
}

QByteArray le32(uint32_t w)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((w >> (8 * i)) & 0xFF));
    return b;
}

QByteArray wordsData(const QVector<uint32_t> &words)
{
    QByteArray b;
    for (uint32_t w : words)
        b.append(le32(w));
    return b;
}

QByteArray eventFrame(uint32_t word) { return replyFrame(HostFrame::kEventId, le32(word)); }

// A handset answering memory reads and taking memory writes, as the boot ROM does.
struct MemoryHandset
{
    QHash<uint32_t, uint32_t> memory;
    bool eventBeforeReply = false;

    SimUsbDevice::Handler handler()
    {
        return [this](const QByteArray &p) -> QList<QByteArray> {
            QList<QByteArray> out;
            if (p.size() < 10 || uint8_t(p[0]) != HostFrame::kLead)
                return out;
            const uint8_t command = uint8_t(p[4]);
            uint32_t address = 0;
            for (int i = 0; i < 4; ++i)
                address |= uint32_t(uint8_t(p[5 + i])) << (8 * i);
            if (eventBeforeReply && (command == HostFrame::ReadWord || command == HostFrame::ReadBlock))
                out.append(eventFrame(0xF0));
            if (command == HostFrame::ReadWord && p.size() == 13) {
                out.append(replyFrame(uint8_t(p[9]), le32(memory.value(address))));
            } else if (command == HostFrame::ReadBlock && p.size() == 13) {
                const int bytes = (uint8_t(p[10]) << 8) | uint8_t(p[11]);
                QByteArray data;
                for (int i = 0; i < bytes; i += 4)
                    data.append(le32(memory.value(address + uint32_t(i))));
                out.append(replyFrame(uint8_t(p[9]), data.left(bytes)));
            } else if (command == HostFrame::WriteWord || command == HostFrame::WriteBlock) {
                for (int i = 9; i + 4 < p.size(); i += 4) {
                    uint32_t w = 0;
                    for (int k = 0; k < 4; ++k)
                        w |= uint32_t(uint8_t(p[i + k])) << (8 * k);
                    memory[address + uint32_t(i - 9)] = w;
                }
            }
            return out;
        };
    }
};

class UsbPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sim = SimUsbBackend::install();
        clearClaimedUsbDevices();
    }
    void TearDown() override
    {
        clearClaimedUsbDevices();
        setUsbBackend(nullptr);
    }

    // A port opened on a fresh handset of the vendor.
    SimUsbDevicePtr plugAndOpen(UsbPort &port, SimUsbDevice::Handler handler = {})
    {
        auto device = sim->plug(kHandset, 0x0001, std::move(handler));
        EXPECT_TRUE(port.openFree(kHandset, 1, 0));
        return device;
    }

    std::shared_ptr<SimUsbBackend> sim;
};
} // namespace

// ---- Opening -------------------------------------------------------------------

TEST_F(UsbPortTest, OpenFreeSkipsOtherVendorsAndClaimedNames)
{
    sim->plug(0x1234, 0x0001);
    auto first = sim->plug(kHandset, 0x0001);
    auto second = sim->plug(kHandset, 0x0001);
    ASSERT_FALSE(claimUsbDevice(first->name()));

    UsbPort port{downloadLinkVariant()};
    ASSERT_TRUE(port.openFree(kHandset, 1, 0));
    EXPECT_EQ(port.deviceName(), second->name());
    EXPECT_TRUE(second->interfaceClaimed(0));
    EXPECT_EQ(first->openHandles(), 0);
    EXPECT_EQ(port.interfaceNumber(), 0);
    EXPECT_EQ(claimedUsbDeviceList(), QStringList({first->name(), second->name()}));

    // Open already: true, nothing new taken.
    EXPECT_TRUE(port.openFree(kHandset, 1, 0));
    EXPECT_EQ(second->openHandles(), 1);
    EXPECT_EQ(port.availableUnits(), 2);

    UsbPort other{downloadLinkVariant()};
    EXPECT_FALSE(other.openFree(kHandset, 1, 0)); // both names taken
    EXPECT_EQ(other.availableUnits(), 2);
}

TEST_F(UsbPortTest, FailedOpenKeepsTheNameClaimedSoTheNextTrySkipsIt)
{
    struct Case
    {
        const char *what;
        int openError;
        int claimError;
    };
    const Case cases[] = {{"open refused", UsbError::Access, 0}, {"interface busy", 0, UsbError::Busy}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clearClaimedUsbDevices();
        auto bad = sim->plug(kHandset, 1);
        auto good = sim->plug(kHandset, 1);
        bad->setOpenError(c.openError);
        bad->setClaimError(c.claimError);

        UsbPort port{downloadLinkVariant()};
        EXPECT_FALSE(port.openFree(kHandset, 1, 0));
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(bad->openHandles(), 0); // a handle that failed to claim is closed again
        EXPECT_TRUE(claimedUsbDeviceList().contains(bad->name()));
        EXPECT_EQ(good->openHandles(), 0); // no further device tried

        EXPECT_TRUE(port.openFree(kHandset, 1, 0));
        EXPECT_EQ(port.deviceName(), good->name());
        port.closeDevice();
        bad->unplug();
        good->unplug();
    }
}

TEST_F(UsbPortTest, PortsOpeningTogetherNeverShareAHandset)
{
    constexpr int kPorts = 6;
    constexpr int kHandsets = 4;
    QList<SimUsbDevicePtr> handsets;
    for (int i = 0; i < kHandsets; ++i)
        handsets.append(sim->plug(kHandset, 1));

    std::vector<std::unique_ptr<UsbPort>> ports;
    for (int i = 0; i < kPorts; ++i)
        ports.push_back(std::make_unique<UsbPort>(downloadLinkVariant()));
    std::vector<std::thread> threads;
    std::atomic<int> opened{0};
    for (auto &port : ports)
        threads.emplace_back([&port, &opened] {
            if (port->openFree(kHandset, 1, 0))
                ++opened;
        });
    for (auto &t : threads)
        t.join();

    EXPECT_EQ(opened.load(), kHandsets);
    QStringList names;
    for (auto &port : ports)
        if (port->isOpen())
            names.append(port->deviceName());
    names.removeDuplicates();
    EXPECT_EQ(names.size(), kHandsets);
    for (const auto &h : handsets)
        EXPECT_EQ(h->openHandles(), 1);
}

TEST_F(UsbPortTest, OpenDeviceOpensTheRowDeviceWithoutClaimingItsName)
{
    auto handset = sim->plug(kHandset, 1);
    const UsbDevicePtr row = sim->devices().first();

    UsbPort port{downloadLinkVariant()};
    EXPECT_FALSE(port.openDevice()); // no device stored yet
    ASSERT_TRUE(port.setDevice(row->name(), row));
    ASSERT_TRUE(port.openDevice());
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.deviceName(), handset->name());
    EXPECT_TRUE(claimedUsbDeviceList().isEmpty());
    EXPECT_EQ(port.availableUnits(), 2);

    // A second port on the same row device meets the claimed interface and lets go.
    UsbPort second{downloadLinkVariant()};
    second.setDevice(row->name(), row);
    EXPECT_FALSE(second.openDevice());
    EXPECT_EQ(handset->openHandles(), 1);

    // After the handset restarted, the row's device is gone.
    port.closeDevice();
    handset->replug();
    EXPECT_FALSE(port.openDevice());
}

// A row can only say why its handset does not open when the port keeps the cause.
TEST_F(UsbPortTest, FailedOpenKeepsItsCauseUntilAnOpenSucceeds)
{
    struct Case
    {
        const char *what;
        std::function<void(SimUsbDevice &)> fault;
        int cause;
    };
    const Case cases[] = {
        {"no udev rule: access denied", [](SimUsbDevice &d) { d.setOpenError(UsbError::Access); }, UsbError::Access},
        {"handset unplugged after the scan", [](SimUsbDevice &d) { d.unplug(); }, UsbError::NoDevice},
        {"interface held by another program", [](SimUsbDevice &d) { d.setClaimError(UsbError::Busy); },
         UsbError::Busy},
        {"broken handset", [](SimUsbDevice &d) { d.setOpenError(UsbError::Io); }, UsbError::Io},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto handset = sim->plug(kHandset, 1);
        const UsbDevicePtr row = sim->devices().last();
        UsbPort port{downloadLinkVariant()};
        EXPECT_EQ(port.lastOpenError(), 0);
        port.setDevice(row->name(), row);
        c.fault(*handset);
        EXPECT_FALSE(port.openDevice());
        EXPECT_EQ(port.lastOpenError(), c.cause);
        EXPECT_FALSE(port.openDevice()); // kept over every further try
        EXPECT_EQ(port.lastOpenError(), c.cause);

        // The fault mended (the handset plugged in again, the rule added): the cause goes.
        handset->setOpenError(0);
        handset->setClaimError(0);
        if (!handset->isPlugged()) {
            handset->replug();
            port.setDevice(handset->name(), sim->devices().last());
        }
        EXPECT_TRUE(port.openDevice());
        EXPECT_EQ(port.lastOpenError(), 0);
        port.closeDevice();
        handset->unplug();
    }

    // The opens that search for a handset: none there, or the one found refuses.
    UsbPort port{downloadLinkVariant()};
    EXPECT_FALSE(port.openDevice()); // no device stored
    EXPECT_EQ(port.lastOpenError(), UsbError::NoDevice);
    auto denied = sim->plug(kHandset, 1);
    denied->setOpenError(UsbError::Access);
    EXPECT_FALSE(port.openFree(kHandset, 1, 0));
    EXPECT_EQ(port.lastOpenError(), UsbError::Access);
    EXPECT_FALSE(port.openFree(kHandset, 1, 0)); // its name is claimed now: nothing left to try
    EXPECT_EQ(port.lastOpenError(), UsbError::NoDevice);
    EXPECT_FALSE(port.openFirst(kHandset, 1, 0));
    EXPECT_EQ(port.lastOpenError(), UsbError::Access);
}

TEST_F(UsbPortTest, WriterOpensPreferTheAdapterThenTakeTheFirstHandsetThatClaims)
{
    auto busy = sim->plug(kHandset, 1);
    auto handset = sim->plug(kHandset, 7);
    auto adapter = sim->plug(UsbPort::kAdapterVendorId, UsbPort::kAdapterProductId);
    busy->setClaimError(UsbError::Busy);

    UsbPort port{downloadLinkVariant()};
    ASSERT_TRUE(port.openAny());
    EXPECT_TRUE(adapter->interfaceClaimed(0));
    port.closeDevice();

    adapter->unplug();
    ASSERT_TRUE(port.openAny());
    EXPECT_TRUE(handset->interfaceClaimed(0)); // the busy one was passed over
    EXPECT_EQ(busy->openHandles(), 0);
    EXPECT_TRUE(claimedUsbDeviceList().isEmpty());
}

// ---- Transfers -----------------------------------------------------------------

TEST_F(UsbPortTest, RequestsGoOutAsOneUnescapedBulkPacket)
{
    UsbPort port{downloadLinkVariant()};
    auto handset = plugAndOpen(port);

    const uint8_t word66[] = {0x66, 0, 0, 0};
    EXPECT_EQ(port.sendFrame(word66, 0xA1A25000u, 4, HostFrame::WriteWord), 14);
    EXPECT_EQ(port.sendRequest(HostFrame::kRequestId, 0x01A24004u, 1, HostFrame::ReadWord), 13);
    const uint8_t escapes[] = {0x11, 0x13, 0x5C, 0x00};
    EXPECT_EQ(port.sendFrame(escapes, 0, 4, HostFrame::WriteWord), 14);

    const QList<QByteArray> out = handset->written();
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0], hex("AD 00 0A FF 82 00 50 A2 A1 66 00 00 00 48"));
    EXPECT_EQ(out[1], hex("AD 00 09 FF 02 04 40 A2 01 03 00 01 18"));
    EXPECT_EQ(out[2], HostFrame::encodeRequest(HostFrame::WriteWord, 0, escapes, 4));
    EXPECT_EQ(port.availableUnits(), 2);
}

TEST_F(UsbPortTest, RefusedArgumentsSendNothing)
{
    UsbPort port{downloadLinkVariant()};
    auto handset = plugAndOpen(port);
    const uint8_t data[4] = {};
    EXPECT_EQ(port.sendRequest(3, 0, 0x10000, HostFrame::ReadBlock), 0);
    EXPECT_EQ(port.sendRequest(3, 0, -1, HostFrame::ReadBlock), 0);
    EXPECT_EQ(port.sendFrame(data, 0, -1, HostFrame::WriteBlock), 0);
    EXPECT_EQ(port.sendFrame(nullptr, 0, 4, HostFrame::WriteBlock), 0);
    int count = -1;
    uint8_t id = 0;
    EXPECT_FALSE(port.receiveWords(nullptr, 4, count, id));
    EXPECT_TRUE(handset->written().isEmpty());
    EXPECT_TRUE(port.isOpen());
}

TEST_F(UsbPortTest, WordReadRoundTripAndEventsComeBackAsFrames)
{
    MemoryHandset memory;
    memory.memory[0x01A24000u] = 0x00B34700u;
    memory.eventBeforeReply = true;
    UsbPort port{downloadLinkVariant()};
    plugAndOpen(port, memory.handler());

    ASSERT_EQ(port.sendRequest(HostFrame::kRequestId, 0x01A24000u, 1, HostFrame::ReadWord), 13);
    uint32_t value = 0;
    int size = 0;
    uint8_t id = 0xAA;
    // receiveFrame hands the event up; the command layer skips it by its id.
    ASSERT_TRUE(port.receiveFrame(value, size, id));
    EXPECT_EQ(id, HostFrame::kEventId);
    EXPECT_EQ(value, 0xF0u);
    ASSERT_TRUE(port.receiveFrame(value, size, id));
    EXPECT_EQ(id, HostFrame::kRequestId);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(value, 0x00B34700u);
}

TEST_F(UsbPortTest, ReplySearchDropsPacketsWithoutAFrameAndRefusesBadFrames)
{
    struct Case
    {
        const char *what;
        QList<QByteArray> packets;
        bool ok;
        uint32_t value;
        int size;
    };
    QByteArray badCheck = replyFrame(3, le32(7));
    badCheck[badCheck.size() - 1] = char(badCheck.back() ^ 0x01);
    const Case cases[] = {
        {"junk then a byte reply", {hex("00 11 22"), hex("AD 00 06 00 00"), replyFrame(3, hex("5A"))}, true, 0x5A, 1},
        {"16-bit reply", {replyFrame(3, hex("34 12"))}, true, 0x1234, 2},
        {"length 5", {replyFrame(3, hex("01 02 03"))}, false, 0, 0},
        {"length above 6", {replyFrame(3, hex("01 02 03 04 05"))}, false, 0, 0},
        {"bad check byte", {badCheck}, false, 0, 0},
        {"frame longer than its packet", {replyFrame(3, le32(1)).left(8)}, false, 0, 0},
    };
    UsbPort port{downloadLinkVariant()};
    auto handset = plugAndOpen(port);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QByteArray &p : c.packets)
            handset->queueIn(p);
        uint32_t value = 0;
        int size = 0;
        uint8_t id = 0;
        EXPECT_EQ(port.receiveFrame(value, size, id), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(size, c.size);
        }
        EXPECT_EQ(handset->queuedIn(), 0);
        EXPECT_TRUE(port.isOpen()); // a bad frame is not a broken device
    }
}

TEST_F(UsbPortTest, BlockReadRoundTripSkipsEvents)
{
    MemoryHandset memory;
    memory.eventBeforeReply = true;
    for (uint32_t i = 0; i < 100; ++i)
        memory.memory[0x82000000u + 4 * i] = 0xC0DE0000u + i;
    UsbPort port{downloadLinkVariant()};
    plugAndOpen(port, memory.handler());

    ASSERT_EQ(port.sendRequest(HostFrame::kRequestId, 0x82000000u, 400, HostFrame::ReadBlock), 13);
    uint32_t words[100] = {};
    int count = 0;
    uint8_t id = 0;
    ASSERT_TRUE(port.receiveWords(words, 100, count, id));
    EXPECT_EQ(id, HostFrame::kRequestId);
    ASSERT_EQ(count, 100);
    EXPECT_EQ(words[0], 0xC0DE0000u);
    EXPECT_EQ(words[99], 0xC0DE0063u);
}

TEST_F(UsbPortTest, BlockReplyOnlyWithIdThreeAndNeverPastTheBuffer)
{
    UsbPort port{downloadLinkVariant()};
    auto handset = plugAndOpen(port);
    constexpr uint32_t kCanary = 0xDEADBEEFu;

    // Frames that are not the reply (an event, another id) are passed over.
    handset->queueIn(eventFrame(0xFF000004u));
    handset->queueIn(replyFrame(5, wordsData({9, 9, 9, 9})));
    handset->queueIn(replyFrame(3, wordsData({1, 2}) + hex("07")));
    uint32_t buffer[4] = {kCanary, kCanary, kCanary, kCanary};
    int count = 0;
    uint8_t id = 0;
    ASSERT_TRUE(port.receiveWords(buffer, 3, count, id));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(buffer[0], 1u);
    EXPECT_EQ(buffer[1], 2u);
    EXPECT_EQ(buffer[2], 7u); // trailing byte as one zero-extended word
    EXPECT_EQ(buffer[3], kCanary);

    // More words than asked for: refused, the caller's buffer untouched.
    std::fill(std::begin(buffer), std::end(buffer), kCanary);
    handset->queueIn(replyFrame(3, wordsData({1, 2, 3, 4})));
    EXPECT_FALSE(port.receiveWords(buffer, 3, count, id));
    EXPECT_EQ(count, 0);
    for (uint32_t w : buffer)
        EXPECT_EQ(w, kCanary);
    EXPECT_TRUE(port.isOpen());
}

TEST_F(UsbPortTest, ShortWriteFailsButKeepsTheDeviceAndOtherErrorsCloseIt)
{
    UsbPort port{downloadLinkVariant()};
    auto handset = plugAndOpen(port);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};

    handset->setWriteLimit(10);
    EXPECT_EQ(port.sendFrame(data, 0x1000, 8, HostFrame::WriteBlock), 0);
    EXPECT_EQ(port.sendRequest(3, 0x1000, 1, HostFrame::ReadWord), 0);
    EXPECT_TRUE(port.isOpen());

    handset->setWriteLimit(-1);
    handset->setWriteError(UsbError::Pipe);
    EXPECT_EQ(port.sendFrame(data, 0x1000, 8, HostFrame::WriteBlock), 0);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(handset->openHandles(), 0);
    EXPECT_EQ(port.availableUnits(), 2);

    // Closed: every later transfer fails at once.
    handset->setWriteError(0);
    EXPECT_EQ(port.sendFrame(data, 0x1000, 8, HostFrame::WriteBlock), 0);
    uint32_t value;
    int size;
    uint8_t id;
    EXPECT_FALSE(port.receiveFrame(value, size, id));
    EXPECT_EQ(handset->written().size(), 2); // the short write and nothing after the failure
}

TEST_F(UsbPortTest, SilentHandsetTimesOutAndStaysOpen)
{
    UsbPort port{downloadLinkVariant()};
    auto handset = plugAndOpen(port);
    uint32_t value = 0;
    int size = 0;
    uint8_t id = 0;
    EXPECT_FALSE(port.receiveFrame(value, size, id)); // one bulk read time-out
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.availableUnits(), 2);

    handset->queueIn(replyFrame(3, le32(42)));
    ASSERT_TRUE(port.receiveFrame(value, size, id));
    EXPECT_EQ(value, 42u);
}

TEST_F(UsbPortTest, UnplugDuringAReadFailsCleanly)
{
    UsbPort port{downloadLinkVariant()};
    auto handset = plugAndOpen(port);
    auto reading = std::async(std::launch::async, [&port] {
        uint32_t words[8];
        int count = 0;
        uint8_t id = 0;
        return port.receiveWords(words, 8, count, id);
    });
    ASSERT_TRUE(handset->waitForReader(3000));
    handset->unplug();
    ASSERT_EQ(reading.wait_for(3s), std::future_status::ready);
    EXPECT_FALSE(reading.get());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.availableUnits(), 2);
    EXPECT_EQ(handset->openHandles(), 0);
    EXPECT_EQ(port.sendRequest(3, 0, 1, HostFrame::ReadWord), 0);
}

// ---- Abort and reconnect -------------------------------------------------------

namespace {

// A frame read on a thread of its own: true when a frame came.
std::future<bool> receiveInBackground(UsbPort &port)
{
    return std::async(std::launch::async, [&port] {
        uint32_t value = 0;
        int size = 0;
        uint8_t id = 0;
        return port.receiveFrame(value, size, id);
    });
}

// Waits until an abort was asked for (its close then waits behind a transfer under way).
bool abortQueued(const UsbPort &port)
{
    QElapsedTimer waited;
    waited.start();
    while (!port.abortPending()) {
        if (waited.elapsed() > 3000)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST_F(UsbPortTest, AbortWhileAReadWaitsNeverDeadlocks)
{
    enum class End { ReplyArrives, HandsetVanishes };
    for (End end : {End::ReplyArrives, End::HandsetVanishes}) {
        SCOPED_TRACE(end == End::ReplyArrives ? "reply arrives" : "handset vanishes");
        clearClaimedUsbDevices();
        UsbPort port{downloadLinkVariant()};
        auto handset = plugAndOpen(port);

        auto reading = receiveInBackground(port);
        ASSERT_TRUE(handset->waitForReader(3000));
        auto aborting = std::async(std::launch::async, [&port] { port.abort(); });
        ASSERT_TRUE(abortQueued(port));
        if (end == End::ReplyArrives)
            handset->queueIn(replyFrame(3, le32(1)));
        else
            handset->unplug();

        ASSERT_EQ(aborting.wait_for(4s), std::future_status::ready) << "abort deadlocked";
        ASSERT_EQ(reading.wait_for(4s), std::future_status::ready) << "read deadlocked";
        EXPECT_EQ(reading.get(), end == End::ReplyArrives);
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.availableUnits(), 2);
        EXPECT_EQ(handset->openHandles(), 0);
        handset->unplug();
    }
}

// An abort takes effect the moment it is asked for, from any thread and without waiting
// for the transfer under way: the worker's next request is refused and never reaches the
// handset, so a download cannot go on command after command once Stop was pressed. The
// handle is let go of by the worker's own close once the transfer has ended, and the port
// opens again afterwards.
TEST_F(UsbPortTest, AnAbortTakesEffectAtOnceAndTheCloseWaitsForTheTransferUnderWay)
{
    clearClaimedUsbDevices();
    UsbPort port{downloadLinkVariant()};
    auto handset = plugAndOpen(port);

    auto reading = receiveInBackground(port);
    ASSERT_TRUE(handset->waitForReader(3000));
    port.requestAbort(); // returns while the handset still holds the read
    EXPECT_EQ(reading.wait_for(0s), std::future_status::timeout);
    EXPECT_TRUE(port.abortPending());
    EXPECT_FALSE(port.isOpen());

    const int written = int(handset->written().size());
    EXPECT_EQ(port.sendRequest(3, 0x01A24000u, 1, HostFrame::ReadWord), 0);
    EXPECT_EQ(int(handset->written().size()), written);

    handset->queueIn(replyFrame(3, le32(1)));
    ASSERT_EQ(reading.wait_for(4s), std::future_status::ready) << "read deadlocked";
    EXPECT_TRUE(reading.get());
    EXPECT_EQ(handset->openHandles(), 1); // nobody has closed it yet
    port.closeDevice();
    EXPECT_FALSE(port.abortPending());
    EXPECT_EQ(port.availableUnits(), 2);
    EXPECT_EQ(handset->openHandles(), 0);

    // A later open finds the abort done with.
    clearClaimedUsbDevices();
    ASSERT_TRUE(port.openFree(kHandset, 1, 0));
    EXPECT_TRUE(port.isOpen());
    EXPECT_GT(port.sendRequest(3, 0x01A24000u, 1, HostFrame::ReadWord), 0);
    EXPECT_EQ(int(handset->written().size()), written + 1);
    port.closeDevice();
    handset->unplug();
}

// An abort asked for while the port is idle is carried out by the next open, which then
// opens the device afresh.
TEST_F(UsbPortTest, AnAbortWhileIdleIsCarriedOutByTheNextOpen)
{
    auto handset = sim->plug(kHandset, 0x0001);
    UsbPort port{downloadLinkVariant()};
    ASSERT_TRUE(port.setDevice(handset->name(), sim->devices().front()));
    ASSERT_TRUE(port.openDevice());
    port.requestAbort();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(handset->openHandles(), 1);
    ASSERT_TRUE(port.openDevice());
    EXPECT_EQ(handset->openHandles(), 1); // the old handle closed, a new one opened
    EXPECT_TRUE(port.isOpen());
    EXPECT_GT(port.sendRequest(3, 0x01A24000u, 1, HostFrame::ReadWord), 0);
    port.closeDevice();
    EXPECT_EQ(handset->openHandles(), 0);
}

TEST_F(UsbPortTest, ReconnectFindsTheRestartedHandsetUnderItsNewName)
{
    // Another worker holds a second handset: one through the claimed list, one opened
    // from its row (unclaimed) and listed first. Knowing its socket, the reconnect goes
    // straight to the restarted handset; a backend that cannot tell the socket makes it
    // meet the row-held handset first and move on once its interface turns out to be
    // taken, as it always did.
    for (const bool knownSocket : {true, false}) {
        SCOPED_TRACE(knownSocket ? "port path known" : "no port path");
        clearClaimedUsbDevices();
        auto rowHeld = sim->plug(kHandset, 1);
        UsbPort rowPort{downloadLinkVariant()};
        const UsbDevicePtr rowDevice = sim->devices().last();
        ASSERT_EQ(rowDevice->name(), rowHeld->name());
        rowPort.setDevice(rowDevice->name(), rowDevice);
        ASSERT_TRUE(rowPort.openDevice());
        EXPECT_EQ(rowPort.portPath(), rowHeld->portPath());

        ASSERT_FALSE(claimUsbDevice(rowHeld->name())); // kept out of the way while the others open

        UsbPort port{downloadLinkVariant()};
        auto handset = sim->plug(kHandset, 1);
        if (!knownSocket)
            handset->setPortPath(QString());
        ASSERT_TRUE(port.openFree(kHandset, 1, 0));
        const QString oldName = port.deviceName();
        ASSERT_EQ(oldName, handset->name());
        EXPECT_EQ(port.portPath(), handset->portPath());

        UsbPort claimedPort{downloadLinkVariant()};
        auto claimed = sim->plug(kHandset, 1);
        ASSERT_TRUE(claimedPort.openFree(kHandset, 1, 0));
        ASSERT_EQ(claimedPort.deviceName(), claimed->name());
        releaseUsbDevice(rowHeld->name());

        // The handset restarts: it drops off the bus and comes back renamed, listed last.
        handset->replug();
        ASSERT_NE(handset->name(), oldName);

        ASSERT_TRUE(port.reconnect());
        EXPECT_EQ(port.deviceName(), handset->name());
        EXPECT_EQ(port.portPath(), handset->portPath());
        EXPECT_TRUE(handset->interfaceClaimed(0));
        const QStringList names = claimedUsbDeviceList();
        EXPECT_FALSE(names.contains(oldName));
        EXPECT_TRUE(names.contains(handset->name()));
        EXPECT_TRUE(names.contains(claimed->name()));
        // Met on the way without a socket, and then it stays claimed; never touched with one.
        EXPECT_EQ(names.contains(rowHeld->name()), !knownSocket);
        EXPECT_TRUE(rowPort.isOpen());
        EXPECT_TRUE(claimedPort.isOpen());
        EXPECT_EQ(port.availableUnits(), 2);

        port.closeDevice();
        rowPort.closeDevice();
        claimedPort.closeDevice();
        for (const auto &d : {rowHeld, handset, claimed})
            d->unplug();
    }
}

// Two rows restart their handsets at once, as the workers do under usbResetLock; the
// handsets come back in the other order, so the first free handset after the first
// reconnect's pause is the other row's. Each row must get its own handset back.
TEST_F(UsbPortTest, TwoHandsetsRestartingAtOnceComeBackToTheirOwnPorts)
{
    auto first = sim->plug(kHandset, 1);
    auto second = sim->plug(kHandset, 1);
    const QList<UsbDevicePtr> rows = sim->devices();
    ASSERT_EQ(rows.size(), 2);
    UsbPort ports[2] = {UsbPort(downloadLinkVariant()), UsbPort(downloadLinkVariant())};
    const SimUsbDevicePtr handsets[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(ports[i].setDevice(rows[i]->name(), rows[i]));
        ASSERT_TRUE(ports[i].openDevice()); // each row opens its own device, unclaimed
        EXPECT_EQ(ports[i].portPath(), handsets[i]->portPath());
    }
    ASSERT_NE(first->portPath(), second->portPath());

    first->unplug();
    second->unplug();
    // The first port reconnects first and the second waits for the lock behind it.
    std::promise<void> firstHasLock;
    auto reconnectFirst = std::async(std::launch::async, [&] {
        QMutexLocker lock(&usbResetLock);
        firstHasLock.set_value();
        return ports[0].reconnect();
    });
    firstHasLock.get_future().wait();
    auto reconnectSecond = std::async(std::launch::async, [&] {
        QMutexLocker lock(&usbResetLock);
        return ports[1].reconnect();
    });
    // The second handset is back first; the first one only once the first reconnect has
    // seen the second one free for a while.
    second->replug();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(second->interfaceClaimed(0)) << "the first row took the second row's handset";
    EXPECT_FALSE(claimedUsbDeviceList().contains(second->name()));
    first->replug();

    ASSERT_EQ(reconnectFirst.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(reconnectSecond.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(reconnectFirst.get());
    EXPECT_TRUE(reconnectSecond.get());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ports[i].deviceName(), handsets[i]->name());
        EXPECT_EQ(ports[i].portPath(), handsets[i]->portPath());
        EXPECT_EQ(handsets[i]->openHandles(), 1);
        EXPECT_TRUE(handsets[i]->interfaceClaimed(0));
        EXPECT_EQ(ports[i].availableUnits(), 2);
    }
    EXPECT_EQ(claimedUsbDeviceList().size(), 2);
}

// A handset plugged in while a row's handset restarts is listed before the restarted one;
// it stays free and unclaimed for the next start.
TEST_F(UsbPortTest, HandsetPluggedInDuringARestartIsNotTaken)
{
    UsbPort port{downloadLinkVariant()};
    auto handset = plugAndOpen(port);
    const QString socket = port.portPath();
    ASSERT_FALSE(socket.isEmpty());
    handset->unplug();

    auto reconnecting = std::async(std::launch::async, [&port] { return port.reconnect(); });
    auto newcomer = sim->plug(kHandset, 1);
    std::this_thread::sleep_for(100ms); // many tries see only the newcomer
    EXPECT_EQ(newcomer->openHandles(), 0) << "the newcomer was taken";
    handset->replug();

    ASSERT_EQ(reconnecting.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(reconnecting.get());
    EXPECT_EQ(port.deviceName(), handset->name());
    EXPECT_EQ(port.portPath(), socket);
    EXPECT_EQ(newcomer->openHandles(), 0);
    EXPECT_FALSE(claimedUsbDeviceList().contains(newcomer->name()));
    // The newcomer is free for another port.
    UsbPort other{downloadLinkVariant()};
    EXPECT_TRUE(other.openFree(kHandset, 1, 0));
    EXPECT_EQ(other.deviceName(), newcomer->name());
}

// Without a known socket the reconnect still takes the first free handset, whichever it
// is; a new device given to the port forgets the socket of the one before.
TEST_F(UsbPortTest, ReconnectWithoutAPortPathTakesTheFirstFreeHandset)
{
    auto known = sim->plug(kHandset, 1);
    auto unknown = sim->plug(kHandset, 1);
    unknown->setPortPath(QString());

    UsbPort port{downloadLinkVariant()};
    const UsbDevicePtr knownRecord = sim->devices().first();
    ASSERT_TRUE(port.setDevice(knownRecord->name(), knownRecord));
    ASSERT_TRUE(port.openDevice());
    ASSERT_EQ(port.portPath(), known->portPath());
    port.closeDevice();
    const UsbDevicePtr unknownRecord = sim->devices().last();
    ASSERT_TRUE(port.setDevice(unknownRecord->name(), unknownRecord));
    EXPECT_TRUE(port.portPath().isEmpty());
    ASSERT_TRUE(port.openDevice());
    EXPECT_TRUE(port.portPath().isEmpty());

    // Its handset restarts; the other handset is listed first and free.
    unknown->replug();
    ASSERT_TRUE(port.reconnect());
    EXPECT_EQ(port.deviceName(), known->name());
    EXPECT_TRUE(known->interfaceClaimed(0));
    // From now on the port knows where it is.
    EXPECT_EQ(port.portPath(), known->portPath());
}

TEST_F(UsbPortTest, ReconnectWaitsForTheHandsetToComeBack)
{
    UsbPort port{downloadLinkVariant()};
    auto handset = plugAndOpen(port);
    handset->unplug();
    auto reconnecting = std::async(std::launch::async, [&port] { return port.reconnect(); });
    std::this_thread::sleep_for(100ms); // a few tries find nothing
    handset->replug();
    ASSERT_EQ(reconnecting.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(reconnecting.get());
    EXPECT_EQ(port.deviceName(), handset->name());
}

TEST_F(UsbPortTest, AbortEndsAReconnectThatFindsNothing)
{
    UsbPort port{downloadLinkVariant()};
    auto handset = plugAndOpen(port);
    handset->unplug();
    auto reconnecting = std::async(std::launch::async, [&port] { return port.reconnect(); });
    std::this_thread::sleep_for(50ms);
    port.abort();
    // Without the abort it would go on trying for 20 s while holding up other workers.
    ASSERT_EQ(reconnecting.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(reconnecting.get());
    handset->replug();
    EXPECT_FALSE(port.isOpen());
}

TEST_F(UsbPortTest, WriterReconnectOpensTheFirstHandsetWithoutClaimingNames)
{
    UsbPort port{LinkVariant::writer()};
    auto handset = sim->plug(kHandset, 1);
    ASSERT_TRUE(port.openAny());
    handset->replug();
    EXPECT_TRUE(port.reconnect());
    EXPECT_TRUE(handset->interfaceClaimed(0));
    EXPECT_TRUE(claimedUsbDeviceList().isEmpty());
}
