// Serial numbers of the workers: none is lost when a row is stopped in the middle of a
// download, and a number is in its history file, on the disk, before the factory block that
// carries it goes to the handset: a killed process, a pulled handset or a stop after that
// point never hands it to a second handset. A history that cannot take a number fails the
// handset before any byte of its factory block is sent.

#include "stopatcommand.h"
#include "worker_bench.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <QSet>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <vector>

#include <sys/file.h>

using namespace workerbench;

namespace {

constexpr char kChildFolderVariable[] = "WORKER_KILL_CHILD_FOLDER";
constexpr char kChildRowsVariable[] = "WORKER_KILL_CHILD_ROWS";

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Whether a request carries bytes of a factory block holding this mainboard number (the
// part of the number behind its length byte).
bool carriesFactoryBlock(const SimRequest &r, const QString &mbsn)
{
    return r.command == SimHandset::WriteBlock && r.data.contains(mbsn.mid(3).toLatin1());
}

// The mainboard and phone numbers of the bench's lengths in the factory-block bytes a
// request carries (each run: three characters, the length + 1, the rest); empty when it
// carries none.
std::pair<QString, QString> factoryNumbersIn(const SimRequest &r)
{
    if (r.command != SimHandset::WriteBlock)
        return {};
    const QByteArray mbsnHead = QByteArray("MB2") + char(kMbsnLength + 1);
    const QByteArray psnHead = QByteArray("PS2") + char(kPsnLength + 1);
    const qsizetype m = r.data.indexOf(mbsnHead);
    const qsizetype p = r.data.indexOf(psnHead);
    if (m < 0 || p < 0)
        return {};
    return {QString::fromLatin1("MB2" + r.data.mid(m + 4, kMbsnLength - 3)),
            QString::fromLatin1("PS2" + r.data.mid(p + 4, kPsnLength - 3))};
}

// Runs one test of this program as a child process with the folder in its environment,
// waits until it prints the marker line and kills it (SIGKILL). Empty when it went well,
// else what went wrong.
std::string runChildAndKillAt(const char *test, const QString &folder, const QByteArray &marker, int rows = 1,
                              QByteArray *output = nullptr)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFolderVariable), folder);
    env.insert(QString::fromLatin1(kChildRowsVariable), QString::number(rows));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QLatin1String(test)});
    if (!child.waitForStarted(10000))
        return "the child did not start";
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (!out.contains(marker) && timer.elapsed() < 60000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
    }
    if (!out.contains(marker)) {
        child.kill();
        child.waitForFinished(10000);
        return (out + child.readAllStandardError()).toStdString();
    }
    const qint64 pid = child.processId();
    ::kill(pid_t(pid), SIGKILL);
    const bool died = child.waitForFinished(10000) && child.exitStatus() == QProcess::CrashExit;
    removeSerialLocksOf(pid);
    if (!died)
        return "the child did not die of the kill";
    out += child.readAllStandardOutput(); // what it printed before the kill
    if (output)
        *output = out;
    return {};
}

} // namespace

// Stopped while the programmer writes the flash (as the image's first section starts, long
// before its factory block), the row gives its numbers back; the next handset receives them.
TEST(WorkerSerials, StopDuringTheDownloadGivesTheNumbersBack)
{
    for (const bool usbLink : {false, true}) {
        SCOPED_TRACE(usbLink ? "USB" : "UART");
        JobBench bench;
        UsbBench usb;
        downloadSettings.useMbsn = downloadSettings.usePsn = true;
        JobBench::fillPools({"MB2024000001", "MB2024000002"}, {"PS202400000001", "PS202400000002"});
        ASSERT_TRUE(bench.loadLod());
        std::unique_ptr<RowRun> run = newRowRun(usbLink, bench, usb, 3, 8, phoneOptions());
        StopAtCommand trigger(run->phone(), [](const SimProgrammerCommand &command) {
            return command.code == ProgrammerMailbox::SectionStart &&
                   command.offset == (firmwareSections().first().address & ProgrammerMailbox::kFlashOffsetMask);
        });
        run->start();
        ASSERT_TRUE(trigger.stopWhenIssued([&] {
            EXPECT_EQ(JobBench::numberState(MainboardSerial, "MB2024000001"), 1);
            run->stop();
        }));
        ASSERT_TRUE(waitUntil([&] { return !run->isRunning(); }, 10000));
        EXPECT_EQ(run->log.countText("Finished!"), 0);
        EXPECT_EQ(JobBench::numberState(MainboardSerial, "MB2024000001"), 0);
        EXPECT_EQ(JobBench::numberState(PhoneSerial, "PS202400000001"), 0);
        EXPECT_TRUE(mbsnPool.writtenList.isEmpty());
        EXPECT_TRUE(psnPool.writtenList.isEmpty());

        if (!usbLink) {
            // The same row again: the numbers given back are used now.
            run->phone().plugIn();
            run->start();
            ASSERT_TRUE(run->log.waitForText("Finished!", 30000)) << run->log.firstError().toStdString();
            EXPECT_EQ(mbsnPool.writtenList, QStringList{"MB2024000001"});
            EXPECT_EQ(psnPool.writtenList, QStringList{"PS202400000001"});
            EXPECT_TRUE(run->stopAndWait());
        }
        EXPECT_EQ(JobBench::numbersHeld(), 0);
    }
}

