#pragma once

#include "link/linkvariant.h"
#include "link/usbbackend.h"

#include <QMutex>
#include <QSemaphore>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

// The USB form of the host link: one handset reached over the bulk endpoints 0x01
// (out) and 0x81 (in), one host frame per bulk transfer, nothing escaped.
//
// The owning worker thread does every transfer, open and reconnect; another thread
// (the GUI, when a port is stopped) only calls requestAbort() or abort(). A semaphore of
// two units keeps the handle alive under a transfer: a transfer holds one unit, opening
// and closing hold both, and both are always taken in one step, so a closing thread and a
// failing transfer can never each hold one unit and wait for the other.
//
// An abort takes effect the moment it is asked for: from then on no transfer begins and
// the port counts as closed. The handle itself is let go of by the next holder of both
// units (the worker's own close or open, or abort() waiting beside), once a transfer under
// way has ended.
//
// Lock order: usbResetLock, then this port's semaphore, then usbListLock. A link's abort
// lock (FastpfCommon) is taken only by a thread that holds none of them, before the
// semaphore.
class UsbPort
{
public:
    static constexpr uint8_t kEndpointOut = 0x01;
    static constexpr uint8_t kEndpointIn = 0x81;
    static constexpr int kTransferTimeoutMs = 5000;
    static constexpr int kReplyPacketSize = 64;
    static constexpr int kBlockPacketSize = 1024;
    static constexpr uint16_t kHandsetVendorId = 0x3C2B;
    // The writers' programming adapter, tried before any handset.
    static constexpr uint16_t kAdapterVendorId = 0xC001;
    static constexpr uint16_t kAdapterProductId = 0x0002;

    explicit UsbPort(LinkVariant variant = {});
    ~UsbPort();
    UsbPort(const UsbPort &) = delete;
    UsbPort &operator=(const UsbPort &) = delete;

    // The device of the worker's row (from its UsbPortRecord); always true. The port
    // path of a device opened before is forgotten.
    bool setDevice(const QString &name, UsbDevicePtr device);
    // Opens the stored device with configuration 1 and interface 0. True at once when
    // the port is open. The device's name is not claimed.
    bool openDevice();
    // Opens the first device of the vendor whose name no port has claimed, claiming the
    // name. When that device then fails to open, the name stays claimed (the next try
    // skips it) and false is returned.
    bool openFree(uint16_t vendorId, int configuration, int interfaceNumber);

    // The writers' opens (no claimed names): the first device with the vendor and
    // product ids (open) or with the vendor id (openFirst) that opens and claims;
    // openAny tries the programming adapter first, then any handset.
    bool open(uint16_t vendorId, uint16_t productId, int configuration, int interfaceNumber);
    bool openFirst(uint16_t vendorId, int configuration, int interfaceNumber);
    bool openAny();

    // A request frame (command, address, data) in one bulk write: the byte count
    // written, or 0 when the write failed or was short.
    int sendFrame(const uint8_t *data, uint32_t address, int length, int command);
    // The 13-byte read request with the id and the count (0..65535): as sendFrame.
    int sendRequest(uint8_t id, uint32_t address, int count, int command);

    // Reads 64-byte packets until one carries a frame and decodes it (a reply of 1, 2
    // or 4 data bytes, or an event). Packets that start no frame are dropped; a bad
    // frame, a failed or timed-out read fails.
    bool receiveFrame(uint32_t &value, int &dataSize, uint8_t &id);
    // Reads one block reply in 1024-byte packets into words. Events and other frames
    // that are not a reply (id other than 3) are skipped; a reply with more than
    // maxWords words is refused, so nothing is written past the caller's buffer.
    bool receiveWords(uint32_t *words, int maxWords, int &count, uint8_t &id);

    // Waits for a running transfer to end, then releases the interface and closes.
    void closeDevice();
    // From any thread, without waiting: no transfer begins from now on, a reconnect under
    // way gives up, and the device is closed by whoever next takes both units.
    void requestAbort();
    // requestAbort, then the close itself (which waits for a transfer under way).
    void abort();

    // After a restart of the handset: forgets the current device, then opens the
    // handset that comes back in the same socket (same port path) under a free name,
    // trying for 20 s. Only when the port path of the old device is unknown does it
    // take whichever handset enumerates next with a free name. Another handset, such
    // as another row's after its own restart or one plugged in meanwhile, is left
    // alone. The writers' form opens the first handset instead.
    bool reconnect();

    // Nothing to purge on a bulk channel; kept so the command layer reads as over UART.
    void purge() {}
    void purgeBuffers() {}

    // Open and not aborted since it opened.
    bool isOpen() const { return m_open.load() && !abortPending(); }
    QString deviceName() const;
    // The port path of the device this port opened last (openDevice, openFree, a
    // reconnect or a writer's open); empty when unknown or after setDevice.
    QString portPath() const;
    int interfaceNumber() const { return m_interface.load(); }
    int configuration() const { return m_configuration.load(); }
    // Free units of the semaphore (2 when no transfer, open or close runs).
    int availableUnits() const { return m_units.available(); }
    // An abort was asked for and the device not closed since: no transfer begins.
    bool abortPending() const { return m_abortsClosed.load() != m_abortRequests.load(); }
    // Why the last open of this port failed: a UsbError code (UsbError::Access when the
    // account may not open the device, UsbError::NoDevice when no device was there to
    // open, UsbError::Busy when another program holds it, ...); 0 after a successful open
    // and before the first one. Readable from any thread.
    int lastOpenError() const { return m_lastOpenError.load(); }

private:
    // One bulk transfer under one unit; the backend's result. An error other than a
    // time-out closes the device.
    int transfer(bool in, uint8_t *data, int length, int timeoutMs);
    bool closeAfterError();
    // Both units, and any abort asked for meanwhile carried out (the device closed).
    void acquireBoth();
    // With both units held.
    void closeHandleHeld();
    std::unique_ptr<UsbHandle> openAndClaim(UsbBackend &backend, const UsbDevicePtr &device, int configuration,
                                            int interfaceNumber);
    void takeHandleHeld(std::unique_ptr<UsbHandle> handle, int configuration, int interfaceNumber);
    bool openMatching(uint16_t vendorId, int productId, int configuration, int interfaceNumber);
    // openFree limited to the devices at the port path (empty: any device).
    bool openFreeAt(uint16_t vendorId, int configuration, int interfaceNumber, const QString &portPath);
    bool reconnectDownload();
    bool reconnectWriter();
    void setDeviceName(const QString &name);
    void setPortPath(const QString &path);

    std::atomic<int> m_configuration{-1};
    std::atomic<int> m_interface{-1};
    std::atomic<bool> m_open{false};
    std::unique_ptr<UsbHandle> m_handle; // changed only with both units held
    UsbDevicePtr m_device;
    mutable QMutex m_nameLock; // a leaf lock: nothing else is taken while it is held
    QString m_deviceName;
    QString m_portPath;
    QSemaphore m_units{2};
    const LinkVariant m_variant;
    std::atomic<unsigned> m_abortCount{0};
    // Aborts asked for, and the count of them carried out (written with both units held).
    std::atomic<unsigned> m_abortRequests{0};
    std::atomic<unsigned> m_abortsClosed{0};
    std::atomic<int> m_lastOpenError{0};
};
