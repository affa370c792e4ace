// The IMEI writer's list sources (workbook and generator), its pool and its history file.

#include "writer/imeicodec.h"
#include "writer/imeisource.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Folder of workbook fixtures, taken from TEST_DATA_DIR at build time.
const QString kXls = QStringLiteral(TEST_DATA_DIR "/xls/");

class ImeiSourceTest : public ::testing::Test
{
protected:
    // Each test gets a new temporary folder. The history is created against it but not loaded;
    // tests call load() or writeHistory().
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        history = newImeiHistory(folder.path());
    }

    // A history file with the given lines under its header, loaded.
    void writeHistory(const QByteArray &lines)
    {
        // The history file lives under a cfg folder, which must exist before the file can be
        // opened for writing.
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("cfg")));
        QFile f(imeiHistoryPath(folder.path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The header comes first, then the given lines; load() reads them so that contains()
        // reflects them.
        f.write("#Date and time\t\t\tHistory IMEI\n" + lines);
        f.close();
        ASSERT_TRUE(history->load());
    }

    // A custom-source record (type 2) with the fields these tests vary; the rest stay at their
    // defaults.
    ImeiWriterSettings generator(const QString &init, const QString &mask, bool imei14, int number, bool next,
                                 int maxNum) const
    {
        ImeiWriterSettings s;
        s.sourceType = 2;
        s.activeInitNum = init;
        s.activeMaskNum = mask;
        s.imei14 = imei14;
        s.imeiNum = number;
        s.nextImei = next;
        s.maxNum = maxNum;
        return s;
    }

    QTemporaryDir folder;
    std::unique_ptr<NumberHistory> history;
    ImeiPool pool;
    QList<UserMessage> messages;
};

// Collects the message texts to print when an assertion fails.
QStringList texts(const QList<UserMessage> &messages)
{
    QStringList out;
    for (const UserMessage &m : messages)
        out << m.text;
    return out;
}

// Lines with several IMEIs, comments, and the file created with its header when missing.
TEST_F(ImeiSourceTest, HistoryKnowsEverySingleImeiOfItsLines)
{
    const QString path = imeiHistoryPath(folder.path());
    // Loading a missing history creates it holding only the header, with no newline after it.
    ASSERT_TRUE(history->load());
    QFile created(path);
    ASSERT_TRUE(created.open(QIODevice::ReadOnly));
    EXPECT_EQ(created.readAll(), QByteArray("#Date and time\t\t\tHistory IMEI"));
    created.close();

    // The first line holds two IMEIs joined by '/', and both count. The line starting with '#' is
    // a comment and counts for nothing.
    writeHistory("2026-12-01 10:00:00\t\t490154203237518/356938035643809\n"
                 "# 2026-12-01 10:01:00\t\t353918052342567\n"
                 "2026-12-01 10:02:00\t\t352099001761481\n");
    EXPECT_TRUE(history->contains(QStringLiteral("490154203237518")));
    EXPECT_TRUE(history->contains(QStringLiteral("356938035643809")));
    EXPECT_TRUE(history->contains(QStringLiteral("352099001761481")));
    EXPECT_FALSE(history->contains(QStringLiteral("353918052342567"))); // a comment line
    EXPECT_FALSE(history->contains(QStringLiteral("2026-12-01")));

    // A claim is one line in the file's own form, and counts at once.
    ASSERT_EQ(history->claim(imeiHistoryLine(QStringLiteral("2026-12-02 08:00:00"),
                                             QStringLiteral("861536030196001/861536030196019"))),
              NumberHistory::Claim::Recorded);
    EXPECT_TRUE(history->contains(QStringLiteral("861536030196019")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The claim is appended after a newline in the file's own form (time, two tabs, numbers) and
    // ends with a newline.
    EXPECT_TRUE(f.readAll().endsWith("\n2026-12-02 08:00:00\t\t861536030196001/861536030196019\n"));
}

TEST_F(ImeiSourceTest, WorkbookRowsEnterThePoolOnlyWhenEveryImeiIsNew)
{
    // This IMEI is in the history, so its workbook row is reported under inHistory and left out.
    writeHistory("2026-12-01 10:00:00\t\t353918052342567\n");
    ImeiWriterSettings s;
    s.sourceType = 1;
    s.excelFile = kXls + QStringLiteral("imeis.xls");
    s.maxNum = 100;
    ImeiFillReport report;
    ASSERT_TRUE(loadImeiSource(s, *history, pool, &messages, &report)) << texts(messages).join('\n').toStdString();

    const QString a = QStringLiteral("490154203237518"), c = QStringLiteral("356938035643809");
    const QString n = QStringLiteral("352099001761481");
    const QString last = QStringLiteral("861536030196027"), lastB = QStringLiteral("861536030196035");
    // Rows 1, 2 empty; empty cells stand for IMEI 1; the row in the history, the row with
    // a short B and the row repeating an IMEI of an entry above are left out.
    const QList<QStringList> want{{a, a, c, a}, {n, n, n, n}, {last, lastB, last, last}};
    EXPECT_EQ(pool.entries(), want);
    // A fresh fill starts at index 0 with all three entries remaining.
    EXPECT_EQ(pool.remaining(), 3);
    EXPECT_EQ(pool.nextIndex(), 0);
    EXPECT_EQ(report.filled, 3);
    EXPECT_EQ(report.inHistory, QStringList{QStringLiteral("353918052342567")});
    EXPECT_EQ(report.invalid, QStringList{QStringLiteral("12345")});
    EXPECT_EQ(report.repeated, QStringList{c});
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(texts(messages).join('\n').contains(QStringLiteral("3 numbers of the IMEI source")))
        << texts(messages).join('\n').toStdString();

    // MAX_NUM caps the entries taken; 0 or less takes none.
    for (const auto &[maxNum, count] : {std::pair{2, 2}, {0, 0}, {-5, 0}}) {
        s.maxNum = maxNum;
        messages.clear();
        ASSERT_TRUE(loadImeiSource(s, *history, pool, &messages));
        EXPECT_EQ(pool.count(), count) << maxNum;
    }
}

// A row that gives one IMEI twice (a cell repeating column A or another cell) is refused
// like a repeated row and counted; an empty cell still stands for IMEI 1.
TEST_F(ImeiSourceTest, AWorkbookRowWithOneImeiTwiceIsLeftOut)
{
    ASSERT_TRUE(history->load());
    ImeiWriterSettings s;
    s.sourceType = 1;
    s.excelFile = kXls + QStringLiteral("imei_repeats.xls");
    s.maxNum = 100;
    ImeiFillReport report;
    ASSERT_TRUE(loadImeiSource(s, *history, pool, &messages, &report)) << texts(messages).join('\n').toStdString();
    const QString single = QStringLiteral("861536030196001");
    const QList<QStringList> want{{single, single, single, single},
                                  {QStringLiteral("861536030196019"), QStringLiteral("861536030196027"),
                                   QStringLiteral("861536030196035"), QStringLiteral("861536030196043")}};
    EXPECT_EQ(pool.entries(), want);
    EXPECT_EQ(report.filled, 2);
    // Both rows that repeat an IMEI are counted as repeated, not as invalid or already in history.
    EXPECT_EQ(report.repeated, (QStringList{QStringLiteral("490154203237518"), QStringLiteral("352099001761481")}));
    EXPECT_TRUE(report.invalid.isEmpty());
    EXPECT_TRUE(report.inHistory.isEmpty());
    ASSERT_EQ(messages.size(), 1);
    // One warning sums up the rows left out, with a count for each reason.
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("2 numbers of the IMEI source were not added to the list:")))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("repeated in the source: 2"))) << messages[0].text.toStdString();
}