// The process downloads into a handset with history files loaded and is killed the moment
// the numbers are committed: both history files hold them.
TEST(WorkerSerials, CommittedNumbersSurviveAKilledProcess)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFolderVariable), folder.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=WorkerSerialsChild.CommitAndWaitToBeKilled")});
    ASSERT_TRUE(child.waitForStarted(10000));

    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (!out.contains("COMMITTED\n") && timer.elapsed() < 60000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("COMMITTED\n")) << out.toStdString() << child.readAllStandardError().toStdString();
    const qint64 pid = child.processId();
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    removeSerialLocksOf(pid);
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const QByteArray mainboard = readFile(serialHistoryPath(folder.path(), MainboardSerial));
    const QByteArray phone = readFile(serialHistoryPath(folder.path(), PhoneSerial));
    EXPECT_TRUE(mainboard.contains("MB2024000042")) << mainboard.toStdString();
    EXPECT_TRUE(phone.contains("PS202400000042")) << phone.toStdString();
}

// Run by the test above as a child process; skipped otherwise.
TEST(WorkerSerialsChild, CommitAndWaitToBeKilled)
{
    const QString folder = qEnvironmentVariable(kChildFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the child of CommittedNumbersSurviveAKilledProcess";

    JobBench bench;
    const MessageSink sink = [](const UserMessage &m) { std::fprintf(stderr, "%s\n", qPrintable(m.text)); };
    ASSERT_TRUE(loadMbsnHistory(folder, sink));
    ASSERT_TRUE(loadPsnHistory(folder, sink));
    downloadSettings.useMbsn = downloadSettings.usePsn = true;
    JobBench::fillPools({"MB2024000042"}, {"PS202400000042"});
    // Tell the parent as soon as the phone number, the second of the two, is committed.
    const auto historyHook = psnPool.commitHook;
    ASSERT_TRUE(historyHook);
    psnPool.commitHook = [historyHook](const QString &serial, QString *why) {
        const SerialCommit recorded = historyHook(serial, why);
        std::fputs("COMMITTED\n", stdout);
        std::fflush(stdout);
        return recorded;
    };
    ASSERT_TRUE(bench.loadLod());

    UartRowRun run(bench, 0, 3, phoneOptions());
    run.start();
    run.log.waitForText("Finished!", 60000);
    QThread::sleep(60); // the parent kills this process long before
}

// Killed the moment the first bytes of a factory block go to a handset, with one row and
// with several rows at work: every number whose factory block any handset received is in
// its history file, so no later run hands it out again.
TEST(WorkerSerials, NumbersAreOnTheDiskBeforeTheFactoryBlockGoesOut)
{
    for (const int rows : {1, 5, 9}) {
        SCOPED_TRACE(rows);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QByteArray out;
        const std::string failure = runChildAndKillAt("WorkerSerialsChild.WaitToBeKilledAsTheFactoryBlockGoesOut",
                                                      folder.path(), "SENDING ", rows, &out);
        ASSERT_EQ(failure, "");

        // Every "SENDING <mbsn> <psn>" line the handsets printed before the kill.
        QStringList mainboardSent;
        QStringList phoneSent;
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3 && words[0] == "SENDING") {
                mainboardSent << QString::fromLatin1(words[1]);
                phoneSent << QString::fromLatin1(words[2]);
            }
        }
        ASSERT_FALSE(mainboardSent.isEmpty()) << out.toStdString();

        JobBench bench;
        ASSERT_TRUE(loadMbsnHistory(folder.path(), nullptr));
        ASSERT_TRUE(loadPsnHistory(folder.path(), nullptr));
        for (const QString &n : std::as_const(mainboardSent))
            EXPECT_TRUE(isInMbsnHistory(n)) << qPrintable(n);
        for (const QString &n : std::as_const(phoneSent))
            EXPECT_TRUE(isInPsnHistory(n)) << qPrintable(n);
        // No number went to two handsets.
        EXPECT_EQ(QSet<QString>(mainboardSent.cbegin(), mainboardSent.cend()).size(), mainboardSent.size());
    }
}

