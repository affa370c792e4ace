#pragma once

// Process-wide settings a test points elsewhere for its own life and puts back afterwards,
// and small file systems it mounts for its life.

#include "download/jobstate.h"
#include "link/usbbackend.h"
#include "platform/fileutil.h"
#include "simhandset/simusb.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Keeps an environment variable as it was and puts it back when it goes; given a value,
// sets the variable to it meanwhile.
class EnvironmentScope
{
public:
    explicit EnvironmentScope(const char *name)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_saved(qgetenv(name))
    {
    }
    EnvironmentScope(const char *name, const QByteArray &value) : EnvironmentScope(name) { qputenv(name, value); }
    ~EnvironmentScope()
    {
        if (m_had)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }
    EnvironmentScope(const EnvironmentScope &) = delete;
    EnvironmentScope &operator=(const EnvironmentScope &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_saved;
};

// Keeps SERIAL_PORT_DIR as it was and puts it back when it goes; given a folder, names that
// folder meanwhile.
class SerialPortDirScope : public EnvironmentScope
{
public:
    SerialPortDirScope() : EnvironmentScope("SERIAL_PORT_DIR") {}
    explicit SerialPortDirScope(const QString &folder) : EnvironmentScope("SERIAL_PORT_DIR", QFile::encodeName(folder))
    {
    }
};

// Points TMPDIR (the temporary folder, where the single-instance locks go) at a folder
// while it lives.
class TempFolderScope : public EnvironmentScope
{
public:
    explicit TempFolderScope(const QString &folder) : EnvironmentScope("TMPDIR", QFile::encodeName(folder)) {}
};

// A small tmpfs of `bytes` on a folder (made when missing) while it lives; unmounted when
// it goes. `mounted` is false, with the reason in `why` for the test's skip, where this
// process may not mount.
class TmpfsScope
{
public:
    TmpfsScope(const QString &folder, qint64 bytes) : folder(folder)
    {
        QDir().mkpath(folder);
        if (::geteuid() != 0) {
            why = "mounting a tmpfs needs root";
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(bytes);
        mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          options.constData())
                  == 0;
        if (!mounted)
            why = "cannot mount a tmpfs here: " + qt_error_string(errno).toStdString();
    }
    ~TmpfsScope()
    {
        if (mounted)
            ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    }
    TmpfsScope(const TmpfsScope &) = delete;
    TmpfsScope &operator=(const TmpfsScope &) = delete;

    // Makes the file system read-only, with what it holds; false (with errno) when it
    // cannot.
    bool makeReadOnly() const
    {
        return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs",
                       MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr)
               == 0;
    }

    // Free bytes of the file system; -1 when it cannot be asked.
    qint64 freeBytes() const
    {
        struct statvfs fs {};
        if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
            return -1;
        return qint64(fs.f_bavail) * qint64(fs.f_frsize);
    }

    // The file that fills the file system.
    QString filler() const { return folder + QStringLiteral("/filler"); }

    // Fills the file system with the filler (made anew) until `room` bytes are left, or
    // to the last byte; whether it left exactly that. Remove the filler for room again.
    bool fill(qint64 room = 0) const
    {
        const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        qint64 left = room > 0 ? freeBytes() - room : std::numeric_limits<qint64>::max();
        const QByteArray block(512, 'f');
        ssize_t n = 1;
        while (left > 0 && n > 0) {
            n = ::write(fd, block.constData(), size_t(std::min<qint64>(left, block.size())));
            left -= n;
        }
        // To the last byte: what a block no longer takes, single bytes may.
        while (room == 0 && ::write(fd, "f", 1) > 0) {
        }
        const bool full = room > 0 || errno == ENOSPC;
        ::close(fd);
        return full && freeBytes() == room;
    }

    const QString folder;
    bool mounted = false;
    std::string why;
};

// The simulated USB backend is the process's while this lives, and no device is claimed
// before or after.
class SimUsbScope
{
public:
    SimUsbScope() : backend(SimUsbBackend::install()) { clearClaimedUsbDevices(); }
    ~SimUsbScope()
    {
        clearClaimedUsbDevices();
        setUsbBackend(nullptr);
    }
    SimUsbScope(const SimUsbScope &) = delete;
    SimUsbScope &operator=(const SimUsbScope &) = delete;

    std::shared_ptr<SimUsbBackend> backend;
};

// A killed child leaves the serial-port lock files it held. Should a later test process
// get the child's process id and a pseudo-terminal of the same number, the stale lock
// would look alive and refuse that port: remove the child's locks as its death would
// have, had it closed its ports.
inline void removeSerialLocksOf(qint64 pid)
{
    const QByteArray owner = QByteArray::number(pid);
    for (const QString &folder : {QStringLiteral("/run/lock"), QStringLiteral("/var/lock"), QDir::tempPath()}) {
        const QDir dir(folder);
        for (const QString &name : dir.entryList({QStringLiteral("LCK..*")}, QDir::Files)) {
            QFile lock(dir.filePath(name));
            if (lock.open(QIODevice::ReadOnly) && lock.readLine().trimmed() == owner) {
                lock.close();
                lock.remove();
            }
        }
    }
}

// Every atomic save of the process meets a full or failing disk while this lives: the
// step `failing` of a save of a file named `fileName` (any file when empty) fails with
// the errno value `err`. Without a failing step every save goes through, and the scope
// only records the steps. `steps` lists the steps met by the saves of that file, in
// order; `failures` counts the steps failed.
class SaveFaultScope
{
public:
    explicit SaveFaultScope(std::optional<SaveStep> failing, int err = ENOSPC, const QString &fileName = {})
    {
        setSaveFaultForTesting([this, failing, err, fileName](SaveStep step, const QString &path) {
            if (!fileName.isEmpty() && QFileInfo(path).fileName() != fileName)
                return 0;
            steps << step;
            if (failing != step)
                return 0;
            ++failures;
            return err;
        });
    }
    ~SaveFaultScope() { setSaveFaultForTesting({}); }
    SaveFaultScope(const SaveFaultScope &) = delete;
    SaveFaultScope &operator=(const SaveFaultScope &) = delete;

    QList<SaveStep> steps;
    int failures = 0;
};

// Every step of an atomic save that a disk can fail, in order, and their names for test
// output.
inline const QList<SaveStep> kSaveSteps = {SaveStep::Open, SaveStep::Write, SaveStep::Sync, SaveStep::Rename};
inline const char *saveStepName(SaveStep step)
{
    switch (step) {
    case SaveStep::Open:
        return "open";
    case SaveStep::Write:
        return "write";
    case SaveStep::Sync:
        return "sync";
    case SaveStep::Rename:
        return "rename";
    }
    return "?";
}
