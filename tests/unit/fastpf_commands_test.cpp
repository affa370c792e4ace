// Target commands that both links share: presence, flash-type names, the boot patch, the
// UID event and the event wait, each run against the simulated handset over a real
// pseudo-terminal (Fastpf_top) and behind the USB backend (Fastpf_usb).

#include "fastpf_sim.h"

#include "chipseal/chipseal.h"

using namespace fastpfsim;

namespace {

template <typename Rig>
class FastpfBothLinks : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(rig.open()); }

    // A read round trip: every frame written before it has been handled by the handset.
    void sync()
    {
        uint32_t unused = 0;
        ASSERT_TRUE(rig.link.readWord(unused, 0x81C00000u, 3000));
    }

    // A frame whose check byte is wrong: the link's decoder refuses it at once.
    void sendBrokenFrame()
    {
        QByteArray frame = simframe::eventFrame(0x12345678u);
        frame[frame.size() - 1] = char(uint8_t(frame.back()) ^ 0x5A);
        rig.sim.sendFrame(frame);
    }

    Rig rig;
};

TYPED_TEST_SUITE(FastpfBothLinks, BothLinks, LinkNames);

} // namespace

TYPED_TEST(FastpfBothLinks, PresenceWordsByLink)
{
    struct Case
    {
        uint32_t word;
        bool serial; // present over the serial port
        bool usb;    // present over USB
    };
    const Case cases[] = {
        {FastpfCommon::kPresenceValue, true, true},
        {0x10090911u, true, true},
        {0xFFFFFFFFu, true, false}, // an unprogrammed register: present over UART only
        {0x00000000u, false, false},
        {0x09120712u, false, false},
    };
    for (const Case &c : cases) {
        this->rig.sim.writeWord(FastpfCommon::kPresenceRegister, c.word);
        EXPECT_EQ(this->rig.link.isTargetPresent(), TypeParam::kSerial ? c.serial : c.usb)
            << std::hex << "word 0x" << c.word;
    }
    const QList<SimRequest> log = this->rig.sim.requests();
    ASSERT_EQ(log.size(), int(std::size(cases)));
    for (const SimRequest &r : log) {
        EXPECT_EQ(r.command, HostFrame::ReadWord);
        EXPECT_EQ(r.address, FastpfCommon::kPresenceRegister);
    }
    EXPECT_TRUE(this->rig.sim.problems().isEmpty());
}

TYPED_TEST(FastpfBothLinks, FlashTypeNamesByMaskedWord)
{
    const struct
    {
        uint32_t word;
        const char *name;
    } cases[] = {
        {0x00000000u, "flsh_spi8m"},
        {0x00001000u, "flsh_spi8x2m"},
        {0x00007000u, "flsh_spi64x2m"},
        {0x00010000u, "flsh_spi128m"},
        {0xFFFF3000u, "flsh_spi256x2m"},    // high bits ignored, bit 16 kept
        {0x0000B000u, "Unknown"},
        {0x00008000u, "Unknown"},
        {0x00009000u, "Unknown"},
        {0x00014000u, "Unknown"},
    };
    for (const auto &c : cases) {
        this->rig.sim.writeWord(FastpfCommon::kFlashTypeAddress, c.word);
        EXPECT_EQ(this->rig.link.flashTypeName().toStdString(), c.name) << std::hex << "word 0x" << c.word;
    }
    // A reply that cannot be read names no type.
    this->rig.sim.writeWord(FastpfCommon::kFlashTypeAddress, 0x2000);
    this->rig.sim.corruptNextReplyCheck();
    EXPECT_EQ(this->rig.link.flashTypeName(), QStringLiteral("Unknown"));
}

TYPED_TEST(FastpfBothLinks, BootPatchOnlyForATaggedDescriptorInsideAWindow)
{
    struct Case
    {
        uint32_t pointer;
        uint32_t tag;
        bool patched;
    };
    const Case cases[] = {
        {0x81C00100u, FastpfCommon::kBootPatchTag, true},
        {0xA1C0FF00u, FastpfCommon::kBootPatchTag, true}, // the upper window
        {0x81C0FFF0u, FastpfCommon::kBootPatchTag, true},
        {0x81C10000u, FastpfCommon::kBootPatchTag, false}, // just past the window
        {0xA1BFFFF0u, FastpfCommon::kBootPatchTag, false},
        {0x81C00100u, 0xB0075EC6u, false},                 // wrong tag
    };
    // Over USB the patch runs only with bit 0x400000 of the control word set.
    this->rig.sim.writeWord(FastpfCommon::kControlWordAddress, 0x00400000u);
    for (const Case &c : cases) {
        this->rig.sim.writeWord(FastpfCommon::kBootPatchTarget1, 0);
        this->rig.sim.writeWord(FastpfCommon::kBootPatchTarget2, 0);
        this->rig.sim.writeWord(FastpfCommon::kBootPatchPointer, c.pointer);
        this->rig.sim.writeWord(c.pointer + 4, c.tag);
        this->rig.sim.writeWord(c.pointer + 8, 0x11112222u);
        this->rig.sim.writeWord(c.pointer + 12, 0x33334444u);
        this->rig.sim.clearRequests();

        EXPECT_TRUE(this->rig.link.applyBootPatch()) << std::hex << c.pointer;
        this->sync();
        EXPECT_EQ(this->rig.sim.readWord(FastpfCommon::kBootPatchTarget1), c.patched ? 0x11112222u : 0u);
        EXPECT_EQ(this->rig.sim.readWord(FastpfCommon::kBootPatchTarget2), c.patched ? 0x33334444u : 0u);
        const QList<SimRequest> writes = onlyCommand(this->rig.sim.requests(), HostFrame::WriteWord);
        EXPECT_EQ(writes.size(), c.patched ? 2 : 0);
    }
}

