// Serial numbers of the workers: none is lost when a row is stopped in the middle of a
// download, and a number committed for a handset is in the history file even when the
// process is killed right after the commit.

#include "worker_bench.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdio>

using namespace workerbench;

namespace {

constexpr char kChildFolderVariable[] = "WORKER_KILL_CHILD_FOLDER";

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Stopped while the programmer writes the flash, the row gives its numbers back; the next
// handset receives them.
TEST(WorkerSerials, StopDuringTheDownloadGivesTheNumbersBack)
{
    for (const bool usbLink : {false, true}) {
        SCOPED_TRACE(usbLink ? "USB" : "UART");
        JobBench bench;
        UsbBench usb;
        downloadSettings.useMbsn = downloadSettings.usePsn = true;
        JobBench::fillPools({"MB2024000001", "MB2024000002"}, {"PS202400000001", "PS202400000002"});
        ASSERT_TRUE(bench.loadLod());
        SimPhoneOptions o = phoneOptions();
        o.timing.programUsPerKiB = 100000; // a slow flash: the download takes seconds
        std::unique_ptr<RowRun> run;
        if (usbLink)
            run = std::make_unique<UsbRowRun>(usb.backend, 3, o);
        else
            run = std::make_unique<UartRowRun>(bench, 3, 8, o);
        run->start();
        ASSERT_TRUE(waitUntil([&] { return !run->phone().commands().isEmpty(); }, 20000));
        EXPECT_EQ(JobBench::numberState(MainboardSerial, "MB2024000001"), 1);

        ASSERT_TRUE(run->stopAndWait());
        EXPECT_EQ(run->log.countText("Finished!"), 0);
        EXPECT_EQ(JobBench::numberState(MainboardSerial, "MB2024000001"), 0);
        EXPECT_EQ(JobBench::numberState(PhoneSerial, "PS202400000001"), 0);
        EXPECT_TRUE(mbsnPool.writtenList.isEmpty());
        EXPECT_TRUE(psnPool.writtenList.isEmpty());

        if (!usbLink) {
            // The same row again, at full speed: the numbers given back are used now.
            SimTiming fast;
            run->phone().setTiming(fast);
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
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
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
    psnPool.commitHook = [historyHook](const QString &serial) {
        historyHook(serial);
        std::fputs("COMMITTED\n", stdout);
        std::fflush(stdout);
    };
    ASSERT_TRUE(bench.loadLod());

    UartRowRun run(bench, 0, 3, phoneOptions());
    run.start();
    run.log.waitForText("Finished!", 60000);
    QThread::sleep(60); // the parent kills this process long before
}
