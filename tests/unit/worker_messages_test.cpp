// Every message a download row can show, each caused by the fault behind it in a
// simulated handset (or in the row's settings), and what the row does next: a failed
// handset on a COM-port row is shown and the port opened again for the next try, a USB
// row and a fault of the port itself end the row. No serial number stays taken.

#include "worker_bench.h"

#include <QTranslator>

#include <algorithm>

using namespace workerbench;

namespace {

using Before = std::function<void(JobBench &, SimPhoneOptions &)>;
using Arrange = std::function<void(RowRun &)>;

struct MessageCase
{
    const char *name;
    bool usb;
    const char *message;
    Before before = {};     // settings, image and handset before the row is made
    Arrange arrange = {};   // faults of the handset, the row's record, before the start
    Arrange during = {};    // once the row runs
    bool endsRow = false;   // a fault of the port: the row ends by itself
    const char *arg = {};   // what the message's %1 names (a file of the bench)
    bool numbersSent = false; // the fault comes after the factory block went out
};

void PrintTo(const MessageCase &c, std::ostream *os)
{
    *os << c.name;
}

// A handset calibration area with some bytes replaced.
QByteArray calibrationWith(int offset, const QByteArray &bytes)
{
    QByteArray area = calibrationArea(40);
    area.replace(offset, int(bytes.size()), bytes);
    return area;
}

void setCalibration(SimPhoneOptions &o, const QByteArray &area)
{
    o.flashData = {{kCalib, area}, {kFactory, handsetFactoryBlock()}};
}

void setFactoryBlock(SimPhoneOptions &o, const QByteArray &block)
{
    o.flashData = {{kCalib, calibrationArea(40)}, {kFactory, block}};
}

// The handset answers the block read at the address with more words than were asked for.
void oversizeBlockReply(SimPhone &phone, uint32_t address)
{
    phone.addRequestHook([&phone, address](const SimRequest &r) {
        if (r.command != SimHandset::ReadBlock || SimPhone::physical(r.address) != SimPhone::physical(address))
            return false;
        phone.answerRead(uint8_t(r.data[0]), QByteArray(4 * 101, '\0'));
        return true;
    });
}

void withPools()
{
    JobBench::fillPools({"MB2024000001"}, {"PS202400000001"});
}

const QList<MessageCase> &cases()
{
    static const QList<MessageCase> list = {
        // ---- the COM port
        {"InitUartPort", false, "Init uart port failed!", {},
         [](RowRun &) { downloadSettings.portList[0].com = QStringLiteral("COMX"); }, {}, true},
        // The second line names the device and the system's reason.
        {"OpenUartPort", false, "Open uart port failed!\n/dev/ttyUSB199: No such file or directory", {},
         [](RowRun &) { downloadSettings.portList[0].com = QStringLiteral("COM200"); }, {}, true},
        {"UartPortGoneWhileWaiting", false, "Uart port was not found!",
         [](JobBench &, SimPhoneOptions &o) { o.plugged = false; }, {},
         [](RowRun &run) {
             ASSERT_TRUE(run.log.waitForText("Idle", 5000));
             static_cast<UartRowRun &>(run).serialPhone().port().hangUp();
         },
         true},
        {"InitUsbPort", true, "Init USB port failed!", {},
         [](RowRun &) { downloadSettings.usbPortList[0].device.reset(); }, {}, true},
        // ---- taking control of the chip
        {"LockXcpu", false, "Lock the XCPU failed!", {},
         [](RowRun &run) { spoilReads(run.phone(), SimHandset::ReadRegister, 0); }},
        {"EnterHostMode", false, "Enter host mode failed!", {},
         [](RowRun &run) { spoilReads(run.phone(), SimHandset::ReadWord, FastpfCommon::kControlWordAddress); }},
        {"ReadChipIdUart", false, "Read Chip ID error!", {},
         [](RowRun &run) { spoilReads(run.phone(), SimHandset::ReadWord, FastpfCommon::kChipIdAddress); }},
        {"ReadChipIdUsb", true, "Read Chip ID error!", {},
         [](RowRun &run) { spoilReads(run.phone(), SimHandset::ReadWord, FastpfCommon::kChipIdAddress); }},
        {"B347WithImageAtLowBase", false, "Base address was not matched!",
         [](JobBench &, SimPhoneOptions &o) {
             o = phoneOptions(0x1234u, 0xB347);
             o.flashData.clear();
         }},
        {"B341WithImageAtHighBase", true, "Base address was not matched!",
         [](JobBench &, SimPhoneOptions &) { downloadJobState.flashBaseHigh = true; }},
        {"B342ProgrammerMissing", false, "%1 file was not existed!",
         [](JobBench &, SimPhoneOptions &o) { o = phoneOptions(0x1234u, 0xB342); }, {}, {}, false,
         "ramrun/host_B342_.lod"},
        {"B347ProgrammerMissingUsb", true, "%1 file was not existed!",
         [](JobBench &, SimPhoneOptions &o) {
             downloadJobState.flashBaseHigh = true;
             o = phoneOptions(0x1234u, 0xB347);
             o.flashData.clear();
         },
         {}, {}, false, "ramrun/usb_B347_.lod"},
        {"LoadRamrunUart", false, "Load ramrun failed!",
         [](JobBench &bench, SimPhoneOptions &) {
             downloadImage.clear();
             bench.loadLod(firmwareSections(), false);
         }},
        {"LoadRamrunUsb", true, "Load ramrun error!",
         [](JobBench &bench, SimPhoneOptions &) {
             downloadImage.clear();
             bench.loadLod(firmwareSections(), false);
         }},
        {"GetUidUsb", true, "Get UID failed!", [](JobBench &, SimPhoneOptions &) { downloadSettings.isSetUid = true; },
         [](RowRun &run) {
             // The third transfer after the programmer's start is the read of the UID event
             // (after its start event and its first acknowledgement): it times out.
             auto &phone = static_cast<UsbRowRun &>(run).usbPhone();
             phone.addRegisterWriteHook([&phone](int reg, uint8_t value) {
                 if (reg == 5 && value == 0xFF)
                     phone.device()->failTransfer(3, UsbError::Timeout);
             });
         }},
        // ---- the RF calibration check (COM-port rows)
        {"RfCheckReadRfData", false, "Read RF data error!",
         [](JobBench &, SimPhoneOptions &) { downloadSettings.isRfChk = true; },
         [](RowRun &run) { spoilReads(run.phone(), SimHandset::ReadWord, kCalib + 400); }},
        {"RfCheckNotCalibrated", false, "Had not been calibrated or calibration data was destroied!",
         [](JobBench &, SimPhoneOptions &o) {
             downloadSettings.isRfChk = true;
             setCalibration(o, QByteArray(int(kCalibSize), char(0xFF)));
         }},
        {"RfCheckSecondTagDestroyed", false, "Had not been calibrated or calibration data was destroied!",
         [](JobBench &, SimPhoneOptions &o) {
             downloadSettings.isRfChk = true;
             setCalibration(o, calibrationWith(8, le32(0x12345678u)));
         }},
        {"RfCheckReadCrc", false, "Read RF CRC error!",
         [](JobBench &, SimPhoneOptions &) { downloadSettings.isRfChk = true; },
         [](RowRun &run) { spoilReads(run.phone(), SimHandset::ReadWord, kCalib + 7416); }},
        {"RfCheckCrcMismatch", false, "Check RF CRC failed!",
         [](JobBench &, SimPhoneOptions &o) {
             downloadSettings.isRfChk = true;
             setCalibration(o, calibrationWith(7416, le32(0x00ABCDEFu)));
         }},
        // ---- calibration data kept from the handset
        {"CfpKeepsAudio", false, "Read audio data from target failed!",
         [](JobBench &bench, SimPhoneOptions &o) {
             bench.loadCfp(calibrationArea(91));
             downloadSettings.cfpRf = downloadSettings.cfpGpadc = true;
             setCalibration(o, calibrationWith(5000, QByteArray(2400, '\0')));
         }},
        {"CfpKeepsRf", false, "Read RF data from target failed!",
         [](JobBench &bench, SimPhoneOptions &o) {
             bench.loadCfp(calibrationArea(91));
             downloadSettings.cfpAudio = downloadSettings.cfpGpadc = true;
             setCalibration(o, calibrationWith(0, QByteArray(5000, '\0')));
         }},
        {"CfpKeepsOther", false, "Read other data from target failed!",
         [](JobBench &bench, SimPhoneOptions &o) {
             bench.loadCfp(calibrationArea(91));
             downloadSettings.cfpAudio = downloadSettings.cfpRf = true;
             setCalibration(o, calibrationWith(7400, QByteArray(24, '\0')));
         }},
        {"UpdateKeepsOther", false, "Read Other data from target failed!",
         [](JobBench &bench, SimPhoneOptions &o) {
             bench.addUpdateCfp(calibrationArea(91));
             downloadSettings.updCfpAudio = downloadSettings.updCfpRf = true;
             setCalibration(o, calibrationWith(7400, QByteArray(24, '\0')));
         }},
        {"UpdateCoversPartOfTheRfData", true, "Merge calibration data failed!",
         [](JobBench &bench, SimPhoneOptions &) {
             // Half the RF data in the file: the handset's RF data cannot replace it whole.
             bench.addUpdateCfp(calibrationArea(91).left(4096));
             downloadSettings.updCfpAudio = true;
         }},
        // ---- the factory block
        {"WorksiteNotPassed", false, "Check the former worksite flag failed!",
         [](JobBench &, SimPhoneOptions &) {
             downloadSettings.isGet = true;
             downloadSettings.preBitFlag = QStringLiteral("0x04");
         }},
        {"FactorySectorUnreadableUart", false, "Read factory sector error!",
         [](JobBench &, SimPhoneOptions &o) {
             downloadSettings.isSet = true;
             setFactoryBlock(o, QByteArray(int(kFactSize), '\0'));
         }},
        {"FactorySectorUnreadableUsb", true, "Read factory sector error!",
         [](JobBench &, SimPhoneOptions &) { downloadSettings.isSet = true; },
         [](RowRun &run) { oversizeBlockReply(run.phone(), kFactory); }},
        {"FactorySizeTooSmall", false, "Factory sector size error!",
         [](JobBench &, SimPhoneOptions &) {
             downloadSettings.isSet = true;
             downloadSettings.factSize = 100;
         }},
        {"FactorySizeNotWholeWords", true, "Factory sector size error!",
         [](JobBench &, SimPhoneOptions &) {
             downloadSettings.useMbsn = true;
             downloadSettings.factSize = 4098;
             withPools();
         }},
        {"NoMainboardNumberLeft", false, "Have not usable MBSN left!",
         [](JobBench &, SimPhoneOptions &) { downloadSettings.useMbsn = true; }},
        {"NoPhoneNumberLeft", true, "Have not usable PSN left!",
         [](JobBench &, SimPhoneOptions &) {
             downloadSettings.useMbsn = downloadSettings.usePsn = true;
             JobBench::fillPools({"MB2024000001"}, {});
         }},
        {"MainboardNumberDoesNotFit", false, "Write MBSN to factory sector failed!",
         [](JobBench &, SimPhoneOptions &) {
             downloadSettings.useMbsn = true;
             downloadJobState.mbsnLength = 60;
             withPools();
         }},
        {"PhoneNumberDoesNotFit", true, "Write PSN to factory sector failed!",
         [](JobBench &, SimPhoneOptions &) {
             downloadSettings.useMbsn = downloadSettings.usePsn = true;
             downloadJobState.psnLength = 0;
             withPools();
         }},
        // ---- the flash programmer
        {"ProgrammerControlUnreadable", false, "Fast programmer file failed!",
         [](JobBench &, SimPhoneOptions &) {
             downloadSettings.useMbsn = true;
             withPools();
         },
         [](RowRun &run) { spoilReads(run.phone(), SimHandset::ReadWord, ProgrammerMailbox::kControlPointer); }},
        {"MagicWordMissing", false, "Magic number error!",
         [](JobBench &bench, SimPhoneOptions &) {
             QList<Section> sections = firmwareSections();
             sections[0].words[0] = 0x12345678u;
             downloadImage.clear();
             bench.loadLod(sections);
         }},
        {"VerifyNotAcknowledged", true, "Verify flash failed!", {},
         [](RowRun &run) { swallowCommand(run.phone(), ProgrammerMailbox::Verify); }},
        {"FinishNotAcknowledged", true, "Verify flash failed!",
         [](JobBench &, SimPhoneOptions &) {
             downloadSettings.usePsn = true;
             withPools();
         },
         [](RowRun &run) { swallowCommand(run.phone(), ProgrammerMailbox::Finish); },
         {},
         false,
         {},
         true},
        {"RfCrcCommandNotAcknowledged", true, "Calib RF CRC failed!",
         [](JobBench &, SimPhoneOptions &) { downloadSettings.isRfCrc = true; },
         [](RowRun &run) { swallowCommand(run.phone(), ProgrammerMailbox::RfCalibCrc); }},
    };
    return list;
}

class WorkerMessage : public ::testing::TestWithParam<MessageCase>
{
protected:
    JobBench bench;
    UsbBench usb;
};

} // namespace

