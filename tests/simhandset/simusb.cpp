/*
 * Simulates a USB bus in memory behind the UsbBackend interface. SimUsbBackend::plug creates
 * SimUsbDevice objects sharing one SimUsbBus, devices() snapshots the plugged ones as
 * SimUsbDeviceRecord entries, and open() turns a record into a SimUsbHandle. Each plug raises the
 * device's generation; records and handles keep the generation they were made for and check it
 * through attachedLocked, so they get NoDevice after an unplug or replug. Host writes are stored
 * in m_written and passed to the handler, whose replies queue in m_in for bulkRead. All state sits
 * under the bus lock, and each change notifies the bus condition that blocking reads and test
 * waits share.
 */
#include "simusb.h"

#include <chrono>

// What all devices of one simulated bus share: one lock for every device state, one
// condition for every wait, the address counter and the enumeration order.
struct SimUsbBus
{
    std::mutex lock;
    std::condition_variable changed;
    unsigned nextAddress = 1;
    unsigned nextPort = 1;
    QList<std::weak_ptr<SimUsbDevice>> order;

    // Hands out addresses 1 to 127 and wraps: with nextAddress at 127 it returns 127 and the next
    // call returns 1; address 0 is never given.
    unsigned takeAddress()
    {
        const unsigned a = nextAddress;
        nextAddress = nextAddress >= 127 ? 1 : nextAddress + 1;
        return a;
    }
};

namespace {
constexpr unsigned kBusNumber = 1;
constexpr uint8_t kOut = 0x01;
constexpr uint8_t kIn = 0x81;

// Address 5 gives "001-005".
QString nameOf(unsigned address) { return QString::asprintf("%03u-%03u", kBusNumber, address); }

// One device as a scan saw it: one plug of one gadget.
class SimUsbDeviceRecord : public UsbDevice
{
public:
    // The ids, name and port path are copied at scan time, so a later replugAs does not change a
    // record already returned.
    SimUsbDeviceRecord(SimUsbDevicePtr device, unsigned generation, QString name, QString portPath, uint16_t vendor,
                       uint16_t product)
        : device(std::move(device)), generation(generation), m_name(std::move(name)), m_portPath(std::move(portPath)),
          m_vendor(vendor), m_product(product)
    {
    }
    QString name() const override { return m_name; }
    QString portPath() const override { return m_portPath; }
    uint16_t vendorId() const override { return m_vendor; }
    uint16_t productId() const override { return m_product; }

    const SimUsbDevicePtr device;
    const unsigned generation;

private:
    QString m_name;
    QString m_portPath;
    uint16_t m_vendor;
    uint16_t m_product;
};
} // namespace

class SimUsbHandle : public UsbHandle
{
public:
    SimUsbHandle(SimUsbDevicePtr device, unsigned generation) : m_dev(std::move(device)), m_generation(generation) {}

    ~SimUsbHandle() override
    {
        // Claims are cleared only for the plug this handle was opened on, because unplugLocked
        // already cleared them and a newer handle may own them now.
        std::lock_guard<std::mutex> lock(m_dev->m_bus->lock);
        --m_dev->m_openHandles;
        if (m_dev->attachedLocked(m_generation)) {
            for (auto &owner : m_dev->m_claims)
                if (owner == this)
                    owner = nullptr;
        }
        m_dev->m_bus->changed.notify_all();
    }

    int setConfiguration(int configuration) override
    {
        std::lock_guard<std::mutex> lock(m_dev->m_bus->lock);
        if (!m_dev->attachedLocked(m_generation))
            return UsbError::NoDevice;
        // Only configuration 1 exists.
        return configuration == 1 ? 0 : UsbError::NotFound;
    }

    int claimInterface(int interfaceNumber) override
    {
        std::lock_guard<std::mutex> lock(m_dev->m_bus->lock);
        if (!m_dev->attachedLocked(m_generation))
            return UsbError::NoDevice;
        if (interfaceNumber != 0)
            return UsbError::NotFound;
        // An injected claim error takes effect before ownership is checked; claiming again from
        // the owning handle succeeds.
        if (m_dev->m_claimError)
            return m_dev->m_claimError;
        auto &owner = m_dev->m_claims[interfaceNumber];
        if (owner && owner != this)
            return UsbError::Busy;
        owner = this;
        return 0;
    }

    int releaseInterface(int interfaceNumber) override
    {
        std::lock_guard<std::mutex> lock(m_dev->m_bus->lock);
        if (!m_dev->attachedLocked(m_generation))
            return UsbError::NoDevice;
        // Only the handle that holds the claim may release it.
        if (interfaceNumber < 0 || interfaceNumber >= m_dev->m_claims.size() || m_dev->m_claims[interfaceNumber] != this)
            return UsbError::NotFound;
        m_dev->m_claims[interfaceNumber] = nullptr;
        return 0;
    }