// Run by the test above as a child process; skipped otherwise. Each handset prints the
// numbers of a factory block the moment it receives its first bytes; the first one to do
// so waits there to be killed.
TEST(WorkerSerialsChild, WaitToBeKilledAsTheFactoryBlockGoesOut)
{
    const QString folder = qEnvironmentVariable(kChildFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the child of NumbersAreOnTheDiskBeforeTheFactoryBlockGoesOut";
    const int rows = qEnvironmentVariableIntValue(kChildRowsVariable);
    ASSERT_TRUE(rows >= 1 && rows <= kPortRows);

    JobBench bench;
    const MessageSink sink = [](const UserMessage &m) { std::fprintf(stderr, "%s\n", qPrintable(m.text)); };
    ASSERT_TRUE(loadMbsnHistory(folder, sink));
    ASSERT_TRUE(loadPsnHistory(folder, sink));
    downloadSettings.useMbsn = downloadSettings.usePsn = true;
    QStringList mainboard;
    QStringList phone;
    for (int n = 1; n <= 2 * rows; ++n) {
        mainboard << QString("MB2024%1").arg(n, 6, 10, QChar('0'));
        phone << QString("PS20240000%1").arg(n, 4, 10, QChar('0'));
    }
    JobBench::fillPools(mainboard, phone);
    ASSERT_TRUE(bench.loadLod());

    std::atomic<bool> first{true};
    std::mutex printing;
    std::vector<std::unique_ptr<UartRowRun>> runs;
    for (int row = 0; row < rows; ++row) {
        runs.push_back(std::make_unique<UartRowRun>(bench, row, 3 + row, phoneOptions(0x1000u + uint32_t(row))));
        runs.back()->phone().addRequestHook([&](const SimRequest &r) {
            const auto [mbsn, psn] = factoryNumbersIn(r);
            if (mbsn.isEmpty())
                return false;
            {
                std::lock_guard lock(printing);
                std::printf("SENDING %s %s\n", qPrintable(mbsn), qPrintable(psn));
                std::fflush(stdout);
            }
            if (first.exchange(false))
                QThread::sleep(60); // the parent kills this process long before
            return false;
        });
    }
    for (auto &run : runs)
        run->start();
    waitUntil([] { return false; }, 60000);
}

// A handset pulled right after its factory block began to go out keeps its numbers: the
// row fails, and the next handset gets the next numbers.
TEST(WorkerSerials, HandsetPulledAfterItsFactoryBlockWentOutKeepsItsNumbers)
{
    for (const bool usbLink : {false, true}) {
        SCOPED_TRACE(usbLink ? "USB" : "UART");
        JobBench bench;
        UsbBench usb;
        ASSERT_TRUE(loadMbsnHistory(bench.dir.path(), nullptr));
        ASSERT_TRUE(loadPsnHistory(bench.dir.path(), nullptr));
        downloadSettings.useMbsn = downloadSettings.usePsn = true;
        JobBench::fillPools({"MB2024000001", "MB2024000002"}, {"PS202400000001", "PS202400000002"});
        ASSERT_TRUE(bench.loadLod());
        std::unique_ptr<RowRun> run = newRowRun(usbLink, bench, usb, 3, 8, phoneOptions());

        // The frame with the factory block waits until the handset is pulled; it is lost.
        std::atomic<bool> sending{false};
        std::atomic<bool> pulled{false};
        run->phone().addRequestHook([&](const SimRequest &r) {
            if (!carriesFactoryBlock(r, "MB2024000001") || sending.exchange(true))
                return false;
            QElapsedTimer wait;
            wait.start();
            while (!pulled && wait.elapsed() < 10000)
                QThread::msleep(1);
            return true;
        });
        run->start();
        ASSERT_TRUE(waitUntil([&] { return sending.load(); }, 30000)) << run->log.firstError().toStdString();
        run->phone().unplug();
        pulled = true;
        ASSERT_TRUE(run->log.waitForError(30000));
        EXPECT_EQ(run->log.countText("Finished!"), 0);

        EXPECT_TRUE(waitUntil([] { return JobBench::numbersHeld() == 0; }, 10000));
        EXPECT_EQ(JobBench::numberState(MainboardSerial, "MB2024000001"), 2);
        EXPECT_EQ(JobBench::numberState(PhoneSerial, "PS202400000001"), 2);
        EXPECT_TRUE(readFile(serialHistoryFile(MainboardSerial)).contains("MB2024000001"));
        EXPECT_TRUE(readFile(serialHistoryFile(PhoneSerial)).contains("PS202400000001"));

        // The next handset is given the next numbers.
        int index = -1;
        EXPECT_EQ(takeMbsn(index), "MB2024000002");
        releaseMbsn(index);
        EXPECT_EQ(takePsn(index), "PS202400000002");
        releasePsn(index);
        EXPECT_TRUE(run->stopAndWait());
    }
}

// Stop all right after the handset acknowledged the finish: the numbers on it stay written.
TEST(WorkerSerials, StopAfterTheFinishKeepsTheNumbers)
{
    JobBench bench;
    ASSERT_TRUE(loadMbsnHistory(bench.dir.path(), nullptr));
    ASSERT_TRUE(loadPsnHistory(bench.dir.path(), nullptr));
    downloadSettings.useMbsn = downloadSettings.usePsn = true;
    JobBench::fillPools({"MB2024000001", "MB2024000002"}, {"PS202400000001", "PS202400000002"});
    ASSERT_TRUE(bench.loadLod());
    UartRowRun run(bench, 2, 5, phoneOptions());
    run.start();
    ASSERT_TRUE(waitUntil([&] { return run.phone().programmerFinished(); }, 30000)) << run.log.firstError().toStdString();
    ASSERT_TRUE(run.stopAndWait());

    EXPECT_EQ(JobBench::numberState(MainboardSerial, "MB2024000001"), 2);
    EXPECT_EQ(JobBench::numberState(PhoneSerial, "PS202400000001"), 2);
    EXPECT_EQ(JobBench::numbersHeld(), 0);
    EXPECT_EQ(mbsnPool.writtenList, QStringList{"MB2024000001"});
    EXPECT_TRUE(readFile(serialHistoryFile(MainboardSerial)).contains("MB2024000001"));
    EXPECT_TRUE(readFile(serialHistoryFile(PhoneSerial)).contains("PS202400000001"));

    // The same row again with the next handset: the next numbers.
    run.phone().unplug();
    run.phone().changeOptions([](SimPhoneOptions &o) { o.uid = 0x2468ACE0u; });
    run.phone().plugIn();
    run.start();
    ASSERT_TRUE(run.log.waitForText("Finished!", 30000)) << run.log.firstError().toStdString();
    const QByteArray block = run.flash(kFactory, int(kFactSize));
    EXPECT_EQ(block.mid(45, 9), QByteArray("024000002"));
    EXPECT_TRUE(run.stopAndWait());
}

// A history that cannot take a number fails the handset in its row before any byte of
// its factory block goes out, and a second line says why: the number goes back to its
// pool; a number its history did take stays written.
TEST(WorkerSerials, UnwritableHistoryFailsTheHandsetBeforeTheFactoryBlock)
{
    const QString notAFile = "The history file cannot be opened: " + qt_error_string(EISDIR);
    const QString locked = "The history file is locked by another program.";
    const struct
    {
        const char *what;
        int unwritable;
        bool heldByAnother; // else: no file, a folder in its place
        QString message;
        int mbsnState;
    } cases[] = {
        {"mainboard history", MainboardSerial, false, "Can't update the History MBSN file!\n" + notAFile, 0},
        {"phone history", PhoneSerial, false, "Can't update the History phone SN file!\n" + notAFile, 2},
        {"mainboard history locked", MainboardSerial, true, "Can't update the History MBSN file!\n" + locked, 0},
    };
    for (const auto &c : cases) {
        for (const bool usbLink : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (usbLink ? " USB" : " UART"));
            JobBench bench;
            UsbBench usb;
            ASSERT_TRUE(loadMbsnHistory(bench.dir.path(), nullptr));
            ASSERT_TRUE(loadPsnHistory(bench.dir.path(), nullptr));
            const QString history = serialHistoryFile(c.unwritable);
            QFile holder(history);
            if (c.heldByAnother) {
                // Another program holds the file's lock past the budget.
                ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
                ASSERT_EQ(::flock(holder.handle(), LOCK_EX), 0);
                setHistoryLockBudget(200);
            } else {
                // The file is replaced by something that cannot be written as a file.
                ASSERT_TRUE(QFile::remove(history));
                ASSERT_TRUE(QDir().mkdir(history));
            }
            downloadSettings.useMbsn = downloadSettings.usePsn = true;
            JobBench::fillPools({"MB2024000001"}, {"PS202400000001"});
            ASSERT_TRUE(bench.loadLod());
            std::unique_ptr<RowRun> run = newRowRun(usbLink, bench, usb, 1, 4, phoneOptions());
            std::atomic<int> factoryFrames{0};
            run->phone().addRequestHook([&](const SimRequest &r) {
                factoryFrames += carriesFactoryBlock(r, "MB2024000001") ? 1 : 0;
                return false;
            });
            run->start();
            ASSERT_TRUE(run->log.waitForError(30000));
            EXPECT_EQ(run->log.firstError(), c.message);
            EXPECT_EQ(run->log.countText("Finished!"), 0);
            EXPECT_EQ(factoryFrames.load(), 0);
            EXPECT_EQ(run->flash(kFactory, int(kFactSize)), handsetFactoryBlock());
            EXPECT_TRUE(waitUntil([] { return JobBench::numbersHeld() == 0; }, 10000));
            EXPECT_EQ(JobBench::numberState(MainboardSerial, "MB2024000001"), c.mbsnState);
            EXPECT_EQ(JobBench::numberState(PhoneSerial, "PS202400000001"), 0);
            EXPECT_EQ(readFile(serialHistoryFile(MainboardSerial)).contains("MB2024000001"), c.mbsnState == 2);
            EXPECT_TRUE(run->stopAndWait());
            setHistoryLockBudget(10000);
        }
    }
}