TEST_P(WorkerMessage, FaultShowsItsMessage)
{
    const MessageCase &c = GetParam();
    ASSERT_TRUE(bench.loadLod());
    std::unique_ptr<RowRun> run = caseRowRun(c, bench, usb);
    run->start();
    if (c.during)
        c.during(*run);
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(run->log.waitForError(20000)) << run->log.statusTexts().join('|').toStdString();
    QString expected = QString::fromLatin1(c.message);
    if (c.arg)
        expected = expected.arg(bench.path(QString::fromLatin1(c.arg)));
    EXPECT_EQ(run->log.firstError(), expected);
    EXPECT_EQ(run->log.countText("Finished!"), 0);

    if (c.endsRow || c.usb) {
        // The row ends by itself and keeps showing why, in red, until it is started
        // again; a stop after its end changes nothing.
        EXPECT_TRUE(waitUntil([&] { return !run->isRunning(); }, 10000));
        run->stop();
        const QList<RowEvent> events = run->log.events();
        const auto last = [&](const char *signal) {
            for (auto e = events.crbegin(); e != events.crend(); ++e) {
                if (e->signal == signal)
                    return *e;
            }
            return RowEvent{};
        };
        EXPECT_EQ(run->log.statusTexts().back(), expected);
        EXPECT_EQ(last("setStatusColor").value, -1);
        EXPECT_EQ(last("setEclipse").value, -1);
        EXPECT_EQ(last("setProgressBarColor").value, -1);
        EXPECT_EQ(events.back().signal, "stopTimer");
    } else {
        // The port is closed, opened again and the row waits for the next try.
        EXPECT_TRUE(run->log.waitForText("Idle", 10000, 2));
        EXPECT_TRUE(run->stopAndWait());
        EXPECT_EQ(run->log.statusTexts().back(), QStringLiteral("Closed"));
    }
    EXPECT_FALSE(run->recordRunning());
    EXPECT_EQ(JobBench::numbersHeld(), 0);
    // Numbers that went out with the factory block stay written; any others are free.
    if (c.numbersSent)
        EXPECT_EQ(psnPool.writtenList, QStringList{"PS202400000001"});
    else
        EXPECT_EQ(mbsnPool.writtenList.size() + psnPool.writtenList.size(), 0);
    if (c.usb) {
        EXPECT_FALSE(downloadSettings.usbPortList.at(0).used);
        EXPECT_EQ(downloadSettings.usbPortList.at(0).deviceName, QStringLiteral("None"));
    }
}

