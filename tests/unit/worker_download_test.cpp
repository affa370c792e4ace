// Whole downloads through the port workers into simulated handsets, over a real
// pseudo-terminal and over the USB backend: the flash afterwards holds the image byte for
// byte, the factory block as configured and the calibration data the settings keep, with
// an RF CRC that matches the RF data in the flash.

#include "worker_bench.h"

using namespace workerbench;

namespace {

// The factory block expected from the handset's block with every factory option on.
QByteArray expectedFactoryBlock(QByteArray block, const QByteArray &mbsn, const QByteArray &psn, uint32_t uid,
                                bool checkAndSet = true)
{
    if (checkAndSet) {
        block[0] = char(uint8_t(block[0]) & ~0x04); // worksite 3 passed now
        block[2] = 2;                               // power-on mode: auto reply
    } else {
        block[0] = char(uint8_t(block[0]) & ~0x04);
    }
    block[3] = char(checkByteOf(block));
    const auto putRun = [&block](int at, const QByteArray &sn) {
        block.replace(at, 3, sn.left(3));
        block[at + 3] = char(sn.size() + 1);
        block.replace(at + 4, int(sn.size()) - 3, sn.mid(3));
    };
    putRun(41, mbsn);
    putRun(91, psn);
    block.replace(144, 4, le32(EncryptUID(uid)));
    if (checkAndSet)
        block.replace(152, 8, "ST7789V2");
    return block;
}

QList<RowEvent> withoutProgress(const QList<RowEvent> &events)
{
    QList<RowEvent> out;
    for (const RowEvent &e : events) {
        if (e.signal != "signalProgressValue")
            out << e;
    }
    return out;
}

class WorkerDownload : public ::testing::TestWithParam<bool>
{
protected:
    std::unique_ptr<RowRun> makeRun(int row, const SimPhoneOptions &options)
    {
        if (GetParam())
            return std::make_unique<UsbRowRun>(usb.backend, row, options);
        return std::make_unique<UartRowRun>(bench, row, 3, options);
    }

    JobBench bench;
    UsbBench usb;
};

std::string linkName(const ::testing::TestParamInfo<bool> &info)
{
    return info.param ? "Usb" : "Uart";
}

} // namespace

