#pragma once

#include <QString>

class QBasicMutex;

// Devices that other rows of the same program hold open. The download workers share
// one list; a link that is given none opens any device it finds free.
class UsbDeviceClaims
{
public:
    virtual ~UsbDeviceClaims() = default;
    // True when the name is already held by someone else; otherwise it is now held here.
    virtual bool claim(const QString &name) = 0;
    virtual void release(const QString &name) = 0;
};

// The form of the link classes a program uses, handed to them when they are built.
//
// Download edition (the download tools): long waits run the calling thread's event
// pump, a USB restart and the search for the handset coming back run under the shared
// reset lock, and a USB device is opened only when no other row claims it.
// Writer edition (the IMEI and serial-number writers): one handset per program, waits
// without the event pump, the writers' restart and reconnect, no RF calibration CRC
// command after a download.
struct LinkVariant
{
    enum class Edition { Download, Writer };

    Edition edition = Edition::Download;
    // Download edition: serialises the USB restart and the reconnect after it between
    // workers (null: nothing to serialise with).
    QBasicMutex *usbResetLock = nullptr;
    // Download edition: the devices other rows hold (null: none).
    UsbDeviceClaims *usbClaims = nullptr;

    // Writer edition: the factory sector as the writer reads and programs it. The IMEI
    // writer's values are the defaults; the serial-number writers change them.
    // Copies of the sector the writer image holds: 2, the sector and its backup copy
    // 4096 bytes after it; 1, the sector alone.
    int factoryCopies = 2;
    // Byte offset in the sector of the 10-word window readFactoryHead reads back.
    uint32_t readBackOffset = 0;
    // A sector whose first 200 words read as one value other than 0xFFFFFFFF fails the
    // read (both links).
    bool refuseUniformSector = false;
    // USB: the programming adapter is looked for before any handset.
    bool adapterFirst = true;
    // USB: host mode is entered from whatever state the chip is in, without the
    // boot-state check and without a restart.
    bool shortHostModeEntry = false;
    // USB: the pause between the restart command and the reconnect (ms).
    int restartPauseMs = 2000;

    bool isWriter() const { return edition == Edition::Writer; }
    // Whether long waits process the calling thread's events between frames.
    bool pumpsEvents() const { return edition == Edition::Download; }

    static LinkVariant writer()
    {
        LinkVariant v;
        v.edition = Edition::Writer;
        return v;
    }
};
