// The ramrun load and the programmer mailbox over both links: the order of mailbox traffic
// and acknowledgements as the simulated handset logged it, the edge cases of chunking,
// block lists and magic words, every result code with its cause, and complete downloads
// compared with the image byte for byte.

#include "fastpf_sim.h"

#include <QThread>

#include "chipseal/chipseal.h"
#include "download/downloadsettings.h"

using namespace fastpfsim;
using namespace ProgrammerMailbox;
using Texts = std::vector<std::string>;

namespace {

constexpr uint32_t kSectionAddress = 0x02010000u;

// One handset with its programmer and the link to it.
template <typename Rig>
struct Bench
{
    // The programmer is built on rig.sim, which works only because rig is declared before prog and
    // so is constructed first. The 1024 * 4 bytes give the 1024-word buffers that the three-chunk
    // traces expect.
    Bench() : prog(rig.sim, Rig::kSerial, 1024 * 4)
    {
        // A serial host keeps two commands in flight: the handset acknowledges a command
        // only when the next one arrives. Over USB each command is awaited.
        prog.setAckMode(Rig::kSerial ? ProgrammerSim::AckMode::Lazy : ProgrammerSim::AckMode::Immediate);
        // Every progress value the link emits is kept in order, so a test can compare the whole
        // series, for example {95, 100} for one section.
        QObject::connect(&rig.link, &Rig::Link::setProgressValue, [this](int v) { progress.append(v); });
    }
    // This runs whenever Mailbox::fresh or TearDown drops a bench, so each case of a looping test
    // is checked for handset problems on its own.
    ~Bench()
    {
        // The host sent nothing the handset could not take.
        EXPECT_TRUE(rig.sim.problems().isEmpty()) << qPrintable(rig.sim.problems().join("; "));
    }

    // Writes the sections to a .lod file in the bench's temporary directory and loads that file
    // into the link's image. The ASSERT returns early if the load is not kLodOk. expected keeps
    // the same sections for expectFlashMatchesImage.
    void load(const QList<Section> &sections)
    {
        const QString path = writeImageFile(dir, "image.lod", sections);
        rig.link.image().clear();
        ASSERT_EQ(rig.link.image().load(path), kLodOk);
        rig.link.prepareImage();
        expected = sections;
    }
    // The three-chunk section: 1024 + 1024 + 452 words through 1024-word buffers.
    void loadThreeChunks(uint32_t address = kSectionAddress) { load({{address, patternWords(2500, 1)}}); }

    // The default flag 1 has a non-zero low byte, so sections at flash offset zero are kept. Flag
    // 0 or 0x100 leaves them out, as the offset-zero test checks.
    int run(int flag = 1) { return rig.link.downloadFlash(flag); }

    // The flash holds every section of the image.
    void expectFlashMatchesImage()
    {
        // Each section's address is masked to a flash offset before the comparison, so the section
        // at 0x02010000 is looked up at offset 0x10000.
        for (const Section &s : expected) {
            const QByteArray bytes = FastpfCommon::wordsToBytes(s.words);
            EXPECT_EQ(prog.flash(s.address & kFlashOffsetMask, int(bytes.size())), bytes)
                << std::hex << "section 0x" << s.address;
        }
    }

    QList<MailboxCommand> commandsWithCode(uint32_t code) const
    {
        QList<MailboxCommand> out;
        // The handset's command log order is kept, so index 0 is the first command with that code.
        for (const MailboxCommand &c : prog.commands()) {
            if (c.code == code)
                out.append(c);
        }
        return out;
    }

    // The verify command's block list as the handset received it.
    QList<uint32_t> blockList() const
    {
        const QList<MailboxCommand> verify = commandsWithCode(Verify);
        // Exactly one verify command is expected; with none or several the list is empty.
        if (verify.size() != 1)
            return {};
        // Each entry is three words (offset, length and CRC, as the 20000-word test checks), so a
        // verify of size 3 reads 36 bytes from the buffer that command named.
        return FastpfCommon::bytesToWords(rig.sim.readMemory(verify[0].buffer, int(verify[0].size) * 12));
    }