INSTANTIATE_TEST_SUITE_P(, WorkerMessage, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<MessageCase> &info) { return std::string(info.param.name); });

// A handset failure and a port fault show the error state; only the handset failure
// stops the elapsed time.
TEST(WorkerMessageStates, HandsetFailureAndPortFaultShowTheErrorState)
{
    JobBench bench;
    ASSERT_TRUE(bench.loadLod());
    downloadSettings.isGet = true;
    downloadSettings.preBitFlag = QStringLiteral("0x04");
    {
        UartRowRun run(bench, 0, 3, phoneOptions());
        run.start();
        ASSERT_TRUE(run.log.waitForError(10000));
        ASSERT_TRUE(run.stopAndWait());
        const QList<RowEvent> events = run.log.events();
        const QList<RowEvent> error = {{"setProgressBarColor", -1, {}},
                                       {"setStatusColor", -1, {}},
                                       {"setStatusText", 0, "Check the former worksite flag failed!"},
                                       {"setEclipse", -1, {}},
                                       {"stopTimer", 0, {}}};
        const auto at = std::search(events.cbegin(), events.cend(), error.cbegin(), error.cend());
        EXPECT_NE(at, events.cend());
    }
    {
        UartRowRun run(bench, 1, 4, phoneOptions());
        downloadSettings.portList[1].com = QStringLiteral("COMX");
        run.start();
        ASSERT_TRUE(waitUntil([&] { return !run.isRunning(); }, 10000));
        // The row ends on the fault and keeps it: no closed state after the message.
        const QList<RowEvent> expected = closedState() + QList<RowEvent>{{"setProgressBarColor", -1, {}},
                                                                         {"setStatusColor", -1, {}},
                                                                         {"setStatusText", 0, "Init uart port failed!"},
                                                                         {"setEclipse", -1, {}},
                                                                         {"stopTimer", 0, {}}};
        EXPECT_EQ(run.log.events(), expected);

        // Started again, the row begins closed: the old message goes.
        downloadSettings.portList[1].com = QStringLiteral("COM4");
        run.start();
        ASSERT_TRUE(run.log.waitForText("Idle", 10000));
        EXPECT_EQ(run.log.events().mid(expected.size(), closedState().size()), closedState());
        ASSERT_TRUE(run.stopAndWait());
        EXPECT_EQ(run.log.statusTexts().back(), QStringLiteral("Closed"));
    }
}

