// A stop never cuts a factory block in two: Stop pressed once the section carrying the
// factory block has started takes effect when that section is programmed, and the row then
// ends as a stop does. The handset keeps a whole block, byte for byte the one the row built,
// and the numbers in it are in their histories. Only a pulled handset ends the wait sooner,
// and the row then shows that the handset failed: the stop did not cut anything.

#include "stopatcommand.h"
#include "worker_bench.h"

#include <QFile>

#include <algorithm>

using namespace workerbench;

namespace {

constexpr uint32_t kFactoryOffset = kFactory & ProgrammerMailbox::kFlashOffsetMask;
const QString kMbsn = QStringLiteral("MB2024000001");
const QString kPsn = QStringLiteral("PS202400000001");

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The handset's factory block, with a second mark of its own in a later program chunk (in
// the 1024 bytes the row reads and writes back).
QByteArray handsetBlock()
{
    QByteArray block = handsetFactoryBlock();
    block.replace(900, 8, "HANDSET2");
    return block;
}

// The block as the row builds it with the two numbers: on the handset's block, or on an
// erased one when an erase image is loaded.
QByteArray blockWithNumbers(bool fromErased)
{
    QByteArray block = fromErased ? QByteArray(int(kFactSize), char(0xFF)) : handsetBlock();
    auto *b = reinterpret_cast<uint8_t *>(block.data());
    EXPECT_TRUE(putMbsn(kMbsn.toLatin1(), kMbsnLength, b, size_t(block.size())));
    EXPECT_TRUE(putPsn(kPsn.toLatin1(), kPsnLength, b, size_t(block.size())));
    return block;
}

FastpfCommon &linkOf(RowRun &run)
{
    if (run.usb())
        return static_cast<UsbRowRun &>(run).worker.link();
    return static_cast<UartRowRun &>(run).worker.link();
}

} // namespace

