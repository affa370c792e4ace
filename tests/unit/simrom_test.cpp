// The simulated handset as a whole: boot ROM, flash programmer and flash, driven by hand
// through the product's serial and USB ports, and straight into its core for the strict
// checks and faults.

#include "simhost.h"
#include "testscopes.h"

#include "chipseal/chipseal.h"
#include "common/crc24.h"
#include "download/jobstate.h"
#include "link/hostframe.h"
#include "link/lodimage.h"
#include "link/uartport.h"
#include "link/usbport.h"
#include "simhandset/simcrc24.h"
#include "simhandset/simphonedata.h"
#include "simhandset/simserialphone.h"
#include "simhandset/simusbphone.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The first ramrun section loads here; the second follows 0x8000 bytes higher.
constexpr uint32_t kRamrunBase = 0xA1C00000;

QString joined(const QList<QString> &lines) { return QStringList(lines).join(QLatin1Char('\n')); }

// On failure, prints every recorded problem, one per line.
#define EXPECT_NO_PROBLEMS(phone) EXPECT_TRUE((phone).problems().isEmpty()) << joined((phone).problems()).toStdString()

// Turns 4 * count bytes of simdata::pattern for the seed into count words.
QList<uint32_t> someWords(int count, uint32_t seed) { return simdata::words(simdata::pattern(4 * count, seed)); }

// A firmware image whose first word is the image magic word.
QList<uint32_t> firmwareWords(int count, uint32_t seed)
{
    QList<uint32_t> words = someWords(count, seed);
    // The tests later read this word back at 0x82000000 to see that the image reached the flash.
    words[0] = 0xD9EF0045;
    return words;
}

// 1510 words in all: startRamrun writes the first section as 1024 + 476 words, and its 6000 bytes
// end well below the second section at +0x8000.
const QList<HostSection> kRamrun = {{kRamrunBase, someWords(1500, 99)}, {kRamrunBase + 0x8000, someWords(10, 98)}};

// A case-insensitive substring match, so a message with 0x4a0000 matches text written as 0x4A0000.
bool hasProblem(const SimPhone &phone, const QString &part)
{
    for (const QString &p : phone.problems())
        if (p.contains(part, Qt::CaseInsensitive))
            return true;
    return false;
}

// Serial phones live in a folder of their own that SERIAL_PORT_DIR names while the test runs.
class SerialPhoneTest : public ::testing::Test
{
protected:
    static constexpr int kCom = 7;

    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    // Declared after m_dir so that the directory exists when this scope is built from its path.
    SerialPortDirScope m_portDir{m_dir.path()};
};

// SimUsbScope supplies the backend the USB tests build their phones on.
class UsbPhoneTest : public ::testing::Test, protected SimUsbScope
{
};

// Host mode, programmer, UID and control block through any host.
std::optional<ProgrammerBlock> startProgrammer(TestHost &host, uint32_t *uid = nullptr)
{
    // Only the serial form needs the lock before host mode.
    if (host.form() == TestHost::Form::Uart && !host.lockXcpu())
        return std::nullopt;
    if (!host.enterHostMode() || !host.loadRamrun(kRamrun))
        return std::nullopt;
    const auto got = host.readUid();
    if (!got)
        return std::nullopt;
    // The raw UID goes out only when the caller asked for it.
    if (uid)
        *uid = *got;
    // Nothing comes back when any step fails, so tests can ASSERT on the result alone.
    return host.readProgrammerBlock();
}

} // namespace

// ---- pieces --------------------------------------------------------------------------------------------

TEST(SimPieces, HandsetCrcAgreesWithTheTools)
{
    // Empty input, a short string, 4960 bytes (the calibration CRC length used later), one whole
    // 32 KB verify block, and all-0xFF bytes.
    const QList<QByteArray> inputs = {QByteArray(), QByteArray("abc"), simdata::pattern(4960, 1),
                                      simdata::pattern(32768, 2), QByteArray(100, char(0xFF))};
    // Pins the handset CRC to a fixed value for "abc", independently of the tools' implementation.
    EXPECT_EQ(simcrc::crc24(QByteArray("abc")), 0x3D709Eu);
    for (const QByteArray &in : inputs) {
        const auto *data = reinterpret_cast<const uint8_t *>(in.constData());
        EXPECT_EQ(simcrc::crc24(in), crc24(data, size_t(in.size()))) << in.size();
        // The verify-list value must come out the same from the handset's CRC as from LodImage's
        // block CRC.
        EXPECT_EQ(simcrc::blockListValue(simcrc::crc24(in)), LodImage::blockCrcValue(data, size_t(in.size())));
    }
}

TEST(SimPieces, FlashProgramsOnlyZerosAndErasesWholeSectors)
{
    // 1 MiB with four 4 KB sectors (0x4000 bytes), then 64 KB sectors: 0xFC000 bytes left make 15
    // whole sectors and a last one of 0xC000.
    SimFlash flash(1u << 20, SimFlash::parseSectorMap(QStringLiteral("(4x4k,2x64k)")));
    // The map goes on with its last sector size.
    const QList<SimFlash::Sector> sectors = flash.sectors();
    ASSERT_EQ(sectors.size(), 4 + 16);
    EXPECT_EQ(sectors.last().size, 0xC000u);
    // 0x3FFF is the last byte of the fourth 4 KB sector, which starts at 0x3000.
    EXPECT_EQ(flash.sectorAt(0x3FFF).offset, 0x3000u);
    EXPECT_EQ(flash.sectorAt(0x5000).offset, 0x4000u);
    EXPECT_EQ(flash.sectorAt(0x5000).size, 0x10000u);
    // 0x4000 + 15 * 0x10000 = 0xF4000, the start of the short last sector.
    EXPECT_EQ(flash.sectorAt(0xF4000).offset, 0xF4000u);
    // An address at the end of the flash lies in no sector, shown by a size of 0.
    EXPECT_EQ(flash.sectorAt(1u << 20).size, 0u);
    // 0x3F00 to 0x40FF spans the sector at 0x3000 and the one at 0x4000.
    EXPECT_EQ(flash.sectorsIn(0x3F00, 0x200).size(), 2);

    EXPECT_EQ(flash.read(0x10, 2), QByteArray(2, char(0xFF)));
    EXPECT_EQ(flash.program(0x10, QByteArray::fromHex("0F3C")), 0);
    // Programming again can clear more bits but never set one.
    EXPECT_EQ(flash.program(0x10, QByteArray::fromHex("00FF")), 1);
    EXPECT_EQ(flash.read(0x10, 2), QByteArray::fromHex("003C"));
    // load stores bytes as given, with no program rule, here into the first 64 KB sector.
    flash.load(0x4010, QByteArray(4, '\0'));
    // Any address inside a sector erases the whole of it: 0x12 erases 0x0000 to 0x0FFF.
    EXPECT_TRUE(flash.eraseSector(0x12));
    EXPECT_EQ(flash.read(0x10, 2), QByteArray(2, char(0xFF)));
    EXPECT_EQ(flash.word(0x4010), 0u);  // the next sector kept its bytes
    EXPECT_FALSE(flash.eraseSector(1u << 20));
}

