/*
 * Checks how a serial kind's pool is filled from its configured source: either the custom
 * generator that counts through a mask, or an .xls list read from column A. Both skip numbers
 * already in the loaded history and stop at MAX_NUM or the pool capacity. The fixture drives
 * everything through the global downloadSettings and downloadJobState, saving the settings before
 * each test and restoring them after, and empties both pools and histories between cases. Messages
 * go to a collecting sink, so tests check their icons, titles and texts alongside the pool and the
 * SerialFillReport counts.
 */
#include "download/downloadsettings.h"
#include "dlconfig/snhistory.h"
#include "dlconfig/snsource.h"
#include "download/jobstate.h"
#include "download/serialpool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// TEST_DATA_DIR is a string-literal macro joined to the folder at compile time; each workbook name
// is appended to this path.
const QString kXls = QStringLiteral(TEST_DATA_DIR "/xls/");

class SerialSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // downloadSettings is global. The copy is taken before resetState changes it, and TearDown
        // writes it back.
        saved = downloadSettings;
        resetState();
    }

    void TearDown() override
    {
        clearState();
        downloadSettings = saved;
        // The job-state lengths live outside downloadSettings, so the restore above does not cover
        // them and they are zeroed here.
        downloadJobState.mbsnLength = 0;
        downloadJobState.psnLength = 0;
    }

    static void clearState()
    {
        // The history is unloaded and both the pool and its writtenList are emptied, so no number
        // from an earlier case is known.
        for (int kind : {MainboardSerial, PhoneSerial}) {
            unloadSerialHistory(kind);
            resetSerialPool(serialPool(kind));
            serialPool(kind).writtenList.clear();
        }
    }

    // Both pools empty, no history, both kinds in use with the default lengths.
    void resetState()
    {
        clearState();
        messages.clear();
        setLength(MainboardSerial, 16);
        setLength(PhoneSerial, 20);
        downloadSettings.useMbsn = true;
        downloadSettings.usePsn = true;
    }

    static void setLength(int kind, int length)
    {
        // The length is kept in two places, the settings (bsnLen for the mainboard) and the job
        // state, and both are set together.
        if (kind == PhoneSerial) {
            downloadSettings.psnLen = length;
            downloadJobState.psnLength = length;
        } else {
            downloadSettings.bsnLen = length;
            downloadJobState.mbsnLength = length;
        }
    }

    static void setCustom(int kind, const QString &init, const QString &mask, int maxNum)
    {
        // The length follows the initial number so the generator's length check passes. Source
        // type 3 is the generator, as the Custom failure messages below show.
        setLength(kind, int(init.size()));
        if (kind == PhoneSerial) {
            downloadSettings.psnSourceType = 3;
            downloadSettings.psnInitNum = init;
            downloadSettings.psnMaskNum = mask;
            downloadSettings.psnMaxNum = maxNum;
        } else {
            downloadSettings.mbsnSourceType = 3;
            downloadSettings.mbsnInitNum = init;
            downloadSettings.mbsnMaskNum = mask;
            downloadSettings.mbsnMaxNum = maxNum;
        }
    }

    static void setExcel(int kind, const QString &file, int maxNum)
    {
        // Source type 1 is the .xls import; an empty file name is used to test the message for a
        // missing path.
        if (kind == PhoneSerial) {
            downloadSettings.psnSourceType = 1;
            downloadSettings.psnExcelFile = file;
            downloadSettings.psnMaxNum = maxNum;
        } else {
            downloadSettings.mbsnSourceType = 1;
            downloadSettings.mbsnExcelFile = file;
            downloadSettings.mbsnMaxNum = maxNum;
        }
    }

    // Writes a history file with these lines and loads it.
    void loadHistory(int kind, const QStringList &lines)
    {
        QDir().mkpath(dir.path() + "/cfg");
        QFile f(serialHistoryPath(dir.path(), kind));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The header and every line end in \n. The load gets a null sink, so a failure here shows
        // only through the ASSERT.
        QByteArray content = serialHistoryHeader(kind).toUtf8() + "\n";
        for (const QString &l : lines)
            content += l.toUtf8() + "\n";
        f.write(content);
        f.close();
        ASSERT_TRUE(loadSerialHistory(kind, dir.path(), nullptr));
    }

    static QStringList poolNumbers(int kind)
    {
        const SerialPool &pool = serialPool(kind);
        QStringList out;
        // Every entry must still be free (state 0) and none taken, since remainingCount must equal
        // totalCount. The serials come back in pool order.
        for (int i = 0; i < pool.totalCount; ++i) {
            EXPECT_EQ(pool.entries[i].state, 0);
            out << pool.entries[i].serial;
        }
        EXPECT_EQ(pool.remainingCount, pool.totalCount);
        return out;
    }

    MessageSink collect()
    {
        return [this](const UserMessage &m) { messages << m; };
    }

    QStringList texts() const
    {
        QStringList out;
        for (const UserMessage &m : messages)
            out << m.text;
        return out;
    }

    QTemporaryDir dir;
    DownloadSettings saved;
    QList<UserMessage> messages;
};

