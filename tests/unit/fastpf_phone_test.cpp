// Complete handsets: the worker's sequence of target commands against the whole simulated
// handset (boot ROM, flash programmer, NOR flash), over a real pseudo-terminal and over the
// USB backend. The flash afterwards must hold the image byte for byte, with the handset's
// own calibration data and factory block kept, and the handset must have seen nothing
// against its protocol.

#include "fastpf_sim.h"

#include "chipseal/chipseal.h"
#include "download/downloadsettings.h"
#include "common/crc24.h"
#include "common/factoryblock.h"
#include "simhandset/simserialphone.h"
#include "simhandset/simusbphone.h"

using namespace fastpfsim;
using namespace ProgrammerMailbox;

namespace {

constexpr uint32_t kBase = 0x02000000u;
constexpr uint32_t kCalib = 0x023F0000u;
constexpr uint32_t kFactory = 0x023FE000u;
constexpr uint32_t kFactSize = 4096;

// The handset's calibration area: tagged RF data with its stored CRC, audio and other data.
QByteArray handsetCalibration()
{
    QList<uint32_t> words = patternWords(2048, 40);
    words[0] = CalibrationArea::kRfTagA;
    words[2] = CalibrationArea::kRfTag2A;
    QByteArray bytes = FastpfCommon::wordsToBytes(words);
    const uint32_t crc = crc24(reinterpret_cast<const uint8_t *>(bytes.constData()), CalibrationArea::kRfCrcCovered);
    bytes.replace(CalibrationArea::kRfCrc, 4, simframe::le32(crc));
    return bytes;
}

QByteArray handsetFactoryBlock()
{
    QByteArray block(kFactSize, char(0xFF));
    block.replace(0, 4, QByteArray::fromHex("fcff0000")); // worksites 1 and 2 passed
    block[3] = char(factoryCheckByte(reinterpret_cast<const uint8_t *>(block.constData())));
    block.replace(200, 8, "HANDSET1");
    return block;
}

SimPhoneOptions phoneOptions()
{
    SimPhoneOptions o = SimPhoneOptions::forModel(0xB341);
    o.uid = 0x13572468u;
    o.flashData = {{kCalib, handsetCalibration()}, {kFactory, handsetFactoryBlock()}};
    o.bootPatchPointer = 0x81C00200u;
    return o;
}

// The firmware: code with the magic word first, a second code section, and the image's own
// calibration area (two 4096-byte sections) that the handset's data must replace.
QList<Section> firmwareSections()
{
    QList<uint32_t> code = patternWords(30000, 41);
    code[0] = kMagicValue;
    return {{kBase, code},
            {0x02100000u, patternWords(700, 42)},
            {kCalib, patternWords(1024, 43)},
            {kCalib + 0x1000, patternWords(1024, 44)}};
}

template <typename Phone>
struct PhoneBench;

template <>
struct PhoneBench<SimSerialPhone>
{
    static constexpr bool kSerial = true;
    PhoneBench() : phone(5, dir.path(), phoneOptions())
    {
        qputenv("SERIAL_PORT_DIR", QFile::encodeName(dir.path()));
    }
    bool connect()
    {
        return link.configurePort(5, 921600, 2) && link.openPort() && link.isTargetPresent() && link.lockXcpu() &&
               link.enterHostMode();
    }
    ProcessStateGuard guard;
    QTemporaryDir dir;
    SimSerialPhone phone;
    Fastpf_top link;
};

template <>
struct PhoneBench<SimUsbPhone> : SimUsbScope
{
    static constexpr bool kSerial = false;
    PhoneBench() : phone(backend, phoneOptions()) {}
    ~PhoneBench() { link.closeDevice(); }
    bool connect()
    {
        // The USB host-mode entry runs with the ramrun load.
        return link.setDevice(phone.deviceName(), findDevice(*backend, phone.deviceName())) && link.openDevice() &&
               link.isTargetPresent();
    }
    ProcessStateGuard guard;
    SimUsbPhone phone;
    Fastpf_usb link{downloadLinkVariant()};
};

template <typename Phone>
class CompleteHandset : public ::testing::Test
{
protected:
    void SetUp() override
    {
        programmer = writeImageFile(dir, "prog.lod", {{0x81C10000u, patternWords(2053, 45)}});
        firmware = writeImageFile(dir, "firmware.lod", firmwareSections());
        downloadImage.clear();
        ASSERT_EQ(downloadImage.load(firmware), kLodOk);
        ASSERT_EQ(downloadImage.loadRamrun(programmer), 1);
        bench.link.setFlashLayout(kCalib, 0x1000, kFactory, kFactSize, FastpfCommon::kPresenceRegister,
                                  FastpfCommon::kPresenceValue, 5000, 2400);
        QObject::connect(&bench.link, &std::remove_reference_t<decltype(bench.link)>::setProgressValue,
                         [this](int v) { progress.append(v); });
    }
    void TearDown() override
    {
        downloadImage.clear();
        EXPECT_TRUE(bench.phone.problems().isEmpty()) << bench.phone.problems().join('\n').toStdString();
    }