TEST_P(WorkerDownload, FactoryDataAndKeptCalibrationLandByteForByte)
{
    constexpr uint32_t kUid = 0x13572468u;
    JobBench::factoryOptionsOn();
    downloadSettings.isRfChk = true; // the UART check passes; USB rows ignore it
    JobBench::fillPools({"MB2024000001", "MB2024000002"}, {"PS202400000001", "PS202400000002"});
    ASSERT_TRUE(bench.loadLod());
    // The update file brings its audio data; RF and other data stay the handset's.
    const QByteArray fileArea = calibrationArea(77);
    ASSERT_TRUE(bench.addUpdateCfp(fileArea));
    downloadSettings.updCfpAudio = true;

    auto run = makeRun(0, phoneOptions(kUid));
    const QString nameBefore = run->usb() ? static_cast<UsbRowRun &>(*run).usbPhone().deviceName() : QString();
    run->start();
    ASSERT_TRUE(run->log.waitForText("Finished!", 30000)) << run->log.firstError().toStdString();
    EXPECT_TRUE(run->log.firstError().isEmpty()) << run->log.firstError().toStdString();

    for (const Section &s : firmwareSections()) {
        const QByteArray bytes = FastpfCommon::wordsToBytes(s.words);
        EXPECT_EQ(run->flash(s.address, int(bytes.size())), bytes) << std::hex << s.address;
    }
    const QByteArray handsetArea = calibrationArea(40);
    const QByteArray calib = run->flash(kCalib, int(kCalibSize));
    EXPECT_EQ(calib.left(5000), handsetArea.left(5000));
    EXPECT_EQ(calib.mid(5000, 2400), fileArea.mid(5000, 2400));
    EXPECT_EQ(calib.mid(7400, 24), handsetArea.mid(7400, 24));
    EXPECT_EQ(calib.mid(7424), fileArea.mid(7424));
    EXPECT_TRUE(storedRfCrcMatches(calib));
    EXPECT_EQ(run->flash(kFactory, int(kFactSize)),
              expectedFactoryBlock(handsetFactoryBlock(), "MB2024000001", "PS202400000001", kUid));

    // The numbers on the handset are committed; the next ones are still free.
    EXPECT_EQ(JobBench::numberState(MainboardSerial, "MB2024000001"), 2);
    EXPECT_EQ(JobBench::numberState(PhoneSerial, "PS202400000001"), 2);
    EXPECT_EQ(JobBench::numberState(MainboardSerial, "MB2024000002"), 0);
    EXPECT_TRUE(mbsnPool.writtenList.contains("MB2024000001"));

    // What the row showed, in order, and the progress up to 100.
    EXPECT_EQ(withoutProgress(run->log.events()), closedState() + idleState() + downloadingState() + finishedState());
    EXPECT_TRUE(waitUntil([&] { return !run->log.progress().isEmpty() && run->log.progress().back() == 100; }, 5000));
    const QList<int> progress = run->log.progress();
    EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend()));

    // The handset is unplugged: a COM-port row waits for the next one, a USB row ends and
    // empties itself for the next scan.
    run->phone().unplug();
    if (run->usb()) {
        auto &usbRun = static_cast<UsbRowRun &>(*run);
        EXPECT_NE(usbRun.usbPhone().deviceName(), nameBefore); // it restarted into host mode
        ASSERT_TRUE(waitUntil([&] { return !run->isRunning(); }, 10000));
        EXPECT_FALSE(usbRun.record().used);
        EXPECT_FALSE(usbRun.record().device);
        EXPECT_EQ(usbRun.record().deviceName, QStringLiteral("None"));
        EXPECT_TRUE(downloadJobState.usbStop[0].load());
    } else {
        EXPECT_TRUE(run->log.waitForText("Idle", 10000, 2));
        EXPECT_TRUE(run->isRunning());
        EXPECT_TRUE(run->stopAndWait());
    }
    EXPECT_FALSE(run->recordRunning());
    EXPECT_EQ(run->log.statusTexts().back(), QStringLiteral("Closed"));
    EXPECT_EQ(downloadJobState.targetUid[0].load(), -1);
    EXPECT_TRUE(run->phone().problems().isEmpty()) << run->phone().problems().join('\n').toStdString();
}

// A .cfp download writes the chosen parts of the file; the other parts stay the
// handset's, and the stored RF CRC always matches the RF data that ends up in the flash.
struct CfpCase
{
    const char *name;
    bool audio, rf, gpadc, all;
};

void PrintTo(const CfpCase &c, std::ostream *os)
{
    *os << c.name;
}

class WorkerCfpDownload : public ::testing::TestWithParam<std::tuple<bool, CfpCase>>
{
protected:
    JobBench bench;
    UsbBench usb;
};

