/*
 * Gives each UsbError code a text and keeps the process's single USB backend. Callers of
 * usbBackend() get a shared_ptr copy, so a backend replaced by setUsbBackend stays alive while a
 * port still uses it.
 */
#include "link/usbbackend.h"

#include "link/libusbbackend.h"

#include <QMutex>

UsbDevice::~UsbDevice() = default;
QString UsbDevice::portPath() const { return {}; }
UsbHandle::~UsbHandle() = default;
UsbBackend::~UsbBackend() = default;

namespace UsbError {
const char *text(int code)
{
    // Any non-negative result counts as success, including byte counts from bulk transfers.
    if (code >= 0)
        return "success";
    switch (code) {
    case Io: return "input/output error";
    case InvalidParam: return "invalid parameter";
    case Access: return "access denied";
    case NoDevice: return "no such device (it may have been disconnected)";
    case NotFound: return "entity not found";
    case Busy: return "resource busy";
    case Timeout: return "operation timed out";
    case Overflow: return "overflow";
    case Pipe: return "pipe error";
    case Interrupted: return "system call interrupted";
    case NoMemory: return "insufficient memory";
    case NotSupported: return "operation not supported";
    // Covers Other (-99) and any negative code not listed above.
    default: return "other error";
    }
}
} // namespace UsbError

namespace {
QBasicMutex backendLock;

std::shared_ptr<UsbBackend> &currentBackend()
{
    // Never destroyed: a worker may still hold a port while the process exits.
    static auto *backend = new std::shared_ptr<UsbBackend>;
    return *backend;
}
} // namespace

std::shared_ptr<UsbBackend> usbBackend()
{
    QMutexLocker lock(&backendLock);
    auto &backend = currentBackend();
    // Built on first use, or again after setUsbBackend(nullptr).
    if (!backend)
        backend = std::make_shared<LibusbBackend>();
    return backend;
}

void setUsbBackend(std::shared_ptr<UsbBackend> backend)
{
    // The same lock as usbBackend(), so a swap never races a lazy creation.
    QMutexLocker lock(&backendLock);
    currentBackend() = std::move(backend);
}