// Another program (a serial-number writer, a second download tool) records the numbers a
// handset holds while its firmware goes out: at the factory block the row passes them over
// without a word, the handset gets the next ones in a block made anew, and no byte of the
// old block is sent. With no number left the handset fails before its factory block. When
// only one kind was taken elsewhere, the block is made anew for that kind alone: the
// handset keeps its number of the other kind.
TEST(WorkerSerials, NumbersAnotherProgramRecordedMeanwhileArePassedOver)
{
    const QString mb1 = "MB2024000001", mb2 = "MB2024000002", mb3 = "MB2024000003";
    const QString ps1 = "PS202400000001", ps2 = "PS202400000002";
    const struct
    {
        const char *what;
        QStringList mainboard;
        QStringList takenElsewhere;      // by the other program, as the firmware goes out
        QStringList phoneTakenElsewhere; // likewise
        const char *failure;             // empty: the handset is finished
        QString mbsnWritten;
        QString psnWritten;
    } cases[] = {
        {"next numbers", {mb1, mb2, mb3}, {mb1}, {ps1}, "", mb2, ps2},
        {"two taken", {mb1, mb2, mb3}, {mb1, mb2}, {ps1}, "", mb3, ps2},
        {"mainboard number only", {mb1, mb2, mb3}, {mb1}, {}, "", mb2, ps1},
        {"phone number only", {mb1, mb2, mb3}, {}, {ps1}, "", mb1, ps2},
        {"none left", {mb1}, {mb1}, {ps1}, "Have not usable MBSN left!", {}, {}},
    };
    const QByteArray firmwareHead = FastpfCommon::wordsToBytes(firmwareSections()[0].words.mid(1, 8));
    for (const auto &c : cases) {
        for (const bool usbLink : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (usbLink ? " USB" : " UART"));
            JobBench bench;
            UsbBench usb;
            ASSERT_TRUE(loadMbsnHistory(bench.dir.path(), nullptr));
            ASSERT_TRUE(loadPsnHistory(bench.dir.path(), nullptr));
            downloadSettings.useMbsn = downloadSettings.usePsn = true;
            JobBench::fillPools(c.mainboard, {ps1, ps2});
            ASSERT_TRUE(bench.loadLod());
            // The other program: its own history objects on the same files.
            auto other = std::make_unique<NumberHistory>(serialHistoryFile(MainboardSerial),
                                                         serialHistoryHeader(MainboardSerial),
                                                         NumberHistory::splitter(), NumberHistory::Texts{});
            auto otherPhone = std::make_unique<NumberHistory>(serialHistoryFile(PhoneSerial),
                                                              serialHistoryHeader(PhoneSerial),
                                                              NumberHistory::splitter(), NumberHistory::Texts{});
            ASSERT_TRUE(other->load() && otherPhone->load());

            std::unique_ptr<RowRun> run = newRowRun(usbLink, bench, usb, 2, 6, phoneOptions());
            std::atomic<bool> claimed{false};
            std::atomic<bool> claimedBeforeTake{false};
            std::mutex blocksLock;
            QList<std::pair<QString, QString>> blocksSent;
            run->phone().addRequestHook([&](const SimRequest &r) {
                if (r.command == SimHandset::WriteBlock && r.data.contains(firmwareHead) && !claimed.exchange(true)) {
                    claimedBeforeTake = JobBench::numberState(MainboardSerial, mb1) != 1;
                    for (const QString &n : c.takenElsewhere)
                        EXPECT_EQ(other->claim(n), NumberHistory::Claim::Recorded);
                    for (const QString &n : c.phoneTakenElsewhere)
                        EXPECT_EQ(otherPhone->claim(n), NumberHistory::Claim::Recorded);
                }
                const auto numbers = factoryNumbersIn(r);
                if (!numbers.first.isEmpty()) {
                    std::lock_guard lock(blocksLock);
                    blocksSent << numbers;
                }
                return false;
            });
            run->start();
            if (*c.failure) {
                ASSERT_TRUE(run->log.waitForError(30000));
                EXPECT_EQ(run->log.firstError(), c.failure);
                EXPECT_EQ(run->flash(kFactory, int(kFactSize)), handsetFactoryBlock());
            } else {
                ASSERT_TRUE(run->log.waitForText("Finished!", 30000)) << run->log.firstError().toStdString();
                EXPECT_TRUE(run->log.firstError().isEmpty()) << run->log.firstError().toStdString();
                SimRequest flashed;
                flashed.command = SimHandset::WriteBlock;
                flashed.data = run->flash(kFactory, int(kFactSize));
                const auto [mbsn, psn] = factoryNumbersIn(flashed);
                EXPECT_EQ(mbsn, c.mbsnWritten) << qPrintable(mbsn);
                EXPECT_EQ(psn, c.psnWritten) << qPrintable(psn);
            }
            EXPECT_TRUE(run->stopAndWait());
            EXPECT_TRUE(claimed.load());
            EXPECT_FALSE(claimedBeforeTake.load()); // the numbers were the handset's already
            {
                std::lock_guard lock(blocksLock);
                for (const auto &[mbsn, psn] : std::as_const(blocksSent)) {
                    EXPECT_EQ(mbsn, c.mbsnWritten);
                    EXPECT_EQ(psn, c.psnWritten);
                }
            }

            // Every number once in each file: the other program's, then the handset's.
            QStringList mainboardLines = serialHistoryLines(MainboardSerial);
            QStringList expected = c.takenElsewhere;
            if (!c.mbsnWritten.isEmpty())
                expected << c.mbsnWritten;
            EXPECT_EQ(mainboardLines, expected);
            QStringList expectedPhone = c.phoneTakenElsewhere;
            if (!c.psnWritten.isEmpty())
                expectedPhone << c.psnWritten;
            EXPECT_EQ(serialHistoryLines(PhoneSerial), expectedPhone);
            EXPECT_EQ(JobBench::numbersHeld(), 0);
        }
    }
}

