#include "platform/xlsreader.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
const QString kDir = QStringLiteral(TEST_DATA_DIR "/xls/");
}

TEST(XlsWorkbook, OpensOnlyWorkbooks)
{
    XlsWorkbook book;
    EXPECT_FALSE(book.open(kDir + "not_a_workbook.xls"));
    EXPECT_FALSE(book.isOpen());
    EXPECT_FALSE(book.open(kDir + "no_such_file.xls"));
    EXPECT_FALSE(book.open(QString()));
    ASSERT_TRUE(book.open(kDir + "serials.xls"));
    EXPECT_EQ(book.sheetNames(), (QStringList{"Notes", "mbsn", "Psn"}));
    // A failed open closes what was open before.
    EXPECT_FALSE(book.open(kDir + "not_a_workbook.xls"));
    EXPECT_FALSE(book.isOpen());
}

TEST(XlsWorkbook, SelectsSheetByNameWhateverTheLetterCase)
{
    XlsWorkbook book;
    ASSERT_TRUE(book.open(kDir + "serials.xls"));
    ASSERT_TRUE(book.selectSheet("MBSN"));
    EXPECT_EQ(book.cell(2, 0).text, "T10MZZZ201010001");
    ASSERT_TRUE(book.selectSheet("psn"));
    EXPECT_EQ(book.cell(1, 0).text, "87654321");
    EXPECT_FALSE(book.selectSheet("IMEI"));
    // No sheet is current after a failed selection.
    EXPECT_EQ(book.cell(0, 0).type, XlsCell::Type::Error);
}

TEST(XlsWorkbook, CellTypesAndTheirText)
{
    XlsWorkbook book;
    ASSERT_TRUE(book.open(kDir + "serials.xls"));
    ASSERT_TRUE(book.selectSheet("Notes"));

    struct Case
    {
        unsigned row, column;
        XlsCell::Type type;
        bool exact;
        const char *text;
    };
    const Case cases[] = {
        {0, 0, XlsCell::Type::Text, true, "ignore me"},
        {0, 1, XlsCell::Type::Date, true, "2020-03-05"},
        {1, 0, XlsCell::Type::Double, false, ""}, // 1.25: no exact text
        {2, 0, XlsCell::Type::Integer, true, "42"},
        {3, 0, XlsCell::Type::Double, true, "1234567890123"}, // whole number in a double
        {4, 0, XlsCell::Type::Empty, true, ""},               // written as an empty text
        {5, 0, XlsCell::Type::Text, true, "  padded  "},      // text as it is
        {6, 0, XlsCell::Type::Empty, true, ""},               // below the last row
        {0, 7, XlsCell::Type::Empty, true, ""},               // right of the last column
    };
    for (const Case &c : cases) {
        const XlsCell cell = book.cell(c.row, c.column);
        EXPECT_EQ(cell.type, c.type) << c.row << "," << c.column;
        QString text;
        EXPECT_EQ(xlsCellText(cell, &text), c.exact) << c.row << "," << c.column;
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.row << "," << c.column;
    }
}

TEST(XlsCellText, NumbersMustBeWholeAndExact)
{
    const auto number = [](double v) {
        XlsCell c;
        c.type = XlsCell::Type::Double;
        c.number = v;
        return c;
    };
    QString text;
    EXPECT_TRUE(xlsCellText(number(9007199254740991.0), &text)); // 2^53 - 1
    EXPECT_EQ(text, "9007199254740991");
    EXPECT_FALSE(xlsCellText(number(9007199254740992.0), &text)); // 2^53: may be rounded
    EXPECT_FALSE(xlsCellText(number(-9007199254740992.0), &text));
    EXPECT_FALSE(xlsCellText(number(1e300), &text));
    EXPECT_FALSE(xlsCellText(number(std::nan("")), &text));
    EXPECT_FALSE(xlsCellText(number(0.5), &text));
    EXPECT_TRUE(xlsCellText(number(-12.0), &text));
    EXPECT_EQ(text, "-12");
    XlsCell bad;
    bad.type = XlsCell::Type::Error;
    EXPECT_FALSE(xlsCellText(bad, &text));

    // The fixture written with 2^53 + 1 holds 2^53 after rounding.
    XlsWorkbook book;
    ASSERT_TRUE(book.open(QStringLiteral(TEST_DATA_DIR "/xls/big_number.xls")));
    ASSERT_TRUE(book.selectSheet("MBSN"));
    EXPECT_TRUE(xlsCellText(book.cell(0, 0), &text));
    EXPECT_EQ(text, "9007199254740991");
    EXPECT_FALSE(xlsCellText(book.cell(1, 0), &text));
}

