#include "platform/fileutil.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

bool fileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo::exists(path);
}

namespace {

SaveFault &saveFault()
{
    static SaveFault fault;
    return fault;
}

// The errno value the test hook chooses for the step, 0 when the system decides.
int injectedFault(SaveStep step, const QString &path)
{
    const SaveFault &fault = saveFault();
    return fault ? fault(step, path) : 0;
}

bool forceToDisk(int fd)
{
#ifdef Q_OS_UNIX
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
#else
    Q_UNUSED(fd);
    return true;
#endif
}

// Makes the rename itself last: forces the folder's entries to the disk. Best effort:
// some file systems cannot sync a folder, and by now the file holds either the old or
// the new bytes, each complete, whatever a crash does.
void forceFolderToDisk(const QString &filePath)
{
#ifdef Q_OS_UNIX
    const QFileInfo info(filePath);
    const QString target = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const int fd = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    forceToDisk(fd);
    ::close(fd);
#else
    Q_UNUSED(filePath);
#endif
}

} // namespace

void setSaveFaultForTesting(const SaveFault &fault)
{
    saveFault() = fault;
}

bool saveFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    auto fail = [&](int err, const QString &reason) {
        if (file.isOpen())
            file.cancelWriting(); // the new file goes with `file`; the old one is untouched
        if (error)
            *error = err ? qt_error_string(err) : reason;
        return false;
    };

    // Unbuffered: every write goes to the system at once, so a full disk fails the
    // write that meets it instead of a flush hidden inside the final rename.
    if (const int err = injectedFault(SaveStep::Open, path))
        return fail(err, QString());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(0, file.errorString());

    if (const int err = injectedFault(SaveStep::Write, path))
        return fail(err, QString());
    if (file.write(bytes) != bytes.size())
        return fail(0, file.errorString());

    if (const int err = injectedFault(SaveStep::Flush, path))
        return fail(err, QString());
    if (!file.flush())
        return fail(0, file.errorString());

    if (const int err = injectedFault(SaveStep::Sync, path))
        return fail(err, QString());
    if (!forceToDisk(file.handle())) {
        const int err = errno;
        return fail(err, QStringLiteral("fsync failed"));
    }

    if (const int err = injectedFault(SaveStep::Rename, path))
        return fail(err, QString());
    if (!file.commit()) // the rename; on failure the new file is removed
        return fail(0, file.errorString());

    forceFolderToDisk(path);
    return true;
}
