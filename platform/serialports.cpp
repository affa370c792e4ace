/*
 * Maps COM port numbers to device paths and checks which are present. serialPortPath picks the
 * COMn entry or the ttyUSB fallback, serialDevicePath resolves that path, and serialPortPresent
 * requires a character device at its end; presentSerialPorts runs 1..255 through this chain.
 */
#include "platform/serialports.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

bool isSerialPortNumber(int port)
{
    return port >= kFirstSerialPort && port <= kLastSerialPort;
}

QString serialPortName(int port)
{
    return QStringLiteral("COM%1").arg(port);
}

QString serialPortFolder()
{
    const QString dir = qEnvironmentVariable("SERIAL_PORT_DIR");
    return dir.isEmpty() ? QStringLiteral("/dev") : dir;
}

QString serialPortPath(int port)
{
    if (!isSerialPortNumber(port))
        return QString();
    const QString entry = QDir(serialPortFolder()).filePath(serialPortName(port));
    const QFileInfo info(entry);
    // isSymLink() also holds for a link whose target is missing.
    if (info.exists() || info.isSymLink())
        return entry;
    // COM1 falls back to /dev/ttyUSB0, because tty numbering starts at 0.
    return QStringLiteral("/dev/ttyUSB%1").arg(port - 1);
}

QString serialDevicePath(int port)
{
    const QString path = serialPortPath(port);
    if (path.isEmpty())
        return QString();
    // A dangling COMn link resolves to an empty path here, so it yields no device instead of a
    // fallback.
    return QFileInfo(path).canonicalFilePath();
}

bool serialPortPresent(int port)
{
    const QString device = serialDevicePath(port);
    if (device.isEmpty())
        return false;
    struct stat st;
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return false;
    return S_ISCHR(st.st_mode);
}

QList<int> presentSerialPorts()
{
    QList<int> ports;
    for (int port = kFirstSerialPort; port <= kLastSerialPort; ++port) {
        if (serialPortPresent(port))
            ports.append(port);
    }
    return ports;
}
