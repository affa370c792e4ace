#include "download/downloadsettings.h"
#include "dlconfig/snhistory.h"
#include "download/jobstate.h"
#include "dltool/mainwindow.h"
#include "dialogs/messagebox.h"
#include "dltool/startup.h"
#include "link/lodimage.h"
#include "platform/profile.h"
#include "programfolder.h"
#include "testscopes.h"
#include "writer/writerstartup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QProgressDialog>
#include <QSysInfo>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QUuid>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace {

QString uniqueLockName()
{
    return QStringLiteral("dltool-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString lockPath(const QString &name)
{
    return QDir(QDir::tempPath()).filePath(name + ".lock");
}

// The translations the build puts beside the programs (and beside the tests).
QString builtTranslations()
{
    return QCoreApplication::applicationDirPath() + "/tr";
}

MainWindow *topMainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *m = qobject_cast<MainWindow *>(w))
            return m;
    }
    return nullptr;
}

// The start-up in a program folder of its own, empty until a test fills it.
class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Copies built translation files into <dir>/tr; false when the build has none.
    bool provideTranslations(const QStringList &names)
    {
        QDir().mkpath(dir.path() + "/tr");
        for (const QString &name : names) {
            const QString from = builtTranslations() + "/" + name;
            if (!QFile::exists(from))
                return false;
            QFile::copy(from, dir.path() + "/tr/" + name);
        }
        return true;
    }

    // Runs the whole start-up; onWindow runs once the event loop has started,
    // after which the window is closed.
    int runTool(DownloadToolBuild build, const std::function<void(MainWindow &)> &onWindow = {})
    {
        build.programDir = dir.path();
        build.lockName = uniqueLockName();
        // Once the event loop runs with the window up and idle: look, then close.
        auto *poll = new QTimer(qApp);
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, qApp, [poll, onWindow] {
            MainWindow *w = topMainWindow();
            if (!w || !w->isVisible() || w->isBusy() || QThread::currentThread()->loopLevel() == 0)
                return;
            poll->stop();
            poll->deleteLater();
            if (onWindow)
                onWindow(*w);
            w->close();
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        });
        poll->start();
        return runDownloadTool(*qApp, build);
    }

    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    MessageRecorder recorder;
};