    // Host frames and acknowledgements in the order the handset saw and sent them.
    Texts trace() const
    {
        // Names a handset buffer by its index in kBuffers. A zero address prints as 0 and any
        // other unknown address as ?, which also sends writes to such addresses to the frameText
        // branch below.
        const auto buffer = [](uint32_t a) -> std::string {
            for (int i = 0; i < 3; ++i) {
                if (a == ProgrammerSim::kBuffers[i])
                    return "buf" + std::to_string(i);
            }
            return a ? "?" : "0";
        };
        const auto hex = [](uint32_t v) { return QByteArray::number(v, 16).toStdString(); };
        const QList<SimRequest> log = rig.sim.requests();
        const QList<AckRecord> acks = prog.acks();
        Texts out;
        for (int i = 0; i < log.size(); ++i) {
            const SimRequest &r = log[i];
            // Only writes to one of the two mailboxes get the record or code form; -1 marks any
            // other address.
            const int mailbox = r.address == ProgrammerSim::mailboxAddress(0)   ? 0
                                : r.address == ProgrammerSim::mailboxAddress(1) ? 1
                                                                                : -1;
            // A 20-byte mailbox write is a record. Only its first four words are shown, with the
            // third named as a buffer, for example "m1 rec 0 12000 buf2 710" for the last of three
            // chunks.
            if (r.command == HostFrame::WriteBlock && mailbox >= 0 && r.data.size() == 20) {
                out.push_back("m" + std::to_string(mailbox) + " rec " + hex(le32At(r.data, 0)) + " " +
                              hex(le32At(r.data, 4)) + " " + buffer(le32At(r.data, 8)) + " " + hex(le32At(r.data, 12)));
            } else if (r.command == HostFrame::WriteBlock && mailbox >= 0 && r.data.size() == 4) {
                // A 4-byte mailbox write is the command code that follows its record.
                out.push_back("m" + std::to_string(mailbox) + " code " + hex(le32At(r.data, 0)));
            } else if (r.command == HostFrame::WriteBlock && buffer(r.address) != "?") {
                // Data written to a buffer appears as its word count, so 1808 bytes print as
                // "452w".
                out.push_back(buffer(r.address) + " " + std::to_string(r.data.size() / 4) + "w");
            } else {
                out.push_back(frameText(r));
            }
            // Acknowledgements are placed after the frame they followed. In lazy serial mode "ack
            // f0" therefore shows up only after the next command's frames.
            for (const AckRecord &a : acks) {
                if (a.afterFrame == i)
                    out.push_back("ack " + hex(a.event));
            }
        }
        return out;
    }

    // These are the seven reads that open every download, in frameText form; both traces expect
    // them before the first mailbox write.
    static Texts controlReads()
    {
        return {"02 81c0027c", "02 81c080a4", "02 81c09000", "02 81c0902c",
                "02 81c09030", "02 81c09034", "02 81c09038"};
    }

    Rig rig;
    ProgrammerSim prog;
    QTemporaryDir dir;
    QList<Section> expected;
    QList<int> progress;
    // The RF calibration CRC command is a choice of the USB link only.
    void enableRfCalibCrc()
    {
        // if constexpr discards the call when the link is serial, so the serial link type needs no
        // setRfCalibCrc member.
        if constexpr (!Rig::kSerial)
            rig.link.setRfCalibCrc(true);
    }
};

template <typename Rig>
class Mailbox : public ::testing::Test
{
protected:
    void SetUp() override { fresh(); }
    // Dropping the bench here runs its destructor check inside the test, before the fixture itself
    // is torn down.
    void TearDown() override { bench.reset(); }
    // A new handset and link (the one before is let go first).
    Bench<Rig> &fresh()
    {
        // Resetting first means the old bench's destructor reports its problems against the case
        // that caused them.
        bench.reset();
        bench = std::make_unique<Bench<Rig>>();
        // A failed open is only recorded; the bench is still returned, and the test goes on to
        // fail later.
        EXPECT_TRUE(bench->rig.open());
        return *bench;
    }