// count is the expected pool size, first and last are its ends, and skippedAsHistory is the
// report's inHistory list. ok also decides whether report.invalid must be empty.
struct GenerateCase
{
    const char *what;
    int kind;
    const char *init;
    const char *mask;
    int maxNum;
    QStringList history;
    bool ok;
    int count;
    const char *first;
    const char *last;
    QStringList skippedAsHistory;
};

} // namespace

TEST_F(SerialSourceTest, GeneratorCountsThroughTheMask)
{
    // The default mask counts 0001 to 9999, so 9999 numbers though MAX_NUM is 10000. A1B8C9 over
    // A*B*C* reads the counter as 189 and gives 189, 190, 191, that is A1B8C9, A1B9C0, A1B9C1.
    // Letters in the counter positions start it at 0000. With SN0001 and SN0003 in the history,
    // the three numbers filled are SN0002, SN0004 and SN0005. MAX_NUM 0 runs from SN9990 to
    // SN9999, ten numbers. On 2024-03-05 the mainboard group ##%% becomes 0305.
    const GenerateCase cases[] = {
        {"default mask",
         MainboardSerial,
         "T10MZZZ201010001",
         "T10MZZZ20101****",
         10000,
         {},
         true,
         9999,
         "T10MZZZ201010001",
         "T10MZZZ201019999",
         {}},
        {"counter split over the mask",
         MainboardSerial,
         "A1B8C9",
         "A*B*C*",
         3,
         {},
         true,
         3,
         "A1B8C9",
         "A1B9C1",
         {}},
        {"counter runs out", PhoneSerial, "SN9998", "SN****", 100, {}, true, 2, "SN9998", "SN9999", {}},
        {"all nines", PhoneSerial, "SN9999", "SN****", 100, {}, true, 1, "SN9999", "SN9999", {}},
        {"no counter", PhoneSerial, "SN0001", "SN0001", 100, {}, true, 1, "SN0001", "SN0001", {}},
        {"letters count from zero", PhoneSerial, "SNAB01", "SN****", 3, {}, true, 3, "SN0000", "SN0002", {}},
        {"history skipped, MAX_NUM counts what is filled",
         PhoneSerial,
         "SN0001",
         "SN****",
         3,
         {"SN0001", "SN0003"},
         true,
         3,
         "SN0002",
         "SN0005",
         {"SN0001", "SN0003"}},
        {"MAX_NUM 0 leaves only the counter's end",
         PhoneSerial,
         "SN9990",
         "SN****",
         0,
         {},
         true,
         10,
         "SN9990",
         "SN9999",
         {}},
        {"fixed part not valid", PhoneSerial, "S-0001", "S-****", 100, {}, false, 0, "", "", {}},
        {"date group is no phone number",
         PhoneSerial,
         "T10##%%0001",
         "T10XXXX****",
         100,
         {},
         false,
         0,
         "",
         "",
         {}},
        {"date group of a mainboard number",
         MainboardSerial,
         "T10##%%0001",
         "T10XXXX****",
         2,
         {},
         true,
         2,
         "T1003050001",
         "T1003050002",
         {}},
    };
    for (const GenerateCase &c : cases) {
        SCOPED_TRACE(c.what);
        // resetState runs for each case so the previous pool, history and lengths do not carry
        // over. loadHistory with an empty list still writes and loads a header-only file.
        resetState();
        setCustom(c.kind, c.init, c.mask, c.maxNum);
        loadHistory(c.kind, c.history);
        SerialFillReport report;
        // The date is passed in, so the date-group case gives the same number on any day.
        EXPECT_EQ(generateSerials(c.kind, collect(), QDate(2024, 3, 5), &report), c.ok);
        QStringList numbers = poolNumbers(c.kind);
        ASSERT_EQ(numbers.size(), c.count);
        EXPECT_EQ(report.filled, c.count);
        if (c.count > 0) {
            EXPECT_EQ(numbers.first(), c.first);
            EXPECT_EQ(numbers.last(), c.last);
        }
        // removeDuplicates returns how many it removed, so 0 means every generated number is
        // distinct.
        EXPECT_EQ(numbers.removeDuplicates(), 0);
        EXPECT_EQ(report.inHistory, c.skippedAsHistory);
        // A failed generation must list something as invalid, and a successful one nothing.
        EXPECT_EQ(report.invalid.isEmpty(), c.ok);
    }
}

