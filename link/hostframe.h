#pragma once

#include <QByteArray>
#include <QVector>

#include <cstdint>
#include <functional>

// The byte frame of the host protocol, shared by the serial port and the USB channel:
//   0xAD, length (high, low), 0xFF, body, check byte
// where length counts the body and the check byte, and the check byte is 0xFF XOR
// every body byte. Requests carry a command, a 32-bit address (least significant
// byte first) and data; replies carry a request id and up to four data bytes;
// events are replies with id 0 and a 32-bit word.
namespace HostFrame {

constexpr uint8_t kLead = 0xAD;
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kEscape = 0x5C;

enum Command : uint8_t {
    ReadWord = 0x02,
    ReadBlock = 0x03, // USB only
    ReadRegister = 0x04,
    WriteWord = 0x82,
    WriteBlock = 0x83,
    WriteRegister = 0x84,
};

constexpr uint8_t kRequestId = 3;
constexpr uint8_t kEventId = 0;

// Event words the handset sends on its own.
constexpr uint32_t kEventBoot = 0xFFFFFFFFu;
constexpr uint32_t kEventHostMode = 0xFF000001u;
constexpr uint32_t kEventRamrunStarted = 0xFF000004u;
constexpr uint32_t kEventRamrunFollow = 0x57u;
constexpr uint32_t kEventMailboxTaken = 0xF0u; // + mailbox number
constexpr uint32_t kEventRfCrcDone = 0xB0u;

// A decoded reply or event.
struct Reply
{
    uint8_t id = 0;
    uint32_t value = 0;
    int dataSize = 0;

    bool isEvent() const { return id == kEventId && dataSize == 4; }
};

// Check byte over the body bytes (everything after the marker, before the check).
uint8_t checkByte(const uint8_t *body, int size);

// A request frame before any escaping: header, data, check byte.
QByteArray encodeRequest(uint8_t command, uint32_t address, const uint8_t *data, int size);
QByteArray encodeRequest(uint8_t command, uint32_t address, const QByteArray &data = QByteArray());

// Serial form: every 0x11, 0x13 and 0x5C of the finished frame goes out as 0x5C and its complement.
QByteArray escapeUart(const QByteArray &frame);
QByteArray encodeUartRequest(uint8_t command, uint32_t address, const uint8_t *data, int size);
// A serial read request: the data is the request id.
QByteArray encodeUartRead(uint8_t command, uint32_t address);

// USB read request: always 13 bytes, with a 16-bit count (high byte first).
QByteArray encodeUsbRead(uint8_t command, uint32_t address, uint16_t count);

// Supplies the next raw byte from the link within its time budget; false when none came.
using ByteSource = std::function<bool(uint8_t &byte)>;

// The serial reply search. readByte reads the bytes of the search and the body,
// readEscaped the second byte of an escape. Between bytes that do not complete a frame
// start, expired() is asked whether the caller's time budget is used up, and idle()
// runs. With xonXoff set, 0x5C in the body starts an escape.
struct UartSearch
{
    ByteSource readByte;
    ByteSource readEscaped;
    std::function<bool()> expired;
    std::function<void()> idle;
    bool xonXoff = false;
};
bool searchUartReply(const UartSearch &search, Reply &out);

// A USB reply packet: it must begin 0xAD ? ? 0xFF and hold the whole frame
// (length at most 6). False for any other packet.
bool decodeUsbReply(const uint8_t *packet, int received, Reply &out);

// A USB block reply: as above without the length limit; the data as 32-bit words,
// least significant byte first, a trailing 1 to 3 bytes as one zero-extended word.
bool decodeUsbBlock(const uint8_t *packet, int received, uint8_t &id, QVector<uint32_t> &words);

} // namespace HostFrame