    int bulkWrite(uint8_t endpoint, const uint8_t *data, int length, int /*timeoutMs*/) override
    {
        SimUsbDevice::Handler handler;
        QByteArray packet;
        {
            std::lock_guard<std::mutex> lock(m_dev->m_bus->lock);
            if (!m_dev->attachedLocked(m_generation))
                return UsbError::NoDevice;
            if (endpoint != kOut || length < 0 || (length > 0 && !data))
                return UsbError::InvalidParam;
            // m_claims has one slot from the constructor, so index 0 is always valid here.
            if (m_dev->m_claims[0] != this)
                return UsbError::Busy;
            // Transfers rejected above are not counted; from here on each read and write counts
            // toward failTransfer.
            if (const int fault = m_dev->countTransferLocked())
                return fault;
            if (m_dev->m_writeError)
                return m_dev->m_writeError;
            // A negative limit means no limit; with limit 3 and length 10, 3 bytes are recorded
            // and 3 is returned.
            const int taken = m_dev->m_writeLimit >= 0 && m_dev->m_writeLimit < length ? m_dev->m_writeLimit : length;
            packet = QByteArray(reinterpret_cast<const char *>(data), taken);
            m_dev->m_written.append(packet);
            // The handler is copied so it can run below without the bus lock and may itself call
            // device methods such as queueIn without deadlocking.
            handler = m_dev->m_handler;
            m_dev->m_bus->changed.notify_all();
        }
        // The handset only acts on whole packets.
        if (handler && packet.size() == length) {
            const QList<QByteArray> replies = handler(packet);
            std::lock_guard<std::mutex> lock(m_dev->m_bus->lock);
            // Replies are dropped when the device was unplugged or replugged while the handler
            // ran.
            if (m_dev->attachedLocked(m_generation)) {
                m_dev->m_in.append(replies);
                m_dev->m_bus->changed.notify_all();
            }
        }
        return int(packet.size());
    }

    int bulkRead(uint8_t endpoint, uint8_t *data, int length, int timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(m_dev->m_bus->lock);
        if (!m_dev->attachedLocked(m_generation))
            return UsbError::NoDevice;
        if (endpoint != kIn || length < 0 || (length > 0 && !data))
            return UsbError::InvalidParam;
        if (m_dev->m_claims[0] != this)
            return UsbError::Busy;
        if (const int fault = m_dev->countTransferLocked())
            return fault;
        // Counting the waiting reader lets waitForReader see the host blocked in a read.
        ++m_dev->m_readers;
        m_dev->m_bus->changed.notify_all();
        // A time-out of 0 or less still waits 1 ms.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 1);
        const bool woke = m_dev->m_bus->changed.wait_until(lock, until, [this] {
            return !m_dev->attachedLocked(m_generation) || !m_dev->m_in.isEmpty();
        });
        --m_dev->m_readers;
        // Detachment is checked before the time-out, so an unplug during the wait reports
        // NoDevice.
        if (!m_dev->attachedLocked(m_generation))
            return UsbError::NoDevice;
        if (!woke)
            return UsbError::Timeout;
        // The packet leaves the queue before the size check, so an Overflow result consumes it.
        const QByteArray packet = m_dev->m_in.takeFirst();
        if (packet.size() > length)
            return UsbError::Overflow; // the host asked for less than the handset sent
        std::copy(packet.cbegin(), packet.cend(), reinterpret_cast<char *>(data));
        return int(packet.size());
    }

private:
    SimUsbDevicePtr m_dev;
    unsigned m_generation;
};

// One claim slot, for interface 0.
SimUsbDevice::SimUsbDevice(std::shared_ptr<SimUsbBus> bus, uint16_t vendorId, uint16_t productId)
    : m_bus(std::move(bus)), m_vendor(vendorId), m_product(productId), m_claims(1, nullptr)
{
}

QString SimUsbDevice::name() const
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    return nameOf(m_address);
}

QString SimUsbDevice::portPath() const
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    return m_portPath;
}

void SimUsbDevice::setPortPath(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    m_portPath = path;
}

bool SimUsbDevice::isPlugged() const
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    return m_plugged;
}

void SimUsbDevice::setHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    m_handler = std::move(handler);
}

void SimUsbDevice::queueIn(const QByteArray &packet)
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    // Packets for an unplugged device are discarded, matching unplugLocked clearing m_in.
    if (!m_plugged)
        return;
    m_in.append(packet);
    m_bus->changed.notify_all();
}

int SimUsbDevice::queuedIn() const
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    return int(m_in.size());
}

QList<QByteArray> SimUsbDevice::written() const
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    return m_written;
}

QList<QByteArray> SimUsbDevice::takeWritten()
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    QList<QByteArray> out;
    // Leaves m_written empty, so later waitForWritten counts start from zero.
    out.swap(m_written);
    return out;
}

bool SimUsbDevice::waitForWritten(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_bus->lock);
    // Counts every recorded packet, short writes included.
    return m_bus->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return m_written.size() >= count; });
}

bool SimUsbDevice::waitForReader(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_bus->lock);
    return m_bus->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_readers > 0; });
}

void SimUsbDevice::unplugLocked()
{
    // Open handles stay counted and m_written is kept; only pending input and claims go.
    m_plugged = false;
    m_in.clear();
    for (auto &owner : m_claims)
        owner = nullptr;
    m_bus->changed.notify_all();
}