TEST_F(SerialSourceTest, GeneratorRefusesACounterOfOtherCharacters)
{
    // The '-' sits inside the counter positions. Unlike letters, which start the counter at zero,
    // it is refused: a Critical error, then the Warning that the custom source failed, and nothing
    // is filled.
    setCustom(MainboardSerial, "T10MZZZ20101-001", "T10MZZZ20101****", 100);
    loadSerialSource(MainboardSerial, collect());
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
    EXPECT_EQ(messages[0].title, "Error");
    EXPECT_EQ(messages[0].text, "The custom part of MBSN must be digits or letters!");
    EXPECT_EQ(messages[1].icon, MessageIcon::Warning);
    EXPECT_EQ(messages[1].title, "Error");
    EXPECT_EQ(messages[1].text, "Custom MBSN failed!");
    EXPECT_EQ(mbsnPool.totalCount, 0);

    messages.clear();
    setCustom(PhoneSerial, "SN-1", "SN**", 100);
    loadSerialSource(PhoneSerial, collect());
    EXPECT_EQ(texts(),
              (QStringList{"The custom part of PSN must be digits or letters!", "Custom PSN failed!"}));
}

TEST_F(SerialSourceTest, SourceLoaderEmptiesThePoolAndChecksLengths)
{
    setCustom(PhoneSerial, "SN0001", "SN****", 5);
    loadSerialSource(PhoneSerial, collect());
    // SN0001 with MAX_NUM 5 gives SN0001 to SN0005.
    EXPECT_EQ(psnPool.totalCount, 5);

    // An initial number of another length than PSNLEN: nothing is generated, silently.
    downloadSettings.psnLen = 7;
    // Only the settings length changes; the six-character initial number no longer matches it, and
    // the loader empties the pool before giving up.
    loadSerialSource(PhoneSerial, collect());
    EXPECT_EQ(psnPool.totalCount, 0);
    EXPECT_TRUE(messages.isEmpty());

    // A kind not in use is left alone.
    downloadSettings.psnLen = 6;
    loadSerialSource(PhoneSerial, collect());
    downloadSettings.usePsn = false;
    downloadSettings.psnMaxNum = 1;
    // A refill would show as a pool of 1 because MAX_NUM is now 1. The pool stays at 5 because the
    // unused kind is skipped.
    loadSerialSource(PhoneSerial, collect());
    EXPECT_EQ(psnPool.totalCount, 5);

    // Another source type fills nothing.
    downloadSettings.usePsn = true;
    // Type 2 is neither the generator nor the import here. The pool emptied by the loader stays
    // empty and nothing is reported.
    downloadSettings.psnSourceType = 2;
    loadSerialSource(PhoneSerial, collect());
    EXPECT_EQ(psnPool.totalCount, 0);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SerialSourceTest, LongHistoryIsSkippedAndThePoolStopsAtItsCapacity)
{
    QStringList history;
    for (int n = 0; n < 100000; ++n)
        history << QString("SN%1").arg(n, 6, 10, QChar('0'));
    // The history holds SN000000 to SN099999, exactly the first 100000 values the counter would
    // give.
    loadHistory(PhoneSerial, history);

    setCustom(PhoneSerial, "SN000000", "SN******", 100000);
    SerialFillReport report;
    // All 100000 are skipped, so the pool starts at SN100000 and reaches MAX_NUM at SN199999.
    // Filling exactly to the capacity (100000, as the message below states) does not set poolFull.
    ASSERT_TRUE(generateSerials(PhoneSerial, collect(), QDate(2024, 3, 5), &report));
    EXPECT_EQ(report.inHistory.size(), 100000);
    EXPECT_EQ(psnPool.totalCount, 100000);
    EXPECT_EQ(psnPool.entries[0].serial, "SN100000");
    EXPECT_EQ(psnPool.entries[99999].serial, "SN199999");
    EXPECT_FALSE(report.poolFull);
    // Skipping history numbers is reported, as information.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].icon, MessageIcon::Information);
    EXPECT_TRUE(messages[0].text.contains("already written (in the history): 100000"))
        << qPrintable(messages[0].text);

    // A MAX_NUM above the capacity is held at the capacity, and that is reported.
    messages.clear();
    // Without the history nothing is skipped. MAX_NUM 250000 is above the capacity, so the pool
    // stops there and a single message says how many were taken.
    unloadSerialHistory(PhoneSerial);
    setCustom(PhoneSerial, "SN000000", "SN******", 250000);
    loadSerialSource(PhoneSerial, collect());
    EXPECT_EQ(psnPool.totalCount, kSerialPoolCapacity);
    EXPECT_EQ(texts(), QStringList{"The PSN list is full: only the first 100000 numbers were taken."});
}

