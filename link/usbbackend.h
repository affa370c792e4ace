#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

// The narrow USB layer under UsbPort: find devices, open one, set its configuration,
// claim an interface and run bulk transfers. The programs use the libusb backend
// (link/libusbbackend.h); the tests plug simulated handsets into their own backend.
// The process uses one backend, chosen at start with setUsbBackend.

// Result codes of the backend operations. Success is 0 or more (bulk transfers give
// the byte count); the failures keep the values libusb-1.0 uses for them.
namespace UsbError {
constexpr int Io = -1;
constexpr int InvalidParam = -2;
constexpr int Access = -3;
constexpr int NoDevice = -4;
constexpr int NotFound = -5;
constexpr int Busy = -6;
constexpr int Timeout = -7; // the only failure of a transfer that leaves the device usable
constexpr int Overflow = -8;
constexpr int Pipe = -9;
constexpr int Interrupted = -10;
constexpr int NoMemory = -11;
constexpr int NotSupported = -12;
constexpr int Other = -99;

const char *text(int code);
} // namespace UsbError

// A device seen by a scan. Holding it keeps it known to the backend (a row of the
// device table holds one); it does not open the device. A device that leaves the
// bus and comes back is a new device with a new name.
class UsbDevice
{
public:
    virtual ~UsbDevice();
    // Bus number and address, "%03u-%03u".
    virtual QString name() const = 0;
    // Where the device is plugged in: the bus number and the chain of hub ports from
    // the root hub down to it, e.g. "1-1.4.2". Unlike the name it stays the same when
    // the device leaves the bus and comes back in the same socket (a handset that
    // restarts). Empty when the backend cannot tell.
    virtual QString portPath() const;
    virtual uint16_t vendorId() const = 0;
    virtual uint16_t productId() const = 0;
};

using UsbDevicePtr = std::shared_ptr<UsbDevice>;

// An open device. Destroying the handle closes it. Every call may run on any thread,
// but one handle is used by one thread at a time (UsbPort sees to that).
class UsbHandle
{
public:
    virtual ~UsbHandle();
    virtual int setConfiguration(int configuration) = 0;
    virtual int claimInterface(int interfaceNumber) = 0;
    virtual int releaseInterface(int interfaceNumber) = 0;
    // Bulk transfers: the byte count moved, or a UsbError code (UsbError::Timeout when
    // the time ran out).
    virtual int bulkWrite(uint8_t endpoint, const uint8_t *data, int length, int timeoutMs) = 0;
    virtual int bulkRead(uint8_t endpoint, uint8_t *data, int length, int timeoutMs) = 0;
};

class UsbBackend
{
public:
    virtual ~UsbBackend();
    // Every device present now, in the backend's order.
    virtual QList<UsbDevicePtr> devices() = 0;
    // Opens a device found by devices(); nullptr on failure (error set to the code).
    virtual std::unique_ptr<UsbHandle> open(const UsbDevicePtr &device, int *error = nullptr) = 0;
};

// The backend of this process. Until one is set, the first call makes the libusb backend.
std::shared_ptr<UsbBackend> usbBackend();
// Chooses the backend (the programs at start, tests before they open ports). Ports
// that are open keep the handles they hold; later scans and opens use the new one.
void setUsbBackend(std::shared_ptr<UsbBackend> backend);
