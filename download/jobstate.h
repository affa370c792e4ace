#pragma once

#include "link/linkvariant.h"
#include "link/lodimage.h"
#include "platform/atomicflag.h"
#include "platform/eventpump.h"
#include "platform/fileutil.h"

#include <QMutex>
#include <QString>
#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <cstddef>
#include <cstdint>

constexpr int kPortRows = 16;

// Process-wide state of a download job, shared by the main window and the port
// workers. The job flags are written on the GUI thread while no worker runs; the
// per-row stop flags and UID values are shared with running workers and atomic.
//
// The plain job flags, which the setup dialog keeps a copy of to restore on Cancel.
struct DownloadJobFlags
{
    int mbsnLength = 0;
    int psnLength = 0;
    bool lodFailed = false;
    bool flashFromList = false;
    bool cfpFailed = false;
    bool lodChecksumOk = false;
    bool eraseFailed = false;
    bool downloadIsCfp = false;
    bool flashBaseHigh = false;
    bool programmerFailed = false;
    int startDelayMs = 0;
    bool eraseImageLoaded = false;
};

struct DownloadJobState : DownloadJobFlags
{
    SharedBool uartStop[kPortRows];
    SharedBool usbStop[kPortRows];
    SharedInt targetUid[kPortRows];

    DownloadJobFlags &flags() { return *this; }
    const DownloadJobFlags &flags() const { return *this; }
};

extern DownloadJobState downloadJobState;

// The image that the firmware-file check fills on the GUI thread and that every
// worker copies for each handset.
extern LodImage downloadImage;

// The four locks of the download tools. They exist for the whole life of the
// process (constant-initialised, trivially destroyed), so no thread can ever use
// a lock that is gone. Lock order: usbResetLock, a port's semaphore, usbListLock.
extern QBasicMutex mbsnLock;
extern QBasicMutex psnLock;
extern QBasicMutex usbListLock;
extern QBasicMutex usbResetLock;

// Devices that USB workers have opened, named by their bus and address.
// claimUsbDevice: true when the name is already claimed, else claims it and returns false.
bool claimUsbDevice(const QString &name);
void releaseUsbDevice(const QString &name);
void clearClaimedUsbDevices();
QStringList claimedUsbDeviceList();

// The download workers' form of the link: the shared USB reset lock and the list of
// claimed devices.
LinkVariant downloadLinkVariant();

// The serial-number editors of the factory block with the lengths in force
// (mbsnLength, psnLength); see putMbsn/putPsn with a length.
bool putMbsn(QByteArrayView text, uint8_t *block, size_t size);
bool putPsn(QByteArrayView text, uint8_t *block, size_t size);
inline bool putMbsn(QByteArrayView text, QByteArray &block)
{
    return putMbsn(text, reinterpret_cast<uint8_t *>(block.data()), size_t(block.size()));
}
inline bool putPsn(QByteArrayView text, QByteArray &block)
{
    return putPsn(text, reinterpret_cast<uint8_t *>(block.data()), size_t(block.size()));
}
