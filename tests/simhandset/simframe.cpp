/*
 * Builds and takes apart the host frame described in the header and reassembles frames from a
 * serial byte stream. The frame builders wrap a body with header and check, and escape prepares
 * them for the serial link. SerialFrameAssembler::feed drops flow bytes and removes escapes, then
 * hands each byte to takeByte, which finds the lead, reads the length once the header is in and
 * emits a Frame when the count is reached.
 */
#include "simframe.h"

namespace simframe {

namespace {
constexpr int kMinRequestLength = 6;  // command, 4 address bytes, check
constexpr int kMaxLength = 0xFFFF;

// Undoes escaping: each accepted byte is the complement of the one it stands for, and any other
// value sets ok to false.
uint8_t complementOf(uint8_t escaped, bool *ok)
{
    switch (escaped) {
    case 0xEE: *ok = true; return kXon;
    case 0xEC: *ok = true; return kXoff;
    case 0xA3: *ok = true; return kEscape;
    default: *ok = false; return 0;
    }
}

void appendEscaped(QByteArray &out, uint8_t byte)
{
    if (needsEscape(byte)) {
        out.append(char(kEscape));
        out.append(char(uint8_t(~byte)));
    } else {
        out.append(char(byte));
    }
}
} // namespace

uint8_t checkOf(const QByteArray &body)
{
    uint8_t check = kMarker;
    for (char c : body)
        check ^= uint8_t(c);
    return check;
}

QByteArray frame(const QByteArray &body)
{
    // The length counts the check byte, so a 5-byte body gives length 6, sent as 0x00 0x06; the
    // limit keeps it within the two length bytes.
    const qsizetype length = body.size() + 1;
    if (length > kMaxLength)
        return {};
    QByteArray out;
    out.reserve(body.size() + 5);
    out.append(char(kLead));
    out.append(char(uint8_t(length >> 8)));
    out.append(char(uint8_t(length)));
    out.append(char(kMarker));
    out.append(body);
    out.append(char(checkOf(body)));
    return out;
}

QByteArray le32(uint32_t value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(uint8_t(value >> (8 * i)));
    return out;
}

uint32_t readLe32(const QByteArray &bytes, int offset)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const qsizetype at = qsizetype(offset) + i;
        if (at >= 0 && at < bytes.size())
            value |= uint32_t(uint8_t(bytes[at])) << (8 * i);
    }
    return value;
}

QByteArray requestFrame(uint8_t command, uint32_t address, const QByteArray &data)
{
    QByteArray body;
    body.append(char(command));
    body.append(le32(address));
    body.append(data);
    return frame(body);
}

QByteArray replyFrame(uint8_t id, const QByteArray &data)
{
    QByteArray body;
    body.append(char(id));
    body.append(data);
    return frame(body);
}

QByteArray eventFrame(uint32_t word) { return replyFrame(0, le32(word)); }

bool needsEscape(uint8_t byte) { return byte == kXon || byte == kXoff || byte == kEscape; }

QByteArray escape(const QByteArray &frame)
{
    QByteArray out;
    out.reserve(frame.size() * 2);
    for (char c : frame)
        appendEscaped(out, uint8_t(c));
    return out;
}

QByteArray escapeWithBadEscape(const QByteArray &frame)
{
    // A frame of header plus check has no body byte to spoil; otherwise the byte at kHeaderSize is
    // left out and 0x5C 0x00 goes in its place, appended unescaped.
    if (frame.size() <= kHeaderSize + 1)
        return escape(frame);
    QByteArray out = escape(frame.left(kHeaderSize));
    out.append(char(kEscape));
    out.append('\0');
    out.append(escape(frame.mid(kHeaderSize + 1)));
    return out;
}

int lengthField(const QByteArray &frame)
{
    if (frame.size() < kHeaderSize || uint8_t(frame[0]) != kLead || uint8_t(frame[3]) != kMarker)
        return -1;
    return (int(uint8_t(frame[1])) << 8) | int(uint8_t(frame[2]));
}