    std::unique_ptr<Bench<Rig>> bench;
};

TYPED_TEST_SUITE(Mailbox, BothLinks, LinkNames);

using UartMailbox = Mailbox<SerialRig>;
using UsbMailbox = Mailbox<UsbRig>;

// a is taken by value, so the caller's list is copied and left as it was.
Texts concat(Texts a, const Texts &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// ---- order of traffic -----------------------------------------------------------------------------

TEST_F(UartMailbox, ThreeChunksKeepTwoCommandsInFlightOverThreeBuffers)
{
    auto &f = *this->bench;
    // Worked chunking: 2500 words through 1024-word buffers give offsets 0x10000, 0x11000 and
    // 0x12000 with byte sizes 0x1000, 0x1000 and 0x710 (452 words). The chunks go into buf0, buf1
    // and buf2, and the block list goes back into buf0.
    f.loadThreeChunks();
    ASSERT_EQ(f.run(), 0);
    // Commands alternate between mailbox 0 and mailbox 1, and each acknowledgement event matches
    // its mailbox as f0 or f1. In lazy mode an ack arrives only once the next command's code is
    // written, so the finish is sent only after both the chunk's and the verify's acks.
    EXPECT_EQ(f.trace(), concat(f.controlReads(), {
                                                  "m0 rec 0 10000 buf0 10000", // section start names buffer m
                                                  "m0 code 2",
                                                  "buf0 1024w",
                                                  "m1 rec 0 10000 buf0 1000", // not held back by the start
                                                  "m1 code 1",
                                                  "ack f0",
                                                  "buf1 1024w",
                                                  "m0 rec 0 11000 buf1 1000", // after the start's ack
                                                  "m0 code 1",
                                                  "ack f1",
                                                  "buf2 452w",
                                                  "m1 rec 0 12000 buf2 710",
                                                  "m1 code 1",
                                                  "ack f0",
                                                  "buf0 3w", // block list
                                                  "m0 rec 0 0 buf0 1",
                                                  "m0 code 5",
                                                  "ack f1",
                                                  "ack f0",
                                                  "m1 rec 4 0 0 0", // finish, whole
                                                  "ack f1",
                                              }));
    EXPECT_TRUE(f.prog.verifyPassed());
    f.expectFlashMatchesImage();
    // One section yields 95 before the finish and 100 after it. A successful run leaves the link
    // Busy, whereas every failure case below leaves it Idle.
    EXPECT_EQ(f.progress, (QList<int>{95, 100}));
    EXPECT_EQ(f.rig.link.state(), FastpfCommon::Busy);
}

TEST_F(UsbMailbox, ThreeChunksEachCommandAcknowledgedAtOnce)
{
    auto &f = *this->bench;
    f.loadThreeChunks();
    ASSERT_EQ(f.run(), 0);
    // The order is the same as in the serial trace, but each ack follows its code at once, before
    // the next buffer write.
    EXPECT_EQ(f.trace(), concat(f.controlReads(), {
                                                  "m0 rec 0 10000 buf0 10000",
                                                  "m0 code 2",
                                                  "ack f0",
                                                  "buf0 1024w",
                                                  "m1 rec 0 10000 buf0 1000",
                                                  "m1 code 1",
                                                  "ack f1",
                                                  "buf1 1024w",
                                                  "m0 rec 0 11000 buf1 1000",
                                                  "m0 code 1",
                                                  "ack f0",
                                                  "buf2 452w",
                                                  "m1 rec 0 12000 buf2 710",
                                                  "m1 code 1",
                                                  "ack f1",
                                                  "buf0 3w",
                                                  "m0 rec 0 0 buf0 1",
                                                  "m0 code 5",
                                                  "ack f0",
                                                  "m1 rec 4 0 0 0",
                                                  "ack f1",
                                              }));
    EXPECT_TRUE(f.prog.verifyPassed());
    f.expectFlashMatchesImage();
}

TEST_F(UartMailbox, SecondSectionWaitsForItsMailboxOnly)
{
    auto &f = *this->bench;
    // Two sections of one chunk each: S1 m0, P1 m1, S2 m0 (after S1's ack), P2 m1 (after P1's).
    f.load({{kSectionAddress, patternWords(100, 2)}, {kSectionAddress + 0x8000, patternWords(10, 3)}});
    ASSERT_EQ(f.run(), 0);
    const QList<MailboxCommand> commands = f.prog.commands();
    ASSERT_EQ(commands.size(), 6);
    const uint32_t codes[] = {SectionStart, ProgramChunk, SectionStart, ProgramChunk, Verify, Finish};
    const int mailboxes[] = {0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(commands[i].code, codes[i]) << i;
        EXPECT_EQ(commands[i].mailbox, mailboxes[i]) << i;
    }
    // Each command was written only after the command before the previous one was acknowledged.
    const QList<AckRecord> acks = f.prog.acks();
    // Command i must see at least i - 1 acks before its frame, which means every command up to i -
    // 2 is done. For i = 2, the second SectionStart in m0 needs the first one's ack.
    for (int i = 2; i < 6; ++i) {
        int acked = 0;
        for (const AckRecord &a : acks)
            acked += a.afterFrame < commands[i].frame ? 1 : 0;
        EXPECT_GE(acked, i - 1) << "command " << i;
    }
    f.expectFlashMatchesImage();
    // Weights 12 and 12 of 24: 50 after the first section.
    EXPECT_EQ(f.progress, (QList<int>{50, 95, 100}));
}

// ---- edge cases, both links ---------------------------------------------------------------------------

TYPED_TEST(Mailbox, TwentyThousandWordsThroughA4096WordBuffer)
{
    auto &f = *this->bench;
    // 4096 * 4 bytes makes 4096-word buffers. The 20000 words then split into four chunks of 16384
    // bytes plus 3616 words (14464 bytes), with offsets stepping by 0x4000.
    f.prog.setBufferBytes(4096 * 4);
    f.load({{kSectionAddress, patternWords(20000, 4)}});
    ASSERT_EQ(f.run(), 0);

    QList<uint32_t> sizes;
    QList<uint32_t> offsets;
    for (const MailboxCommand &c : f.commandsWithCode(ProgramChunk)) {
        sizes.append(c.size);
        offsets.append(c.offset);
    }
    EXPECT_EQ(sizes, (QList<uint32_t>{16384, 16384, 16384, 16384, 3616 * 4}));
    EXPECT_EQ(offsets, (QList<uint32_t>{0x10000, 0x14000, 0x18000, 0x1C000, 0x20000}));
    const QList<uint32_t> list = f.blockList();
    // Nine words make three entries. Each length of 32768 covers two 16384-byte chunks and the
    // last entry covers the 14464-byte tail. The first entry's CRC must equal the image's first
    // block CRC.
    ASSERT_EQ(list.size(), 9);
    EXPECT_EQ((QList<uint32_t>{list[0], list[1], list[3], list[4], list[6], list[7]}),
              (QList<uint32_t>{0x10000, 32768, 0x18000, 32768, 0x20000, 3616 * 4}));
    EXPECT_EQ(list[2], f.rig.link.image().sections().at(0).blockCrcs.at(0));
    EXPECT_TRUE(f.prog.verifyPassed());
    f.expectFlashMatchesImage();
}

TYPED_TEST(Mailbox, EmptyImageSendsOnlyTheFinishCommand)
{
    auto &f = *this->bench;
    f.load({});
    ASSERT_EQ(f.run(), 0);
    const QList<MailboxCommand> commands = f.prog.commands();
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands[0].code, Finish);
    EXPECT_EQ(commands[0].mailbox, 0);
    // With no sections the run sends only the finish, which goes out as a single 20-byte record
    // with no separate code write, as in the traces. Progress jumps straight to 100.
    EXPECT_EQ(onlyCommand(f.rig.sim.requests(), HostFrame::WriteBlock).size(), 1);
    EXPECT_EQ(f.progress, QList<int>{100});
}

TYPED_TEST(Mailbox, EraseSectionsSendSectionStartsAndNoVerify)
{
    auto &f = *this->bench;
    // These sections have no words. Each still gets a SectionStart at its flash offset, but no
    // chunks, no verify and no flash bytes follow.
    f.load({{0x02000000u, {}}, {0x02010000u, {}}, {0x02020000u, {}}});
    ASSERT_EQ(f.run(), 0);
    QList<uint32_t> codes;
    QList<uint32_t> offsets;
    for (const MailboxCommand &c : f.prog.commands()) {
        codes.append(c.code);
        offsets.append(c.offset);
    }
    EXPECT_EQ(codes, (QList<uint32_t>{SectionStart, SectionStart, SectionStart, Finish}));
    EXPECT_EQ(offsets, (QList<uint32_t>{0, 0x10000, 0x20000, 0}));
    EXPECT_EQ(f.prog.flashBytesWritten(), 0);
}

TYPED_TEST(Mailbox, ChunksAreCappedSoEveryFrameLengthFitsItsField)
{
    auto &f = *this->bench;
    // The stale-frame timeout is raised only for the serial rig, whose frames of nearly 64 KB take
    // long on the port.
    if constexpr (TypeParam::kSerial) {
        // 64 KB frames: a loaded machine may pause the host's write inside one.
        f.rig.sim.port().setStaleFrameMs(5000);
    }
    // The programmer offers 128 KB buffers; one frame carries at most 65529 data bytes.
    f.prog.setBufferBytes(0x20000);
    f.load({{kSectionAddress, patternWords(20000, 5)}});
    ASSERT_EQ(f.run(), 0);
    QList<uint32_t> sizes;
    for (const MailboxCommand &c : f.commandsWithCode(ProgramChunk))
        sizes.append(c.size);
    EXPECT_EQ(sizes, (QList<uint32_t>{uint32_t(kMaxFrameWords) * 4, uint32_t(20000 - kMaxFrameWords) * 4}));
    // Every request of the run, not only the chunks, must stay within kMaxFrameDataBytes.
    for (const SimRequest &r : f.rig.sim.requests())
        EXPECT_LE(r.data.size(), kMaxFrameDataBytes);
    EXPECT_TRUE(f.prog.verifyPassed());
    f.expectFlashMatchesImage();
}

// ---- result codes ---------------------------------------------------------------------------------------

TYPED_TEST(Mailbox, EveryResultCodeWithItsCause)
{
    using Fixture = Bench<TypeParam>;
    struct Case
    {
        const char *cause;
        int code;
        bool serial;
        bool usb;
        std::function<void(Fixture &)> arrange;
    };
    // The serial and usb columns say on which link each cause can be arranged; on the other link
    // the case is skipped.
    const Case cases[] = {
        {"control block unreadable", ControlFailed, true, true,
         [](Fixture &f) { f.rig.sim.corruptNextReplyCheck(); }},
        {"buffer smaller than a word", ControlFailed, true, true, [](Fixture &f) { f.prog.setBufferBytes(3); }},
        {"section start not acknowledged", NoAck, true, true, [](Fixture &f) { f.prog.refuse(SectionStart); }},
        {"first chunk not acknowledged", NoAck, true, true, [](Fixture &f) { f.prog.refuse(ProgramChunk, 0); }},
        {"last chunk before the verify not acknowledged", NoAck, true, true,
         [](Fixture &f) { f.prog.refuse(ProgramChunk, 2); }},
        {"data write failed", WriteFailed, false, true,
         [](Fixture &f) {
             // The hook fires when the handset takes a SectionStart, so the USB write error hits
             // the writes that follow it. The branch is compiled only for the USB rig, which has a
             // device.
             f.prog.onCommand([&f](const MailboxCommand &c) {
                 if constexpr (!TypeParam::kSerial) {
                     if (c.code == SectionStart)
                         f.rig.device->setWriteError(UsbError::Io);
                 }
             });
         }},
        {"block list larger than its buffer", WriteFailed, true, true,
         [](Fixture &f) {
             // An 8-byte buffer cannot hold even one 12-byte block-list entry, while two-word
             // chunks still fit. The failure therefore comes at the list write, and no verify is
             // sent, as the loop checks below.
             f.prog.setBufferBytes(8);
             f.load({{kSectionAddress, patternWords(4, 6)}});
         }},
        {"verify not acknowledged", VerifyFailed, true, true, [](Fixture &f) { f.prog.refuse(Verify); }},
        {"verify list does not match the flash", VerifyFailed, true, true,
         [](Fixture &f) {
             // The image changes after its CRCs were taken.
             f.rig.link.image().patchSection(kSectionAddress, reinterpret_cast<const uint8_t *>("\x01\x02\x03\x04"),
                                             400, 4);
         }},
        {"finish not acknowledged", FinishFailed, true, true, [](Fixture &f) { f.prog.refuse(Finish); }},
        {"RF calibration CRC not acknowledged", RfCrcFailed, false, true,
         [](Fixture &f) {
             f.enableRfCalibCrc();
             f.prog.refuse(RfCalibCrc);
         }},
        {"magic word missing", MagicMissing, true, false,
         [](Fixture &f) { f.loadThreeChunks(kMagicSectionAddress); }},
    };
    for (const Case &c : cases) {
        if (!(TypeParam::kSerial ? c.serial : c.usb))
            continue;
        SCOPED_TRACE(c.cause);
        Fixture &f = this->fresh();
        f.loadThreeChunks();
        // arrange runs after the default three-chunk load, so a case that loads its own image
        // replaces that one.
        c.arrange(f);
        EXPECT_EQ(f.run(), c.code);
        EXPECT_EQ(f.rig.link.state(), FastpfCommon::Idle);
        // Every failure must leave the link Idle and keep progress short of 100.
        EXPECT_TRUE(f.progress.isEmpty() || f.progress.back() != 100);
        if (c.code == ControlFailed) {
            // A control failure stops before any mailbox command reaches the handset.
            EXPECT_TRUE(f.prog.commands().isEmpty());
        }
        if (c.code == WriteFailed && QByteArray(c.cause).startsWith("block list")) {
            EXPECT_TRUE(f.commandsWithCode(Verify).isEmpty());
        }
    }
}

TEST_F(UsbMailbox, RfCalibrationCrcCommandGoesToTheOtherMailboxAfterTheFinish)
{
    auto &f = *this->bench;
    f.enableRfCalibCrc();
    f.loadThreeChunks();
    ASSERT_EQ(f.run(), 0);
    const QList<MailboxCommand> commands = f.prog.commands();
    ASSERT_GE(commands.size(), 2);
    // The RF CRC command follows the finish as the very last command, in the other mailbox. Its
    // acknowledgement, kRfCrcDoneEvent, is the last one the handset sent.
    const MailboxCommand finish = commands[commands.size() - 2];
    const MailboxCommand crc = commands.back();
    EXPECT_EQ(finish.code, Finish);
    EXPECT_EQ(crc.code, RfCalibCrc);
    EXPECT_EQ(crc.mailbox, 1 - finish.mailbox);
    EXPECT_EQ(crc.offset, 0x023F0000u); // the full calibration base
    EXPECT_EQ(f.prog.acks().back().event, kRfCrcDoneEvent);
}

TEST_F(UsbMailbox, SectionsAtFlashOffsetZeroAreLeftOutWhenTheFlagSaysSo)
{
    for (int flag : {0, 0x100, 1}) {
        SCOPED_TRACE(flag);
        auto &f = fresh();
        f.load({{0x02000000u, patternWords(50, 8)}, {kSectionAddress, patternWords(60, 9)}});
        ASSERT_EQ(f.run(flag), 0);
        QList<uint32_t> starts;
        for (const MailboxCommand &c : f.commandsWithCode(SectionStart))
            starts.append(c.offset);
        // Only the low byte of the flag counts. Both 0 and 0x100 skip the section at offset zero,
        // which leaves one SectionStart, a three-word block list and unwritten 0xFF bytes at
        // offset 0.
        const bool skip = (flag & 0xFF) == 0;
        EXPECT_EQ(starts, skip ? QList<uint32_t>{0x10000} : (QList<uint32_t>{0, 0x10000}));
        EXPECT_EQ(f.blockList().size(), skip ? 3 : 6);
        EXPECT_EQ(f.prog.flash(0, 8) == QByteArray(8, char(0xFF)), skip);
        EXPECT_TRUE(f.prog.verifyPassed());
    }
}

TEST_F(UartMailbox, MagicWordCheckedOnlyForAnImageAtTheLowBase)
{
    struct Case
    {
        uint32_t address;
        int words;
        bool magicPresent;
        int result;
        bool read;
    };
    // The magic word is read only for the nine-word image at 0x02000000. Eight words, a start one
    // word higher, or the 0x08000000 base all skip the read and succeed even when the word is
    // absent.
    const Case cases[] = {
        {0x02000000u, 9, true, 0, true},
        {0x02000000u, 9, false, MagicMissing, true},
        {0x02000000u, 8, false, 0, false},
        {0x08000000u, 9, false, 0, false},
        {0x02000004u, 9, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << std::dec << c.words);
        auto &f = fresh();
        // Without the magic value the word reads as 0xFFFFFFFF, the same value that unwritten
        // flash shows in the offset-zero test.
        f.rig.sim.writeWord(kMagicAddress, c.magicPresent ? kMagicValue : 0xFFFFFFFFu);
        f.load({{c.address, patternWords(c.words, 10)}});
        EXPECT_EQ(f.run(), c.result);
        const bool read = std::any_of(f.rig.sim.requests().cbegin(), f.rig.sim.requests().cend(),
                                      [](const SimRequest &r) { return r.address == kMagicAddress; });
        EXPECT_EQ(read, c.read);
    }
}

TEST_F(UartMailbox, StopDuringTheDownloadEndsItWithAFailure)
{
    auto &f = *bench;
    f.loadThreeChunks();
    // The row is stopped while the first section starts: the next write or wait fails.
    f.prog.onCommand([&f](const MailboxCommand &c) {
        // abort is called from inside the handset's command hook, so the link is stopped
        // mid-download. Whichever of the next write or acknowledgement wait meets the stop decides
        // between NoAck and WriteFailed.
        if (c.code == SectionStart)
            f.rig.link.abort();
    });
    const int r = f.run();
    EXPECT_TRUE(r == NoAck || r == WriteFailed) << r;
    EXPECT_EQ(f.rig.link.state(), FastpfCommon::Idle);
    // The stop may cut a frame short on the wire; the handset drops it after a pause.
    // That is what a stop does, not a protocol fault of the host.
    QThread::msleep(300);
    for (const QString &p : f.rig.sim.problems())
        EXPECT_TRUE(p.startsWith("unfinished frame")) << p.toStdString();
    f.rig.sim.clearProblems();
}

// ---- the ramrun ---------------------------------------------------------------------------------------------

TEST_F(UartMailbox, RamrunGoesOutInFramesOf1024WordsThenStarts)
{
    auto &f = *this->bench;
    const QString path =
        writeImageFile(f.dir, "prog.lod", {{0x81C10000u, patternWords(2048, 11)}, {0x81C20000u, patternWords(5, 12)}});
    ASSERT_TRUE(f.rig.link.loadProgrammerFile(path));
    ASSERT_TRUE(f.rig.link.loadRamrun());
    EXPECT_EQ(f.rig.link.state(), FastpfCommon::Busy);
    EXPECT_FLOAT_EQ(f.rig.link.progress(), 1.0f);
    const QList<SimRequest> log = f.rig.sim.requests();
    // The 2048 words split at 1024 words into two 4096-byte frames at 0x81C10000 and 0x81C11000,
    // and the 5-word section goes as one 20-byte frame. A word write and a byte write follow,
    // which makes five frames in all.
    ASSERT_EQ(log.size(), 5);
    EXPECT_EQ(log[0].address, 0x81C10000u);
    EXPECT_EQ(log[0].data.size(), 4096);
    EXPECT_EQ(log[1].address, 0x81C11000u);
    EXPECT_EQ(log[1].data.size(), 4096);
    EXPECT_EQ(log[2].address, 0x81C20000u);
    EXPECT_EQ(log[2].data.size(), 20);
    EXPECT_EQ(frameText(log[3]), "82 81c000a0 ff000000");
    EXPECT_EQ(frameText(log[4]), "84 5 ff");
    EXPECT_EQ(f.rig.sim.readMemory(0x81C10000u, 8192), FastpfCommon::wordsToBytes(patternWords(2048, 11)));

    // No programmer loaded: nothing is started.
    auto &g = fresh();
    // A fresh bench has no programmer file loaded, so loadRamrun refuses without sending a single
    // request.
    EXPECT_FALSE(g.rig.link.loadRamrun());
    EXPECT_EQ(g.rig.link.state(), FastpfCommon::Idle);
    EXPECT_EQ(g.rig.sim.requestCount(), 0);
}

TYPED_TEST(Mailbox, SilentHandsetEndsTheDownloadWithinItsBudget)
{
    auto &f = *this->bench;
    // The one case that waits out a real budget: the programmer never answers the finish.
    f.loadThreeChunks();
    // A silent refusal sends no reply at all, so the run can end only when its own wait runs out,
    // not on a refusal.
    f.prog.refuse(Finish, 0, ProgrammerSim::Refusal::Silent);
    EXPECT_EQ(f.run(), FinishFailed);
    EXPECT_EQ(f.rig.link.state(), FastpfCommon::Idle);
}
