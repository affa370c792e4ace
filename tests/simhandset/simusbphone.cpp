/*
 * Connects a simulated handset core to a simulated USB device. Host bulk writes reach onPacket on
 * the writer's thread, where each is checked to be one whole frame and handed to the core. The
 * core's output comes back through transmit, which either queues it on the device at once or puts
 * it on a timed queue that the worker thread from the constructor drains. One mutex guards the
 * device pointer, the pacing rate and that queue. SimUsbPhone plugs the device in, routes its
 * handler to the link, and takes it off and back onto the bus as the phone leaves and joins the
 * link.
 */
#include "simusbphone.h"

SimUsbLink::SimUsbLink(SimHandset &core) : m_core(core), m_thread([this] { run(); })
{
    m_core.attachTransport(this);
}

SimUsbLink::~SimUsbLink()
{
    // Detaching first keeps the core from calling transmit into a link being torn down; stop is
    // set under the mutex so run sees it once woken.
    m_core.attachTransport(nullptr);
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

void SimUsbLink::setDevice(SimUsbDevicePtr device)
{
    std::lock_guard lock(m_mutex);
    m_device = std::move(device);
}

void SimUsbLink::setBytesPerSecond(int bytesPerSecond)
{
    std::lock_guard lock(m_mutex);
    m_bytesPerSecond = std::max(bytesPerSecond, 0);
}

std::chrono::microseconds SimUsbLink::wireTime(qsizetype bytes) const
{
    // Computed in 64 bits so the multiply cannot overflow int; e.g. 512 bytes at 1000000 bytes per
    // second take 512 µs, and a rate of 0 adds no delay.
    return std::chrono::microseconds(m_bytesPerSecond > 0 ? int64_t(bytes) * 1000000 / m_bytesPerSecond : 0);
}

void SimUsbLink::clear()
{
    std::lock_guard lock(m_mutex);
    m_queue.clear();
}

QList<QByteArray> SimUsbLink::onPacket(const QByteArray &packet)
{
    std::chrono::microseconds wire{0};
    {
        std::lock_guard lock(m_mutex);
        wire = wireTime(packet.size());
    }
    if (wire.count() > 0)
        std::this_thread::sleep_for(wire);
    // A whole frame has at least 10 bytes, starts with 0xAD, has 0xFF as its fourth byte, and
    // bytes 1–2 hold a big-endian length 4 below the packet size: a 12-byte packet needs 0x00 0x08
    // there.
    const bool whole = packet.size() >= 10 && uint8_t(packet[0]) == 0xAD && uint8_t(packet[3]) == 0xFF
        && (int(uint8_t(packet[1])) << 8 | int(uint8_t(packet[2]))) + 4 == packet.size();
    if (!whole) {
        m_core.noteProblem(QStringLiteral("bulk packet of %1 bytes is not one whole host frame: %2")
                               .arg(packet.size())
                               .arg(QString::fromLatin1(packet.left(16).toHex(' '))));
        return {};
    }
    // Nothing is answered directly; what the core sends comes back through transmit.
    m_core.handleFrame(packet, packet);
    return {};
}

void SimUsbLink::transmit(const SimOutgoing &item)
{
    // Over USB nothing is escaped: a broken escape has no meaning here. Injected garbage
    // travels as a packet of its own, which the host must drop.
    QList<QByteArray> packets;
    if (!item.prefix.isEmpty())
        packets.append(item.prefix);
    if (!item.frame.isEmpty())
        packets.append(item.frame);
    if (packets.isEmpty())
        return;
    SimUsbDevicePtr device;
    {
        std::lock_guard lock(m_mutex);
        if (m_stop || !m_device)
            return;
        const auto now = std::chrono::steady_clock::now();
        auto due = now + std::chrono::milliseconds(item.delayMs);
        // The timed queue is used when paced, when delayed, or while earlier packets still wait,
        // so none overtakes another; pacing chains due times through m_busyUntil, e.g. at 1000
        // bytes per second two 100-byte packets sent together fall due 100 ms and 200 ms later.
        if (m_bytesPerSecond > 0 || due > now || !m_queue.empty()) {
            for (const QByteArray &packet : packets) {
                if (m_bytesPerSecond > 0) {
                    due = std::max(due, m_busyUntil) + wireTime(packet.size());
                    m_busyUntil = due;
                }
                m_queue.push_back({due, packet});
            }
            m_changed.notify_all();
            return;
        }
        device = m_device;
    }
    for (const QByteArray &packet : packets)
        device->queueIn(packet);
}

void SimUsbLink::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (m_queue.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const auto due = m_queue.front().due;
        if (std::chrono::steady_clock::now() < due) {
            m_changed.wait_until(lock, due);
            continue;
        }
        const QByteArray packet = m_queue.front().packet;
        m_queue.pop_front();
        SimUsbDevicePtr device = m_device;
        // The mutex is released while the device takes the packet so transmit and setDevice are
        // not held up; with no device set the packet is dropped.
        lock.unlock();
        if (device)
            device->queueIn(packet);
        lock.lock();
    }
}

SimUsbPhone::SimUsbPhone(std::shared_ptr<SimUsbBackend> backend, const SimPhoneOptions &options)
    : SimPhone(Link::Usb, options),
      m_device(backend->plug(options.usbVendorId, options.usbProductId)),
      m_usb(*this)
{
    if (!options.plugged)
        m_device->unplug();
    m_usb.setDevice(m_device);
    m_usb.setBytesPerSecond(options.timing.usbBytesPerSecond);
    m_device->setHandler([this](const QByteArray &packet) { return m_usb.onPacket(packet); });
    startLife();
}

SimUsbPhone::~SimUsbPhone()
{
    stopActivity();
    // The handler captures this and calls m_usb, which is destroyed right after this body, so it
    // is cleared first.
    m_device->setHandler({});
    m_device->unplug();
}

void SimUsbPhone::setTiming(const SimTiming &timing)
{
    SimPhone::setTiming(timing);
    m_usb.setBytesPerSecond(timing.usbBytesPerSecond);
}

void SimUsbPhone::leaveLink()
{
    m_afterRestart = false;
    m_usb.clear();
    m_device->unplug();
}

void SimUsbPhone::leaveLinkForRestart()
{
    m_usb.clear();
    m_device->unplug();
    m_afterRestart = true;
}

void SimUsbPhone::joinLink()
{
    const SimPhoneOptions o = options();
    uint16_t vendor = o.usbVendorId;
    uint16_t product = o.usbProductId;
    // exchange consumes the restart mark, so only the first join after a restart uses the other
    // ids; a vendor of 0 means none are configured.
    if (m_afterRestart.exchange(false) && o.usbVendorAfterRestart != 0) {
        vendor = o.usbVendorAfterRestart;
        product = o.usbProductAfterRestart;
    }
    // A join while already plugged with the right ids leaves the address, and so the name,
    // unchanged.
    if (m_device->vendorId() != vendor || m_device->productId() != product)
        m_device->replugAs(vendor, product);
    else if (!m_device->isPlugged())
        m_device->replug();
}
