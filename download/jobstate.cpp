#include "download/jobstate.h"

#include <QCoreApplication>
#include <QFileInfo>

DownloadJobState downloadJobState;

QBasicMutex mbsnLock;
QBasicMutex psnLock;
QBasicMutex usbListLock;
QBasicMutex usbResetLock;

namespace {
QStringList &claimedUsbDevices()
{
    // Never destroyed: workers may still look at it while the process exits.
    static QStringList *list = new QStringList;
    return *list;
}
} // namespace

int pumpEvents(int count)
{
    for (int i = 0; i < count; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, 0);
    }
    return 0;
}

bool fileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo::exists(path);
}

bool claimUsbDevice(const QString &name)
{
    QMutexLocker lock(&usbListLock);
    if (claimedUsbDevices().contains(name))
        return true;
    claimedUsbDevices().append(name);
    return false;
}

void releaseUsbDevice(const QString &name)
{
    QMutexLocker lock(&usbListLock);
    claimedUsbDevices().removeOne(name);
}

void clearClaimedUsbDevices()
{
    QMutexLocker lock(&usbListLock);
    claimedUsbDevices().clear();
}

QStringList claimedUsbDeviceList()
{
    QMutexLocker lock(&usbListLock);
    return claimedUsbDevices();
}
