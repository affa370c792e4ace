/*
 * Defines the shared job state, the image every worker copies, and the four download locks.
 * Claimed USB device names live in one list guarded by usbListLock. downloadLinkVariant hands each
 * link that list, through a claim object, together with the shared reset lock.
 */
#include "download/jobstate.h"

#include "common/factoryblock.h"

DownloadJobState downloadJobState;
LodImage downloadImage;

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

// The check and the append happen under one lock, so two workers cannot both claim the same name.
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

// Returns a copy taken under the lock, so callers never read the list unlocked.
QStringList claimedUsbDeviceList()
{
    QMutexLocker lock(&usbListLock);
    return claimedUsbDevices();
}

namespace {
class ClaimedDeviceList final : public UsbDeviceClaims
{
public:
    bool claim(const QString &name) override { return claimUsbDevice(name); }
    void release(const QString &name) override { releaseUsbDevice(name); }
};
} // namespace

LinkVariant downloadLinkVariant()
{
    static ClaimedDeviceList *claims = new ClaimedDeviceList; // never destroyed, as the list
    LinkVariant variant;
    variant.usbResetLock = &usbResetLock;
    variant.usbClaims = claims;
    return variant;
}

// Uses the lengths in force when called.
bool putMbsn(QByteArrayView text, uint8_t *block, size_t size)
{
    return putMbsn(text, downloadJobState.mbsnLength, block, size);
}

bool putPsn(QByteArrayView text, uint8_t *block, size_t size)
{
    return putPsn(text, downloadJobState.psnLength, block, size);
}
