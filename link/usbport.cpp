#include "link/usbport.h"

#include "link/hostframe.h"
#include "platform/clock.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>

namespace {
constexpr int kReconnectBudgetMs = 20000;
constexpr int kWriterReconnectBudgetMs = 4999;
// The largest data part whose frame length still fits the 16-bit length field.
constexpr int kMaxFrameData = 0xFFFF - 6;

bool startsFrame(const uint8_t *packet, int received)
{
    return received >= 4 && packet[0] == HostFrame::kLead && packet[3] == HostFrame::kMarker;
}

int remainingMs(const QDeadlineTimer &deadline)
{
    const qint64 left = deadline.remainingTime();
    return left < 1 ? 1 : int(left);
}
} // namespace

UsbPort::UsbPort(LinkVariant variant) : m_deviceName(QStringLiteral("None")), m_variant(variant) {}

UsbPort::~UsbPort()
{
    acquireBoth();
    closeHandleHeld();
    m_units.release(2);
}

bool UsbPort::setDevice(const QString &name, UsbDevicePtr device)
{
    setDeviceName(name);
    setPortPath({});
    acquireBoth();
    m_device = std::move(device);
    m_units.release(2);
    return true;
}

QString UsbPort::deviceName() const
{
    QMutexLocker lock(&m_nameLock);
    return m_deviceName;
}

void UsbPort::setDeviceName(const QString &name)
{
    QMutexLocker lock(&m_nameLock);
    m_deviceName = name;
}

QString UsbPort::portPath() const
{
    QMutexLocker lock(&m_nameLock);
    return m_portPath;
}

void UsbPort::setPortPath(const QString &path)
{
    QMutexLocker lock(&m_nameLock);
    m_portPath = path;
}

std::unique_ptr<UsbHandle> UsbPort::openAndClaim(UsbBackend &backend, const UsbDevicePtr &device, int configuration,
                                                 int interfaceNumber)
{
    // The cause of a failure is kept, so that a row can say why it cannot go on.
    int error = 0;
    std::unique_ptr<UsbHandle> handle = backend.open(device, &error);
    if (!handle) {
        m_lastOpenError = error < 0 ? error : UsbError::Other;
        return nullptr;
    }
    int rc = handle->setConfiguration(configuration);
    if (rc >= 0)
        rc = handle->claimInterface(interfaceNumber);
    if (rc < 0) {
        m_lastOpenError = rc;
        return nullptr; // the handle closes here
    }
    m_lastOpenError = 0;
    return handle;
}

void UsbPort::takeHandleHeld(std::unique_ptr<UsbHandle> handle, int configuration, int interfaceNumber)
{
    m_handle = std::move(handle);
    m_configuration = configuration;
    m_interface = interfaceNumber;
    m_open = true;
}

void UsbPort::acquireBoth()
{
    m_units.acquire(2);
    const unsigned requested = m_abortRequests.load();
    if (m_abortsClosed.load() != requested) {
        closeHandleHeld();
        m_abortsClosed = requested;
    }
}

void UsbPort::closeHandleHeld()
{
    if (m_handle) {
        m_handle->releaseInterface(m_interface.load());
        m_handle.reset();
    }
    m_open = false;
}

bool UsbPort::openDevice()
{
    acquireBoth();
    bool ok = m_handle != nullptr;
    if (!ok && !m_device)
        m_lastOpenError = UsbError::NoDevice;
    if (!ok && m_device) {
        auto backend = usbBackend();
        if (auto handle = openAndClaim(*backend, m_device, 1, 0)) {
            takeHandleHeld(std::move(handle), 1, 0);
            setPortPath(m_device->portPath());
            ok = true;
        }
    }
    m_units.release(2);
    return ok;
}

bool UsbPort::openFree(uint16_t vendorId, int configuration, int interfaceNumber)
{
    return openFreeAt(vendorId, configuration, interfaceNumber, QString());
}

