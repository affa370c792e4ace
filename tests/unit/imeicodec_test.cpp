#include "common/factoryblock.h"
#include "writer/imeicodec.h"
#include "writer/imeiwritersettings.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRandomGenerator>

#include <vector>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(uint8_t(v)));
    return b;
}

// A factory block as a handset may hold it: every byte different, so that a
// byte touched by mistake shows.
QByteArray variedBlock(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(uint8_t(i * 37 + seed));
    return b;
}

const QString kValid = QStringLiteral("490154203237518");
const QString kBadCheck = QStringLiteral("490154203237519");

TEST(ImeiCodec, CheckImei)
{
    struct Case
    {
        const char *name;
        QString text;
        bool withCheckDigit; // VALIDATE on, manual input
        bool withoutCheckDigit;
    };
    const std::vector<Case> cases = {
        {"valid Luhn number", kValid, true, true},
        {"wrong check digit", kBadCheck, false, true},
        {"14 digits", QStringLiteral("49015420323751"), false, false},
        {"16 digits", QStringLiteral("4901542032375180"), false, false},
        {"blank inside", QStringLiteral("4901542 3237518"), false, false},
        {"trailing blank", QStringLiteral("49015420323751 "), false, false},
        {"letter", QStringLiteral("49015420323751A"), false, false},
        {"empty", QString(), false, false},
        // Digits of other scripts are digits to Unicode, but not to the codec,
        // which packs the low four bits of each character.
        {"fullwidth digit", QStringLiteral("49015420323751") + QChar(0xFF18), false, false},
        {"Arabic-Indic digit", QChar(0x0664) + QStringLiteral("90154203237518"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkImei(c.text, true), c.withCheckDigit);
        EXPECT_EQ(checkImei(c.text, false), c.withoutCheckDigit);
    }
}

TEST(ImeiCodec, CheckDigitIsTestedOnlyForValidatedManualInput)
{
    struct Case
    {
        bool validate;
        int sourceType;
        bool badCheckAccepted;
    };
    const Case cases[] = {
        {true, 0, false}, {false, 0, true}, {true, 1, true}, {true, 2, true}, {false, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "validate " << c.validate << " source " << c.sourceType);
        ImeiWriterSettings s;
        s.validate = c.validate;
        s.sourceType = c.sourceType;
        EXPECT_TRUE(checkImei(kValid, s));
        EXPECT_EQ(checkImei(kBadCheck, s), c.badCheckAccepted);
        EXPECT_FALSE(checkImei(QStringLiteral("4901542032375"), s));

        // The process-wide record is what the one-argument form reads.
        const ImeiWriterSettings saved = imeiWriterSettings;
        imeiWriterSettings = s;
        EXPECT_EQ(checkImei(kBadCheck), c.badCheckAccepted);
        imeiWriterSettings = saved;
    }
}

TEST(ImeiCodec, CompleteImei)
{
    EXPECT_EQ(completeImei(QStringLiteral("49015420323751")), kValid);
    EXPECT_EQ(completeImei(QStringLiteral("00000000000000")), QStringLiteral("000000000000000"));
    EXPECT_EQ(completeImei(QStringLiteral("490154203237519")), kValid); // only the first 14 count
    // Every completed number passes the check, whatever its body.
    for (int i = 0; i < 1000; ++i) {
        const QString body = QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(Q_INT64_C(100000000000000)),
                                                      14, 10, QLatin1Char('0'));
        const QString full = completeImei(body);
        ASSERT_TRUE(checkImei(full, true)) << full.toStdString();
    }
    // Nothing is made up from what is not 14 ASCII digits.
    EXPECT_TRUE(completeImei(QStringLiteral("4901542032375")).isEmpty());
    EXPECT_TRUE(completeImei(QStringLiteral("4901542032375x")).isEmpty());
    EXPECT_TRUE(completeImei(QStringLiteral("4901542032375") + QChar(0xFF11)).isEmpty());
}

TEST(ImeiCodec, PutImeisWritesThePackedFields)
{
    QByteArray block = variedBlock(4096, 5);
    block[0] = char(0xFF);
    block[1] = char(0xFF);
    block[2] = char(0x00);
    const QByteArray before = block;
    ASSERT_TRUE(putImeis({kValid, kValid, kValid, kValid}, block));

    EXPECT_EQ(block.mid(0, 4), bytes({0xFF, 0x7F, 0x00, 0x7F})); // bit 15 cleared, check byte 0x7FFF % 255
    const QByteArray packed = bytes({0x43, 0x09, 0x51, 0x24, 0x30, 0x32, 0x57, 0x81, 0xF0});
    for (int start : {4, 13, 22, 31})
        EXPECT_EQ(block.mid(start, 9), packed) << "at " << start;
    EXPECT_EQ(uint8_t(block[40]), 0xF0);
    EXPECT_EQ(block.mid(41), before.mid(41)); // serial numbers, UID, LCD id and the rest kept
}

