#pragma once

// A transport that keeps what the handset sends, for tests that hand the core their frames
// directly (handleFrame) instead of going through a pseudo-terminal or the USB bus.

#include "simhandset.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

class SimCaptureLink : public SimTransport
{
public:
    struct Frame {
        uint8_t id = 0;
        QByteArray data;  // the bytes after the id
        bool isEvent() const { return id == 0 && data.size() == 4; }
        uint32_t word() const;  // data as a little-endian number (up to 4 bytes)
    };

    // Attaches itself to core; detaches when destroyed.
    explicit SimCaptureLink(SimHandset &core);
    ~SimCaptureLink() override;

    void transmit(const SimOutgoing &item) override;

    // Takes the oldest frame not taken yet, waiting up to timeoutMs for one.
    std::optional<Frame> take(int timeoutMs);
    // Frames not taken yet.
    int pending() const;
    // Raw bytes the core sent outside frames (injected garbage), all so far.
    QByteArray rawBytes() const;

private:
    SimHandset &m_core;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<Frame> m_frames;
    QByteArray m_raw;
};
