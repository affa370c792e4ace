#include "dialogs/appstartup.h"

#include "dialogs/messagebox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QSysInfo>
#include <QTranslator>

#include <cerrno>
#include <climits>
#include <limits>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool chineseUiLoaded = false;

namespace {

// Why no lock file can be made at lockPath: the system's reason when a file is made in
// its folder and written as the lock file is (the trial file goes again at once), or
// lockErrno when the folder has room again by then.
QString whyNoLockFile(const QString &lockPath, int lockErrno)
{
    const QByteArray trial = QFile::encodeName(
        lockPath + QStringLiteral(".trial.") + QString::number(QCoreApplication::applicationPid()));
    int err = 0;
    const int fd = ::open(trial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = errno;
    } else {
        // What a lock file holds: the process id, the program's name and the host's.
        const QByteArray content = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                                   + QCoreApplication::applicationName().toUtf8() + '\n'
                                   + QSysInfo::machineHostName().toUtf8() + '\n';
        ssize_t n;
        do {
            n = ::write(fd, content.constData(), size_t(content.size()));
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            err = errno;
        else if (n < content.size())
            err = ENOSPC;
        ::close(fd);
        ::unlink(trial.constData());
    }
    // The folder takes a file again: the last word the system had for the lock file.
    return qt_error_string(err ? err : lockErrno);
}

// Whether a process holds the lock file at path: QLockFile locks the file it makes (a
// flock) before it writes it, and keeps it locked while it holds the lock.
bool heldByAProcess(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The lines of a lock file that QLockFile::getLockInfo leaves out: the machine's id and
// the boot's id, written after the process id, the program's name and the host's name.
struct LockFileIds
{
    QByteArray machine;
    QByteArray boot;
};

LockFileIds lockFileIds(const QString &path)
{
    QFile file(path);
    QByteArrayList lines;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (lines.size() < 5 && !file.atEnd()) {
            QByteArray line = file.readLine();
            if (line.endsWith('\n'))
                line.chop(1);
            lines << line;
        }
    }
    return {lines.value(3), lines.value(4)};
}

// Whether process pid runs the program of that name, as QLockFile asks it: the process
// exists (kill(pid, 0) succeeds, or fails for want of the right), and its program file,
// when the system tells it, has that name (otherwise its id went to another program).
// Unlike QLockFile, a process whose program cannot be read (another user's) counts as
// running.
bool processRuns(qint64 pid, const QString &program)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    const QByteArray exeLink = "/proc/" + QByteArray::number(pid) + "/exe";
    char target[PATH_MAX];
    const ssize_t n = ::readlink(exeLink.constData(), target, sizeof target);
    if (n < 0) {
        // No program (a zombie or a kernel thread) where /proc tells it.
        return errno != ENOENT || ::access("/proc/self/exe", F_OK) != 0;
    }
    QByteArray exe(target, n);
    // A program file replaced on the disk while it runs is read with this.
    const QByteArray deleted = " (deleted)";
    if (exe.endsWith(deleted))
        exe.chop(deleted.size());
    return QFileInfo(QFile::decodeName(exe)).fileName() == QFileInfo(program).fileName();
}

// Whether the process that a lock file names (pid, host name, program) still holds it,
// judged as QLockFile judges a stale lock: a lock made on another machine is held (its
// process cannot be asked), one made before this machine last started is not; on this
// machine its process must run its program.
bool holderRuns(const QString &path, qint64 pid, const QString &hostName, const QString &program)
{
    const LockFileIds ids = lockFileIds(path);
    bool sameHost = hostName.isEmpty() || hostName == QSysInfo::machineHostName();
    const QByteArray machine = QSysInfo::machineUniqueId();
    if (!ids.machine.isEmpty() && !machine.isEmpty())
        sameHost = ids.machine == machine;
    if (!sameHost)
        return true;
    if (!ids.boot.isEmpty() && ids.boot != QSysInfo::bootUniqueId())
        return false;
    return processRuns(pid, program);
}

// The process id on the first line of the open lock file fd; 0 when there is none.
qint64 firstLinePid(int fd)
{
    char head[32];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n <= 0)
        return 0;
    QByteArray line(head, n);
    line.truncate(line.indexOf('\n'));
    bool ok = false;
    const qint64 pid = line.toLongLong(&ok);
    return ok ? pid : 0;
}

// Removes the lock file at path that process pid left, the safe way QLockFile removes a
// stale lock: opened for writing and locked (a flock, which the running holder of a lock
// keeps), and only while the file at path is still the one that names pid. 0 when it is
// gone (removed here, or by another program, which may have made a new lock file), else
// the errno value of the step that failed: EWOULDBLOCK when a process holds the file.
int removeLeftLock(const QString &path, qint64 pid)
{
    const QByteArray file = QFile::encodeName(path);
    const int fd = ::open(file.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    int err = 0;
    struct stat opened {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0) {
        err = errno;
    } else if (::stat(file.constData(), &named) != 0 || named.st_dev != opened.st_dev
               || named.st_ino != opened.st_ino || firstLinePid(fd) != pid) {
        // Another lock file took its place meanwhile, not this one's to remove.
    } else if (::unlink(file.constData()) != 0) {
        err = errno;
    }
    ::close(fd);
    return err;
}

} // namespace