std::optional<ParsedRequest> parseRequest(const QByteArray &frame)
{
    const int length = lengthField(frame);
    // The length must cover command, address and check, and the frame must hold exactly header
    // plus length bytes; the body then excludes the check, and data starts after the five command
    // and address bytes.
    if (length < kMinRequestLength || frame.size() != length + kHeaderSize)
        return std::nullopt;
    const QByteArray body = frame.mid(kHeaderSize, length - 1);
    ParsedRequest request;
    request.command = uint8_t(body[0]);
    request.address = readLe32(body, 1);
    request.data = body.mid(5);
    request.checkOk = checkOf(body) == uint8_t(frame[frame.size() - 1]);
    return request;
}

void SerialFrameAssembler::reset()
{
    m_escapePending = false;
    m_raw.clear();
    m_wire.clear();
}

void SerialFrameAssembler::feed(const QByteArray &bytes, int64_t nowMs, QList<Frame> &frames,
                                QList<QString> &problems)
{
    if (bytes.isEmpty())
        return;
    // The pause is checked only while a frame or an escape is in progress, and measured from the
    // previous feed that brought bytes.
    if ((!m_raw.isEmpty() || m_escapePending) && nowMs - m_lastByteMs > m_staleMs) {
        if (!m_raw.isEmpty())
            problems.append(QStringLiteral("unfinished frame of %1 bytes dropped after a pause")
                                .arg(m_raw.size()));
        reset();
    }
    m_lastByteMs = nowMs;

    for (char c : bytes) {
        const uint8_t byte = uint8_t(c);
        // Inside a frame every arriving byte goes to the wire copy before decoding, so escapes and
        // flow bytes show there; a lead that opens a frame starts a fresh copy below.
        if (!m_raw.isEmpty())
            m_wire.append(c);
        // Flow bytes are dropped even between an escape and its complement, so the escape stays
        // pending.
        if (byte == kXon || byte == kXoff) {
            ++m_flowDropped;
            continue;
        }
        if (m_escapePending) {
            m_escapePending = false;
            bool ok = false;
            const uint8_t decoded = complementOf(byte, &ok);
            if (ok) {
                takeByte(decoded, frames, problems);
                continue;
            }
            problems.append(QStringLiteral("bad escape 0x5C 0x%1").arg(byte, 2, 16, QLatin1Char('0')));
            reset();
            // The byte after a broken escape belongs to it, unless it may start the next frame.
            if (byte != kLead)
                continue;
        }
        if (byte == kEscape) {
            m_escapePending = true;
            continue;
        }
        if (m_raw.isEmpty() && byte == kLead)
            m_wire = QByteArray(1, c);
        takeByte(byte, frames, problems);
    }
}

void SerialFrameAssembler::takeByte(uint8_t byte, QList<Frame> &frames, QList<QString> &problems)
{
    if (m_raw.isEmpty()) {
        // Bytes before a lead are only counted; the count is reported once, when the next frame
        // starts.
        if (byte != kLead) {
            ++m_stray;
            return;
        }
        if (m_stray > 0) {
            problems.append(QStringLiteral("%1 stray bytes before a frame").arg(m_stray));
            m_stray = 0;
        }
    }
    m_raw.append(char(byte));

    if (m_raw.size() == kHeaderSize) {
        const int length = lengthField(m_raw);
        // The lead counts as one stray byte and the three bytes after it are fed again; their wire
        // copy is rebuilt by re-escaping, since reset cleared it.
        if (length < kMinRequestLength) {
            // Not a frame start after all: look for the next lead byte in what came after it.
            const QByteArray rest = m_raw.mid(1);
            reset();
            m_stray = 1;
            for (char r : rest) {
                if (m_raw.isEmpty() && uint8_t(r) == kLead)
                    m_wire = QByteArray(1, r);
                else if (!m_raw.isEmpty())
                    appendEscaped(m_wire, uint8_t(r));
                takeByte(uint8_t(r), frames, problems);
            }
            return;
        }
    }
    // A frame is complete when the raw bytes reach header plus length; for length 6 that is 10
    // bytes.
    if (m_raw.size() >= kHeaderSize && m_raw.size() == lengthField(m_raw) + kHeaderSize) {
        frames.append(Frame{m_raw, m_wire});
        reset();
    }
}

} // namespace simframe