// A download tool and mbsnwriter opened on one program folder draw mainboard numbers from
// one generated range at the same time, each into its own simulated handsets, one handset
// after another: no number reaches two handsets, and the shared history holds each once.
TEST(WorkerSerials, ADownloadToolAndAWriterOnOneFolderNeverWriteANumberTwice)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    constexpr int kHandsets = 5;
    QStringList range;
    for (int n = 1; n <= 4 * kHandsets; ++n)
        range << QStringLiteral("T10MZZZ201010%1").arg(n, 4, 10, QLatin1Char('0'));
    const QString go = folder.filePath("go");
    std::vector<std::unique_ptr<QProcess>> children;
    for (const char *test : {"WorkerSerialsChild.DownloadHandsetsFromTheSharedRange",
                             "SnWriterCrossChild/*.WriteHandsetsFromTheSharedRange"}) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CROSS_CHILD_FOLDER"), folder.path());
        env.insert(QStringLiteral("CROSS_CHILD_GO"), go);
        env.insert(QStringLiteral("CROSS_CHILD_HANDSETS"), QString::number(kHandsets));
        env.insert(QStringLiteral("CROSS_CHILD_RANGE"), range.join(QLatin1Char(' ')));
        child->setProcessEnvironment(env);
        child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QLatin1String(test)});
        ASSERT_TRUE(child->waitForStarted(10000));
        children.push_back(std::move(child));
    }
    QFile(go).open(QIODevice::WriteOnly); // both start together

    QStringList written;
    for (auto &child : children) {
        ASSERT_TRUE(child->waitForFinished(180000));
        const QByteArray out = child->readAllStandardOutput();
        EXPECT_EQ(child->exitCode(), 0) << out.toStdString() << child->readAllStandardError().toStdString();
        int handsets = 0;
        for (const QByteArray &line : out.split('\n')) {
            if (line.startsWith("HANDSET ")) {
                written << QString::fromLatin1(line.mid(8));
                ++handsets;
            }
        }
        EXPECT_EQ(handsets, kHandsets) << out.toStdString();
    }
    EXPECT_EQ(QSet<QString>(written.cbegin(), written.cend()).size(), written.size()) << written.join(' ').toStdString();

    QStringList lines = QString::fromLatin1(readFile(serialHistoryPath(folder.path(), MainboardSerial)))
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("#History MBSN"));
    EXPECT_EQ(QSet<QString>(lines.cbegin(), lines.cend()).size(), lines.size()) << lines.join(' ').toStdString();
    for (const QString &n : std::as_const(written))
        EXPECT_TRUE(lines.contains(n)) << qPrintable(n);
    for (const QString &n : std::as_const(lines))
        EXPECT_TRUE(range.contains(n)) << qPrintable(n);
}

