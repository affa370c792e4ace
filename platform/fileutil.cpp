#include "platform/fileutil.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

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

// The errno value the test hook chooses for the step's call, 0 when the system decides.
int injectedFault(SaveStep step, const QString &path)
{
    const SaveFault &fault = saveFault();
    return fault ? fault(step, path) : 0;
}

std::atomic<quint64> syncCalls{0};

bool forceToDisk(int fd)
{
    int rc;
    do {
        ++syncCalls;
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// The system calls of a save that the disk can fail. Each gives its step to the test
// hook in place of the call; a failure, the hook's or the system's, comes back as the
// system gives it (-1 or false, with errno set).

ssize_t writeCall(int fd, const char *data, qint64 size, const QString &path)
{
    if (const int err = injectedFault(SaveStep::Write, path)) {
        errno = err;
        return -1;
    }
    ssize_t n;
    do {
        n = ::write(fd, data, size_t(size));
    } while (n < 0 && errno == EINTR);
    return n;
}

bool syncCall(int fd, const QString &path)
{
    if (const int err = injectedFault(SaveStep::Sync, path)) {
        errno = err;
        return false;
    }
    return forceToDisk(fd);
}

// Writes every byte; false with errno set by the write that failed. A disk that fills
// part way takes only part of what a write gives it, and the next write tells why.
bool writeAll(int fd, const QByteArray &bytes, const QString &path)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = writeCall(fd, data, left, path);
        if (n < 0)
            return false;
        if (n == 0) { // nothing taken and no reason given: there is no room
            errno = ENOSPC;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// Makes the rename itself last: forces the folder's entries to the disk. Best effort:
// some file systems cannot sync a folder, and by now the file holds either the old or
// the new bytes, each complete, whatever a crash does.
void forceFolderToDisk(const QString &filePath)
{
    const QFileInfo info(filePath);
    const QString target = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const int fd = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    forceToDisk(fd);
    ::close(fd);
}

} // namespace

void setSaveFaultForTesting(const SaveFault &fault)
{
    saveFault() = fault;
}

quint64 saveSyncCallCount()
{
    return syncCalls.load();
}

bool saveFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    auto fail = [&](const QString &reason) {
        if (file.isOpen())
            file.cancelWriting(); // the new file goes with `file`; the old one is untouched
        if (error)
            *error = reason;
        return false;
    };

    if (const int err = injectedFault(SaveStep::Open, path))
        return fail(qt_error_string(err));
    // Unbuffered: the bytes reach the system only through the writes below.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());

    if (!writeAll(file.handle(), bytes, path))
        return fail(qt_error_string(errno));
    if (!syncCall(file.handle(), path))
        return fail(qt_error_string(errno));

    if (const int err = injectedFault(SaveStep::Rename, path))
        return fail(qt_error_string(err));
    if (!file.commit()) // the rename; on failure the new file is removed
        return fail(file.errorString());

    forceFolderToDisk(path);
    return true;
}