bool UsbPort::openFreeAt(uint16_t vendorId, int configuration, int interfaceNumber, const QString &portPath)
{
    acquireBoth();
    if (m_handle) {
        m_units.release(2);
        return true;
    }
    auto backend = usbBackend();
    bool ok = false;
    bool tried = false;
    for (const UsbDevicePtr &device : backend->devices()) {
        if (device->vendorId() != vendorId)
            continue;
        // Another socket's device is not even claimed: it is none of this port's business.
        if (!portPath.isEmpty() && device->portPath() != portPath)
            continue;
        const QString name = device->name();
        if (m_variant.usbClaims && m_variant.usbClaims->claim(name))
            continue; // another port has it
        // The first free device is the one; when it fails, its name stays claimed.
        if (auto handle = openAndClaim(*backend, device, configuration, interfaceNumber)) {
            takeHandleHeld(std::move(handle), configuration, interfaceNumber);
            setDeviceName(name);
            setPortPath(device->portPath());
            ok = true;
        }
        tried = true;
        break;
    }
    if (!tried)
        m_lastOpenError = UsbError::NoDevice;
    m_units.release(2);
    return ok;
}

bool UsbPort::openMatching(uint16_t vendorId, int productId, int configuration, int interfaceNumber)
{
    acquireBoth();
    if (m_handle) {
        m_units.release(2);
        return true;
    }
    auto backend = usbBackend();
    bool ok = false;
    bool tried = false;
    for (const UsbDevicePtr &device : backend->devices()) {
        if (device->vendorId() != vendorId || (productId >= 0 && device->productId() != productId))
            continue;
        tried = true;
        if (auto handle = openAndClaim(*backend, device, configuration, interfaceNumber)) {
            takeHandleHeld(std::move(handle), configuration, interfaceNumber);
            setPortPath(device->portPath());
            ok = true;
            break;
        }
    }
    if (!tried)
        m_lastOpenError = UsbError::NoDevice;
    m_units.release(2);
    return ok;
}

bool UsbPort::open(uint16_t vendorId, uint16_t productId, int configuration, int interfaceNumber)
{
    return openMatching(vendorId, productId, configuration, interfaceNumber);
}

bool UsbPort::openFirst(uint16_t vendorId, int configuration, int interfaceNumber)
{
    return openMatching(vendorId, -1, configuration, interfaceNumber);
}

bool UsbPort::openAny()
{
    return open(kAdapterVendorId, kAdapterProductId, 1, 0) || openFirst(kHandsetVendorId, 1, 0);
}

void UsbPort::closeDevice()
{
    acquireBoth();
    closeHandleHeld();
    m_units.release(2);
}

void UsbPort::requestAbort()
{
    // Counted first, so a reconnect that opens meanwhile sees it and closes again.
    m_abortCount.fetch_add(1);
    // From here on no transfer begins: the worker's transfers, one right after another,
    // would otherwise keep a close waiting to the end of a download.
    m_abortRequests.fetch_add(1);
}

void UsbPort::abort()
{
    requestAbort();
    closeDevice();
}

bool UsbPort::closeAfterError()
{
    acquireBoth();
    closeHandleHeld();
    m_units.release(2);
    return false;
}

int UsbPort::transfer(bool in, uint8_t *data, int length, int timeoutMs)
{
    if (abortPending())
        return UsbError::NoDevice; // aborted: the device counts as closed
    m_units.acquire(1);
    if (!m_handle || !m_open || abortPending()) {
        m_units.release(1);
        return UsbError::NoDevice;
    }
    const int rc = in ? m_handle->bulkRead(kEndpointIn, data, length, timeoutMs)
                      : m_handle->bulkWrite(kEndpointOut, data, length, timeoutMs);
    // Give the unit back before closing: the close takes both units in one step.
    m_units.release(1);
    if (rc < 0 && rc != UsbError::Timeout)
        closeAfterError();
    return rc;
}

int UsbPort::sendFrame(const uint8_t *data, uint32_t address, int length, int command)
{
    if (length < 0 || length > kMaxFrameData || (length > 0 && !data))
        return 0;
    QByteArray frame = HostFrame::encodeRequest(uint8_t(command), address, data, length);
    const int rc = transfer(false, reinterpret_cast<uint8_t *>(frame.data()), int(frame.size()), kTransferTimeoutMs);
    return rc == frame.size() ? rc : 0;
}