TEST_F(StartupTest, SingleInstanceLockIsExclusiveAndTakesOverALeftLock)
{
    const QString name = uniqueLockName();
    {
        auto first = acquireSingleInstance(name);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(acquireSingleInstance(name), nullptr);
    }
    auto again = acquireSingleInstance(name);
    ASSERT_NE(again, nullptr);

    // A lock whose process has ended (a crash leaves it behind) is taken over.
    QFile file(lockPath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray content = file.readAll();
    file.close();
    again.reset();
    QProcess gone;
    gone.start(QStringLiteral("true"), QStringList());
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    content.replace(0, content.indexOf('\n'), QByteArray::number(deadPid));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    auto takenOver = acquireSingleInstance(name);
    EXPECT_NE(takenOver, nullptr);
}

TEST_F(StartupTest, SecondInstanceShowsTheErrorAndEndsWithMinusOne)
{
    DownloadToolBuild build;
    build.programDir = dir.path();
    build.lockName = uniqueLockName();
    const auto held = acquireSingleInstance(build.lockName);
    ASSERT_NE(held, nullptr);

    EXPECT_EQ(runDownloadTool(*qApp, build), -1);
    ASSERT_EQ(recorder.count(), 1);
    const MessageRecorder::Entry box = recorder.entries()[0];
    EXPECT_EQ(box.message.icon, MessageIcon::Warning);
    EXPECT_EQ(box.message.title, "Error");
    EXPECT_EQ(box.message.text, "You have already run an application.");
    EXPECT_EQ(box.parent, nullptr);
    EXPECT_EQ(topMainWindow(), nullptr);
    EXPECT_FALSE(QDir(dir.path() + "/cfg").exists()); // nothing was read or created
}

// ---- the single-instance lock of every program ----------------------------------------

constexpr char kLockChildName[] = "SINGLE_INSTANCE_CHILD_LOCK";

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The download tools and the writers (the IMEI writer and both serial-number writers
// share one start-up), each started up to its single-instance lock.
struct ProgramStart
{
    const char *name;
    int (*run)(const QString &programDir, const QString &lockName, bool &windowShown);
};

const ProgramStart kProgramStarts[] = {
    {"download tool",
     [](const QString &programDir, const QString &lockName, bool &windowShown) {
         DownloadToolBuild build;
         build.programDir = programDir;
         build.lockName = lockName;
         // A start that goes on ends as soon as its window is up, and says so.
         QTimer poll;
         poll.setInterval(5);
         QObject::connect(&poll, &QTimer::timeout, qApp, [&poll, &windowShown] {
             MainWindow *w = topMainWindow();
             if (!w || !w->isVisible() || w->isBusy() || QThread::currentThread()->loopLevel() == 0)
                 return;
             poll.stop();
             windowShown = true;
             w->close();
             QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
         });
         poll.start();
         return runDownloadTool(*qApp, build);
     }},
    {"writer",
     [](const QString &programDir, const QString &lockName, bool &windowShown) {
         WriterProgramBuild build;
         build.programDir = programDir;
         build.lockName = lockName;
         return runWriterProgram(*qApp, build, [&windowShown](const QString &, QSplashScreen &) {
             windowShown = true;
             return 0;
         });
     }},
};

// Starts every program while the lock is not to be had: each shows one box without a
// parent, titled "Error", with the text wanted, and ends with -1 before its window.
void expectEveryStartRefused(const QString &programDir, const QString &lockName, const QString &text,
                             MessageRecorder &recorder)
{
    for (const ProgramStart &start : kProgramStarts) {
        SCOPED_TRACE(start.name);
        recorder.clear();
        bool windowShown = false;
        EXPECT_EQ(start.run(programDir, lockName, windowShown), -1);
        EXPECT_FALSE(windowShown);
        ASSERT_EQ(recorder.count(), 1) << recorder.texts().join("\n").toStdString();
        const MessageRecorder::Entry box = recorder.entries()[0];
        EXPECT_EQ(box.message.icon, MessageIcon::Warning);
        EXPECT_EQ(box.message.title, "Error");
        EXPECT_EQ(box.message.text, text);
        EXPECT_EQ(box.parent, nullptr);
    }
}

// A lock held by another running program: each program says that one runs and ends; once
// that one ends, the lock is free.
TEST_F(StartupTest, ALockHeldByAnotherRunningProgramEndsEveryStart)
{
    const QString name = uniqueLockName();
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kLockChildName), name);
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=SingleInstanceChild.HoldTheLockUntilTheInputEnds")});
    ASSERT_TRUE(holder.waitForStarted(10000));
    QByteArray out;
    while (!out.contains("LOCK HELD\n") && holder.state() == QProcess::Running) {
        holder.waitForReadyRead(1000);
        out += holder.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("LOCK HELD\n")) << (out + holder.readAllStandardError()).toStdString();

    expectEveryStartRefused(dir.path(), name, "You have already run an application.", recorder);
    EXPECT_FALSE(QDir(dir.path() + "/cfg").exists()); // nothing was read or created

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardError().toStdString();
    EXPECT_NE(acquireSingleInstance(name), nullptr);
}

// Run by the test above as a child process; skipped otherwise.
TEST(SingleInstanceChild, HoldTheLockUntilTheInputEnds)
{
    const QString name = qEnvironmentVariable(kLockChildName);
    if (name.isEmpty())
        GTEST_SKIP() << "runs as a child of ALockHeldByAnotherRunningProgramEndsEveryStart";
    const auto lock = acquireSingleInstance(name);
    ASSERT_NE(lock, nullptr);
    std::fputs("LOCK HELD\n", stdout);
    std::fflush(stdout);
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
}