TEST_P(WorkerCfpDownload, ChosenPartsFromTheFileTheRestKeptWithAMatchingCrc)
{
    const auto &[usbLink, c] = GetParam();
    DownloadSettings &s = downloadSettings;
    s.cfpAudio = c.audio;
    s.cfpRf = c.rf;
    s.cfpGpadc = c.gpadc;
    s.cfpAll = c.all;
    QByteArray fileArea = calibrationArea(91);
    ASSERT_TRUE(bench.loadCfp(fileArea));

    std::unique_ptr<RowRun> run;
    if (usbLink)
        run = std::make_unique<UsbRowRun>(usb.backend, 1, phoneOptions());
    else
        run = std::make_unique<UartRowRun>(bench, 1, 4, phoneOptions());
    run->start();
    ASSERT_TRUE(run->log.waitForText("Finished!", 30000)) << run->log.firstError().toStdString();

    const QByteArray handsetArea = calibrationArea(40);
    const QByteArray calib = run->flash(kCalib, int(kCalibSize));
    const bool rf = c.rf || c.all, audio = c.audio || c.all, other = c.gpadc || c.all;
    EXPECT_EQ(calib.left(5000), (rf ? fileArea : handsetArea).left(5000));
    EXPECT_EQ(calib.mid(5000, 2400), (audio ? fileArea : handsetArea).mid(5000, 2400));
    // The other data apart from the stored CRC word, which is recomputed where needed.
    EXPECT_EQ(calib.mid(7400, 16), (other ? fileArea : handsetArea).mid(7400, 16));
    EXPECT_EQ(calib.mid(7420, 4), (other ? fileArea : handsetArea).mid(7420, 4));
    EXPECT_TRUE(storedRfCrcMatches(calib));
    // A calibration download writes no factory block.
    EXPECT_EQ(run->flash(kFactory, int(kFactSize)), handsetFactoryBlock());
    EXPECT_TRUE(run->stopAndWait());
    EXPECT_TRUE(run->phone().problems().isEmpty()) << run->phone().problems().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(, WorkerDownload, ::testing::Bool(), linkName);

INSTANTIATE_TEST_SUITE_P(, WorkerCfpDownload,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(CfpCase{"All", false, false, false, true},
                                                              CfpCase{"OnlyOther", false, false, true, false},
                                                              CfpCase{"RfAndAudio", true, true, false, false},
                                                              CfpCase{"OnlyAudio", true, false, false, false})),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) ? "Usb" : "Uart") +
                                    std::get<1>(info.param).name;
                         });

// With an erase image loaded the factory block starts from an erased block; it replaces
// the erase image's factory section, or is added when the erase image has none.
class WorkerEraseImage : public ::testing::TestWithParam<bool>
{
protected:
    JobBench bench;
};