TEST(ImeiCodec, FlagWordAndCheckByte)
{
    struct Case
    {
        QByteArray head; // bytes 0..2
        QByteArray expected; // bytes 0..3 after the encoder
    };
    const Case cases[] = {
        {bytes({0xFF, 0xFF, 0x00}), bytes({0xFF, 0x7F, 0x00, 0x7F})},
        // Bit 8 set, bit 15 cleared, the worksite bits and the power-on mode kept.
        {bytes({0x3E, 0x80, 0x02}), bytes({0x3E, 0x01, 0x02, uint8_t((0x02013E) % 255)})},
        {bytes({0x00, 0x00, 0x03}), bytes({0x00, 0x01, 0x03, uint8_t((0x030100) % 255)})},
    };
    for (const Case &c : cases) {
        QByteArray block(64, char(0xFF));
        block.replace(0, 3, c.head);
        ASSERT_TRUE(putImeis({kValid, kValid, kValid, kValid}, block));
        EXPECT_EQ(block.mid(0, 4), c.expected);
        EXPECT_EQ(uint8_t(block[3]), factoryCheckByte(reinterpret_cast<const uint8_t *>(block.constData())));
    }
}

TEST(ImeiCodec, RoundTripOverBothCopies)
{
    // The factory sector and its backup copy differ beyond the IMEI fields; each
    // keeps its own bytes and both decode to the IMEIs written.
    for (int round = 0; round < 200; ++round) {
        std::array<QString, 4> imeis;
        for (QString &imei : imeis)
            imei = completeImei(QStringLiteral("%1").arg(
                QRandomGenerator::global()->bounded(Q_INT64_C(100000000000000)), 14, 10, QLatin1Char('0')));
        QByteArray copies[2] = {variedBlock(1024, round), variedBlock(1024, round + 101)};
        for (QByteArray &copy : copies) {
            const QByteArray before = copy;
            ASSERT_TRUE(putImeis(imeis, copy));
            EXPECT_EQ(copy.mid(41), before.mid(41));
            EXPECT_EQ(copy[2], before[2]);
            const QByteArray readBack = copy.left(40);
            EXPECT_EQ(getImei1(readBack), imeis[0]);
            EXPECT_EQ(getImei2(readBack), imeis[1]);
            EXPECT_EQ(getImei3(readBack), imeis[2]);
            EXPECT_EQ(getImei4(readBack), imeis[3]);
        }
        EXPECT_EQ(copies[0].mid(4, 37), copies[1].mid(4, 37)); // the fields themselves agree
    }
}

TEST(ImeiCodec, BadInputIsRefusedAndNothingWritten)
{
    struct Case
    {
        const char *name;
        std::array<QString, 4> imeis;
        int size;
    };
    const std::vector<Case> cases = {
        {"IMEI 3 with a letter", {kValid, kValid, QStringLiteral("49015420323751X"), kValid}, 64},
        {"IMEI 4 too short", {kValid, kValid, kValid, QStringLiteral("49015420323751")}, 64},
        {"IMEI 1 too long", {kValid + QLatin1Char('0'), kValid, kValid, kValid}, 64},
        {"IMEI 2 empty", {kValid, QString(), kValid, kValid}, 64},
        {"IMEI 2 with a fullwidth digit", {kValid, QStringLiteral("49015420323751") + QChar(0xFF18), kValid, kValid}, 64},
        {"block of 40 bytes", {kValid, kValid, kValid, kValid}, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray block = variedBlock(c.size, 9);
        const QByteArray before = block;
        EXPECT_FALSE(putImeis(c.imeis, block));
        EXPECT_EQ(block, before);
    }
    EXPECT_FALSE(putImeis({kValid, kValid, kValid, kValid}, nullptr, 64));
    // 41 bytes is enough.
    QByteArray exact = variedBlock(41, 3);
    EXPECT_TRUE(putImeis({kValid, kValid, kValid, kValid}, exact));
}

TEST(ImeiCodec, Decoders)
{
    // An erased sector reads as fifteen '?'.
    const QByteArray erased(40, char(0xFF));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(getImei(i, erased), QString(15, QLatin1Char('?')));

    // The marker nibble, the separators and the presence byte are not looked at;
    // nibbles above 9 give the characters after '9'.
    QByteArray readBack(40, '\0');
    readBack.replace(13, 8, bytes({0x5F, 0xBA, 0xDC, 0xFE, 0x10, 0x32, 0x54, 0x76}));
    readBack[12] = char(0x00);
    EXPECT_EQ(getImei2(readBack), QStringLiteral("5:;<=>?01234567"));

    // A read-back too short for an IMEI gives no text.
    EXPECT_EQ(getImei4(readBack.left(39)).size(), 15); // bytes 31..38 are there
    EXPECT_TRUE(getImei4(readBack.left(38)).isEmpty());
    EXPECT_TRUE(getImei1(QByteArray(11, '\0')).isEmpty());
    EXPECT_TRUE(getImei(4, readBack).isEmpty());
}

} // namespace