int UsbPort::sendRequest(uint8_t id, uint32_t address, int count, int command)
{
    if (count < 0 || count > 0xFFFF)
        return 0;
    QByteArray frame = HostFrame::encodeUsbRead(uint8_t(command), address, uint16_t(count));
    if (id != HostFrame::kRequestId) {
        frame[9] = char(id);
        frame[12] = char(HostFrame::checkByte(reinterpret_cast<const uint8_t *>(frame.constData()) + 4, 8));
    }
    const int rc = transfer(false, reinterpret_cast<uint8_t *>(frame.data()), int(frame.size()), kTransferTimeoutMs);
    return rc == frame.size() ? rc : 0;
}

bool UsbPort::receiveFrame(uint32_t &value, int &dataSize, uint8_t &id)
{
    // Packets without a frame are dropped, but the search as a whole ends with the
    // time of one bulk read, so a handset sending junk cannot hold the worker.
    const QDeadlineTimer deadline(kTransferTimeoutMs);
    uint8_t packet[kReplyPacketSize];
    for (;;) {
        const int received = transfer(true, packet, kReplyPacketSize, remainingMs(deadline));
        if (received < 0)
            return false;
        if (startsFrame(packet, received)) {
            HostFrame::Reply reply;
            if (!HostFrame::decodeUsbReply(packet, received, reply))
                return false;
            value = reply.value;
            dataSize = reply.dataSize;
            id = reply.id;
            return true;
        }
        if (deadline.hasExpired())
            return false;
    }
}

bool UsbPort::receiveWords(uint32_t *words, int maxWords, int &count, uint8_t &id)
{
    count = 0;
    if (maxWords < 0 || (maxWords > 0 && !words))
        return false;
    const QDeadlineTimer deadline(kTransferTimeoutMs);
    uint8_t packet[kBlockPacketSize];
    QVector<uint32_t> data;
    for (;;) {
        const int received = transfer(true, packet, kBlockPacketSize, remainingMs(deadline));
        if (received < 0)
            return false;
        if (startsFrame(packet, received)) {
            uint8_t frameId = 0;
            if (!HostFrame::decodeUsbBlock(packet, received, frameId, data))
                return false;
            if (frameId == HostFrame::kRequestId) {
                // Only as many words as the caller asked for (and has room for).
                if (data.size() > maxWords)
                    return false;
                std::copy(data.cbegin(), data.cend(), words);
                count = int(data.size());
                id = frameId;
                return true;
            }
            // An event or a stray frame: not the reply, read on.
        }
        if (deadline.hasExpired())
            return false;
    }
}

bool UsbPort::reconnect()
{
    return m_variant.isWriter() ? reconnectWriter() : reconnectDownload();
}

bool UsbPort::reconnectDownload()
{
    const unsigned aborts = m_abortCount.load();
    const QString oldName = deviceName();
    // The restarted handset comes back under a new name but in the same socket. Two
    // rows restarting together, or a handset plugged in meanwhile, would otherwise let
    // this row take a handset that is not on it.
    const QString socket = portPath();
    if (m_variant.usbClaims)
        m_variant.usbClaims->release(oldName); // holding no unit: usbListLock comes after the semaphore
    setDeviceName(QStringLiteral("None"));
    closeDevice();
    sleepMs(1000);

    QElapsedTimer tries;
    tries.start();
    for (;;) {
        if (m_abortCount.load() != aborts)
            return false;
        // An unknown socket (a backend that cannot tell) takes the first free handset.
        if (openFreeAt(kHandsetVendorId, 1, 0, socket)) {
            if (m_abortCount.load() == aborts)
                return true;
            closeDevice(); // stopped while it opened
            return false;
        }
        if (tries.elapsed() >= kReconnectBudgetMs)
            return false;
        sleepMs(200);
    }
}

bool UsbPort::reconnectWriter()
{
    const unsigned aborts = m_abortCount.load();
    const auto stopped = [this, aborts] { return m_abortCount.load() != aborts; };
    closeDevice();
    if (!sleepMsUnless(2000, stopped))
        return false;

    QElapsedTimer tries;
    tries.start();
    for (;;) {
        if (m_abortCount.load() != aborts)
            return false;
        if (openFirst(kHandsetVendorId, 1, 0)) {
            if (m_abortCount.load() == aborts)
                return true;
            closeDevice();
            return false;
        }
        if (tries.elapsed() > kWriterReconnectBudgetMs || !sleepMsUnless(1000, stopped))
            return false;
    }
}