// A USB row whose handset does not open says why, in red, and keeps trying: the access
// that a missing udev rule denies, a handset gone since the scan, an interface another
// program holds. Once the cause is mended the row goes on with the download.
TEST(WorkerMessageStates, UsbRowShowsWhyItsHandsetDoesNotOpen)
{
    struct Case
    {
        const char *what;
        std::function<void(SimUsbDevice &)> fault;
        std::function<void(SimUsbDevice &)> mend; // none: the cause stays until the stop
        const char *message;
    };
    const Case cases[] = {
        {"no access", [](SimUsbDevice &d) { d.setOpenError(UsbError::Access); },
         [](SimUsbDevice &d) { d.setOpenError(0); },
         "This account has no access to the USB device (see the udev rule in the README)!"},
        {"held by another program", [](SimUsbDevice &d) { d.setClaimError(UsbError::Busy); },
         [](SimUsbDevice &d) { d.setClaimError(0); }, "The USB device is in use by another program!"},
        {"unplugged after the scan", [](SimUsbDevice &d) { d.unplug(); }, {}, "The USB device is gone (unplugged?)!"},
        {"other fault", [](SimUsbDevice &d) { d.setOpenError(UsbError::Io); }, {},
         "Open USB device failed: input/output error!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        JobBench bench;
        UsbBench usb;
        ASSERT_TRUE(bench.loadLod());
        UsbRowRun run(usb.backend, 0, phoneOptions());
        c.fault(*run.usbPhone().device());
        run.start();
        ASSERT_TRUE(run.log.waitForError(10000)) << run.log.statusTexts().join('|').toStdString();
        EXPECT_EQ(run.log.firstError(), QString::fromLatin1(c.message));
        const QList<RowEvent> events = run.log.events();
        const QList<RowEvent> error = {{"setProgressBarColor", -1, {}},
                                       {"setStatusColor", -1, {}},
                                       {"setStatusText", 0, QString::fromLatin1(c.message)},
                                       {"setEclipse", -1, {}}};
        EXPECT_NE(std::search(events.cbegin(), events.cend(), error.cbegin(), error.cend()), events.cend());
        EXPECT_TRUE(run.isRunning()); // still trying

        if (c.mend) {
            c.mend(*run.usbPhone().device());
            ASSERT_TRUE(run.log.waitForText("Finished!", 30000)) << run.log.statusTexts().join('|').toStdString();
            EXPECT_EQ(run.log.countText(QString::fromLatin1(c.message)), 1); // shown once, not per try
            for (const Section &section : firmwareSections()) {
                const QByteArray bytes = FastpfCommon::wordsToBytes(section.words);
                EXPECT_EQ(run.flash(section.address, int(bytes.size())), bytes) << std::hex << section.address;
            }
        }
        ASSERT_TRUE(run.stopAndWait());
        if (!c.mend) {
            EXPECT_EQ(run.log.statusTexts().back(), QStringLiteral("Closed")); // a stop ends the wait
        }
    }
}

// The causes a USB row shows come translated in the Chinese catalogues.
TEST(WorkerMessageStates, UsbOpenCausesAreTranslated)
{
    const char *const texts[] = {RowText::UsbNoAccess, RowText::UsbDeviceGone, RowText::UsbDeviceBusy,
                                 RowText::UsbOpenFailed};
    const QString folder = QCoreApplication::applicationDirPath() + "/tr";
    for (const char *file : {"download_usb_chs", "download_chs"}) {
        SCOPED_TRACE(file);
        QTranslator translator;
        if (!translator.load(QString::fromLatin1(file), folder))
            GTEST_SKIP() << "no built translations in " << folder.toStdString();
        for (const char *text : texts) {
            const QString translated = translator.translate("DownloadWorker", text);
            EXPECT_FALSE(translated.isEmpty()) << text;
            EXPECT_NE(translated, QString::fromLatin1(text)) << text;
            EXPECT_EQ(translated.contains("%1"), QByteArrayView(text).contains("%1")) << text;
        }
    }
}