    // The worker's steps up to the download; the image keeps the handset's calibration
    // data and gets its factory block.
    void prepare()
    {
        auto &link = bench.link;
        ASSERT_TRUE(bench.connect());
        EXPECT_NE(link.flashTypeName(), QStringLiteral("Unknown"));
        link.takeImage(downloadImage);
        uint32_t chipId = 0;
        ASSERT_TRUE(link.readWord(chipId, FastpfCommon::kChipIdAddress, 3000));
        EXPECT_EQ((chipId >> 16) | 0x8000, 0xB341u);
        link.setFlashBase(kBase);
        ASSERT_TRUE(link.loadRamrun());
        SharedInt uid(-1);
        ASSERT_TRUE(link.getUid(uid, 3000));
        EXPECT_EQ(uid.load(), int(EncryptUID(0x13572468u)));

        QList<uint32_t> rf, audio, other, factory;
        ASSERT_TRUE(link.readAudioCalib(audio));
        ASSERT_TRUE(link.readRfCalib(rf));
        ASSERT_TRUE(link.readOtherCalib(other));
        if constexpr (PhoneBench<Phone>::kSerial) {
            QList<uint32_t> area;
            uint32_t stored = 0;
            ASSERT_TRUE(link.readRfArea(area));
            ASSERT_TRUE(link.readCalibCrc(stored));
            EXPECT_TRUE(FastpfCommon::checkCalibCrc(area, stored));
        }
        ASSERT_TRUE(link.mergeCalibData(audio, 5000));
        ASSERT_TRUE(link.mergeCalibData(rf, 0));
        ASSERT_TRUE(link.mergeCalibData(other, 7400));

        ASSERT_TRUE(link.readFactoryBlock(factory));
        QByteArray block = FastpfCommon::wordsToBytes(factory);
        ASSERT_EQ(block.size(), int(kFactSize));
        ASSERT_TRUE(setWorksiteFlag(0x04, block));
        ASSERT_TRUE(putUid(uint32_t(uid.load()), block));
        ASSERT_TRUE(link.addFactoryBlock(block));
        factoryBlock = block;

        ASSERT_TRUE(link.updateCalibCrc());
        link.prepareImage();
    }

    void expectFlashHoldsTheImage()
    {
        for (const LodSection &s : bench.link.image().sections()) {
            const QByteArray bytes = FastpfCommon::wordsToBytes(s.words);
            EXPECT_EQ(bench.phone.readFlash(s.address, int(bytes.size())), bytes) << std::hex << s.address;
        }
        // The handset's own calibration data and its edited factory block.
        const QByteArray calib = handsetCalibration();
        EXPECT_EQ(bench.phone.readFlash(kCalib, 7400), calib.left(7400));
        EXPECT_EQ(bench.phone.readFlash(kCalib + 7400, 24), calib.mid(7400, 24));
        EXPECT_EQ(bench.phone.readFlash(kFactory, int(kFactSize)), factoryBlock);
        EXPECT_TRUE(bench.phone.programmerFinished());
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend()));
        EXPECT_EQ(progress.back(), 100);
    }

    QTemporaryDir dir;
    QString programmer;
    QString firmware;
    PhoneBench<Phone> bench;
    QByteArray factoryBlock;
    QList<int> progress;
};

using Phones = ::testing::Types<SimSerialPhone, SimUsbPhone>;
class PhoneNames
{
public:
    template <typename T>
    static std::string GetName(int)
    {
        return PhoneBench<T>::kSerial ? "Uart" : "Usb";
    }
};
TYPED_TEST_SUITE(CompleteHandset, Phones, PhoneNames);

} // namespace

