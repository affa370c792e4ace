#pragma once

#include "platform/atomicflag.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

class UsbDevice; // a device seen by the USB backend (link/usbbackend.h)

// One row of the COM-port table.
struct PortRecord
{
    bool used = false;
    SharedBool running; // set by the window when it starts the row, cleared by the worker at its end
    QString com;
    QString baud;
};

// One row of the USB device table.
struct UsbPortRecord
{
    bool used = false;
    SharedBool running;
    std::shared_ptr<UsbDevice> device; // keeps the device known while the row holds it
    QString deviceName = QStringLiteral("None");
};

// Every setting of a download job, one instance for the whole process.
// Written on the GUI thread; the port workers read it while they run.
struct DownloadSettings
{
    bool useUsb = false;
    QList<PortRecord> portList;
    QList<UsbPortRecord> usbPortList;
    QString flashType;
    uint32_t flashBase = 0;
    bool eraseFact = false;
    bool eraseUser = false;
    bool eraseCalib = false;
    bool eraseAll = false;
    bool isEraseCanCfg = false;
    bool isUpdate = false;
    bool isWait = false;
    QString hstRamrunFile;
    QString usbRamrunFile;
    QString eraseCalibFile;
    QString eraseFactFile;
    QString eraseUserFile;
    QString eraseAllFile;
    uint32_t factAddr = 0;
    uint32_t factSize = 0;
    uint32_t calibAddr = 0;
    uint32_t calibSize = 0;
    QString downloadFile;
    QString updateFile;
    bool cfpAudio = false;
    bool cfpRf = false;
    bool cfpGpadc = false;
    bool cfpAll = false;
    bool updCfpAudio = false;
    bool updCfpRf = false;
    bool updCfpGpadc = false;
    bool updCfpAll = false;
    bool isCfgCanCfg = false;
    bool isAudOnly = false;
    bool isLcdCanCfg = false;
    bool selLcd = false;
    QString lcdId;
    bool isGet = false;
    QString preBitFlag;
    bool isSet = false;
    QString setBitFlag;
    bool isFun = false;
    QString setFunFlag;
    bool isCanCfg = false;
    bool isSetUid = false;
    bool isRfCrc = false;
    bool isRfChk = false;
    bool useMbsn = false;
    int mbsnSourceType = 0;
    int mbsnMaxNum = 0;
    QString mbsnExcelFile;
    QString mbsnInitNum;
    QString mbsnMaskNum;
    bool usePsn = false;
    int psnSourceType = 0;
    int psnMaxNum = 0;
    QString psnExcelFile;
    QString psnInitNum;
    QString psnMaskNum;
    int psnLen = 0;
    int bsnLen = 0;
    QString password; // stored as a salted hash (see dlconfig/passwordhash.h)
};

extern DownloadSettings downloadSettings;

struct DownloadJobState;

// The flash the download is based in, as a firmware header names it.
void setFlashBase(DownloadSettings &settings, DownloadJobState &job, bool high);
// The flash base found in a loaded download file: the calibration and factory addresses
// move into that flash too.
void applyImageFlashBase(DownloadSettings &settings, DownloadJobState &job, uint32_t base);
