#include "link/libusbbackend.h"

#include <libusb.h>

#include <mutex>

static_assert(UsbError::Io == LIBUSB_ERROR_IO);
static_assert(UsbError::InvalidParam == LIBUSB_ERROR_INVALID_PARAM);
static_assert(UsbError::Access == LIBUSB_ERROR_ACCESS);
static_assert(UsbError::NoDevice == LIBUSB_ERROR_NO_DEVICE);
static_assert(UsbError::NotFound == LIBUSB_ERROR_NOT_FOUND);
static_assert(UsbError::Busy == LIBUSB_ERROR_BUSY);
static_assert(UsbError::Timeout == LIBUSB_ERROR_TIMEOUT);
static_assert(UsbError::Overflow == LIBUSB_ERROR_OVERFLOW);
static_assert(UsbError::Pipe == LIBUSB_ERROR_PIPE);
static_assert(UsbError::Interrupted == LIBUSB_ERROR_INTERRUPTED);
static_assert(UsbError::NoMemory == LIBUSB_ERROR_NO_MEM);
static_assert(UsbError::NotSupported == LIBUSB_ERROR_NOT_SUPPORTED);
static_assert(UsbError::Other == LIBUSB_ERROR_OTHER);

namespace {

// The one library context of the process. It is never freed: device records and
// handles of workers may outlive every other object at exit.
libusb_context *context()
{
    static libusb_context *ctx = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        libusb_context *c = nullptr;
        if (libusb_init(&c) == 0)
            ctx = c;
    });
    return ctx;
}

class LibusbDevice : public UsbDevice
{
public:
    LibusbDevice(libusb_device *device, uint16_t vendor, uint16_t product)
        : m_device(libusb_ref_device(device)), m_vendor(vendor), m_product(product)
    {
        const unsigned bus = libusb_get_bus_number(device);
        m_name = QString::asprintf("%03u-%03u", bus, unsigned(libusb_get_device_address(device)));
        // The hub ports from the root hub down to the device (at most 7 tiers). A root
        // hub, or a platform that cannot tell, has no path.
        uint8_t ports[7] = {};
        const int depth = libusb_get_port_numbers(device, ports, int(sizeof ports));
        if (depth > 0) {
            m_portPath = QString::number(bus) + QLatin1Char('-');
            for (int i = 0; i < depth; ++i) {
                if (i > 0)
                    m_portPath += QLatin1Char('.');
                m_portPath += QString::number(ports[i]);
            }
        }
    }
    ~LibusbDevice() override { libusb_unref_device(m_device); }

    QString name() const override { return m_name; }
    QString portPath() const override { return m_portPath; }
    uint16_t vendorId() const override { return m_vendor; }
    uint16_t productId() const override { return m_product; }
    libusb_device *device() const { return m_device; }

private:
    libusb_device *m_device;
    uint16_t m_vendor;
    uint16_t m_product;
    QString m_name;
    QString m_portPath;
};

// libusb treats a time-out of 0 as "wait for ever"; a transfer here always ends.
unsigned int boundedTimeout(int timeoutMs) { return timeoutMs > 0 ? unsigned(timeoutMs) : 1u; }

class LibusbHandle : public UsbHandle
{
public:
    explicit LibusbHandle(libusb_device_handle *handle) : m_handle(handle) {}
    ~LibusbHandle() override { libusb_close(m_handle); }

    int setConfiguration(int configuration) override
    {
        // Setting the configuration the device already has resets it on some
        // platforms; a handset that is already configured is left alone.
        int current = -1;
        if (libusb_get_configuration(m_handle, &current) == 0 && current == configuration)
            return 0;
        return libusb_set_configuration(m_handle, configuration);
    }
    int claimInterface(int interfaceNumber) override { return libusb_claim_interface(m_handle, interfaceNumber); }
    int releaseInterface(int interfaceNumber) override { return libusb_release_interface(m_handle, interfaceNumber); }

    int bulkWrite(uint8_t endpoint, const uint8_t *data, int length, int timeoutMs) override
    {
        return bulk(endpoint, const_cast<uint8_t *>(data), length, timeoutMs);
    }
    int bulkRead(uint8_t endpoint, uint8_t *data, int length, int timeoutMs) override
    {
        return bulk(endpoint, data, length, timeoutMs);
    }

private:
    int bulk(uint8_t endpoint, uint8_t *data, int length, int timeoutMs)
    {
        if (length < 0 || (length > 0 && !data))
            return UsbError::InvalidParam;
        int transferred = 0;
        const int rc = libusb_bulk_transfer(m_handle, endpoint, data, length, &transferred, boundedTimeout(timeoutMs));
        if (rc == 0)
            return transferred;
        // A transfer that timed out part way still moved those bytes: a read keeps
        // them, and a write reports the short count, which the caller refuses.
        if (rc == LIBUSB_ERROR_TIMEOUT && transferred > 0)
            return transferred;
        return rc;
    }

    libusb_device_handle *m_handle;
};

} // namespace

bool LibusbBackend::available() { return context() != nullptr; }

QList<UsbDevicePtr> LibusbBackend::devices()
{
    QList<UsbDevicePtr> found;
    libusb_context *ctx = context();
    if (!ctx)
        return found;
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    if (count < 0)
        return found;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(list[i], &desc) != 0)
            continue;
        found.append(std::make_shared<LibusbDevice>(list[i], desc.idVendor, desc.idProduct));
    }
    libusb_free_device_list(list, 1);
    return found;
}

std::unique_ptr<UsbHandle> LibusbBackend::open(const UsbDevicePtr &device, int *error)
{
    auto fail = [error](int code) -> std::unique_ptr<UsbHandle> {
        if (error)
            *error = code;
        return nullptr;
    };
    const auto *dev = dynamic_cast<const LibusbDevice *>(device.get());
    if (!dev)
        return fail(UsbError::NotFound); // a device of another backend
    libusb_device_handle *handle = nullptr;
    const int rc = libusb_open(dev->device(), &handle);
    if (rc != 0 || !handle)
        return fail(rc != 0 ? rc : UsbError::Other);
    // Vendor-class handsets have no kernel driver; should one be bound anyway, it is
    // detached while the interface is claimed (not supported everywhere: ignored then).
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (error)
        *error = 0;
    return std::make_unique<LibusbHandle>(handle);
}
