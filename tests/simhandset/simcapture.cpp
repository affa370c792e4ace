/*
 * Records what a SimHandset sends through this transport: well-formed frames become id and data in
 * a queue that take drains, while prefixes and anything that does not parse go to a raw byte log;
 * one mutex guards both.
 */
#include "simcapture.h"

#include "simframe.h"

uint32_t SimCaptureLink::Frame::word() const { return simframe::readLe32(data.left(4), 0); }

SimCaptureLink::SimCaptureLink(SimHandset &core) : m_core(core) { m_core.attachTransport(this); }

SimCaptureLink::~SimCaptureLink() { m_core.attachTransport(nullptr); }

void SimCaptureLink::transmit(const SimOutgoing &item)
{
    // Delays are not modelled here: a test that needs them uses a real link.
    std::lock_guard lock(m_mutex);
    m_raw.append(item.prefix);
    const int length = simframe::lengthField(item.frame);
    // Only a frame whose header parses and whose size matches its length field is queued; for
    // example, id 3 with 4 data bytes has length 6 and size 10, and data is the 4 bytes from
    // offset 5, without the check.
    if (length >= 2 && item.frame.size() == length + simframe::kHeaderSize) {
        Frame f;
        f.id = uint8_t(item.frame[4]);
        f.data = item.frame.mid(5, length - 2);
        m_frames.append(f);
    } else {
        m_raw.append(item.frame);
    }
    m_changed.notify_all();
}

std::optional<SimCaptureLink::Frame> SimCaptureLink::take(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_frames.isEmpty(); }))
        return std::nullopt;
    return m_frames.takeFirst();
}

int SimCaptureLink::pending() const
{
    std::lock_guard lock(m_mutex);
    return int(m_frames.size());
}

QByteArray SimCaptureLink::rawBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_raw;
}
