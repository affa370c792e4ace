#include "link/hostframe.h"

#include <gtest/gtest.h>

using namespace HostFrame;

namespace {
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Feeds the serial reply search from a byte array, as the port would.
struct ByteFeed
{
    QByteArray bytes;
    int pos = 0;
    int maxBytes = 1 << 20; // how many bytes may be read before the budget is used up
    bool xonXoff = true;

    bool search(Reply &r)
    {
        UartSearch s;
        s.readByte = [this](uint8_t &b) {
            if (pos >= bytes.size())
                return false;
            b = uint8_t(bytes.at(pos++));
            return true;
        };
        s.readEscaped = s.readByte;
        s.expired = [this] { return pos >= maxBytes; };
        s.xonXoff = xonXoff;
        return searchUartReply(s, r);
    }
};
} // namespace

TEST(HostFrameEncode, PrintedVectors)
{
    const uint8_t word66[] = {0x66, 0, 0, 0};
    EXPECT_EQ(encodeRequest(WriteWord, 0xA1A25000u, word66, 4), hex("AD 00 0A FF 82 00 50 A2 A1 66 00 00 00 48"));
    const uint8_t fd = 0xFD;
    EXPECT_EQ(encodeRequest(WriteRegister, 5, &fd, 1), hex("AD 00 07 FF 84 05 00 00 00 FD 83"));
    EXPECT_EQ(encodeUartRead(ReadWord, 0x01A24000u), hex("AD 00 07 FF 02 00 40 A2 01 03 1D"));
    EXPECT_EQ(encodeUsbRead(ReadWord, 0x01A24004u, 1), hex("AD 00 09 FF 02 04 40 A2 01 03 00 01 18"));
    EXPECT_EQ(encodeUsbRead(ReadBlock, 0x01A24004u, 0x0400).size(), 13);
}

TEST(HostFrameEncode, UartEscapesEveryByteOfTheFrame)
{
    // Address bytes 0x11, 0x13 and 0x5C, and a check byte that comes out as 0x5C.
    const QByteArray raw = encodeRequest(WriteWord, 0x005C1311u, QByteArray(4, '\0'));
    const QByteArray esc = escapeUart(raw);
    EXPECT_EQ(esc.mid(5, 6), hex("5C EE 5C EC 5C A3"));
    for (int i = 0; i < esc.size(); ++i) {
        const uint8_t b = uint8_t(esc.at(i));
        EXPECT_TRUE(b != 0x11 && b != 0x13) << "raw flow-control byte at " << i;
    }

    // Find a one-byte register write whose check byte is 0x5C and see it escaped at the end.
    for (int v = 0; v < 256; ++v) {
        const uint8_t value = uint8_t(v);
        const QByteArray f = encodeRequest(WriteRegister, 0, &value, 1);
        if (uint8_t(f.back()) == 0x5C) {
            EXPECT_TRUE(escapeUart(f).endsWith(hex("5C A3")));
            return;
        }
    }
    FAIL() << "no frame with check byte 0x5C";
}

