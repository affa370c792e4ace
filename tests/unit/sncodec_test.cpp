/*
 * Checks the serial-number codec against a patterned factory sector. putSn writes a number into
 * the edition's field. getSn, snLengthByte and snReadBackMatches then read it back from the window
 * a handset returns, which windowOf cuts from that same sector. The checks on typed text (checkSn,
 * checkSnMask, checkSnInitNumber) and the payload that bundles check, encode and decode for the
 * writer are run for both editions. Each case starts from a fresh pattern, so any changed byte
 * outside the field is caught.
 */
#include "snwriter/sncodec.h"
#include "snwriter/snedition.h"
#include "snwriter/snpayload.h"
#include "snwriter/snwritersettings.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QSet>

#include <algorithm>

using namespace snwriter;

namespace {

// A factory sector whose every byte differs from its neighbours, to see which bytes change.
QByteArray patternSector(int size = 800)
{
    QByteArray sector(size, '\0');
    // Every value has the top bit set (0x80 | ...), so no untouched byte can equal an ASCII serial
    // character. i*7 % 127 steps by 7, so neighbours never match: byte 0 is 0x80 and byte 1 is
    // 0x87.
    for (int i = 0; i < size; ++i)
        sector[i] = char(0x80 | (i * 7 % 127));
    return sector;
}

// The read-back window as the handset returns it: ten words from factory address + offset.
QByteArray windowOf(const SnEdition &e, const QByteArray &sector)
{
    return sector.mid(qsizetype(e.readBackOffset), kReadBackBytes);
}

TEST(SnCodec, FieldVectorsOfBothEditions)
{
    // Offsets are in the whole sector. The field holds characters 1 to 3, then a length byte
    // holding length + 1, then characters 4 onward, so last = lengthByte + length - 3 (mainboard
    // 17: 44 + 14 = 58).
    struct Case
    {
        const SnEdition *edition;
        const char *number;
        int length;
        int first;      // sector byte of character 1
        int lengthByte; // sector byte of length + 1
        int last;       // sector byte of the last character
    };
    // The 3-character case has nothing after the length byte, so its last (43) lies before
    // lengthByte. The 38- and 36-character cases run the field past the default lengths, to bytes
    // 79 and 127.
    const Case cases[] = {
        {&kMbsnEdition, "0T10MZZZ201010001", 17, 41, 44, 58},
        {&kPsnEdition, "T0000000000000000000", 20, 91, 94, 111},
        {&kMbsnEdition, "abc", 3, 41, 44, 43},
        {&kMbsnEdition, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ab", 38, 41, 44, 79},
        {&kPsnEdition, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 36, 91, 94, 127},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.edition->program << " " << c.number);
        const QByteArray before = patternSector();
        QByteArray sector = before;
        ASSERT_TRUE(putSn(*c.edition, c.number, c.length, sector));
        const QByteArray number(c.number);
        EXPECT_EQ(sector.mid(c.first, 3), number.left(3));
        EXPECT_EQ(uint8_t(sector[c.lengthByte]), c.length + 1);
        EXPECT_EQ(sector.mid(c.lengthByte + 1, c.length - 3), number.mid(3));
        // Bytes before the first character and after the field's end must keep the pattern. max
        // covers the short case, where the length byte at 44 is the last byte written.
        for (int i = 0; i < sector.size(); ++i) {
            if (i < c.first || i > std::max(c.last, c.lengthByte)) {
                ASSERT_EQ(sector[i], before[i]) << "byte " << i;
            }
        }
        // Reading goes through the window alone, as the handset gives it, not through the sector.
        const QByteArray window = windowOf(*c.edition, sector);
        EXPECT_EQ(getSn(*c.edition, window, c.length), c.number);
        EXPECT_EQ(snLengthByte(*c.edition, window), c.length + 1);
        EXPECT_TRUE(snReadBackMatches(*c.edition, window, c.length, c.number));
    }
    // The phone window starts 48 bytes after the mainboard one.
    EXPECT_EQ(kPsnEdition.readBackOffset - kMbsnEdition.readBackOffset, 48u);
    // windowStart is the window index of character 1. It agrees with the offsets above: the fields
    // sit at 41 and 91 (50 apart) while the windows are 48 apart, and 3 - 1 = 2.
    EXPECT_EQ(kMbsnEdition.windowStart(), 1u);
    EXPECT_EQ(kPsnEdition.windowStart(), 3u);
}

TEST(SnCodec, PutSnRefusesWhatItCannotWriteAndWritesNothing)
{
    struct Case
    {
        const SnEdition *edition;
        QString number;
        int length;
        int sectorSize;
    };
    // Each case leaves the sector byte for byte as before. The cases are a wrong length,
    // placeholders, a non-ASCII character, an empty number, and a field that would end past the
    // sector: mainboard 17 needs byte 58, so 59 bytes, and phone 20 needs byte 111, so 112.
    const Case cases[] = {
        {&kMbsnEdition, "0T10MZZZ20101000", 17, 800},        // one short
        {&kMbsnEdition, "0T10MZZZ2010100011", 17, 800},      // one long
        {&kMbsnEdition, "0T10M##%%A0010001", 17, 800},       // placeholders are no serial number
        {&kMbsnEdition, QString::fromUtf8("0T10MZZZ20101000é"), 17, 800},
        {&kMbsnEdition, "0T10MZZZ201010001", 17, 58},        // the field does not fit
        {&kPsnEdition, "T0000000000000000000", 20, 111},
        {&kPsnEdition, "", 0, 800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number.toStdString());
        const QByteArray before = patternSector(c.sectorSize);
        QByteArray sector = before;
        EXPECT_FALSE(putSn(*c.edition, c.number, c.length, sector));
        EXPECT_EQ(sector, before);
    }
    // A window too short for the field gives no number.
    EXPECT_EQ(getSn(kMbsnEdition, QByteArray(18, 'A'), 17), "");
    // For mainboard length 17 the window must reach windowStart + length + 1 = 1 + 17 + 1 = 19
    // bytes, the length byte included, so 18 gives an empty string. The phone field needs 3 + 20 +
    // 1 = 24, so 23 fails.
    EXPECT_EQ(getSn(kMbsnEdition, QByteArray(19, 'A'), 17), QString(17, 'A'));
    EXPECT_EQ(getSn(kPsnEdition, QByteArray(23, 'A'), 20), "");
    // The phone length byte sits at window index 3 + 3 = 6, one past a 6-byte window.
    EXPECT_EQ(snLengthByte(kPsnEdition, QByteArray(6, 'A')), -1);
}

TEST(SnCodec, ReadBackThatDiffersIsNoMatch)
{
    QByteArray sector = patternSector();
    ASSERT_TRUE(putSn(kMbsnEdition, "0T10MZZZ201010001", 17, sector));
    QByteArray window = windowOf(kMbsnEdition, sector);
    EXPECT_FALSE(snReadBackMatches(kMbsnEdition, window, 17, "0T10MZZZ201010002"));
    QByteArray badLength = window;
    // Index 4 is the mainboard length byte (windowStart 1 plus three characters). Setting it to 17
    // instead of 18 leaves getSn's text intact, because that reads the characters only, but a
    // match needs the length byte as well.
    badLength[4] = 17;
    EXPECT_EQ(getSn(kMbsnEdition, badLength, 17), "0T10MZZZ201010001");
    EXPECT_FALSE(snReadBackMatches(kMbsnEdition, badLength, 17, "0T10MZZZ201010001"));
    // An erased sector reads back as 0xFF bytes: shown, never equal to a number.
    const QByteArray erased(kReadBackBytes, char(0xFF));
    // The erased bytes come back as seventeen U+00FF characters for display. snReadBackMatches
    // refuses them even when the expected text is that same string.
    EXPECT_EQ(getSn(kMbsnEdition, erased, 17), QString(17, QChar(0xFF)));
    EXPECT_FALSE(snReadBackMatches(kMbsnEdition, erased, 17, QString(17, QChar(0xFF))));
}

TEST(SnChecks, CheckSn)
{
    struct Case
    {
        const char *text;
        bool ok;
    };
    const Case cases[] = {
        {"0T10MZZZ201010001", true},  {"0t10mzzz201010001", true},  {"0T10MZZZ20101000", false},
        {"0T10MZZZ2010100011", false}, {"0T10MZZZ20101000#", false}, {"0T10MZZZ20101000%", false},
        {"0T10MZZZ20101000*", false},  {"0T10MZZZ20101000 ", false}, {"0T10M-ZZ201010001", false},
        {"0T10M\xC3\xA9ZZ20101000", false}, // a letter outside ASCII
        {"0T10M\xEF\xBC\x91ZZ20101000", false}, // a full-width digit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Both letter cases pass. Any character outside ASCII letters and digits fails, including
        // an accented letter and a full-width digit given as UTF-8.
        EXPECT_EQ(checkSn(QString::fromUtf8(c.text), 17), c.ok);
    }
    EXPECT_FALSE(checkSn("", 0));

    // The process-wide form reads the length in force.
    const int saved = snLength;
    snLength = 3;
    EXPECT_TRUE(checkSn("A1b"));
    EXPECT_TRUE(checkSnMask("A1b"));
    snLength = 4;
    EXPECT_FALSE(checkSn("A1b"));
    snLength = saved;
}

TEST(SnChecks, CheckSnMask)
{
    struct Case
    {
        const char *text;
        bool ok;
    };
    // The accepted texts hold at most one ##%% group, in that order and anywhere in the number,
    // with ASCII letters and digits elsewhere and exactly 17 characters in all. #%%%, %%##, a
    // second group, a stray # or a short text fail.
    const Case cases[] = {
        {"0T10M##%%A0010001", true},  {"0T10M##%%##%%0001", false}, {"0T10M#%%%A0010001", false},
        {"0T10M-##%%0010001", false}, {"0T10MZZZ20101##%%", true},  {"##%%0T10MZZZ20101", true},
        {"0T10MZZZ201010001", true},  {"0T10M##%%#A001000", false}, {"0T10M##%%A001000", false},
        {"0T10M%%##A0010001", false}, {"0T10M##%%A001000*", false}, {"0T10M##%%A001000\xC3\xA9", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(checkSnMask(QString::fromUtf8(c.text), 17), c.ok);
    }
    // The setup dialog's test of an initial number: placeholders only where the edition has them.
    EXPECT_TRUE(checkSnInitNumber(kMbsnEdition, "0T10M##%%A0010001", 17));
    // The phone edition refuses the same text, but accepts it once the group is plain letters.
    EXPECT_FALSE(checkSnInitNumber(kPsnEdition, "0T10M##%%A0010001", 17));
    EXPECT_TRUE(checkSnInitNumber(kPsnEdition, "0T10MAAAAA0010001", 17));
}

class SnPayloadTest : public ::testing::TestWithParam<const SnEdition *>
{
};

TEST_P(SnPayloadTest, TypedNumbersAreCheckedWrittenAndReadBack)
{
    // Runs once per edition. The default initial number is the accepted input, and the same number
    // with its first character replaced by W is the one the history holds.
    const SnEdition &e = *GetParam();
    const int length = e.defaultLength;
    const QString number = QString(e.defaultInitNum);
    const QString written = QString(number).replace(0, 1, QLatin1Char('W'));
    const QSet<QString> history{written};
    // The lambda is the history lookup; checkInput refuses any number for which it returns true.
    const WriterPayload p = snPayload(e, length, [&](const QString &n) { return history.contains(n); });
    // Only checkInput, encode and decode are set; takeEntry and claim stay empty for serial
    // numbers.
    ASSERT_TRUE(p.checkInput && p.encode && p.decode);
    EXPECT_FALSE(p.takeEntry);
    EXPECT_FALSE(p.claim);

    QStringList entry{number, "ignored"};
    QString why;
    // -1 means accepted and 0 refused. An accepted entry is cut down to its first element, so
    // "ignored" is dropped.
    EXPECT_EQ(p.checkInput(entry, why), -1);
    EXPECT_TRUE(why.isEmpty());
    EXPECT_EQ(entry, QStringList{number});
    // Each refusal says why, in a line of its own.
    const QString wanted = QString::number(length);
    // The two character cases keep the right length, so the character rule, not the length rule,
    // gives the reason. snInputRefusal must give the same text as the payload.
    const struct
    {
        QString typed;
        QString why;
    } refusals[] = {
        {written, written + " was written before: it is in the history."},
        {number.left(length - 1), QString("It has %1 characters; %2 are wanted.").arg(length - 1).arg(wanted)},
        {number + "1", QString("It has %1 characters; %2 are wanted.").arg(length + 1).arg(wanted)},
        {QString(), QString("It has 0 characters; %1 are wanted.").arg(wanted)},
        {number.left(length - 1) + "-", "The character \"-\" is not allowed."},
        {number.left(2) + QChar(0x00C4) + number.mid(3), QString("The character \"%1\" is not allowed.").arg(QChar(0x00C4))},
    };
    for (const auto &bad : refusals) {
        SCOPED_TRACE(bad.typed.toStdString());
        QStringList refused{bad.typed};
        QString reason;
        EXPECT_EQ(p.checkInput(refused, reason), 0);
        EXPECT_EQ(reason, bad.why);
        EXPECT_EQ(snInputRefusal(bad.typed, length, [&](const QString &n) { return history.contains(n); }), bad.why);
    }
    QStringList none;
    // An empty list is refused.
    EXPECT_EQ(p.checkInput(none, why), 0);
    // Without a history only the number itself is checked.
    QStringList again{written};
    // With nullptr as the lookup, the number held in the history passes.
    EXPECT_EQ(snPayload(e, length, nullptr).checkInput(again, why), -1);

    const QByteArray before = patternSector();
    QByteArray sector = before;
    // encode may touch only the bytes from fieldOffset up to fieldEnd(length). Decoding the window
    // gives back the one number.
    ASSERT_TRUE(p.encode(entry, sector));
    EXPECT_EQ(p.decode(windowOf(e, sector)), QStringList{number});
    EXPECT_EQ(sector.left(int(e.fieldOffset)), before.left(int(e.fieldOffset)));
    EXPECT_EQ(sector.mid(int(e.fieldEnd(length))), before.mid(int(e.fieldEnd(length))));
    QByteArray untouched = before;
    // Two numbers, or a number of three characters, are refused without writing, so untouched
    // still equals the pattern.
    EXPECT_FALSE(p.encode(QStringList{number, number}, untouched));
    EXPECT_FALSE(p.encode(QStringList{number.left(3)}, untouched));
    EXPECT_EQ(untouched, before);
}

// Each instance is named by its edition's program string.
INSTANTIATE_TEST_SUITE_P(Editions, SnPayloadTest, ::testing::Values(&kMbsnEdition, &kPsnEdition),
                         [](const auto &info) { return std::string(info.param->program); });

} // namespace
