#pragma once

#include "platform/atomicflag.h"

#include <QMutex>
#include <QString>
#include <QStringList>

constexpr int kPortRows = 16;

// Process-wide state of a download job, shared by the main window and the port
// workers. The job flags are written on the GUI thread while no worker runs; the
// per-row stop flags and UID values are shared with running workers and atomic.
struct DownloadJobState
{
    int mbsnLength = 0;
    bool lodFailed = false;
    bool flashFromList = false;
    bool cfpFailed = false;
    bool lodChecksumOk = false;
    SharedBool uartStop[kPortRows];
    int psnLength = 0;
    SharedBool usbStop[kPortRows];
    bool eraseFailed = false;
    bool downloadIsCfp = false;
    bool flashBaseHigh = false;
    bool programmerFailed = false;
    int startDelayMs = 0;
    bool eraseImageLoaded = false;
    SharedInt targetUid[kPortRows];
};

extern DownloadJobState downloadJobState;

// The four locks of the download tools. They exist for the whole life of the
// process (constant-initialised, trivially destroyed), so no thread can ever use
// a lock that is gone. Lock order: usbResetLock, a port's semaphore, usbListLock.
extern QBasicMutex mbsnLock;
extern QBasicMutex psnLock;
extern QBasicMutex usbListLock;
extern QBasicMutex usbResetLock;

// Runs the calling thread's event processing and posted-event delivery count times.
int pumpEvents(int count);

// False for an empty path, otherwise whether a file of that path exists.
bool fileExists(const QString &path);

// Devices that USB workers have opened, named by their bus and address.
// claimUsbDevice: true when the name is already claimed, else claims it and returns false.
bool claimUsbDevice(const QString &name);
void releaseUsbDevice(const QString &name);
void clearClaimedUsbDevices();
QStringList claimedUsbDeviceList();
