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

#include <fcntl.h>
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
    if (refusal) {
        // Held by a running process; otherwise the lock file could not be made or written.
        *refusal = lock->error() == QLockFile::LockFailedError
                       ? QCoreApplication::translate("MainWindow", "You have already run an application.")
                       : QCoreApplication::translate("MainWindow", "Can't create the lock file %1: %2")
                             .arg(QDir::toNativeSeparators(path), whyNoLockFile(path, lockErrno));
    }
    return nullptr;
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