// ---- boot ROM ---------------------------------------------------------------------------------------------

TEST(SimBootRom, ChipIdAndFlashWindowFollowTheModel)
{
    struct Case {
        uint16_t model;
        uint32_t flashBase;
    };
    // Three models share the 0x02000000 flash base; 0xB347 uses 0x08000000.
    const Case cases[] = {{0xB341, 0x02000000}, {0xB342, 0x02000000}, {0xB34A, 0x02000000}, {0xB347, 0x08000000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::number(c.model, 16).toStdString());
        SimPhoneOptions o = SimPhoneOptions::forModel(c.model);
        // 8 MiB is 64 Mbit, the size whose code the flash-type register must show below.
        o.flashSize = 8u << 20;
        o.flashData = {{c.flashBase + 0x100, QByteArray::fromHex("11223344")}};
        SimPhone phone(SimPhone::Link::Uart, o);
        DirectTestHost host(phone);
        const auto chip = host.readWord(0x01A24000);
        ASSERT_TRUE(chip);
        // Upper half with bit 15 set gives the model: 0x3341 | 0x8000 = 0xB341.
        EXPECT_EQ((*chip >> 16) | 0x8000, c.model);
        EXPECT_EQ(host.readWord(0x01A24004), 0x09120711u);
        EXPECT_EQ(host.readWord(0xA1A04410).value_or(1) & 0x17FFF, 0x06000u);  // 64 Mbit
        // The flash reads at its address in both windows; no other base holds it.
        EXPECT_EQ(host.readWord(c.flashBase + 0x100), 0x44332211u);
        // The second window is 0x80000000 higher: 0x82000100 reads the same bytes as 0x02000100.
        EXPECT_EQ(host.readWord(c.flashBase + 0x80000100), 0x44332211u);
        // XOR with 0x0A000000 swaps 0x02000000 and 0x08000000, the other base, where nothing is
        // found.
        EXPECT_EQ(host.readWord((c.flashBase ^ 0x0A000000) + 0x100), 0u);
        EXPECT_NO_PROBLEMS(phone);
    }
}

TEST(SimBootRom, HostModeAndRestartNeedTheKey)
{
    SimPhone phone(SimPhone::Link::Uart);
    DirectTestHost host(phone);
    host.writeRegister(5, 0xFD);
    // 0x99 before 0x66 is not the key.
    host.writeWord(0xA1A25000, 0x99);  // wrong order
    host.writeWord(0xA1A25000, 0x66);
    host.writeRegister(5, 0xEE);
    // Without the key nothing happened: no event, still in the boot ROM, and no restart (one
    // power-on).
    EXPECT_FALSE(host.nextEvent(50));
    EXPECT_EQ(phone.state(), SimPhone::State::BootRom);
    EXPECT_EQ(phone.powerOnCount(), 1);
    // Only the two refused commands are recorded, not the key writes in the wrong order.
    EXPECT_EQ(phone.problems().size(), 2);
    EXPECT_TRUE(hasProblem(phone, QStringLiteral("0xFD without the 0x66, 0x99 key")));
    EXPECT_TRUE(hasProblem(phone, QStringLiteral("0xEE without the 0x66, 0x99 key")));

    // With the key, once: other writes in between do not disarm it, the command uses it up.
    host.writeWord(0xA1A25000, 0x66);
    // The control-word and register writes below come between the key and 0xFD without disarming
    // it.
    host.writeWord(0xA1A25000, 0x99);
    host.writeWord(0x01A000A0, 0x4A0000);
    host.writeRegister(1, 2);
    host.writeRegister(5, 0xFD);
    EXPECT_TRUE(host.expectEvent(0xFF000001, 1000));
    EXPECT_EQ(phone.state(), SimPhone::State::HostMode);
    // A second 0xFD without a fresh key is refused, the third problem: the first command used the
    // key up.
    host.writeRegister(5, 0xFD);
    EXPECT_EQ(phone.problems().size(), 3);
}