TEST_F(SerialSourceTest, ExcelListFromColumnA)
{
    setExcel(MainboardSerial, kXls + "serials.xls", 100);
    loadHistory(MainboardSerial, {"T10MZZZ201010002"});
    SerialFillReport report;
    // The import returns true although rows were left out; what was left out is in the report and
    // the messages.
    ASSERT_TRUE(importSerialsFromExcel(MainboardSerial, collect(), &report));
    // Sheet "mbsn" is found as "MBSN"; the list starts at A3 and is cut at the empty
    // A10, which has a number below it: that is said, with how many numbers were taken.
    EXPECT_EQ(poolNumbers(MainboardSerial),
              (QStringList{"T10MZZZ201010001", "1234567890123456", "T10MZZZ201010003"}));
    // One number is skipped as written (T10MZZZ201010002) and a second T10MZZZ201010001 as
    // repeated. Two are invalid: one with a '-', and one of 15 characters where 16 are wanted.
    EXPECT_EQ(report.inHistory, QStringList{"T10MZZZ201010002"});
    EXPECT_EQ(report.repeated, QStringList{"T10MZZZ201010001"});
    EXPECT_EQ(report.invalid, (QStringList{"T10-ZZZ201010009", "T10MZZZ20101003"}));
    // The first warning names the invalid numbers and the repeat count; the second is the cut at
    // row 10.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(messages[0].text.contains("T10-ZZZ201010009"));
    EXPECT_TRUE(messages[0].text.contains("repeated in the source: 1"));
    EXPECT_EQ(messages[1].icon, MessageIcon::Warning);
    EXPECT_EQ(messages[1].text, "Row 10 of sheet MBSN is empty or holds a formula; save the sheet as values.\n"
                                "Numbers taken from the rows above it: 3.");

    // Whole-number cells of the phone sheet ("Psn") become their digits.
    setLength(PhoneSerial, 8);
    // The phone length is set to 8 to match those cells' digits. The call without a report pointer
    // shows the report is optional.
    setExcel(PhoneSerial, kXls + "serials.xls", 100);
    ASSERT_TRUE(importSerialsFromExcel(PhoneSerial, collect()));
    EXPECT_EQ(poolNumbers(PhoneSerial), (QStringList{"12345678", "87654321", "99999999"}));
}

TEST_F(SerialSourceTest, ExcelMaxNumCountsFilledNumbers)
{
    // MAX_NUM 3 takes the first three rows of five and says nothing about the rest.
    setExcel(PhoneSerial, kXls + "five_rows.xls", 3);
    loadSerialSource(PhoneSerial, collect());
    EXPECT_EQ(poolNumbers(PhoneSerial),
              (QStringList{"00000000000000000001", "00000000000000000002", "00000000000000000003"}));
    EXPECT_TRUE(messages.isEmpty());

    // With ...0001 in the history it is skipped and ...0004 is taken instead, since MAX_NUM counts
    // numbers in the pool, not rows read.
    loadHistory(PhoneSerial, {"00000000000000000001"});
    loadSerialSource(PhoneSerial, collect());
    EXPECT_EQ(poolNumbers(PhoneSerial),
              (QStringList{"00000000000000000002", "00000000000000000003", "00000000000000000004"}));
}

// icon is that of the first message; the second is always the kind's Warning that the import
// failed.
struct ExcelFailure
{
    const char *file;
    int kind;
    int maxNum;
    MessageIcon icon;
    QString text; // the file's path in place of %1
    QStringList kept; // numbers read before the failure
};