TEST_F(ImeiSourceTest, WorkbookFaultsAreReportedWithTheSourceBox)
{
    ImeiWriterSettings s;
    s.sourceType = 1;
    s.maxNum = 100;
    // A missing file and a workbook without the expected sheet both fail, leave the pool empty and
    // end with the same generic message after at least one specific message.
    for (const QString &file : {QStringLiteral("no_such.xls"), QStringLiteral("serials.xls")}) {
        SCOPED_TRACE(file.toStdString());
        s.excelFile = kXls + file;
        messages.clear();
        EXPECT_FALSE(loadImeiSource(s, *history, pool, &messages));
        ASSERT_GE(messages.size(), 2);
        EXPECT_EQ(messages.last().text, QStringLiteral("Import IMEI from excel file failed!"));
        EXPECT_EQ(pool.count(), 0);
    }
    // After the loop, the messages come from serials.xls, whose first message names the missing
    // sheet.
    EXPECT_EQ(messages.first().text, QStringLiteral("Not find the string sheet in the excel file!"));
}

TEST_F(ImeiSourceTest, GeneratorCountsThroughTheMask)
{
    const QString init14 = QStringLiteral("35693803564300");
    const QString mask14 = QStringLiteral("356938035643**");
    // 14-digit bodies are completed with completeImei before they are compared; the 15-digit case
    // is taken as written.
    auto with = [](const QString &body) { return completeImei(body); };
    struct Case
    {
        const char *name;
        ImeiWriterSettings s;
        QByteArray history;
        QList<QStringList> entries;
        int skipped;
    };
    const QString i0 = with(init14), i1 = with(QStringLiteral("35693803564301")),
                  i2 = with(QStringLiteral("35693803564302")), i3 = with(QStringLiteral("35693803564303")),
                  i4 = with(QStringLiteral("35693803564304"));
    // With the add-one order, NUMBER 2 and MAX_NUM 6, the candidates are 00 to 05. Candidate 01 is
    // in the history and is skipped, giving {00,02} and {03,04}. Candidate 05 would start a third
    // entry that the cap leaves unfinished, so it is dropped. Without add-one, each entry repeats
    // one IMEI NUMBER times.
    const Case cases[] = {
        {"14 digits, equal to the first, NUMBER 1, MAX_NUM 3", generator(init14, mask14, true, 1, false, 3), {},
         {{i0, {}, {}, {}}, {i1, {}, {}, {}}, {i2, {}, {}, {}}}, 0},
        {"equal to the first, NUMBER 3", generator(init14, mask14, true, 3, false, 2), {},
         {{i0, i0, i0, {}}, {i1, i1, i1, {}}}, 0},
        // MAX_NUM counts candidates, the skipped one too; an unfinished entry is dropped.
        {"add 1 by the order, NUMBER 2, one in the history", generator(init14, mask14, true, 2, true, 6),
         "2026-12-01 10:00:00\t\t" + i1.toLatin1() + "\n", {{i0, i2, {}, {}}, {i3, i4, {}, {}}}, 1},
        {"15 digits as they are", generator(QStringLiteral("490154203237510"), QStringLiteral("4901542032375**"),
                                            false, 1, false, 3),
         {}, {{QStringLiteral("490154203237510"), {}, {}, {}}, {QStringLiteral("490154203237511"), {}, {}, {}},
              {QStringLiteral("490154203237512"), {}, {}, {}}}, 0},
        {"the counter ends at all nines", generator(QStringLiteral("35693803564398"), mask14, true, 1, false, 10),
         {}, {{with(QStringLiteral("35693803564398")), {}, {}, {}}, {with(QStringLiteral("35693803564399")), {}, {}, {}}},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeHistory(c.history);
        messages.clear();
        ImeiFillReport report;
        ASSERT_TRUE(loadImeiSource(c.s, *history, pool, &messages, &report)) << texts(messages).join('\n').toStdString();
        EXPECT_EQ(pool.entries(), c.entries);
        EXPECT_EQ(report.inHistory.size(), c.skipped);
        // A message appears only when a candidate was skipped.
        EXPECT_EQ(messages.isEmpty(), c.skipped == 0);
    }
}

// Each inconsistent pair fails with two critical-level messages: a specific one first, then
// "Custom IMEI failed!". The pool stays empty.
TEST_F(ImeiSourceTest, GeneratorRefusesWhatTheSetupDialogWould)
{
    struct Case
    {
        const char *name;
        QString init, mask;
        bool imei14;
        QString text;
    };
    const Case cases[] = {
        {"letter under a star", QStringLiteral("3569380356430A"), QStringLiteral("356938035643**"), true,
         QStringLiteral("The custom part of IMEI must be digits!")},
        {"mask longer than the number", QStringLiteral("35693803564300"), QStringLiteral("356938035643***"), true,
         QString()},
        {"number too short", QStringLiteral("3569380356430"), QStringLiteral("356938035643*"), true, QString()},
        {"mask differs outside its stars", QStringLiteral("35693803564300"), QStringLiteral("456938035643**"), true,
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        EXPECT_FALSE(loadImeiSource(generator(c.init, c.mask, c.imei14, 1, false, 10), *history, pool, &messages));
        EXPECT_EQ(pool.count(), 0);
        ASSERT_EQ(messages.size(), 2);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(messages[0].text, c.text);
        }
        EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
        EXPECT_EQ(messages[1].text, QStringLiteral("Custom IMEI failed!"));
    }
}

TEST(ImeiPoolTest, PeekOffersTheSameEntryUntilItIsCommitted)
{
    ImeiPool pool;
    QStringList e;
    EXPECT_FALSE(pool.peek(e));
    ASSERT_TRUE(pool.add({QStringLiteral("490154203237518"), {}, {}, {}}));
    ASSERT_TRUE(pool.add({QStringLiteral("356938035643809"), {}, {}, {}}));
    EXPECT_TRUE(pool.holds(QStringLiteral("356938035643809")));
    // Repeated peeks return the same first entry; only commit() moves on.
    ASSERT_TRUE(pool.peek(e));
    ASSERT_TRUE(pool.peek(e));
    EXPECT_EQ(e[0], QStringLiteral("490154203237518"));
    pool.commit();
    ASSERT_TRUE(pool.peek(e));
    EXPECT_EQ(e[0], QStringLiteral("356938035643809"));
    EXPECT_EQ(pool.remaining(), 1);
    pool.commit();
    EXPECT_FALSE(pool.peek(e));
    EXPECT_EQ(pool.remaining(), 0);
    // A commit past the end keeps nextIndex at the entry count, 2, and remaining at 0.
    pool.commit(); // nothing left: stays
    EXPECT_EQ(pool.nextIndex(), 2);
}

} // namespace