TYPED_TEST(FastpfBothLinks, BootPatchReadFailureFailsThePatch)
{
    this->rig.sim.writeWord(FastpfCommon::kControlWordAddress, 0x00400000u);
    this->rig.sim.writeWord(FastpfCommon::kBootPatchPointer, 0x81C00100u);
    this->rig.sim.writeWord(0x81C00104u, FastpfCommon::kBootPatchTag);
    // The third read (the tag) comes back broken.
    int reads = 0;
    this->rig.sim.addRequestHook([&](const SimRequest &r) {
        if (r.command == HostFrame::ReadWord && ++reads == 3)
            this->rig.sim.corruptNextReplyCheck();
        return false;
    });
    EXPECT_FALSE(this->rig.link.applyBootPatch());
    EXPECT_TRUE(onlyCommand(this->rig.sim.requests(), HostFrame::WriteWord).isEmpty());
}

TYPED_TEST(FastpfBothLinks, GetUidTakesTheFirstEventOfAnyValue)
{
    SharedInt uid(-1);
    // A read reply first (skipped), then the UID event, then another event.
    this->rig.sim.sendReply(HostFrame::kRequestId, simframe::le32(0x0BADBEEFu));
    this->rig.sim.sendEvent(0xF0u); // any value counts, even one that looks like an acknowledgement
    this->rig.sim.sendEvent(0x12345678u);
    ASSERT_TRUE(this->rig.link.getUid(uid, 3000));
    EXPECT_EQ(uid.load(), int(EncryptUID(0xF0u)));

    // A frame that cannot be read ends the wait; the value stays as it was.
    this->rig.link.waitEvent(0x12345678u, 3000); // drain the leftover event
    this->sendBrokenFrame();
    EXPECT_FALSE(this->rig.link.getUid(uid, 3000));
    EXPECT_EQ(uid.load(), int(EncryptUID(0xF0u)));
}

TYPED_TEST(FastpfBothLinks, WaitEventGivesUpAfter501Frames)
{
    struct Case
    {
        int others; // non-matching frames before the wanted event
        bool found;
    };
    for (const Case &c : {Case{500, true}, Case{501, false}}) {
        for (int i = 0; i < c.others; ++i) {
            if (i % 2)
                this->rig.sim.sendEvent(0xF1u);
            else
                this->rig.sim.sendReply(HostFrame::kRequestId, simframe::le32(uint32_t(i)));
        }
        this->rig.sim.sendEvent(0xFF000001u);
        EXPECT_EQ(this->rig.link.waitEvent(0xFF000001u, 3000), c.found) << c.others;
        if (!c.found) { // the event is still waiting on the line
            EXPECT_TRUE(this->rig.link.waitEvent(0xFF000001u, 3000));
        }
    }
    // A broken frame ends the wait at once.
    this->sendBrokenFrame();
    EXPECT_FALSE(this->rig.link.waitEvent(0xFF000001u, 3000));
}

TYPED_TEST(FastpfBothLinks, WritesGoOutAsTheDocumentedFrames)
{
    ASSERT_TRUE(this->rig.link.writeWord(0x66, 0xA1A25000u));
    ASSERT_TRUE(this->rig.link.writeByte(0xFD, 5));
    const uint32_t block[3] = {0x11111111u, 0x5C131100u, 0x03020100u};
    ASSERT_TRUE(this->rig.link.writeBlock(block, 0x81D00000u, 3));
    this->sync();
    const QList<SimRequest> log = this->rig.sim.requests();
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log[0].raw.toHex(' '), QByteArray("ad 00 0a ff 82 00 50 a2 a1 66 00 00 00 48"));
    EXPECT_EQ(log[1].raw.toHex(' '), QByteArray("ad 00 07 ff 84 05 00 00 00 fd 83"));
    EXPECT_EQ(log[2].command, HostFrame::WriteBlock);
    EXPECT_EQ(log[2].data.toHex(' '), QByteArray("11 11 11 11 00 11 13 5c 00 01 02 03"));
    EXPECT_EQ(this->rig.sim.readWord(0x81D00004u), 0x5C131100u);
    EXPECT_TRUE(this->rig.sim.problems().isEmpty());
}