TEST_F(SerialSourceTest, ExcelFailures)
{
    // fraction.xls ends with the sheet message for the phone kind. For the mainboard kind, row 1
    // is read and row 2 stops the import. big_number.xls keeps 9007199254740991, the largest
    // integer a double holds exactly (2^53 - 1), from the row before the one it cannot read. The
    // numbers read before a failing row stay in the pool.
    const ExcelFailure cases[] = {
        {"no_such_file.xls",
         MainboardSerial,
         100,
         MessageIcon::Critical,
         "The source file does not exist!\n%1",
         {}},
        // A text file named .xls.
        {"not_a_workbook.xls",
         MainboardSerial,
         100,
         MessageIcon::Warning,
         "Read excel file error!\n%1 cannot be read as an .xls workbook.",
         {}},
        {"fraction.xls",
         PhoneSerial,
         100,
         MessageIcon::Warning,
         "Not find the string sheet in the excel file!",
         {}},
        {"blank_head.xls",
         MainboardSerial,
         100,
         MessageIcon::Warning,
         "Empty file or the format of file is error!\n"
         "A1 to A3 of sheet MBSN are empty or hold formulas; save the sheet as values.",
         {}},
        {"fraction.xls",
         MainboardSerial,
         100,
         MessageIcon::Warning,
         "Read excel file error!\n"
         "Row 2 of sheet MBSN holds a fraction or a number too long to be exact; enter the numbers as text.\n"
         "Numbers taken from the rows above it: 1.",
         {"T10MZZZ201010001"}},
        {"big_number.xls",
         MainboardSerial,
         100,
         MessageIcon::Warning,
         "Read excel file error!\n"
         "Row 2 of sheet MBSN holds a fraction or a number too long to be exact; enter the numbers as text.\n"
         "Numbers taken from the rows above it: 1.",
         {"9007199254740991"}},
        // A 20-digit phone number stored as a number.
        {"formula.xls",
         PhoneSerial,
         100,
         MessageIcon::Warning,
         "Read excel file error!\n"
         "Row 2 of sheet PSN holds a fraction or a number too long to be exact; enter the numbers as text.\n"
         "Numbers taken from the rows above it: 1.",
         {"00000000000000000001"}},
    };
    for (const ExcelFailure &c : cases) {
        SCOPED_TRACE(c.file);
        // Each case starts from an empty state, so messages and pool hold only what this load
        // produced.
        resetState();
        setExcel(c.kind, kXls + c.file, c.maxNum);
        loadSerialSource(c.kind, collect());
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0].icon, c.icon);
        EXPECT_EQ(messages[0].title, "Error");
        // The expected text gets the workbook's full path in place of %1.
        EXPECT_EQ(messages[0].text, QString(c.text).replace("%1", kXls + c.file));
        EXPECT_EQ(messages[1].icon, MessageIcon::Warning);
        EXPECT_EQ(messages[1].text, c.kind == PhoneSerial ? "Import PSN from excel file failed!"
                                                          : "Import MBSN from excel file failed!");
        EXPECT_EQ(poolNumbers(c.kind), c.kept);
    }

    // No file chosen at all: there is no path to name.
    resetState();
    // An empty file name gives the missing-file text with no path line after it.
    setExcel(MainboardSerial, QString(), 100);
    loadSerialSource(MainboardSerial, collect());
    EXPECT_EQ(texts(), (QStringList{"The source file does not exist!", "Import MBSN from excel file failed!"}));

    // With MAX_NUM reached before it, the cell that cannot be read is never looked at.
    messages.clear();
    // fraction.xls fails at row 2, so MAX_NUM 1 stops the import after row 1 and no message is
    // sent.
    setExcel(MainboardSerial, kXls + "fraction.xls", 1);
    loadSerialSource(MainboardSerial, collect());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(poolNumbers(MainboardSerial), QStringList{"T10MZZZ201010001"});
}