TEST(XlsList, ReadsTheListAndSaysWhereItStopped)
{
    using S = XlsList::Status;
    struct Case
    {
        const char *file;
        const char *sheet;
        int columns;
        S status;
        unsigned firstRow;
        QList<QStringList> rows;
        unsigned stopRow;
        unsigned stopColumn;
    };
    const Case cases[] = {
        // A formula cell reads as empty; with numbers below it, it is a gap, not the end.
        {"formula.xls", "MBSN", 1, S::Gap, 1, {{"T10MZZZ201010001"}, {"T10MZZZ201010002"}, {"1234567890123456"}}, 4, 0},
        // An empty A10 with A11 filled: a gap too. The list starts at A3.
        {"serials.xls", "MBSN", 1, S::Gap, 3,
         {{"T10MZZZ201010001"}, {"T10MZZZ201010002"}, {"1234567890123456"}, {"T10MZZZ201010001"},
          {"T10-ZZZ201010009"}, {"T10MZZZ20101003"}, {"T10MZZZ201010003"}}, 10, 0},
        // What follows the list in other columns does not count.
        {"formula.xls", "Tail", 1, S::Complete, 1, {{"first"}, {"second"}}, 0, 0},
        {"five_rows.xls", "PSN", 1, S::Complete, 1,
         {{"00000000000000000001"}, {"00000000000000000002"}, {"00000000000000000003"}, {"00000000000000000004"},
          {"00000000000000000005"}}, 0, 0},
        // A 20-digit number stored as a number: row 2 stops the list.
        {"formula.xls", "PSN", 1, S::BadCell, 1, {{"00000000000000000001"}}, 2, 0},
        {"fraction.xls", "MBSN", 1, S::BadCell, 1, {{"T10MZZZ201010001"}}, 2, 0},
        // The columns right of A are read when asked for; an empty one gives an empty text.
        {"formula.xls", "Wide", 1, S::Complete, 1, {{"a1"}, {"a2"}, {"a3"}}, 0, 0},
        {"formula.xls", "Wide", 2, S::BadCell, 1, {{"a1", "b1"}}, 2, 1},
        {"formula.xls", "Tail", 2, S::Complete, 1, {{"first", ""}, {"second", ""}}, 0, 0},
        // Formulas in A1..A3 read as empty cells.
        {"formula.xls", "Head", 1, S::EmptyHead, 0, {}, 0, 0},
        {"blank_head.xls", "MBSN", 1, S::EmptyHead, 0, {}, 0, 0},
        {"formula.xls", "IMEI", 1, S::NoSheet, 0, {}, 0, 0},
        {"not_a_workbook.xls", "MBSN", 1, S::NotWorkbook, 0, {}, 0, 0},
        {"no_such_file.xls", "MBSN", 1, S::NotWorkbook, 0, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.sheet + " " + std::to_string(c.columns));
        const XlsList list = readXlsList(kDir + c.file, c.sheet, c.columns);
        EXPECT_EQ(list.status, c.status);
        EXPECT_EQ(list.firstRow, c.firstRow);
        EXPECT_EQ(list.rows, c.rows);
        EXPECT_EQ(list.stopRow, c.stopRow);
        EXPECT_EQ(list.stopColumn, c.stopColumn);
    }
    // The cell that stopped the list is kept, so that a message can say what it holds.
    EXPECT_EQ(readXlsList(kDir + "formula.xls", "Wide", 2).stopCell.type, XlsCell::Type::Double);
    EXPECT_EQ(readXlsList(kDir + "formula.xls", "PSN").stopCell.type, XlsCell::Type::Double);
}