TEST(SimBootRom, BootPatchIsOwedExactlyWhereTheDescriptorSaysSo)
{
    struct Case {
        const char *what;
        SimPhone::Link link;
        uint32_t pointer;
        uint32_t tag;
        uint32_t controlWord;
        bool owed;
    };
    // The control word matters only for USB; pointer 0 lies outside both windows, as does
    // 0x81C10000 just past the lower one.
    const Case cases[] = {
        {"no descriptor", SimPhone::Link::Uart, 0, 0xB0075EC7, 0x400000, false},
        {"lower window", SimPhone::Link::Uart, 0x81C01000, 0xB0075EC7, 0, true},
        {"upper window", SimPhone::Link::Uart, 0xA1C0FFF0, 0xB0075EC7, 0, true},
        {"outside the windows", SimPhone::Link::Uart, 0x81C10000, 0xB0075EC7, 0x400000, false},
        {"wrong tag", SimPhone::Link::Uart, 0x81C01000, 0xB0075EC6, 0x400000, false},
        {"USB, gate open", SimPhone::Link::Usb, 0x81C01000, 0xB0075EC7, 0x400000, true},
        {"USB, gate closed", SimPhone::Link::Usb, 0x81C01000, 0xB0075EC7, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimPhoneOptions o;
        o.bootPatchPointer = c.pointer;
        o.bootPatchTag = c.tag;
        o.controlWord = c.controlWord;

        // A host that follows the rules: patched where owed, no problem.
        {
            SimPhone phone(c.link, o);
            DirectTestHost host(phone);
            ASSERT_TRUE(startProgrammer(host));
            // Unpatched targets read 0.
            EXPECT_EQ(phone.readWord(0x01A0440C), c.owed ? o.bootPatchWords[0] : 0u);
            EXPECT_EQ(phone.readWord(0x01A04418), c.owed ? o.bootPatchWords[1] : 0u);
            EXPECT_NO_PROBLEMS(phone);
        }
        // A host that gets it the wrong way round: patches where nothing is owed, or skips it.
        {
            SimPhone phone(c.link, o);
            DirectTestHost host(phone);
            // This host skips applyBootPatch entirely: it writes the targets exactly when no patch
            // is owed and leaves them alone when one is.
            if (c.link == SimPhone::Link::Uart) {
                ASSERT_TRUE(host.lockXcpu());
            }
            host.writeWord(0xA1A25000, 0x66);
            host.writeWord(0xA1A25000, 0x99);
            host.writeRegister(5, 0xFD);
            ASSERT_TRUE(host.expectEvent(0xFF000001, 1000));
            if (!c.owed) {
                host.writeWord(0x01A0440C, 1);
                host.writeWord(0x01A04418, 2);
            }
            // The problem is on record once the programmer has been loaded and started.
            ASSERT_TRUE(host.loadRamrun(kRamrun));
            EXPECT_TRUE(hasProblem(phone, c.owed ? QStringLiteral("boot patch not applied")
                                                 : QStringLiteral("boot patch targets written")));
        }
    }
}

TEST(SimBootRom, RamrunStartRules)
{
    struct Case {
        const char *what;
        std::function<void(DirectTestHost &)> act;
        const char *problem;
    };
    // Enters host mode without the control-word change or the patch, ignoring whether the event
    // came.
    auto key = [](DirectTestHost &h) {
        h.writeWord(0xA1A25000, 0x66);
        h.writeWord(0xA1A25000, 0x99);
        h.writeRegister(5, 0xFD);
        (void)h.expectEvent(0xFF000001, 1000);
    };
    const Case cases[] = {
        {"outside host mode",
         [](DirectTestHost &h) {
             h.writeWord(0x81C000A0, 0xFF);
             // Start flag and start command while the handset is still in the boot ROM.
             h.writeRegister(5, 0xFF);
         },
         "outside host mode"},
        {"block write in the boot ROM", [](DirectTestHost &h) { h.writeWords(kRamrunBase, {1, 2}); }, "before host mode"},
        {"no start flag",
         [&](DirectTestHost &h) {
             key(h);
             h.writeWords(kRamrunBase, {1, 2});
             // Programmer loaded, but no 0xFF at the start flag before the start command.
             h.writeRegister(5, 0xFF);
         },
         "without 0xFF at 0x81C000A0"},
        {"nothing loaded",
         [&](DirectTestHost &h) {
             key(h);
             // Flag and start command with nothing loaded.
             h.writeWord(0x81C000A0, 0xFF);
             h.writeRegister(5, 0xFF);
         },
         "no programmer loaded"},
        {"control word not restored",
         [&](DirectTestHost &h) {
             // Changed before host mode and never restored; the only case in which the programmer
             // still starts.
             h.writeWord(0x01A000A0, 0x4A0000);
             key(h);
             (void)h.loadRamrun(kRamrun);
         },
         "control word at 0x01A000A0 left at 0x4a0000"},
        {"wrong programmer",
         [&](DirectTestHost &h) {
             key(h);
             // Three words that differ from the four the phone expects.
             h.startRamrun({{kRamrunBase, {1, 2, 3}}});
         },
         "differs from the expected one"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimPhoneOptions o;
        // The phone compares the loaded programmer with these first four words of kRamrun.
        o.expectedRamrun = {{kRamrunBase, kRamrun[0].words.mid(0, 4)}};
        SimPhone phone(SimPhone::Link::Uart, o);
        DirectTestHost host(phone);
        c.act(host);
        EXPECT_TRUE(hasProblem(phone, QString::fromLatin1(c.problem))) << joined(phone.problems()).toStdString();
        const bool started = phone.state() == SimPhone::State::Ramrun;
        // Every other case must leave the handset short of the ramrun state.
        EXPECT_EQ(started, std::string(c.what) == "control word not restored");
    }
}

TEST(SimBootRom, ReadRequestsMustHaveTheLinksForm)
{
    SimPhone serial(SimPhone::Link::Uart);
    DirectTestHost serialHost(serial);
    // The serial link has no block read, and its word read must carry only the request id; neither
    // gets a reply.
    serialHost.send(HostFrame::ReadBlock, 0x01A24000, QByteArray::fromHex("030004"));
    serialHost.send(HostFrame::ReadWord, 0x01A24000, QByteArray::fromHex("030001"));
    EXPECT_EQ(serialHost.capture().pending(), 0);
    EXPECT_TRUE(hasProblem(serial, QStringLiteral("block read (0x03)")));
    EXPECT_TRUE(hasProblem(serial, QStringLiteral("request id only expected")));

    SimPhone usb(SimPhone::Link::Usb);
    DirectTestHost usbHost(usb);
    usbHost.send(HostFrame::ReadWord, 0x01A24000, QByteArray::fromHex("03"));
    // The first USB word read has no count; the second has a count of 2 where 1 is expected.
    usbHost.send(HostFrame::ReadWord, 0x01A24000, QByteArray::fromHex("030002"));
    EXPECT_TRUE(hasProblem(usb, QStringLiteral("without its count")));
    EXPECT_TRUE(hasProblem(usb, QStringLiteral("with count 2 (1 expected)")));
    // Exactly these two; nothing else is recorded.
    EXPECT_EQ(usb.problems().size(), 2);
}

TEST(SimBootRom, BootEventAndSilenceWhileAwayOrHung)
{
    SimPhoneOptions o;
    o.bootEventAtPowerOn = true;
    o.bootEventDelayMs = 5;
    // The handset starts unplugged, sending a boot event 5 ms after each power-on.
    o.plugged = false;
    SimPhone phone(SimPhone::Link::Uart, o);
    DirectTestHost host(phone);
    host.setReplyTimeout(50);
    // Unplugged, no reply comes within the 50 ms reply timeout.
    EXPECT_FALSE(host.readWord(0x01A24004));  // nobody there
    phone.plugIn();
    // Plugging in powers the handset on, and the boot event follows.
    EXPECT_TRUE(host.expectEvent(0xFFFFFFFF, 1000));
    phone.sendBootEvent();
    EXPECT_TRUE(host.expectEvent(0xFFFFFFFF, 1000));
    EXPECT_EQ(host.readWord(0x01A24004), 0x09120711u);
    // A hung handset neither replies nor sends events, and that is not recorded as a problem.
    phone.hang();
    EXPECT_FALSE(host.readWord(0x01A24004));
    phone.sendBootEvent();
    EXPECT_FALSE(host.nextEvent(50));
    EXPECT_NO_PROBLEMS(phone);
}

// ---- complete sessions by hand through the product's ports -----------------------------------------------

TEST_F(SerialPhoneTest, CompleteSessionByHand)
{
    const QByteArray calibration = simdata::calibrationArea(7);
    QByteArray factory(4096, char(0xFF));
    // Read back at 1135 as the word 0xFD00FFFE: bytes FE FF 00 FD, least significant first.
    factory.replace(0, 4, QByteArray::fromHex("FEFF00FD"));
    SimPhoneOptions o = SimPhoneOptions::forModel(0xB341);
    o.uid = 0x13572468;
    o.bufferSize = 4096;
    o.bootPatchPointer = 0x81C01000;
    // The factory area is given in the 0x82… window and read at 0x023FE000: both windows hold the
    // same flash.
    o.flashData = {{0x023FC000, calibration}, {0x823FE000, factory}};
    SimSerialPhone phone(kCom, dir(), o);
    ASSERT_TRUE(phone.isOpen()) << phone.errorString().toStdString();
    UartTestHost host(kCom);
    ASSERT_TRUE(host.isOpen());

    // The boot ROM: presence, XCPU lock, flash type, host mode with the boot patch, chip id.
    EXPECT_EQ(host.readWord(0x01A24004), 0x09120711u);
    ASSERT_TRUE(host.lockXcpu());
    // The read is a round trip, so the lock writes have been handled before xcpuStopped is
    // checked.
    EXPECT_EQ(host.readWord(0xA1A04410).value_or(0) & 0x17FFF, 0x04000u);  // a round trip:
    EXPECT_TRUE(phone.xcpuStopped());                                      // the writes are in
    ASSERT_TRUE(host.enterHostMode());
    EXPECT_EQ((host.readWord(0x01A24000).value_or(0) >> 16) | 0x8000, 0xB341u);
    EXPECT_EQ(phone.state(), SimPhone::State::HostMode);
    // The pointer lies in the lower window, so the patch is owed and applied.
    EXPECT_EQ(phone.readWord(0x01A0440C), o.bootPatchWords[0]);

    // The programmer: 1510 words in 0x83 blocks of at most 1024 words, started; it sends the
    // raw chip UID first, which the host turns into the stored value.
    ASSERT_TRUE(host.loadRamrun(kRamrun));
    const auto uid = host.readUid();
    ASSERT_TRUE(uid);
    EXPECT_EQ(*uid, 0x13572468u);
    EXPECT_EQ(EncryptUID(*uid), EncryptUID(0x13572468u));
    const auto pb = host.readProgrammerBlock();
    ASSERT_TRUE(pb);
    // The second mailbox sits 24 bytes into the block, as readProgrammerBlock computes.
    EXPECT_EQ(pb->mailbox[1], pb->block + 24);
    EXPECT_EQ(pb->bufferBytes, 4096u);

    // Calibration and factory data read at their flash addresses.
    EXPECT_EQ(host.readWords(0x023FC000, 3), simdata::words(calibration.left(12)));
    // Over the serial link the readWords call above is three single-word reads.
    EXPECT_EQ(host.readWord(0x023FE000), 0xFD00FFFEu);

    // One section of 1500 words at 0x02000000: a section start and two chunks, the verify and
    // the finish, with two commands in flight.
    const QList<uint32_t> image = firmwareWords(1500, 5);
    // By hand, in the order the pipelined download uses; the buffer field 0 names data buffer 0 by
    // number.
    ASSERT_TRUE(host.writeCommand(pb->mailbox[0], 2, 0, 0, 0x10000));
    // 1024 words fill the 4096-byte buffer exactly; the remaining 476 words go into buffer 1 next,
    // before any acknowledgement.
    ASSERT_TRUE(host.writeWords(pb->buffer[0], image.mid(0, 1024)));
    ASSERT_TRUE(host.writeCommand(pb->mailbox[1], 1, 0, pb->buffer[0], 4096));
    ASSERT_TRUE(host.writeWords(pb->buffer[1], image.mid(1024)));
    ASSERT_TRUE(host.expectEvent(0xF0));  // the section start: mailbox 0 is free again
    // Offset 4096 = 1024 * 4 and size 476 * 4 = 1904 bytes continue the section where the first
    // chunk ended.
    ASSERT_TRUE(host.writeCommand(pb->mailbox[0], 1, 4096, pb->buffer[1], 476 * 4));
    const QList<uint32_t> list = TestHost::blockList({{0x02000000, image}});
    // 6000 bytes fit in one 32 KB block: one entry of three words.
    ASSERT_EQ(list.size(), 3);
    ASSERT_TRUE(host.writeWords(pb->buffer[2], list));
    ASSERT_TRUE(host.expectEvent(0xF1));  // the first chunk
    // The verify goes to mailbox 1 only after its chunk was acknowledged; its size is the entry
    // count, 1.
    ASSERT_TRUE(host.writeCommand(pb->mailbox[1], 5, 0, pb->buffer[2], 1));
    ASSERT_TRUE(host.expectEvent(0xF0));  // the second chunk
    ASSERT_TRUE(host.expectEvent(0xF1));  // the verify
    // The finish is written whole.
    ASSERT_TRUE(host.writeCommand(pb->mailbox[0], 4, 0, 0, 0, false));
    ASSERT_TRUE(host.expectEvent(0xF0));
    EXPECT_TRUE(phone.programmerFinished());

    // The image magic word at 0x82000000, and the flash byte for byte.
    EXPECT_EQ(host.readWord(0x82000000), 0xD9EF0045u);
    // 1500 words are 6000 bytes; the 100 bytes after them must still be erased.
    EXPECT_EQ(phone.readFlash(0x02000000, 6000), simdata::bytes(image));
    EXPECT_EQ(phone.readFlash(0x02000000 + 6000, 100), QByteArray(100, char(0xFF)));
    EXPECT_EQ(phone.readFlash(0x023FC000, calibration.size()), calibration);
    EXPECT_EQ(phone.readFlash(0x023FE000, factory.size()), factory);
    EXPECT_NO_PROBLEMS(phone);
}

TEST_F(SerialPhoneTest, PipelinedDownloadOfSeveralSectionsWhileCommandsTakeTime)
{
    SimPhoneOptions o;
    o.bufferSize = 2048;
    // 8 KB of 4 KB sectors, then 64 KB sectors.
    o.sectorMap = SimFlash::parseSectorMap(QStringLiteral("8x4k,63x64k"));
    // Each command takes 3 ms, so the host's writes overlap commands still running.
    o.timing.commandMs = 3;
    SimSerialPhone phone(kCom, dir(), o);
    UartTestHost host(kCom);
    const auto pb = startProgrammer(host);
    ASSERT_TRUE(pb);
    // An erase-only section, sections across sector ends, and one at the end of the flash.
    const QList<HostSection> image = {{0x02000000, firmwareWords(3000, 1)},
                                      {0x02010000, {}},
                                      {0x02003000, someWords(9, 2)},
                                      {0x02020010, someWords(20000, 3)},
                                      {0x023FFFF0, someWords(4, 4)}};
    // Zeros at the erase-only section; reading 0xFF there afterwards shows its section start
    // erased the sector.
    phone.loadFlash(0x02010000, QByteArray(16, '\0'));
    // 3000 words end at 0x2EE0, before the section at 0x3000; the last section's 16 bytes end
    // exactly at 0x400000; 20000 words cross several 64 KB sectors.
    EXPECT_EQ(host.download(image, *pb, true), 1);
    for (const HostSection &s : image)
        EXPECT_EQ(phone.readFlash(s.address, int(s.words.size()) * 4), simdata::bytes(s.words)) << std::hex << s.address;
    EXPECT_EQ(phone.readFlash(0x02010000, 16), QByteArray(16, char(0xFF)));
    EXPECT_EQ(host.readWord(0x82000000), 0xD9EF0045u);
    EXPECT_NO_PROBLEMS(phone);
}

TEST_F(UsbPhoneTest, CompleteSessionByHandWithTheRestartUnderANewName)
{
    const QByteArray calibration = simdata::calibrationArea(3);
    SimPhoneOptions o = SimPhoneOptions::forModel(0xB347);
    o.uid = 0x0BADCAFE;
    o.bufferSize = 8192;
    // In the upper window; the patch lands, as the check of 0x01A04418 shows.
    o.bootPatchPointer = 0xA1C00800;
    o.flashData = {{0x083FC000, calibration}};
    SimUsbPhone phone(backend, o);
    UsbTestHost host;
    ASSERT_TRUE(host.isOpen());
    const QString firstName = phone.deviceName();
    // The host opened the device the phone presents.
    EXPECT_EQ(host.port().deviceName(), firstName);

    EXPECT_EQ((host.readWord(0x01A24000).value_or(0) >> 16) | 0x8000, 0xB347u);
    // Host mode: the boot-state word says boot ROM, so the handset restarts, leaves the bus
    // and comes back under a new name; then the key and 0xFD, the control word, the patch.
    ASSERT_TRUE(host.enterHostMode());
    // The boot-state word said boot ROM, so the handset restarted: a new name and a second
    // power-on.
    EXPECT_NE(phone.deviceName(), firstName);
    EXPECT_EQ(host.port().deviceName(), phone.deviceName());
    EXPECT_EQ(phone.powerOnCount(), 2);
    EXPECT_EQ(phone.readWord(0x01A04418), o.bootPatchWords[1]);

    ASSERT_TRUE(host.loadRamrun(kRamrun));
    EXPECT_EQ(host.readUid(), 0x0BADCAFEu);
    const auto pb = host.readProgrammerBlock();
    ASSERT_TRUE(pb);
    EXPECT_EQ(pb->bufferBytes, 8192u);
    // Block reads at the calibration address (0x03, 100 words a reply).
    const auto rf = host.readWords(0x083FC000, 100);
    // 100 words, 400 bytes, come back in one block read.
    ASSERT_TRUE(rf);
    EXPECT_EQ(*rf, simdata::words(calibration.left(400)));

    // A download one command at a time, then the RF calibration CRC recomputed by the
    // programmer over what is in the flash now.
    QByteArray newCalibration = simdata::calibrationArea(4);
    // Flash bits can only be cleared, so the CRC field is left all-ones for the programmer to
    // write any value there later.
    newCalibration.replace(simdata::kRfCrcOffset, 4, QByteArray(4, char(0xFF)));
    // 5000 words, 20000 bytes, of image at 0x08000000, then the calibration area at its own
    // address.
    const QList<HostSection> image = {{0x08000000, someWords(5000, 8)}, {0x083FC000, simdata::words(newCalibration)}};
    EXPECT_EQ(host.download(image, *pb, false), 1);
    // The CRC covers the first 4960 bytes of the calibration area.
    const uint32_t wantCrc = crc24(reinterpret_cast<const uint8_t *>(newCalibration.constData()), 4960);
    // Command 8 carries the calibration address as its offset and is acknowledged with 0xB0, not
    // with a mailbox event.
    ASSERT_TRUE(host.writeCommand(pb->mailbox[0], 8, 0x083FC000, 0, 0, false));
    EXPECT_TRUE(host.expectEvent(0xB0));
    EXPECT_EQ(phone.flash().word(0x3FC000 + simdata::kRfCrcOffset), wantCrc);
    // The expected area has the computed CRC in its field, least significant byte first.
    newCalibration.replace(simdata::kRfCrcOffset, 4, simdata::bytes({wantCrc}));
    EXPECT_EQ(phone.readFlash(0x083FC000, newCalibration.size()), newCalibration);
    EXPECT_EQ(phone.readFlash(0x08000000, 20000), simdata::bytes(image[0].words));

    // Still in host mode: a second entry only re-opens the device, no restart.
    const QString name = phone.deviceName();
    // The boot-state word now says host mode, so entry only re-opens the device.
    ASSERT_TRUE(host.enterHostMode());
    EXPECT_EQ(phone.deviceName(), name);
    EXPECT_EQ(phone.powerOnCount(), 2);
    EXPECT_NO_PROBLEMS(phone);
}

// ---- strict checks of the programmer ----------------------------------------------------------------------

TEST(SimProgrammerRules, EveryBreachOfTheMailboxProtocolIsRecorded)
{
    using Act = std::function<void(DirectTestHost &, const ProgrammerBlock &)>;
    struct Case {
        const char *what;
        Act act;
        const char *problem;
        // 100 ms per command keeps the first command running while the host breaks in.
        int commandMs = 0;  // commands that take long enough for the host to break in
    };
    // 64 words are 256 bytes, the chunk size most cases use.
    const auto words = someWords(64, 11);
    const Case cases[] = {
        {"mailbox before its acknowledgement",
         [&](DirectTestHost &h, const ProgrammerBlock &b) {
             h.writeCommand(b.mailbox[0], 2, 0, 0, 0x10000);
             // Mailbox 0 again while its first command still runs.
             h.writeCommand(b.mailbox[0], 2, 0x1000, 0, 0x10000);
         },
         "mailbox 0 written before command #1", 100},
        {"buffer while in use",
         [&](DirectTestHost &h, const ProgrammerBlock &b) {
             h.writeCommand(b.mailbox[0], 2, 0, 0, 0x10000);
             h.writeWords(b.buffer[1], words);
             h.writeCommand(b.mailbox[1], 1, 0, b.buffer[1], 256);
             // A write into buffer 1 while its chunk still runs.
             h.writeWords(b.buffer[1] + 128, {1});
         },
         "data buffer 1 written while command #2 (program chunk) still uses it", 100},
        {"chunk outside a section",
         [&](DirectTestHost &h, const ProgrammerBlock &b) {
             h.writeWords(b.buffer[0], words);
             // A chunk with no section start before it.
             h.writeCommand(b.mailbox[0], 1, 0, b.buffer[0], 256);
         },
         "outside a started section"},
        {"chunk that does not continue its section",
         [&](DirectTestHost &h, const ProgrammerBlock &b) {
             h.writeCommand(b.mailbox[0], 2, 0x100, 0, 0x10000);
             h.writeWords(b.buffer[0], words);
             // The section starts at 0x100, so its first chunk must start there, not at 0x200.
             h.writeCommand(b.mailbox[1], 1, 0x200, b.buffer[0], 256);
         },
         "does not continue its section (next byte 0x100)"},
        {"program in one step",
         [&](DirectTestHost &h, const ProgrammerBlock &b) { h.writeCommand(b.mailbox[0], 2, 0, 0, 0x10000, false); },
         "written in one step"},
        {"code before the record",
         [&](DirectTestHost &h, const ProgrammerBlock &b) { h.writeWord(b.mailbox[1], 4); },
         "before its whole record was written"},
        {"same bytes twice",
         [&](DirectTestHost &h, const ProgrammerBlock &b) {
             h.writeCommand(b.mailbox[0], 2, 0, 0, 0x10000);
             h.writeWords(b.buffer[0], words);
             h.writeCommand(b.mailbox[1], 1, 0, b.buffer[0], 256);
             (void)h.expectEvent(0xF0, 1000);
             (void)h.expectEvent(0xF1, 1000);
             h.writeCommand(b.mailbox[0], 2, 0x80, 0, 0x10000);
             // Bytes 0x80..0xFF were already programmed by the first chunk.
             h.writeCommand(b.mailbox[1], 1, 0x80, b.buffer[0], 256);
         },
         "programmed twice without an erase"},
        {"verify list short of the programmed bytes",
         [&](DirectTestHost &h, const ProgrammerBlock &b) {
             h.writeCommand(b.mailbox[0], 2, 0, 0, 0x10000);
             h.writeWords(b.buffer[0], words);
             h.writeCommand(b.mailbox[1], 1, 0, b.buffer[0], 256);
             (void)h.expectEvent(0xF0, 1000);
             (void)h.expectEvent(0xF1, 1000);
             // The list covers only 32 words, 0x00..0x7F, of the 64 programmed.
             h.writeWords(b.buffer[1], TestHost::blockList({{0x02000000, words.mid(0, 32)}}));
             h.writeCommand(b.mailbox[0], 5, 0, b.buffer[1], 1);
         },
         "leaves programmed bytes 0x80..0xff unchecked"},
        {"write past a buffer",
         [&](DirectTestHost &h, const ProgrammerBlock &b) { h.writeBytes(b.buffer[2] + 4000, QByteArray(200, 'x')); },
         "runs past the end of data buffer 2"},
        {"chunk larger than a buffer",
         [&](DirectTestHost &h, const ProgrammerBlock &b) {
             h.writeCommand(b.mailbox[0], 2, 0, 0, 0x10000);
             // 8192 bytes asked of a 4096-byte buffer.
             h.writeCommand(b.mailbox[1], 1, 0, b.buffer[0], 8192);
         },
         "program chunk of 8192 bytes"},
        {"section start naming another mailbox's buffer",
         [&](DirectTestHost &h, const ProgrammerBlock &b) { h.writeCommand(b.mailbox[1], 2, 0, b.buffer[0], 0x10000); },
         "not data buffer 1 of its mailbox"},
        {"unknown command",
         [&](DirectTestHost &h, const ProgrammerBlock &b) { h.writeCommand(b.mailbox[0], 3, 0, 0, 0); },
         "unknown code 3"},
        {"direct write to the flash",
         [&](DirectTestHost &h, const ProgrammerBlock &) { h.writeWord(0x82001000, 0); },
         "direct write of 4 bytes to the flash"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimPhoneOptions o;
        o.bufferSize = 4096;
        o.timing.commandMs = c.commandMs;
        SimPhone phone(SimPhone::Link::Uart, o);
        DirectTestHost host(phone);
        const auto block = startProgrammer(host);
        ASSERT_TRUE(block);
        // The start is clean, so any problem found comes from the case's actions.
        ASSERT_TRUE(phone.problems().isEmpty());
        c.act(host, *block);
        // Lets running commands finish before the problems are checked.
        phone.waitIdle(2000);
        EXPECT_TRUE(hasProblem(phone, QString::fromLatin1(c.problem))) << joined(phone.problems()).toStdString();
    }
}

// ---- faults ---------------------------------------------------------------------------------------------------

TEST(SimProgrammerFaults, MissingAcknowledgementVerifyMismatchAndEmptyBuffers)
{
    // With 8192-byte buffers, 3000 words go as 2048 + 952: section start, two chunks, verify and
    // finish, five commands.
    const QList<HostSection> image = {{0x02000000, someWords(3000, 21)}};
    struct Case {
        const char *what;
        std::function<void(SimPhone &)> arm;
        int result;
        int acknowledged;  // commands acknowledged before the host gave up
    };
    const Case cases[] = {
        {"no fault", [](SimPhone &) {}, 1, 5},
        {"third acknowledgement missing", [](SimPhone &p) { p.dropAckOfCommand(3); }, -2, 2},
        {"verify mismatch", [](SimPhone &p) { p.failNextVerify(); }, -4, 3},
        {"finish not acknowledged", [](SimPhone &p) { p.dropAckOfCommand(5); }, -5, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimPhoneOptions o;
        o.bufferSize = 8192;
        SimPhone phone(SimPhone::Link::Usb, o);
        DirectTestHost host(phone);
        c.arm(phone);
        const auto pb = startProgrammer(host);
        ASSERT_TRUE(pb);
        // One command at a time, with 300 ms per acknowledgement.
        EXPECT_EQ(host.download(image, *pb, false, 300), c.result);
        phone.waitIdle(1000);
        const auto commands = phone.commands();
        // Counts the acknowledgements the phone sent before the host stopped.
        EXPECT_EQ(std::count_if(commands.cbegin(), commands.cend(), [](const auto &x) { return x.acknowledged; }),
                  c.acknowledged);
        EXPECT_NO_PROBLEMS(phone);
    }

    // A flash that does not hold what was programmed fails the verify on its own.
    SimPhone phone(SimPhone::Link::Usb);
    DirectTestHost host(phone);
    const auto pb = startProgrammer(host);
    ASSERT_TRUE(pb);
    const auto list = TestHost::blockList(image);
    host.writeCommand(pb->mailbox[0], 2, 0, 0, 0x10000);
    ASSERT_TRUE(host.expectEvent(0xF0, 1000));
    host.writeWords(pb->buffer[0], image[0].words);
    host.writeCommand(pb->mailbox[1], 1, 0, pb->buffer[0], 12000);
    ASSERT_TRUE(host.expectEvent(0xF1, 1000));
    // A zero byte at 0x100 after programming, so the flash no longer matches the CRC in the list.
    phone.flash().load(0x100, QByteArray(1, '\0'));
    host.writeWords(pb->buffer[1], list);
    host.writeCommand(pb->mailbox[0], 5, 0, pb->buffer[1], 1);
    // A failed verify sends no event.
    EXPECT_FALSE(host.nextEvent(100));
    phone.waitIdle(1000);
    EXPECT_TRUE(phone.commands().last().result.startsWith(QStringLiteral("verify failed: entry 0")));

    // Buffer size 0 in the control block: a host that trusts it would loop for ever.
    SimPhoneOptions zero;
    // The control block then reports a buffer size of 0.
    zero.bufferSize = 0;
    SimPhone empty(SimPhone::Link::Usb, zero);
    DirectTestHost emptyHost(empty);
    const auto emptyBlock = startProgrammer(emptyHost);
    ASSERT_TRUE(emptyBlock);
    EXPECT_EQ(emptyBlock->bufferBytes, 0u);
    // download returns -1 before writing anything.
    EXPECT_EQ(emptyHost.download(image, *emptyBlock, false, 300), -1);
}

TEST_F(SerialPhoneTest, RepliesWithTooManyWordsAreRefusedByThePort)
{
    SimSerialPhone phone(kCom, dir());
    UartTestHost host(kCom);
    // The next reply carries one word too many; it is refused, and the read after it gets a proper
    // reply.
    phone.replyWithExtraWords(1);
    EXPECT_FALSE(host.readWord(0x01A24004));
    EXPECT_EQ(host.readWord(0x01A24004), 0x09120711u);
}

TEST_F(UsbPhoneTest, TransferFaultsTooLongRepliesAndUnplugging)
{
    SimUsbPhone phone(backend);
    UsbTestHost host;
    ASSERT_TRUE(host.isOpen());
    phone.replyWithExtraWords(3);
    EXPECT_FALSE(host.readWords(0x01A24000, 2));  // more words than asked: refused
    // The default model's chip id and the presence word, in one block read.
    EXPECT_EQ(host.readWords(0x01A24000, 2), (QList<uint32_t>{0x33410000, 0x09120711}));

    // A time-out fails the transfer but leaves the device open (the reply is still on its
    // way and is what the next read gets); any other error closes it.
    phone.device()->failTransfer(2, UsbError::Timeout);  // the bulk read of the reply
    EXPECT_FALSE(host.readWord(0x01A24000));
    EXPECT_TRUE(host.port().isOpen());
    // The reply to the failed read is still queued.
    EXPECT_EQ(phone.device()->queuedIn(), 1);
    // This read gets the earlier reply for 0x01A24000, leaving its own queued for the next read.
    EXPECT_EQ(host.readWord(0x01A24004), 0x33410000u);
    EXPECT_EQ(phone.device()->queuedIn(), 1);
    EXPECT_EQ(host.readWord(0x01A24004), 0x09120711u);
    // An I/O error, unlike a timeout, closes the device.
    phone.device()->failTransfer(1, UsbError::Io);
    EXPECT_FALSE(host.readWord(0x01A24004));
    EXPECT_FALSE(host.port().isOpen());

    // Unplugged, the device is gone; plugged in again it is a new device in boot-ROM state.
    ASSERT_TRUE(host.reconnect());
    // The name before the unplug, to compare with the name the new device gets.
    const QString name = phone.deviceName();
    phone.unplug();
    // Unplugged, nothing answers.
    EXPECT_FALSE(host.readWord(0x01A24004));
    phone.plugIn();
    EXPECT_NE(phone.deviceName(), name);
    ASSERT_TRUE(host.reconnect());
    EXPECT_EQ(host.readWord(0x01A24004), 0x09120711u);
    EXPECT_NO_PROBLEMS(phone);
}

TEST_F(UsbPhoneTest, LateAndMissingReenumeration)
{
    SimPhoneOptions o;
    // The handset comes back 300 ms after a restart.
    o.reenumerateDelayMs = 300;
    SimUsbPhone phone(backend, o);
    UsbTestHost host;
    ASSERT_TRUE(host.enterHostMode());  // the reconnect waits for the late device
    EXPECT_EQ(phone.state(), SimPhone::State::HostMode);

    // -1: after the next restart the handset never comes back.
    phone.setReenumerateDelay(-1);
    ASSERT_TRUE(host.writeWord(0xA1A25000, 0x66) && host.writeWord(0xA1A25000, 0x99));
    ASSERT_TRUE(host.writeRegister(5, 0xEE));
    EXPECT_FALSE(phone.isOnBus());
    // It stays away and is not in the backend's list.
    EXPECT_FALSE(phone.waitForState(SimPhone::State::BootRom, 200));
    EXPECT_TRUE(backend->devices().isEmpty());
    phone.plugIn();  // only a technician brings it back
    EXPECT_TRUE(phone.isOnBus());
    EXPECT_NO_PROBLEMS(phone);
}

TEST_F(UsbPhoneTest, BulkPacketsMustBeWholeFrames)
{
    SimUsbPhone phone(backend);
    auto handle = backend->open(backend->devices().value(0));
    ASSERT_TRUE(handle);
    ASSERT_EQ(handle->claimInterface(0), 0);
    // One whole frame, written as two bulk packets of 6 and 7 bytes.
    const QByteArray frame = HostFrame::encodeUsbRead(HostFrame::ReadWord, 0x01A24004, 1);
    EXPECT_EQ(handle->bulkWrite(0x01, reinterpret_cast<const uint8_t *>(frame.constData()), 6, 100), 6);
    EXPECT_EQ(handle->bulkWrite(0x01, reinterpret_cast<const uint8_t *>(frame.constData()) + 6, 7, 100), 7);
    // Neither packet is a whole frame, so nothing is answered and each is recorded.
    EXPECT_EQ(phone.device()->queuedIn(), 0);
    EXPECT_EQ(phone.problems().size(), 2);
    EXPECT_TRUE(hasProblem(phone, QStringLiteral("bulk packet of 6 bytes is not one whole host frame")));
}

// ---- the handset between sessions ------------------------------------------------------------------------

TEST(SimPhoneLife, FlashOutlivesSessionsRamDoesNot)
{
    SimPhone phone(SimPhone::Link::Uart);
    DirectTestHost host(phone);
    const auto pb = startProgrammer(host);
    ASSERT_TRUE(pb);
    const QList<HostSection> image = {{0x02001000, someWords(100, 31)}};
    // Pipelined, the way the serial link runs it.
    ASSERT_EQ(host.download(image, *pb, true), 1);

    phone.unplug();
    // A power cycle: boot ROM again, RAM cleared, flash kept.
    phone.plugIn();
    EXPECT_EQ(phone.state(), SimPhone::State::BootRom);
    EXPECT_EQ(phone.readWord(0x81C0027C), 0u);  // the programmer is gone with the RAM
    // The boot ROM still reads the flash at its address.
    EXPECT_EQ(host.readWords(0x02001000, 100), image[0].words);

    // Another handset on the same cable: its own UID from the next power-on.
    phone.unplug();
    phone.changeOptions([](SimPhoneOptions &o) {
        o.uid = 0x600DF00D;
        // A new flash size is ignored: the phone keeps its flash, as the size check below shows.
        o.flashSize = 1;  // the flash stays the phone's
    });
    phone.plugIn();
    EXPECT_EQ(phone.flash().size(), 4u << 20);

    // A new run erases only the sectors it writes.
    uint32_t uid = 0;
    const auto again = startProgrammer(host, &uid);
    ASSERT_TRUE(again);
    EXPECT_EQ(uid, 0x600DF00Du);
    EXPECT_EQ(phone.options().flashSize, 4u << 20);
    // The section at 0x02000000 is only 64 bytes long; the data at 0x1000 below survives, so the
    // erase stopped short of it.
    ASSERT_EQ(host.download({{0x02000000, someWords(16, 32)}}, *again, false), 1);
    EXPECT_EQ(phone.readFlash(0x02001000, 400), simdata::bytes(image[0].words));
    EXPECT_NO_PROBLEMS(phone);

    // Test data that cannot be where the test says is reported, not dropped in silence.
    phone.loadFlash(0x083FC000, QByteArray(16, 'x'));
    // 0x083FC000 lies outside this phone's flash.
    EXPECT_TRUE(hasProblem(phone, QStringLiteral("does not fit into the flash")));
}

// ---- time model ------------------------------------------------------------------------------------------------

TEST_F(SerialPhoneTest, PacedLineAndFlashTimesTakeAtLeastTheirTime)
{
    SimPhoneOptions o;
    // -1 makes the phone follow the host's line rate.
    o.timing.uartBaud = -1;  // the rate the host sets: 9600 baud, 960 bytes a second
    SimSerialPhone phone(kCom, dir(), o);
    UartTestHost host(kCom, 9600);
    // One exchange first: the handset picks up the rate the host has just set.
    ASSERT_EQ(host.readWord(0x01A24004), 0x09120711u);
    // The first exchange above let the handset pick up the rate before timing starts.
    QElapsedTimer clock;
    clock.start();
    // 11 bytes out and 10 back: about 22 ms on the wire.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(host.readWord(0x01A24004), 0x09120711u);
    // 21 bytes at 960 bytes a second take about 22 ms, so five round trips need at least 100 ms.
    EXPECT_GE(clock.elapsed(), 100);

    SimTiming t;
    // The section start erases a sector, so its acknowledgement cannot come before 40 ms.
    t.eraseSectorMs = 40;
    phone.setTiming(t);
    // The same phone straight into its core, so only the flash time is measured.
    DirectTestHost direct(phone);
    const auto pb = startProgrammer(direct);
    ASSERT_TRUE(pb);
    clock.restart();
    direct.writeCommand(pb->mailbox[0], 2, 0, 0, 0x10000);
    EXPECT_TRUE(direct.expectEvent(0xF0, 1000));
    EXPECT_GE(clock.elapsed(), 40);
}