std::unique_ptr<QLockFile> acquireSingleInstance(const QString &name, QString *refusal)
{
    // A TMPDIR that names no folder leaves Qt's temporary folder empty, which would put
    // the lock into the working folder, out of sight of a start from another folder: the
    // lock file belongs into the folder named, and is refused there with the reason.
    QString folder = QDir::tempPath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(qEnvironmentVariable("TMPDIR"));
    const QString path = QDir(folder).filePath(name + QStringLiteral(".lock"));
    auto lock = std::make_unique<QLockFile>(path);
    // Never stale by age: a lock counts as left behind only when the process that
    // took it no longer runs, and such a lock is taken over.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
    const int lockErrno = errno;
    const QString nativePath = QDir::toNativeSeparators(path);
    auto refuse = [refusal](const QString &why) {
        if (refusal)
            *refusal = why;
        return nullptr;
    };
    const QString running = QCoreApplication::translate("MainWindow", "You have already run an application.");
    if (lock->error() != QLockFile::LockFailedError) {
        // The lock file could not be made or written.
        return refuse(QCoreApplication::translate("MainWindow", "Can't create the lock file %1: %2")
                          .arg(nativePath, whyNoLockFile(path, lockErrno)));
    }

    // There is a lock file already. QLockFile takes over one whose process no longer
    // runs only where it can make its guard file beside it and remove it: not in a full
    // or read-only folder, nor when the file is another user's.
    qint64 pid = 0;
    QString hostName;
    QString program;
    if (!lock->getLockInfo(&pid, &hostName, &program)) {
        // Gone meanwhile, with the program that held it: the lock is free again.
        if (!QFileInfo::exists(path) && lock->tryLock(0))
            return lock;
        // Empty or damaged, it names no process: either a program is making it just now
        // (and holds the file already), or there is nothing to go by, and it stays.
        if (heldByAProcess(path))
            return refuse(running);
        return refuse(QCoreApplication::translate("MainWindow",
                                                  "The lock file %1 does not name the program that made it (it is "
                                                  "empty or damaged). Remove it if no copy of this program runs.")
                          .arg(nativePath));
    }
    if (holderRuns(path, pid, hostName, program))
        return refuse(running);

    // Left behind: removed, then the lock is taken once more.
    QString why;
    const int removeErrno = removeLeftLock(path, pid);
    if (removeErrno == EWOULDBLOCK)
        return refuse(running); // a process holds the file after all
    if (removeErrno != 0)
        why = qt_error_string(removeErrno);
    else if (lock->tryLock(0))
        return lock;
    else if (lock->error() == QLockFile::LockFailedError)
        return refuse(running); // another copy took it meanwhile
    else
        why = whyNoLockFile(path, errno);
    return refuse(QCoreApplication::translate("MainWindow",
                                              "The lock file %1 was left by a program that no longer runs, and it "
                                              "cannot be removed or made again: %2")
                      .arg(nativePath, why));
}

bool installChineseTranslations(const QString &programDir, const QString &toolFile, QTranslator &own,
                                QTranslator &qt)
{
    const QString folder = programDir + QStringLiteral("/tr/");
    chineseUiLoaded = own.load(folder + toolFile);
    // Qt's own texts are a nicety; the tool's translation decides. "qt_zh_CN" only
    // names Qt's catalogues and loads when all of them are there; the basic one
    // holds the texts of the dialogs and boxes the tool shows.
    const bool qtLoaded = qt.load(folder + QStringLiteral("qt_zh_CN")) || qt.load(folder + QStringLiteral("qtbase_zh_CN"));
    Q_UNUSED(qtLoaded);
    if (chineseUiLoaded) {
        QCoreApplication::installTranslator(&qt);
        QCoreApplication::installTranslator(&own);
    }
    return chineseUiLoaded;
}

void applyWindowsStyle()
{
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
}

bool openManual(QWidget *parent, const QString &manual)
{
    const QString viewerName = QString::fromLatin1(kManualViewer);
    const QString title = QCoreApplication::translate("MainWindow", "Warning");
    const QString viewer = QStandardPaths::findExecutable(viewerName);
    if (viewer.isEmpty()) {
        showMessage(parent, MessageIcon::Warning, title, viewerName);
        return false;
    }
    const QFileInfo manualFile(manual);
    if (!manualFile.isFile()) {
        showMessage(parent, MessageIcon::Warning, title, manual);
        return false;
    }
    // The viewer gets the manual as its one argument; no shell is involved.
    if (!QProcess::startDetached(viewer, {manualFile.absoluteFilePath()})) {
        showMessage(parent, MessageIcon::Warning, title, viewerName);
        return false;
    }
    return true;
}