TEST(HostFrameDecode, UartSearchCases)
{
    struct Case
    {
        const char *name;
        const char *bytes;
        bool ok;
        uint8_t id;
        uint32_t value;
        int size;
    };
    const Case cases[] = {
        {"word reply", "AD 00 06 FF 03 78 56 34 12 F4", true, 3, 0x12345678u, 4},
        {"host mode event", "AD 00 06 FF 00 01 00 00 FF 01", true, 0, 0xFF000001u, 4},
        {"byte reply", "AD 00 03 FF 03 FD 01", true, 3, 0xFD, 1},
        {"16-bit reply", "AD 00 04 FF 03 34 12 DA", true, 3, 0x1234, 2},
        {"garbage before the frame", "00 AD 12 FF AD 00 AD 00 03 FF 03 FD 01", true, 3, 0xFD, 1},
        {"escaped 0x11 in the data", "AD 00 03 FF 03 5C EE ED", true, 3, 0x11, 1},
        {"escaped check byte", "AD 00 03 FF 03 A0 5C A3", true, 3, 0xA0, 1},
        {"bad check byte", "AD 00 03 FF 03 FD FC", false, 0, 0, 0},
        {"bad escape", "AD 00 03 FF 03 5C 00 ED", false, 0, 0, 0},
        {"length 5", "AD 00 05 FF 03 01 02 03 FE", false, 0, 0, 0},
        {"length 7", "AD 00 07 FF 03 01 02 03 04 05 FE", false, 0, 0, 0},
        {"length 0", "AD 00 00 FF 03", false, 0, 0, 0},
        {"length 2", "AD 00 02 FF 03 FC", false, 0, 0, 0},
        {"frame cut short", "AD 00 06 FF 03 78 56", false, 0, 0, 0},
        {"no frame at all", "01 02 03 04 05 06", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        ByteFeed feed{hex(c.bytes)};
        Reply r;
        const bool ok = feed.search(r);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (ok && c.ok) {
            EXPECT_EQ(r.id, c.id) << c.name;
            EXPECT_EQ(r.value, c.value) << c.name;
            EXPECT_EQ(r.dataSize, c.size) << c.name;
        }
    }
}

TEST(HostFrameDecode, UartSearchStopsWhenTheBudgetIsUsedUp)
{
    ByteFeed feed{hex("00 11 22 33 44 55 66 77 AD 00 03 FF 03 FD 01")};
    feed.maxBytes = 5;
    Reply r;
    EXPECT_FALSE(feed.search(r));
    EXPECT_EQ(feed.pos, 5);
}

TEST(HostFrameDecode, UartEscapesTakenAsTheyComeWithoutXonXoff)
{
    ByteFeed feed{hex("AD 00 03 FF 03 5C A0")};
    feed.xonXoff = false;
    Reply r;
    ASSERT_TRUE(feed.search(r));
    EXPECT_EQ(r.value, 0x5Cu);
}

TEST(HostFrameDecode, EventWhileAwaitingReplyIsAFrameOfItsOwn)
{
    ByteFeed feed{hex("AD 00 06 FF 00 57 00 00 00 A8 AD 00 06 FF 03 01 00 00 00 FD")};
    Reply first, second;
    ASSERT_TRUE(feed.search(first));
    EXPECT_TRUE(first.isEvent());
    EXPECT_EQ(first.value, 0x57u);
    ASSERT_TRUE(feed.search(second));
    EXPECT_EQ(second.id, 3);
    EXPECT_EQ(second.value, 1u);
}

TEST(HostFrameDecode, UsbPacketCases)
{
    struct Case
    {
        const char *name;
        const char *bytes;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {
        {"word reply", "AD 00 06 FF 03 78 56 34 12 F4 00 00", true, 0x12345678u},
        {"byte reply", "AD 00 03 FF 03 FD 01", true, 0xFD},
        {"does not start AD ?? ?? FF", "00 AD 00 03 FF 03 FD FD", false, 0},
        {"marker missing", "AD 00 03 FE 03 FD FD", false, 0},
        {"bad check byte", "AD 00 03 FF 03 FD 00", false, 0},
        {"length 5", "AD 00 05 FF 03 01 02 03 FE", false, 0},
        {"length 7", "AD 00 07 FF 03 01 02 03 04 05 FE", false, 0},
        {"length past the bytes received", "AD 00 06 FF 03 78 56", false, 0},
        {"length 1", "AD 00 01 FF FF", false, 0},
        {"too short for a header", "AD 00", false, 0},
    };
    for (const Case &c : cases) {
        const QByteArray p = hex(c.bytes);
        Reply r;
        const bool ok = decodeUsbReply(reinterpret_cast<const uint8_t *>(p.constData()), int(p.size()), r);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (ok && c.ok) {
            EXPECT_EQ(r.value, c.value) << c.name;
        }
    }
}

TEST(HostFrameDecode, UsbBlock)
{
    // Id 3 and 7 data bytes: one whole word and a zero-extended trailing word.
    QByteArray p = hex("AD 00 09 FF 03 01 02 03 04 05 06 07");
    p.append(char(checkByte(reinterpret_cast<const uint8_t *>(p.constData()) + 4, int(p.size()) - 4)));
    uint8_t id = 0;
    QVector<uint32_t> words;
    ASSERT_TRUE(decodeUsbBlock(reinterpret_cast<const uint8_t *>(p.constData()), int(p.size()), id, words));
    EXPECT_EQ(id, 3);
    EXPECT_EQ(words, (QVector<uint32_t>{0x04030201u, 0x00070605u}));

    // The length field runs past what arrived: refused, nothing read beyond the packet.
    EXPECT_FALSE(decodeUsbBlock(reinterpret_cast<const uint8_t *>(p.constData()), int(p.size()) - 1, id, words));
    const QByteArray huge = hex("AD FF FF FF 03 00 00 00");
    EXPECT_FALSE(decodeUsbBlock(reinterpret_cast<const uint8_t *>(huge.constData()), int(huge.size()), id, words));
}
