#pragma once

// Process-wide settings a test points elsewhere for its own life and puts back afterwards.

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

#include <cerrno>
#include <memory>
#include <optional>

// Keeps SERIAL_PORT_DIR as it was and puts it back when it goes; given a folder, names that
// folder meanwhile.
class SerialPortDirScope
{
public:
    SerialPortDirScope() : m_had(qEnvironmentVariableIsSet("SERIAL_PORT_DIR")), m_saved(qgetenv("SERIAL_PORT_DIR")) {}
    explicit SerialPortDirScope(const QString &folder) : SerialPortDirScope()
    {
        qputenv("SERIAL_PORT_DIR", QFile::encodeName(folder));
    }
    ~SerialPortDirScope()
    {
        if (m_had)
            qputenv("SERIAL_PORT_DIR", m_saved);
        else
            qunsetenv("SERIAL_PORT_DIR");
    }
    SerialPortDirScope(const SerialPortDirScope &) = delete;
    SerialPortDirScope &operator=(const SerialPortDirScope &) = delete;

private:
    bool m_had;
    QByteArray m_saved;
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