// The hold ends with the factory block's section: where an erase image puts the factory
// sector first, the firmware after it is not programmed once Stop was pressed, and the row
// ends only once the programmer has done every command of the block (slow programming).
TEST(WorkerFactoryStop, StopDuringTheFactoryBlockWaitsUntilItIsProgrammed)
{
    struct Case
    {
        const char *name;
        uint32_t code;    // the command of the factory block's section at which Stop is pressed
        bool pulled;      // the handset is pulled right after the stop
        bool eraseImage;  // an erase image with the factory sector first, the firmware after it
    };
    const Case cases[] = {
        {"section start", ProgrammerMailbox::SectionStart, false, false},
        {"first program command", ProgrammerMailbox::ProgramChunk, false, false},
        {"first program command, then pulled", ProgrammerMailbox::ProgramChunk, true, false},
        {"section start, factory sector first", ProgrammerMailbox::SectionStart, false, true},
    };
    for (const Case &c : cases) {
        for (const bool usbLink : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (usbLink ? " USB" : " UART"));
            JobBench bench;
            UsbBench usb;
            ASSERT_TRUE(loadMbsnHistory(bench.dir.path(), nullptr));
            ASSERT_TRUE(loadPsnHistory(bench.dir.path(), nullptr));
            downloadSettings.useMbsn = downloadSettings.usePsn = true;
            JobBench::fillPools({kMbsn, "MB2024000002"}, {kPsn, "PS202400000002"});
            if (c.eraseImage) {
                QList<Section> sections{{kFactory, {}}};
                sections += firmwareSections();
                ASSERT_TRUE(bench.loadLod(sections));
                downloadJobState.eraseImageLoaded = true;
            } else {
                ASSERT_TRUE(bench.loadLod());
            }
            // Buffers of 256 bytes: the factory block goes out in 16 program commands.
            SimPhoneOptions o = phoneOptions();
            o.bufferSize = 256;
            if (c.eraseImage)
                o.timing.programUsPerKiB = 400000; // 100 ms a command
            // The handset's firmware from before, at the start of the flash.
            const QByteArray oldFirmware = FastpfCommon::wordsToBytes(patternWords(1024, 77));
            o.flashData = {{kBase, oldFirmware}, {kCalib, calibrationArea(40)}, {kFactory, handsetBlock()}};
            std::unique_ptr<RowRun> run = newRowRun(usbLink, bench, usb, 3, 8, o);
            StopAtCommand trigger(run->phone(), [&c](const SimProgrammerCommand &command) {
                return command.code == c.code && command.offset == kFactoryOffset;
            });

            run->start();
            ASSERT_TRUE(trigger.stopWhenIssued([&] { run->stop(); }, [&] {
                // Over USB the close runs beside the window: wait until it reached the link.
                waitUntil([&] { return linkOf(*run).abortHeld(); }, 1000);
                EXPECT_TRUE(linkOf(*run).abortHeld());
                if (c.pulled)
                    run->phone().unplug();
            })) << run->log.firstError().toStdString();
            // The row ends by itself, as a stop ends it; a handset that went away while the
            // stop waited for it has failed, and the row says so.
            ASSERT_TRUE(waitUntil([&] { return !run->isRunning(); }, 30000));
            // Not before the programmer has done (and acknowledged) every command it was given.
            for (const SimProgrammerCommand &k : run->phone().commands()) {
                if (!c.pulled) {
                    EXPECT_TRUE(k.done && k.acknowledged) << k.number << " " << std::hex << k.code << " " << k.offset;
                }
            }
            EXPECT_FALSE(run->recordRunning());
            const QString failed = QStringLiteral("Fast programmer file failed!");
            EXPECT_EQ(run->log.statusTexts().back(), c.pulled ? failed : QStringLiteral("Closed"));
            EXPECT_EQ(run->log.firstError(), c.pulled ? failed : QString());
            EXPECT_EQ(run->log.countText("Finished!"), 0);

            // The block went out: its numbers are on the disk and never handed out again.
            EXPECT_EQ(JobBench::numberState(MainboardSerial, kMbsn), 2);
            EXPECT_EQ(JobBench::numberState(PhoneSerial, kPsn), 2);
            EXPECT_EQ(JobBench::numbersHeld(), 0);
            EXPECT_TRUE(readFile(serialHistoryFile(MainboardSerial)).contains(kMbsn.toLatin1()));
            EXPECT_TRUE(readFile(serialHistoryFile(PhoneSerial)).contains(kPsn.toLatin1()));
            // Nothing but the factory block was programmed after its section began: no
            // section start (it erases) and no program command anywhere else.
            const QList<SimProgrammerCommand> commands = run->phone().commands();
            const auto factoryStart = std::find_if(commands.cbegin(), commands.cend(), [](const SimProgrammerCommand &k) {
                return k.code == ProgrammerMailbox::SectionStart && k.offset == kFactoryOffset;
            });
            ASSERT_NE(factoryStart, commands.cend());
            int factoryChunks = 0;
            int otherCommands = 0;
            for (auto k = factoryStart + 1; k != commands.cend(); ++k) {
                if (k->code != ProgrammerMailbox::ProgramChunk && k->code != ProgrammerMailbox::SectionStart)
                    continue;
                const bool inFactorySector = k->code == ProgrammerMailbox::ProgramChunk && k->offset >= kFactoryOffset &&
                                             k->offset < kFactoryOffset + kFactSize;
                ++(inFactorySector ? factoryChunks : otherCommands);
            }
            EXPECT_EQ(otherCommands, 0);
            if (c.eraseImage) { // the firmware from before is untouched
                EXPECT_TRUE(run->flash(kBase, int(oldFirmware.size())) == oldFirmware);
            }
            if (!c.pulled) {
                EXPECT_EQ(factoryChunks, int(kFactSize / o.bufferSize));
                // Programmed whole: the block the row built, not the erased sector the stop
                // would have left behind.
                EXPECT_EQ(run->flash(kFactory, int(kFactSize)), blockWithNumbers(c.eraseImage));
                EXPECT_TRUE(run->phone().problems().isEmpty())
                    << run->phone().problems().join('\n').toStdString();
            }
        }
    }
}
