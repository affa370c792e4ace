#pragma once

// Process-wide settings a test points elsewhere for its own life and puts back afterwards.

#include "download/jobstate.h"
#include "link/usbbackend.h"
#include "simhandset/simusb.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <memory>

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