// Run by the test above as a child process; skipped otherwise. One COM row of a download
// tool over the numbers of the shared range, on the shared history, handset after handset;
// each handset's number is printed as its flash holds it.
TEST(WorkerSerialsChild, DownloadHandsetsFromTheSharedRange)
{
    const QString folder = qEnvironmentVariable("CROSS_CHILD_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as a child of ADownloadToolAndAWriterOnOneFolderNeverWriteANumberTwice";
    const int handsets = qEnvironmentVariableIntValue("CROSS_CHILD_HANDSETS");
    const QStringList range = qEnvironmentVariable("CROSS_CHILD_RANGE").split(QLatin1Char(' '));
    JobBench bench;
    constexpr int kLength = 17;
    downloadJobState.mbsnLength = kLength;
    const MessageSink sink = [](const UserMessage &m) { std::fprintf(stderr, "%s\n", qPrintable(m.text)); };
    ASSERT_TRUE(loadMbsnHistory(folder, sink));
    downloadSettings.useMbsn = true;
    JobBench::fillPools(range, {});
    ASSERT_TRUE(bench.loadLod());
    UartRowRun run(bench, 0, 3, phoneOptions());
    const QString go = qEnvironmentVariable("CROSS_CHILD_GO");
    QElapsedTimer wait;
    wait.start();
    while (!QFile::exists(go) && wait.elapsed() < 30000)
        QThread::msleep(1);

    run.start();
    for (int k = 1; k <= handsets; ++k) {
        ASSERT_TRUE(run.log.waitForText("Finished!", 60000, k)) << run.log.firstError().toStdString();
        const QByteArray flash = run.flash(kFactory, int(kFactSize));
        std::printf("HANDSET %s\n", (flash.mid(41, 3) + flash.mid(45, kLength - 3)).constData());
        std::fflush(stdout);
        run.phone().unplug();
        ASSERT_TRUE(run.log.waitForText("Idle", 60000, k + 1)) << run.log.firstError().toStdString();
        if (k < handsets)
            run.phone().plugIn();
    }
    EXPECT_TRUE(run.stopAndWait());
    EXPECT_TRUE(run.log.firstError().isEmpty()) << run.log.firstError().toStdString();
}