void SimUsbDevice::unplug()
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    unplugLocked();
}

void SimUsbDevice::replug()
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    if (m_plugged)
        unplugLocked();
    // Raising the generation invalidates every record and handle from the previous plug.
    ++m_generation;
    m_address = m_bus->takeAddress();
    m_plugged = true;
    // A device that comes back enumerates after the ones already there.
    for (int i = 0; i < m_bus->order.size(); ++i) {
        // With order A, B, C, replugging B gives A, C, B.
        if (m_bus->order[i].lock().get() == this) {
            m_bus->order.append(m_bus->order.takeAt(i));
            break;
        }
    }
    m_bus->changed.notify_all();
}

void SimUsbDevice::replugAs(uint16_t vendorId, uint16_t productId)
{
    {
        // Ids change under the lock, then replug takes it again to start the new plug.
        std::lock_guard<std::mutex> lock(m_bus->lock);
        m_vendor = vendorId;
        m_product = productId;
    }
    replug();
}

uint16_t SimUsbDevice::vendorId() const
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    return m_vendor;
}

uint16_t SimUsbDevice::productId() const
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    return m_product;
}

void SimUsbDevice::setOpenError(int code)
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    m_openError = code;
}

void SimUsbDevice::setClaimError(int code)
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    m_claimError = code;
}

void SimUsbDevice::setWriteLimit(int limit)
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    m_writeLimit = limit;
}

void SimUsbDevice::setWriteError(int code)
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    m_writeError = code;
}

void SimUsbDevice::failTransfer(int n, int code)
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    // With 4 transfers done and n 2, the 6th transfer returns code; n of 0 or less cancels.
    m_failAt = n > 0 ? m_transfers + n : 0;
    m_failCode = code;
}

int SimUsbDevice::transferCount() const
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    return m_transfers;
}

int SimUsbDevice::countTransferLocked()
{
    ++m_transfers;
    if (m_failAt == 0 || m_transfers != m_failAt)
        return 0;
    // The fault fires once, then transfers succeed again.
    m_failAt = 0;
    return m_failCode;
}

int SimUsbDevice::openHandles() const
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    return m_openHandles;
}

bool SimUsbDevice::interfaceClaimed(int interfaceNumber) const
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    return interfaceNumber >= 0 && interfaceNumber < m_claims.size() && m_claims[interfaceNumber] != nullptr;
}

SimUsbBackend::SimUsbBackend() : m_bus(std::make_shared<SimUsbBus>()) {}

SimUsbBackend::~SimUsbBackend() = default;

SimUsbDevicePtr SimUsbBackend::plug(uint16_t vendorId, uint16_t productId, SimUsbDevice::Handler handler)
{
    auto device = std::make_shared<SimUsbDevice>(m_bus, vendorId, productId);
    device->setHandler(std::move(handler));
    {
        std::lock_guard<std::mutex> lock(m_bus->lock);
        // Port paths run "1-1", "1-2", ... and are never reused, while addresses are reassigned on
        // each replug.
        device->m_portPath = QStringLiteral("%1-%2").arg(kBusNumber).arg(m_bus->nextPort++);
        // order keeps weak pointers, so a device whose last shared pointer is gone no longer shows
        // up in scans.
        m_bus->order.append(device);
    }
    // replug makes the device plugged, with its first address and generation.
    device->replug();
    return device;
}

QList<UsbDevicePtr> SimUsbBackend::devices()
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    QList<UsbDevicePtr> found;
    for (const auto &weak : m_bus->order) {
        SimUsbDevicePtr device = weak.lock();
        if (device && device->m_plugged)
            found.append(std::make_shared<SimUsbDeviceRecord>(device, device->m_generation, nameOf(device->m_address),
                                                              device->m_portPath, device->m_vendor, device->m_product));
    }
    return found;
}

std::unique_ptr<UsbHandle> SimUsbBackend::open(const UsbDevicePtr &device, int *error)
{
    auto fail = [error](int code) -> std::unique_ptr<UsbHandle> {
        if (error)
            *error = code;
        return nullptr;
    };
    // Records that come from another backend are not accepted.
    const auto *record = dynamic_cast<const SimUsbDeviceRecord *>(device.get());
    if (!record)
        return fail(UsbError::NotFound);
    SimUsbDevice &dev = *record->device;
    std::lock_guard<std::mutex> lock(m_bus->lock);
    if (!dev.attachedLocked(record->generation))
        return fail(UsbError::NoDevice);
    // An injected open error is reported only for a device that is still attached.
    if (dev.m_openError)
        return fail(dev.m_openError);
    // Matched by the decrement in ~SimUsbHandle.
    ++dev.m_openHandles;
    if (error)
        *error = 0;
    return std::make_unique<SimUsbHandle>(record->device, record->generation);
}

std::shared_ptr<SimUsbBackend> SimUsbBackend::install()
{
    auto backend = std::make_shared<SimUsbBackend>();
    // The returned pointer gives tests control over the backend now passed to setUsbBackend.
    setUsbBackend(backend);
    return backend;
}