// A temporary folder that takes no lock file is no other running program: each program
// names the lock file and the system's reason, and ends, since it cannot make sure that
// it runs alone. The folder is left as it was.
TEST_F(StartupTest, ALockFileThatCannotBeMadeIsNamedWithTheReason)
{
    const QString lockName = uniqueLockName();
    folder.write("plain", "a file");
    enum Disk { Folder, ReadOnlyTmpfs, FullTmpfs };
    const struct
    {
        const char *name;
        QString folder;
        Disk disk;
        int err;
    } cases[] = {
        {"under a file", dir.filePath("plain/tmp"), Folder, ENOTDIR},
        {"read-only", dir.filePath("readonly"), ReadOnlyTmpfs, EROFS},
        {"full", dir.filePath("full"), FullTmpfs, ENOSPC},
    };
    std::string skipped;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<TmpfsScope> tmpfs;
        if (c.disk != Folder) {
            tmpfs.emplace(c.folder, 64 * 1024);
            if (!tmpfs->mounted) {
                skipped += std::string(c.name) + ": " + tmpfs->why + "; ";
                continue;
            }
        }
        if (c.disk == ReadOnlyTmpfs) {
            ASSERT_TRUE(tmpfs->makeReadOnly()) << qt_error_string(errno).toStdString();
        } else if (c.disk == FullTmpfs) {
            ASSERT_TRUE(tmpfs->fill());
        }
        const QStringList before = entriesOf(c.folder);
        TempFolderScope temp(c.folder);
        const QString lockFile = QDir(c.folder).filePath(lockName + ".lock");
        expectEveryStartRefused(dir.path(), lockName,
                                "Can't create the lock file " + lockFile + ": " + qt_error_string(c.err), recorder);
        EXPECT_EQ(entriesOf(c.folder), before);
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// What QLockFile writes into a lock file: the process id, the program's name and the
// host's name, then (optionally) the machine's id and the boot's id.
QByteArray lockFileNaming(qint64 pid, const QByteArray &program, const QByteArray &host,
                          const QByteArrayList &ids = {})
{
    QByteArray content = QByteArray::number(pid) + '\n' + program + '\n' + host + '\n';
    for (const QByteArray &id : ids)
        content += id + '\n';
    return content;
}

// A lock file already in the temporary folder. Its process no longer running, it is taken
// over where it can be removed and a new one made, also where QLockFile leaves it (a full
// folder); otherwise each program names it with the system's reason and ends. A running
// process keeps it, and so does one of another machine; a process id that now runs
// another program, or a lock from before this machine last started, is no holder. One
// that names no process is left as it is.
TEST_F(StartupTest, ALockFileIsTakenOverOnlyWhenItsProcessNoLongerRuns)
{
    // A process that runs until its input ends, and the id of one that has ended.
    QProcess running;
    running.start(QStringLiteral("cat"), QStringList());
    ASSERT_TRUE(running.waitForStarted(10000));
    const qint64 runningPid = running.processId();
    // Its program's name, as QLockFile writes it: the name of the program file it runs.
    const QByteArray program =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(runningPid))).fileName().toUtf8();
    ASSERT_FALSE(program.isEmpty());
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList());
    ASSERT_TRUE(ended.waitForStarted(10000));
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(30000));
    const int endedErrno = ::kill(pid_t(endedPid), 0) == 0 ? 0 : errno;
    ASSERT_EQ(endedErrno, ESRCH);

    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const QString runningText = "You have already run an application.";
    const QString leftText =
        "The lock file %1 was left by a program that no longer runs, and it cannot be removed or made again: %2";
    const QString unnamedText = "The lock file %1 does not name the program that made it (it is empty or damaged). "
                                "Remove it if no copy of this program runs.";
    enum Disk { Writable, ReadOnly, Full, FullAndLinked }; // FullAndLinked: a second link keeps its room
    const struct
    {
        const char *name;
        Disk disk;
        QByteArray content;
        QString refusal; // %1: the lock file; empty: taken over
        int err;         // the reason of a lock left behind
    } cases[] = {
        {"running", Writable, lockFileNaming(runningPid, program, host), runningText, 0},
        {"of another machine", Writable, lockFileNaming(endedPid, "true", "elsewhere.example"), runningText, 0},
        {"ended, read-only", ReadOnly, lockFileNaming(endedPid, "true", host), leftText, EROFS},
        {"its id runs another program, read-only", ReadOnly, lockFileNaming(runningPid, "dltool_usb", host), leftText,
         EROFS},
        {"ended, full", Full, lockFileNaming(endedPid, "true", host), {}, 0},
        {"before the last start, full", Full,
         lockFileNaming(runningPid, program, host, {QSysInfo::machineUniqueId(), "an-earlier-boot"}), {}, 0},
        {"ended, full, no room freed", FullAndLinked, lockFileNaming(endedPid, "true", host), leftText, ENOSPC},
        {"ended", Writable, lockFileNaming(endedPid, "true", host), {}, 0},
        {"empty", Writable, {}, unnamedText, 0},
    };
    std::string skipped;
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString inDir = QStringLiteral("temp%1").arg(++round);
        const QString temp = dir.filePath(inDir);
        const QString lockName = uniqueLockName();
        const QString lockFile = QDir(temp).filePath(lockName + ".lock");
        const QString lockInDir = inDir + "/" + lockName + ".lock";
        std::optional<TmpfsScope> tmpfs;
        if (c.disk == Writable) {
            ASSERT_TRUE(QDir().mkpath(temp));
        } else {
            tmpfs.emplace(temp, 64 * 1024);
            if (!tmpfs->mounted) {
                skipped += std::string(c.name) + ": " + tmpfs->why + "; ";
                continue;
            }
        }
        folder.write(lockInDir, c.content);
        if (c.disk == FullAndLinked) {
            ASSERT_EQ(::link(QFile::encodeName(lockFile).constData(), QFile::encodeName(temp + "/link").constData()),
                      0);
        }
        if (c.disk == ReadOnly) {
            ASSERT_TRUE(tmpfs->makeReadOnly()) << qt_error_string(errno).toStdString();
        } else if (c.disk != Writable) {
            ASSERT_TRUE(tmpfs->fill());
        }
        QStringList entries = entriesOf(temp);
        TempFolderScope tempFolder(temp);

        if (c.refusal.isEmpty()) {
            QString refusal;
            const auto lock = acquireSingleInstance(lockName, &refusal);
            EXPECT_NE(lock, nullptr);
            EXPECT_EQ(refusal, QString());
            const QByteArray ownPid = QByteArray::number(QCoreApplication::applicationPid());
            EXPECT_EQ(folder.read(lockInDir).split('\n').value(0), ownPid);
            EXPECT_EQ(entriesOf(temp), entries);
            continue;
        }
        const QString text = c.refusal == runningText ? runningText
                             : c.refusal == leftText  ? leftText.arg(lockFile, qt_error_string(c.err))
                                                      : c.refusal.arg(lockFile);
        if (c.disk == FullAndLinked) {
            // The first start removes it, and finds no room for its own.
            QString refusal;
            EXPECT_EQ(acquireSingleInstance(lockName, &refusal), nullptr);
            EXPECT_EQ(refusal, text);
            entries.removeOne(lockName + ".lock");
        } else {
            expectEveryStartRefused(dir.path(), lockName, text, recorder);
            EXPECT_EQ(folder.read(lockInDir), c.content);
        }
        EXPECT_EQ(entriesOf(temp), entries);
    }
    running.closeWriteChannel();
    EXPECT_TRUE(running.waitForFinished(30000));
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

