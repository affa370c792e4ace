#pragma once

// The simulated handset's own view of the host frame. It is written apart from the
// product's link code on purpose: a mistake in one codec cannot hide in both.
//
// Frame: 0xAD, length high, length low, 0xFF, body, check.
//   length = number of bytes after the 0xFF marker, the check byte included;
//   check  = 0xFF XOR every body byte.
// Request body (host to handset): command, 4-byte address (LSB first), data.
// Reply/event body (handset to host): id, data (LSB first); events have id 0.
// On the serial link 0x11, 0x13 and 0x5C travel as 0x5C followed by the complement.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace simframe {

constexpr uint8_t kLead = 0xAD;
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kEscape = 0x5C;
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr int kHeaderSize = 4;   // lead, length high, length low, marker

// 0xFF XOR every byte of body.
uint8_t checkOf(const QByteArray &body);

// The whole unescaped frame around body. Bodies longer than 0xFFFE bytes cannot be framed;
// they give an empty array.
QByteArray frame(const QByteArray &body);

// Body pieces.
QByteArray le32(uint32_t value);
uint32_t readLe32(const QByteArray &bytes, int offset);  // missing bytes count as 0

QByteArray requestFrame(uint8_t command, uint32_t address, const QByteArray &data);
QByteArray replyFrame(uint8_t id, const QByteArray &data);
QByteArray eventFrame(uint32_t word);

// Serial escaping of a finished frame (every byte, header and check included).
bool needsEscape(uint8_t byte);
QByteArray escape(const QByteArray &frame);

// The same, but the first body byte is replaced by an escape sequence that no receiver
// may accept (0x5C 0x00). Frames without a body are returned escaped but unchanged.
QByteArray escapeWithBadEscape(const QByteArray &frame);

// The length field of an unescaped frame, or -1 when the header is not there.
int lengthField(const QByteArray &frame);

// A request frame taken apart. Only the frame shape is checked here (header, length);
// checkOk tells whether the check byte was right.
struct ParsedRequest {
    uint8_t command = 0;
    uint32_t address = 0;
    QByteArray data;
    bool checkOk = false;
};
std::optional<ParsedRequest> parseRequest(const QByteArray &frame);

// Assembles host frames from the bytes of the serial link: drops raw 0x11/0x13 (the flow
// control characters of the host's line discipline), removes escapes, finds the frame
// start and cuts complete frames by their length. A frame left unfinished for staleMs
// (measured between bytes) is thrown away, so a truncated frame cannot swallow the next one.
class SerialFrameAssembler
{
public:
    struct Frame {
        QByteArray raw;   // unescaped frame bytes, lead to check
        QByteArray wire;  // the bytes as they came over the link for this frame
    };

    explicit SerialFrameAssembler(int staleMs = 200) : m_staleMs(staleMs) {}
    void setStaleMs(int ms) { m_staleMs = ms; }

    // Feeds bytes that arrived at time nowMs (any monotonic clock). Completed frames are
    // appended to frames; protocol problems (bad escape, stray bytes, stale frame) to
    // problems as short texts.
    void feed(const QByteArray &bytes, int64_t nowMs, QList<Frame> &frames, QList<QString> &problems);

    void reset();
    int flowBytesDropped() const { return m_flowDropped; }

private:
    void takeByte(uint8_t byte, QList<Frame> &frames, QList<QString> &problems);

    int m_staleMs;
    int64_t m_lastByteMs = 0;
    bool m_escapePending = false;
    QByteArray m_raw;
    QByteArray m_wire;
    int m_stray = 0;
    int m_flowDropped = 0;
};

} // namespace simframe