TEST_P(WorkerEraseImage, FactoryBlockFromAnErasedBlockLandsInTheFlash)
{
    const bool factorySectionInEraseImage = GetParam();
    constexpr uint32_t kUid = 0x0BADF00Du;
    DownloadSettings &s = downloadSettings;
    s.isSet = s.useMbsn = s.usePsn = s.isSetUid = true;
    JobBench::fillPools({"MB2024000007"}, {"PS202400000007"});
    QList<Section> sections;
    sections << Section{factorySectionInEraseImage ? kFactory : 0x02200000u, {}};
    sections += firmwareSections();
    ASSERT_TRUE(bench.loadLod(sections));
    downloadJobState.eraseImageLoaded = true;

    UartRowRun run(bench, 2, 5, phoneOptions(kUid));
    run.start();
    ASSERT_TRUE(run.log.waitForText("Finished!", 30000)) << run.log.firstError().toStdString();

    const QByteArray erased(int(kFactSize), char(0xFF));
    EXPECT_EQ(run.flash(kFactory, int(kFactSize)),
              expectedFactoryBlock(erased, "MB2024000007", "PS202400000007", kUid, false));
    for (const Section &sec : firmwareSections()) {
        const QByteArray bytes = FastpfCommon::wordsToBytes(sec.words);
        EXPECT_EQ(run.flash(sec.address, int(bytes.size())), bytes) << std::hex << sec.address;
    }
    EXPECT_TRUE(run.stopAndWait());
    EXPECT_TRUE(run.phone().problems().isEmpty()) << run.phone().problems().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(, WorkerEraseImage, ::testing::Bool(), [](const auto &info) {
    return std::string(info.param ? "FactorySectionReplaced" : "FactorySectionAdded");
});

// The chip model chooses the programmer and the flash base.
TEST(WorkerChipModel, EachModelGetsItsProgrammerAndFlashBase)
{
    struct Case
    {
        uint16_t model;
        bool highBase;
        bool ownProgrammer; // the programmer file of the model, not the loaded one
    };
    for (const Case &c : {Case{0xB342, false, true}, Case{0xB34A, false, true}, Case{0xB347, true, true},
                          Case{0xB345, false, false}}) {
        SCOPED_TRACE(std::hex);
        SCOPED_TRACE(c.model);
        JobBench bench;
        const uint32_t base = c.highBase ? 0x08000000u : kBase;
        QList<Section> sections = {{base, patternWords(500, 50)}};
        sections[0].words[0] = ProgrammerMailbox::kMagicValue;
        ASSERT_TRUE(bench.loadLod(sections));
        downloadJobState.flashBaseHigh = c.highBase;
        // The model's own programmer: the handset starts only exactly this one.
        const QList<uint32_t> own = patternWords(200, c.model);
        const QString name = c.model == 0xB347 ? "ramrun/host_B347_.lod" : "ramrun/host_B342_.lod";
        QDir(bench.dir.path()).mkpath("ramrun");
        writeImageFile(bench.dir, name, {{0x81C20000u, own}});

        SimPhoneOptions o = phoneOptions(0x1234u, c.model);
        o.flashData.clear();
        o.expectedRamrun = {{0x81C20000u, own}};
        if (!c.ownProgrammer)
            o.expectedRamrun = {{0x81C10000u, patternWords(300, 45)}};
        UartRowRun run(bench, 0, 3, o);
        run.start();
        ASSERT_TRUE(run.log.waitForText("Finished!", 30000)) << run.log.firstError().toStdString();
        EXPECT_EQ(run.flash(base, 2000), FastpfCommon::wordsToBytes(sections.at(0).words));
        EXPECT_TRUE(run.stopAndWait());
        EXPECT_TRUE(run.phone().problems().isEmpty()) << run.phone().problems().join('\n').toStdString();
    }
}

// The RF calibration check knows both tags of each tagged word: a handset calibrated with
// either is downloaded; any other tag is refused before anything is written.
TEST(WorkerRfCheck, BothTagVariantsMarkACalibratedHandset)
{
    const struct
    {
        const char *what;
        uint32_t word0;
        uint32_t word2;
        const char *error;
    } cases[] = {
        {"first tags", 0xCA1B0204u, 0xCA11E703u, nullptr},
        {"second tags", 0xCA1B0203u, 0xCA11E702u, nullptr},
        {"second tag in word 0 only", 0xCA1B0203u, 0xCA11E703u, nullptr},
        {"second tag in word 2 only", 0xCA1B0204u, 0xCA11E702u, nullptr},
        {"unknown tag in word 0", 0xCA1B0205u, 0xCA11E703u, "Had not been calibrated or calibration data was destroied!"},
        {"unknown tag in word 2", 0xCA1B0204u, 0xCA11E701u, "Had not been calibrated or calibration data was destroied!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        JobBench bench;
        ASSERT_TRUE(bench.loadLod());
        downloadSettings.isRfChk = true;

        QList<uint32_t> words = FastpfCommon::bytesToWords(calibrationArea(40));
        words[0] = c.word0;
        words[2] = c.word2;
        QByteArray area = FastpfCommon::wordsToBytes(words);
        const uint32_t crc = crc24(reinterpret_cast<const uint8_t *>(area.constData()), CalibrationArea::kRfCrcCovered);
        area.replace(CalibrationArea::kRfCrc, 4, le32(crc));
        SimPhoneOptions o = phoneOptions();
        o.flashData = {{kCalib, area}, {kFactory, handsetFactoryBlock()}};

        UartRowRun run(bench, 0, 3, o);
        run.start();
        if (c.error) {
            ASSERT_TRUE(run.log.waitForError(20000));
            EXPECT_EQ(run.log.firstError(), QString::fromLatin1(c.error));
            EXPECT_TRUE(run.phone().commands().isEmpty()); // nothing was programmed
        } else {
            ASSERT_TRUE(run.log.waitForText("Finished!", 30000)) << run.log.firstError().toStdString();
            EXPECT_EQ(run.log.firstError(), QString());
            for (const Section &s : firmwareSections())
                EXPECT_EQ(run.flash(s.address, int(s.words.size()) * 4), FastpfCommon::wordsToBytes(s.words));
        }
        EXPECT_EQ(run.flash(kCalib, int(area.size())), area); // the calibration stays the handset's
        EXPECT_TRUE(run.stopAndWait());
    }
}