TYPED_TEST(CompleteHandset, DownloadLandsInFlashByteForByte)
{
    this->prepare();
    if (this->HasFatalFailure())
        return;
    ASSERT_EQ(this->bench.link.downloadFlash(1), 0);
    EXPECT_EQ(this->bench.link.state(), FastpfCommon::Busy);
    this->expectFlashHoldsTheImage();

    // The handset is still there afterwards (until it is unplugged).
    EXPECT_TRUE(this->bench.link.isTargetPresent());
    this->bench.phone.unplug();
    EXPECT_FALSE(this->bench.link.isTargetPresent());
}

TYPED_TEST(CompleteHandset, SlowProgrammerNeverHasABusyBufferOrMailboxOverwritten)
{
    // Each command takes a while: over the serial link two are in flight while the next
    // buffer fills; the handset reports any buffer or mailbox written while still in use.
    SimTiming timing;
    timing.commandMs = 4;
    this->bench.phone.setTiming(timing);
    this->prepare();
    if (this->HasFatalFailure())
        return;
    ASSERT_EQ(this->bench.link.downloadFlash(1), 0);
    this->expectFlashHoldsTheImage();
}

TYPED_TEST(CompleteHandset, VerifyMismatchFailsTheDownload)
{
    this->prepare();
    if (this->HasFatalFailure())
        return;
    // The handset's programmer stops after a failed verify: the wait runs into its budget.
    this->bench.phone.failNextVerify();
    EXPECT_EQ(this->bench.link.downloadFlash(1), VerifyFailed);
    EXPECT_EQ(this->bench.link.state(), FastpfCommon::Idle);
}

TEST(CompleteUsbHandset, EntryAgainReopensTheSameHandsetAndTheRfCrcCommandRuns)
{
    ProcessStateGuard guard;
    auto backend = SimUsbBackend::install();
    clearClaimedUsbDevices();
    // Another row's handset, first on the bus and held open by its own worker.
    SimUsbPhone other(backend, SimPhoneOptions::forModel(0xB341));
    UsbPort otherPort;
    ASSERT_TRUE(otherPort.setDevice(other.deviceName(), findDevice(*backend, other.deviceName())));
    ASSERT_TRUE(otherPort.openDevice());
    SimUsbPhone phone(backend, phoneOptions());
    QTemporaryDir dir;
    const QString programmer = writeImageFile(dir, "prog.lod", {{0x81C10000u, patternWords(100, 46)}});
    const QString firmware = writeImageFile(dir, "firmware.lod", firmwareSections());
    downloadImage.clear();
    ASSERT_EQ(downloadImage.load(firmware), kLodOk);
    ASSERT_EQ(downloadImage.loadRamrun(programmer), 1);

    {
        Fastpf_usb link{downloadLinkVariant()};
        link.setRfCalibCrc(true);
        link.setFlashLayout(kCalib, 0x1000, kFactory, kFactSize, FastpfCommon::kPresenceRegister,
                            FastpfCommon::kPresenceValue, 5000, 2400);
        ASSERT_TRUE(link.setDevice(phone.deviceName(), findDevice(*backend, phone.deviceName())));
        ASSERT_TRUE(link.openDevice());
        // From the boot ROM: restart, and the handset comes back under a new name.
        const int powerOns = phone.powerOnCount();
        ASSERT_TRUE(link.enterHostMode());
        EXPECT_EQ(phone.powerOnCount(), powerOns + 1);
        const QString renamed = phone.deviceName();
        EXPECT_EQ(link.port().deviceName(), renamed);
        // In host mode already (boot state 1): the same handset is opened again, no restart.
        link.takeImage(downloadImage);
        link.setFlashBase(kBase);
        ASSERT_TRUE(link.loadRamrun());
        EXPECT_EQ(phone.powerOnCount(), powerOns + 1);
        EXPECT_EQ(link.port().deviceName(), renamed);
        EXPECT_EQ(other.device()->openHandles(), 1);

        ASSERT_TRUE(link.updateCalibCrc());
        link.prepareImage();
        ASSERT_EQ(link.downloadFlash(1), 0);
        const QList<SimProgrammerCommand> commands = phone.commands();
        ASSERT_FALSE(commands.isEmpty());
        EXPECT_EQ(commands.back().code, uint32_t(RfCalibCrc));
        EXPECT_TRUE(commands.back().acknowledged);
        for (const LodSection &s : link.image().sections()) {
            const QByteArray bytes = FastpfCommon::wordsToBytes(s.words);
            EXPECT_EQ(phone.readFlash(s.address, int(bytes.size())), bytes) << std::hex << s.address;
        }
        link.closeDevice();
    }
    otherPort.closeDevice();
    downloadImage.clear();
    clearClaimedUsbDevices();
    EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
}
