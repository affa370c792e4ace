/*
 * Builds and reads the byte frames of the host protocol. A request is laid out as lead, 16-bit
 * length, marker, command, address with its least significant byte first, data and an XOR check
 * byte; the serial form is escaped afterwards. Replies arrive either as a serial byte stream, read
 * through the caller's callbacks until a lead and a marker line up four bytes apart, or as a whole
 * USB packet. Both reply paths check the length and the check byte of the same body, then share
 * takeReplyBody to fill a Reply; USB block replies are unpacked into 32-bit words instead.
 */
#include "link/hostframe.h"

namespace HostFrame {

namespace {
// Value and size of a reply body (id, data) of the given frame length.
bool takeReplyBody(const uint8_t *body, int length, Reply &out)
{
    int size;
    // Only lengths 3, 4 and 6 are replies: an id, then 1, 2 or 4 data bytes, then the check byte.
    // Length 5, which would carry three data bytes, is refused, so a length-6 frame has its four
    // data bytes in body[1..4].
    switch (length) {
    case 3: size = 1; break;
    case 4: size = 2; break;
    case 6: size = 4; break;
    default: return false;
    }
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= uint32_t(body[1 + i]) << (8 * i);
    out.id = body[0];
    out.value = value;
    out.dataSize = size;
    return true;
}

bool startsFrame(const uint8_t *packet, int received)
{
    // Only the lead and the marker are tested here; the two length bytes between them are read by
    // the caller.
    return received >= 4 && packet[0] == kLead && packet[3] == kMarker;
}

uint8_t unescaped(uint8_t second, bool &ok)
{
    ok = true;
    // Reverses the complement written by escapeUart: ~0x11 is 0xEE, ~0x13 is 0xEC and ~0x5C is
    // 0xA3. Any other second byte is not a valid escape.
    switch (second) {
    case 0xEE: return 0x11;
    case 0xEC: return 0x13;
    case 0xA3: return 0x5C;
    default: ok = false; return 0;
    }
}
} // namespace

uint8_t checkByte(const uint8_t *body, int size)
{
    // Starting from the marker value makes an empty body check as 0xFF; a one-byte body {0x02}
    // gives 0xFF ^ 0x02 = 0xFD.
    uint8_t c = kMarker;
    for (int i = 0; i < size; ++i)
        c ^= body[i];
    return c;
}

QByteArray encodeRequest(uint8_t command, uint32_t address, const uint8_t *data, int size)
{
    // The command, four address bytes, the data and the check byte give 1 + 4 + size + 1 bytes.
    // The length is written high byte first, unlike the address.
    const int length = size + 6;
    QByteArray f;
    f.reserve(length + 4);
    f.append(char(kLead));
    f.append(char((length >> 8) & 0xFF));
    f.append(char(length & 0xFF));
    f.append(char(kMarker));
    f.append(char(command));
    for (int i = 0; i < 4; ++i)
        f.append(char((address >> (8 * i)) & 0xFF));
    if (size > 0)
        f.append(reinterpret_cast<const char *>(data), size);
    // The check covers everything after the four header bytes and is taken before any escaping, so
    // the serial and USB forms carry the same check byte.
    f.append(char(checkByte(reinterpret_cast<const uint8_t *>(f.constData()) + 4, f.size() - 4)));
    return f;
}

QByteArray encodeRequest(uint8_t command, uint32_t address, const QByteArray &data)
{
    return encodeRequest(command, address, reinterpret_cast<const uint8_t *>(data.constData()), int(data.size()));
}

QByteArray escapeUart(const QByteArray &frame)
{
    QByteArray out;
    // In the worst case every byte is escaped and takes two bytes.
    out.reserve(frame.size() * 2);
    for (char ch : frame) {
        const uint8_t b = uint8_t(ch);
        // The whole frame is escaped, header included; the lead 0xAD and the marker 0xFF are not
        // among the escaped values.
        if (b == 0x11 || b == 0x13 || b == kEscape) {
            out.append(char(kEscape));
            out.append(char(uint8_t(~b)));
        } else {
            out.append(ch);
        }
    }
    return out;
}

QByteArray encodeUartRequest(uint8_t command, uint32_t address, const uint8_t *data, int size)
{
    return escapeUart(encodeRequest(command, address, data, size));
}

QByteArray encodeUartRead(uint8_t command, uint32_t address)
{
    // The one data byte makes the frame length 7.
    const uint8_t id = kRequestId;
    return encodeUartRequest(command, address, &id, 1);
}

QByteArray encodeUsbRead(uint8_t command, uint32_t address, uint16_t count)
{
    QByteArray f;
    f.reserve(13);
    f.append(char(kLead));
    f.append(char(0x00));
    // The length is fixed at 9: command, four address bytes, the id, two count bytes and the check
    // byte, which makes 13 bytes with the header.
    f.append(char(0x09));
    f.append(char(kMarker));
    f.append(char(command));
    for (int i = 0; i < 4; ++i)
        f.append(char((address >> (8 * i)) & 0xFF));
    f.append(char(kRequestId));
    f.append(char((count >> 8) & 0xFF));
    f.append(char(count & 0xFF));
    f.append(char(checkByte(reinterpret_cast<const uint8_t *>(f.constData()) + 4, f.size() - 4)));
    return f;
}

bool searchUartReply(const UartSearch &s, Reply &out)
{
    // A sliding window over the last four bytes; a frame start is lead, two length bytes, marker.
    uint8_t last[4] = {0, 0, 0, 0};
    int seen = 0;
    for (;;) {
        uint8_t b;
        if (!s.readByte(b))
            return false;
        last[0] = last[1];
        last[1] = last[2];
        last[2] = last[3];
        last[3] = b;
        ++seen;
        // The length bytes between the lead and the marker are taken raw, without escape decoding.
        if (seen >= 4 && last[0] == kLead && last[3] == kMarker)
            break;
        // Both callbacks are optional. The budget is checked only after a byte that did not
        // complete a start, so a start found late is still read.
        if (s.expired && s.expired())
            return false;
        if (s.idle)
            s.idle();
    }

    const int length = (int(last[1]) << 8) | last[2];
    // A reply holds an id, at most four data bytes and the check byte; anything
    // shorter than a one-byte reply cannot be one.
    if (length > 6 || length < 3)
        return false;

    uint8_t body[6];
    for (int i = 0; i < length; ++i) {
        uint8_t b;
        if (!s.readByte(b))
            return false;
        // Only body bytes are escape-decoded, and the second byte comes through readEscaped.
        if (s.xonXoff && b == kEscape) {
            uint8_t second;
            if (!s.readEscaped(second))
                return false;
            bool ok;
            b = unescaped(second, ok);
            if (!ok)
                return false;
        }
        body[i] = b;
    }
    // The buffer holds the check byte as its last byte. A frame of length 5 that passes this test
    // is still refused by takeReplyBody.
    if (checkByte(body, length - 1) != body[length - 1])
        return false;
    return takeReplyBody(body, length, out);
}

bool decodeUsbReply(const uint8_t *packet, int received, Reply &out)
{
    if (!startsFrame(packet, received))
        return false;
    const int length = (int(packet[1]) << 8) | packet[2];
    // The packet must hold the whole frame after the 4-byte header: a length of 6 needs at least
    // 10 received bytes.
    if (length > 6 || length < 3 || 4 + length > received)
        return false;
    const uint8_t *body = packet + 4;
    if (checkByte(body, length - 1) != body[length - 1])
        return false;
    return takeReplyBody(body, length, out);
}

bool decodeUsbBlock(const uint8_t *packet, int received, uint8_t &id, QVector<uint32_t> &words)
{
    if (!startsFrame(packet, received))
        return false;
    const int length = (int(packet[1]) << 8) | packet[2];
    // There is no upper limit here; the length is bounded only by the bytes received.
    if (length < 3 || 4 + length > received)
        return false;
    const uint8_t *body = packet + 4;
    if (checkByte(body, length - 1) != body[length - 1])
        return false;
    // The data is what remains without the id and the check byte.
    const int dataSize = length - 2;
    const uint8_t *data = body + 1;
    words.clear();
    words.reserve((dataSize + 3) / 4);
    for (int i = 0; i < dataSize; i += 4) {
        uint32_t w = 0;
        // A trailing 1 to 3 bytes form one zero-extended word: 5 data bytes give two words, the
        // second with only its low byte set.
        for (int k = 0; k < 4 && i + k < dataSize; ++k)
            w |= uint32_t(data[i + k]) << (8 * k);
        words.append(w);
    }
    id = body[0];
    return true;
}

} // namespace HostFrame