TEST_F(StartupTest, FirstStartInAnEmptyFolderReportsTheMissingFilesAndOpensTheWindow)
{
    QStringList shown;
    bool maximized = false;
    bool loadDialogShown = true;
    DownloadToolBuild build;
    const int result = runTool(build, [&](MainWindow &w) {
        shown = recorder.texts();
        maximized = w.windowState().testFlag(Qt::WindowMaximized);
        loadDialogShown = w.loadProgressDialog()->isVisible();
        recorder.clear();
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(maximized);
    EXPECT_FALSE(loadDialogShown);
    const QStringList expected = {
        "download_usb.cfg did not exist,we will create a new file!",
        "flashlist.cfg did not exist!",
        "lcdlist.cfg did not exist!",
        "Failed to get flash info from lod file, we will use the parameters in configure!",
        "The flash you had selected was not existed in our flash list",
    };
    ASSERT_GE(shown.size(), expected.size()) << shown.join("\n").toStdString();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(shown[i].startsWith(expected[i])) << shown[i].toStdString();
    // Then the firmware check finds no programmer file.
    ASSERT_EQ(shown.size(), expected.size() + 1) << shown.join("\n").toStdString();
    EXPECT_EQ(shown.last(), "[] was not exist,please select the correct flash programmer file!");
    EXPECT_TRUE(QFile::exists(dir.path() + "/cfg/download_usb.cfg"));
    EXPECT_TRUE(QFile::exists(dir.path() + "/cfg/mbsn_history.data"));
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString(); // the close saved
}

TEST_F(StartupTest, ChineseTranslationsInstallOnlyWithTheToolsOwnFile)
{
    const QStringList qtFiles = {"qt_zh_CN.qm", "qtbase_zh_CN.qm"};
    if (!provideTranslations(qtFiles))
        GTEST_SKIP() << "Qt's Chinese translation is not in " << builtTranslations().toStdString();
    const QString qtOk = QStringLiteral("确定");

    // Qt's translation is there, the tool's own is not: nothing is installed.
    {
        QTranslator own, qt;
        EXPECT_FALSE(installChineseTranslations(dir.path(), "download_usb_chs", own, qt));
        EXPECT_FALSE(chineseUiLoaded);
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), "OK");
    }

    ASSERT_TRUE(provideTranslations({"download_usb_chs.qm"}));
    {
        QTranslator own, qt;
        EXPECT_TRUE(installChineseTranslations(dir.path(), "download_usb_chs", own, qt));
        EXPECT_TRUE(chineseUiLoaded);
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), qtOk);
        EXPECT_NE(QCoreApplication::translate("MainWindow", "Start all"), "Start all");
    }
    // The translators are gone with their objects.
    EXPECT_EQ(QCoreApplication::translate("MainWindow", "Start all"), "Start all");

    // The whole start-up of the Chinese build shows the Chinese window.
    QString startText;
    bool chinese = false;
    DownloadToolBuild build;
    build.translation = "download_usb_chs";
    EXPECT_EQ(runTool(build, [&](MainWindow &w) {
                  startText = w.actionStart_all->text();
                  chinese = chineseUiLoaded;
              }),
              0);
    EXPECT_TRUE(chinese);
    EXPECT_NE(startText, "Start all");
    EXPECT_FALSE(startText.isEmpty());
}