// A list saved by a spreadsheet program with formulas in it: the reader cannot see
// a formula's value, so the list is taken down to the first formula and the user
// is told where it was cut and how many numbers were taken.
TEST_F(SerialSourceTest, ExcelFormulaCellCutsTheListWithAWarning)
{
    const QString cut = "Row 4 of sheet MBSN is empty or holds a formula; save the sheet as values.\n"
                        "Numbers taken from the rows above it: %1.";
    setExcel(MainboardSerial, kXls + "formula.xls", 100);
    loadSerialSource(MainboardSerial, collect());
    // Rows 1 to 3 are taken and row 4 holds the formula. The single message is titled Warning,
    // where the failures above have Error, so the import still counts as done.
    EXPECT_EQ(poolNumbers(MainboardSerial), (QStringList{"T10MZZZ201010001", "T10MZZZ201010002", "1234567890123456"}));
    ASSERT_EQ(messages.size(), 1); // a warning, not a failed import
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(messages[0].title, "Warning");
    EXPECT_EQ(messages[0].text, cut.arg(3));

    // The count is of the numbers taken into the list, not of the rows read.
    resetState();
    // With row 2's number in the history only two numbers are taken, so the cut message says 2.
    // The information about the skipped number comes first.
    loadHistory(MainboardSerial, {"T10MZZZ201010002"});
    setExcel(MainboardSerial, kXls + "formula.xls", 100);
    SerialFillReport report;
    EXPECT_TRUE(importSerialsFromExcel(MainboardSerial, collect(), &report));
    EXPECT_EQ(poolNumbers(MainboardSerial), (QStringList{"T10MZZZ201010001", "1234567890123456"}));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].icon, MessageIcon::Information); // the number skipped as written
    EXPECT_EQ(messages[1].text, cut.arg(2));

    // MAX_NUM reached above the formula: the list ends there as asked, without a word.
    resetState();
    // MAX_NUM 3 is filled by the three rows above row 4, so the formula is never reached and
    // nothing is said.
    setExcel(MainboardSerial, kXls + "formula.xls", 3);
    loadSerialSource(MainboardSerial, collect());
    EXPECT_EQ(poolNumbers(MainboardSerial).size(), 3);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SerialSourceTest, NothingIsFilledWhenTheHistoryCouldNotBeRead)
{
    // A folder at the history path makes the load fail. With a null sink, that first failure is
    // not collected.
    QDir().mkpath(serialHistoryPath(dir.path(), MainboardSerial)); // exists, but is no file
    EXPECT_FALSE(loadMbsnHistory(dir.path(), nullptr));

    setCustom(MainboardSerial, "T10MZZZ201010001", "T10MZZZ20101****", 10);
    loadSerialSource(MainboardSerial, collect());
    setExcel(MainboardSerial, kXls + "five_rows.xls", 10);
    loadSerialSource(MainboardSerial, collect());
    // Each loader call reports the unreadable history itself, followed by its own failure: the
    // generator's Custom message, then the import's.
    EXPECT_EQ(texts(),
              (QStringList{"Can't read the History MBSN file!", "Custom MBSN failed!",
                           "Can't read the History MBSN file!", "Import MBSN from excel file failed!"}));
    // Neither source fills anything while the history cannot be read.
    EXPECT_EQ(mbsnPool.totalCount, 0);
}

// A history saved by another editor keeps its numbers used: CR-LF line ends, numbers
// separated by tabs, a last line ending in a bare CR. None of them enters the pool again.
TEST_F(SerialSourceTest, HistoryWithCrLfOrTabsKeepsItsNumbersOutOfThePool)
{
    const struct
    {
        const char *what;
        QByteArray content;
    } cases[] = {
        {"CR-LF line ends", "#History phone SN\r\nSN000001\r\nSN000003\r\n"},
        {"tab-separated", "#History phone SN\nSN000001\tSN000003\n"},
        {"CR-LF, tabs, a blank line", "#History phone SN\r\n\tSN000001\t\r\n\r\nSN000003\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetState();
        // resetState unloaded the history, so each case writes and loads the file anew.
        QDir().mkpath(dir.path() + "/cfg");
        QFile f(serialHistoryPath(dir.path(), PhoneSerial));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        ASSERT_TRUE(loadSerialHistory(PhoneSerial, dir.path(), nullptr));
        EXPECT_TRUE(isInPsnHistory("SN000001"));
        EXPECT_TRUE(isInPsnHistory("SN000003"));
        // All three layouts give the same two numbers in writtenList; CRs, tabs and blank lines
        // become part of no number.
        EXPECT_EQ(psnPool.writtenList, (QStringList{"SN000001", "SN000003"}));

        setCustom(PhoneSerial, "SN000000", "SN******", 5);
        SerialFillReport report;
        ASSERT_TRUE(generateSerials(PhoneSerial, collect(), QDate(2024, 3, 5), &report));
        EXPECT_EQ(report.inHistory, (QStringList{"SN000001", "SN000003"}));
        // Starting from SN000000 with MAX_NUM 5, SN000001 and SN000003 are skipped, so the five
        // filled are SN000000, SN000002, SN000004, SN000005 and SN000006.
        EXPECT_EQ(poolNumbers(PhoneSerial), (QStringList{"SN000000", "SN000002", "SN000004", "SN000005", "SN000006"}));
    }
}