// Every box title, in every context the programs give it, comes translated in each Chinese
// build's catalogue (the writers' setup dialog only in the writers').
TEST(ChineseCatalogues, EveryBoxTitleIsTranslated)
{
    struct Title
    {
        const char *context;
        const char *text;
        bool writersOnly;
    };
    const Title titles[] = {
        {"MainWindow", "Error", false},   {"MainWindow", "Warning", false},  {"MainWindow", "About", false},
        {"QObject", "Error", false},      {"QSetupDialog", "Error", false},  {"QSetupDialog", "Warning", false},
        {"QPasswordDlg", "Warning", false}, {"QImeiSetupDialog", "Warning", true},
    };
    const struct
    {
        const char *file;
        bool writer;
    } catalogues[] = {{"download_usb_chs", false}, {"download_chs", false}, {"zarov_chs", true},
                      {"vevuz_chs", true},         {"zuve_chs", true}};
    for (const auto &catalogue : catalogues) {
        SCOPED_TRACE(catalogue.file);
        QTranslator translator;
        if (!translator.load(QString::fromLatin1(catalogue.file), builtTranslations()))
            GTEST_SKIP() << "no built translations in " << builtTranslations().toStdString();
        for (const Title &t : titles) {
            if (t.writersOnly && !catalogue.writer)
                continue;
            const QString translated = translator.translate(t.context, t.text);
            EXPECT_FALSE(translated.isEmpty()) << t.context << ": " << t.text;
            EXPECT_NE(translated, QString::fromLatin1(t.text)) << t.context << ": " << t.text;
        }
    }
}

} // namespace
