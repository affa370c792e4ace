/*
 * Tests how a serial-number writer fills its list of numbers for each edition, either from the
 * custom source (an initial number counted up under a mask) or from an Excel workbook, and how the
 * history file it shares with the download tool keeps used numbers out. Each fixture sets default
 * settings in a temporary folder and detaches any history from the pool. A test that needs a
 * history writes one, loads it into the same pool, and only then calls load(). Messages reach a
 * list through sink(), and load() clears that list first, so each check sees only the last load's
 * messages. A separate test drives SnPool's peek and commit on their own.
 */
#include "dlconfig/snhistory.h"
#include "download/serialpool.h"
#include "snwriter/snedition.h"
#include "snwriter/snsource.h"
#include "snwriter/snwritersettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace snwriter;

namespace {

// Workbook names are appended directly to this path, so it ends in a slash; TEST_DATA_DIR is given
// by the build.
const QString kXls = QStringLiteral(TEST_DATA_DIR "/xls/");

// What one edition's list sources are tested with.
struct SourceData
{
    // Points at one of the shared edition constants; the suite names each instance after its
    // program.
    const SnEdition *edition;
    // The custom source of the default settings and the first numbers it makes.
    QStringList generated;
    // An Excel fixture whose sheet carries the edition's name, the length of its
    // numbers, and what a fill takes from it (MAX_NUM 3, nothing in the history).
    QString workbook;
    // The length passed to load() so that the workbook's numbers fit; one more makes every one of
    // them invalid.
    int workbookLength;
    QStringList imported;
};

// Gives each parameterised instance a readable name, so a failure shows which edition it came
// from.
std::string dataName(const ::testing::TestParamInfo<SourceData> &info)
{
    return info.param.edition->program;
}

class SnSourceTest : public ::testing::TestWithParam<SourceData>
{
protected:
    // Defaults are applied for the edition in the temporary folder, and the pool starts without a
    // history, so a test has one only if it loads one.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        applyDefaultSnWriterSettings(edition(), settings, dir.path());
        pool.setHistory(nullptr);
    }
    // Clears any sync hook a test installed, so that a lambda capturing a test's local variable is
    // not called by later tests.
    void TearDown() override { setSerialHistorySync({}); }

    const SnEdition &edition() const { return *GetParam().edition; }
    QString historyPath() const { return serialHistoryPath(dir.path(), edition().kind); }
    MessageSink sink()
    {
        // Captures this, so the sink must not outlive the fixture; every message is kept in
        // arrival order.
        return [this](const UserMessage &m) { messages << m; };
    }
    QStringList texts() const
    {
        QStringList out;
        for (const UserMessage &m : messages)
            out << m.text;
        return out;
    }
    void writeHistory(const QStringList &lines)
    {
        // The history lies under cfg, which a fresh temporary folder lacks, so the open would fail
        // without it.
        QDir().mkpath(dir.path() + "/cfg");
        QFile f(historyPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The header line is followed by a newline and then one line per number; a history created
        // by the writer itself has no newline after the header.
        QByteArray content = serialHistoryHeader(edition().kind).toUtf8() + "\n";
        for (const QString &l : lines)
            content += l.toUtf8() + "\n";
        f.write(content);
    }
    void loadHistory(const QStringList &lines)
    {
        writeHistory(lines);
        ASSERT_TRUE(loadSnHistory(edition(), dir.path(), pool, sink()));
    }
    // A negative length means the settings' own snLen. Messages are cleared on each call, and the
    // fixture's fixed day is passed in.
    SnSourceResult load(int length = -1)
    {
        messages.clear();
        return loadSnSource(edition(), settings, length < 0 ? settings.snLen : length, pool, sink(), today);
    }

    QTemporaryDir dir;
    SnWriterSettings settings;
    SnPool pool;
    QList<UserMessage> messages;
    // Fixed so that date placeholders expand to the same text on every run.
    QDate today{2026, 3, 5};
};

TEST_P(SnSourceTest, GeneratedNumbersSkipTheHistoryAndCountTheSkipped)
{
    const QStringList &g = GetParam().generated;
    // Source type 2 is the custom source; with MAX_NUM 3 and no history the pool holds the first
    // three generated numbers.
    settings.sourceType = 2;
    settings.maxNum = 3;
    SnSourceResult r = load();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(pool.numbers(), g.mid(0, 3));
    EXPECT_TRUE(messages.isEmpty());

    // A number of the history never enters the pool; MAX_NUM counts the numbers taken.
    loadHistory({g[0], g[2]});
    r = load();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(pool.numbers(), (QStringList{g[1], g[3], g[4]}));
    EXPECT_EQ(r.report.inHistory, (QStringList{g[0], g[2]}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].text.startsWith(QString("2 numbers of the %1 source were not added to the list:")
                                                .arg(edition().listName)))
        << messages[0].text.toStdString();

    // The pool is refilled from the start: next is 0 again.
    QString n;
    // Taking one number moves next to 1, so the reload below shows that a fill starts from 0
    // again.
    ASSERT_TRUE(pool.peek(n));
    pool.commit();
    load();
    EXPECT_EQ(pool.next(), 0);
    EXPECT_EQ(pool.remaining(), 3);
}

TEST_P(SnSourceTest, DatePlaceholdersOnlyWhereTheEditionHasThem)
{
    settings.sourceType = 2;
    settings.maxNum = 2;
    // Both strings have 17 characters; the four '*' positions are counted, so MAX_NUM 2 gives the
    // endings 0001 and 0002.
    settings.initNum = "0T10M##%%A0010001";
    settings.maskNum = "0T10M##%%A001****";
    const SnSourceResult r = load(17);
    // Only editions with date placeholders replace '##' and '%%' with text from today, as the
    // expected numbers show.
    if (edition().datePlaceholders) {
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(pool.numbers(), (QStringList{"0T10M0305A0010001", "0T10M0305A0010002"}));
        EXPECT_EQ(withDate(edition(), settings.initNum, today), "0T10M0305A0010001");
        EXPECT_EQ(settings.initNum, "0T10M##%%A0010001"); // the setting keeps its placeholders
    } else {
        // Stored as they are, '#' and '%' are no serial-number characters: nothing is made.
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(pool.count(), 0);
        EXPECT_EQ(withDate(edition(), settings.initNum, today), settings.initNum);
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.last().text, "Custom phone SN failed!");
    }
}

TEST_P(SnSourceTest, CustomSourceRefusals)
{
    struct Case
    {
        const char *name;
        QString init;
        QString mask;
        int length;
        QString last; // the last message
    };
    const bool mb = edition().datePlaceholders;
    // The two editions' texts differ only in a doubled space after "length", and each is matched
    // exactly.
    const QString lengthText = mb ? "The length  of the init and mask code must be equal to the max limited length!"
                                  : "The length of the init and mask code must be equal to the max limited length!";
    const QString failed = mb ? "Custom MBSN failed!" : "Custom phone SN failed!";
    // The first two cases have an init or mask length different from 6. The third has 20 counted
    // positions, and the fourth has a '-' under a '*'.
    const Case cases[] = {
        {"initial number of another length", "A0001", "A****", 6, lengthText},
        {"mask of another length", "A00001", "A****", 6, lengthText},
        {"counter wider than 19 digits", QString(20, '0'), QString(20, '*'), 20, failed},
        {"counter position not a letter or digit", "A00-1", "A****", 5, failed},
    };
    settings.sourceType = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.initNum = c.init;
        settings.maskNum = c.mask;
        const SnSourceResult r = load(c.length);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(pool.count(), 0);
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.last().text, c.last);
        EXPECT_EQ(messages.last().title, "Error");
    }
    // texts() holds only the last case's messages: for "A00-1" the first one names the bad
    // character and the last one is the failure.
    EXPECT_EQ(texts().first(), QString("The custom part of %1 must be digits or letters!")
                                   .arg(mb ? "MBSN" : "phone SN"));

    // 19 counter positions are counted.
    settings.initNum = "T" + QString(19, '9');
    settings.maskNum = "T" + QString(19, '*');
    const SnSourceResult r = load(20);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(pool.numbers(), QStringList{settings.initNum});

    // With 20 positions two messages come: first the one about positions, then the failure.
    settings.initNum = QString(20, '0');
    settings.maskNum = QString(20, '*');
    load(20);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].text, QString("The custom part of %1 has 20 positions; at most 19 can be counted!")
                                    .arg(mb ? "MBSN" : "phone SN"));
}

// MAX_NUM is the most numbers taken: 0 takes none from either source (a run then finds the
// list empty), and so does a negative number of a file edited by hand.
TEST_P(SnSourceTest, MaxNumZeroTakesNone)
{
    const SourceData &d = GetParam();
    // Source 1 is the workbook and source 2 is the custom source; each is tried with MAX_NUM 0 and
    // with a negative value.
    for (const int source : {1, 2}) {
        for (const int maxNum : {0, -3}) {
            SCOPED_TRACE(testing::Message() << "source " << source << ", MAX_NUM " << maxNum);
            settings.sourceType = source;
            settings.excelFile = kXls + d.workbook;
            settings.maxNum = maxNum;
            // The workbook needs its own number length, while the custom source uses the settings'
            // default length.
            const SnSourceResult r = load(source == 1 ? d.workbookLength : -1);
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(pool.count(), 0);
            EXPECT_EQ(pool.remaining(), 0);
            EXPECT_FALSE(r.report.poolFull);
            EXPECT_TRUE(messages.isEmpty()) << texts().join('\n').toStdString();
        }
    }
    // The loop ends with source 2, so MAX_NUM 1 takes the first custom number.
    settings.maxNum = 1;
    ASSERT_TRUE(load().ok);
    EXPECT_EQ(pool.numbers(), d.generated.mid(0, 1));
}

TEST_P(SnSourceTest, TheListHoldsAtMost100000Numbers)
{
    settings.sourceType = 2;
    settings.initNum = "SN000000";
    settings.maskNum = "SN******";
    // Six counted positions allow up to 1,000,000 numbers, so the pool's capacity stops the fill,
    // not the counter.
    settings.maxNum = 250000; // only a hand-edited file holds this
    const SnSourceResult r = load(8);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(pool.count(), SnPool::kCapacity);
    EXPECT_TRUE(r.report.poolFull);
    EXPECT_EQ(texts(), QStringList{QString("The %1 list is full: only the first 100000 numbers were taken.")
                                       .arg(edition().listName)});
}

TEST_P(SnSourceTest, ExcelListTakesOnlyNumbersOfTheLength)
{
    const SourceData &d = GetParam();
    settings.sourceType = 1;
    settings.excelFile = kXls + d.workbook;
    settings.maxNum = 3;
    const SnSourceResult r = load(d.workbookLength);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(pool.numbers(), d.imported);
    EXPECT_EQ(pool.remaining(), int(d.imported.size()));

    // Of another length, every number is left out and counted.
    const SnSourceResult shorter = load(d.workbookLength + 1);
    EXPECT_TRUE(shorter.ok);
    EXPECT_EQ(pool.count(), 0);
    EXPECT_FALSE(shorter.report.invalid.isEmpty());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages[0].text.contains("not a valid serial number")) << messages[0].text.toStdString();

    // A missing workbook.
    settings.excelFile = dir.path() + "/none.xls";
    EXPECT_FALSE(load(d.workbookLength).ok);
    EXPECT_EQ(texts(), (QStringList{"The source file does not exist!\n" + settings.excelFile,
                                    QString("Import %1 from excel file failed!")
                                        .arg(edition().datePlaceholders ? "MBSN" : "phone SN")}));
}

TEST_P(SnSourceTest, ManualInputLeavesThePoolEmpty)
{
    settings.sourceType = 2;
    load();
    ASSERT_GT(pool.count(), 0);
    // Types 0, 3 and -1 all mean manual input; the custom fill above makes it visible that each
    // load empties the pool.
    for (int type : {0, 3, -1}) {
        settings.sourceType = type;
        EXPECT_TRUE(load().ok);
        EXPECT_EQ(pool.count(), 0);
        EXPECT_TRUE(messages.isEmpty());
    }
}

// ---------------------------------------------------------------------------
// History

TEST_P(SnSourceTest, HistoryIsTheDownloadToolsFile)
{
    const int kind = edition().kind;
    const QString a = QString(edition().defaultInitNum);
    // Written by the download tool.
    ASSERT_TRUE(loadSerialHistory(kind, dir.path(), nullptr));
    {
        // The shared pool lock must be held while the locked history accessor is used.
        QMutexLocker locker(&serialPoolLock(kind));
        ASSERT_EQ(serialHistoryLocked(kind)->claim("DLTOOL0001"), NumberHistory::Claim::Recorded);
    }
    // Unloading before the writer loads means the writer reads the tool's number from the file on
    // disk.
    unloadSerialHistory(kind);

    // The writer reads it, and what the writer appends the download tool sees.
    ASSERT_TRUE(loadSnHistory(edition(), dir.path(), pool, sink()));
    EXPECT_TRUE(pool.inHistory("DLTOOL0001"));
    int synced = 0;
    // Counts syncs, so the claim below must flush the file exactly once before it reports
    // Recorded.
    setSerialHistorySync([&synced](QFile &) { ++synced; return true; });
    ASSERT_EQ(pool.history()->claim(a), NumberHistory::Claim::Recorded);
    EXPECT_EQ(synced, 1); // on the disk before the number counts
    EXPECT_TRUE(pool.inHistory(a));

    // A fresh load on the tool's side finds the writer's number, so the writer appends to the same
    // file.
    ASSERT_TRUE(loadSerialHistory(kind, dir.path(), nullptr));
    EXPECT_TRUE(isInSerialHistory(kind, a));
    unloadSerialHistory(kind);

    QFile f(historyPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), serialHistoryHeader(kind).toUtf8() + "\nDLTOOL0001\n" + a.toUtf8() + "\n");
}

TEST_P(SnSourceTest, HistoryLinesAreNeverDropped)
{
    // Lines of another length, with a blank, of an older tool: all kept, all used.
    const QStringList lines{"SHORT1", "TRAILING1 ", "A/B", QString(edition().defaultInitNum)};
    writeHistory(lines);
    QFile f(historyPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    ASSERT_TRUE(loadSnHistory(edition(), dir.path(), pool, sink()));
    EXPECT_TRUE(pool.inHistory("SHORT1"));
    // The line stored with a trailing blank still matches without the blank.
    EXPECT_TRUE(pool.inHistory("TRAILING1"));
    EXPECT_TRUE(pool.inHistory(edition().defaultInitNum));
    ASSERT_EQ(pool.history()->claim("NEXT0001"), NumberHistory::Claim::Recorded);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The original bytes stay unchanged and the new claim is appended after them.
    EXPECT_EQ(f.readAll(), before + "NEXT0001\n");
}

TEST_P(SnSourceTest, MissingHistoryIsCreatedUnreadableOneStopsTheSources)
{
    // No history exists yet, so loading creates one that holds only the header.
    ASSERT_TRUE(loadSnHistory(edition(), dir.path(), pool, sink()));
    QFile f(historyPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), serialHistoryHeader(edition().kind).toUtf8()); // no line end
    f.close();

    // A history that cannot be read: which numbers are used is unknown, nothing is offered.
    ASSERT_TRUE(QFile::remove(historyPath()));
    // A folder at the history's path makes the file unreadable.
    ASSERT_TRUE(QDir().mkpath(historyPath()));
    EXPECT_FALSE(loadSnHistory(edition(), dir.path(), pool, sink()));
    const QString readFailed = QString("Can't read the History %1 file!")
                                   .arg(edition().datePlaceholders ? "MBSN" : "phone SN");
    EXPECT_EQ(texts(), QStringList{readFailed});
    settings.sourceType = 2;
    // The source load fails as well, and its first message repeats the history read failure, so no
    // number is offered while the used numbers are unknown.
    EXPECT_FALSE(load().ok);
    EXPECT_EQ(pool.count(), 0);
    EXPECT_EQ(texts().first(), readFailed);
}

// ---------------------------------------------------------------------------
// Pool

TEST(SnPoolTest, PeekAndCommit)
{
    SnPool pool;
    QString n = "untouched";
    // An empty pool's peek fails and leaves its argument unchanged.
    EXPECT_FALSE(pool.peek(n));
    EXPECT_EQ(n, "untouched");
    pool.commit(); // nothing to commit
    EXPECT_EQ(pool.next(), 0);

    pool.fill([](NumberSink &sink) {
        for (const char *s : {"A1", "A2", "A3"})
            sink.add(s);
        EXPECT_TRUE(sink.contains("A2"));
        EXPECT_EQ(sink.capacity(), SnPool::kCapacity);
        return true;
    });
    EXPECT_EQ(pool.remaining(), 3);
    ASSERT_TRUE(pool.peek(n));
    EXPECT_EQ(n, "A1");
    // Peeking without a commit returns the same number again.
    ASSERT_TRUE(pool.peek(n)); // a failure before the commit offers the same number again
    EXPECT_EQ(n, "A1");
    pool.commit();
    EXPECT_EQ(pool.remaining(), 2);
    ASSERT_TRUE(pool.peek(n));
    EXPECT_EQ(n, "A2");
    pool.commit();
    // A commit advances even without a peek, so A3 is consumed here; further commits stop at the
    // count.
    pool.commit();
    EXPECT_FALSE(pool.peek(n));
    EXPECT_EQ(pool.remaining(), 0);
    pool.commit();
    EXPECT_EQ(pool.next(), 3);
    EXPECT_EQ(pool.count(), 3);

    // reset empties the pool: next and remaining both return to 0.
    pool.reset();
    EXPECT_EQ(pool.next(), 0);
    EXPECT_EQ(pool.remaining(), 0);
    EXPECT_FALSE(pool.peek(n));
}

// The MBSN workbook's numbers are 16 characters long, while its generated ones are 17; the PSN
// edition uses 20 for both.
INSTANTIATE_TEST_SUITE_P(
    Editions, SnSourceTest,
    ::testing::Values(
        SourceData{&kMbsnEdition,
                   {"0T10MZZZ201010001", "0T10MZZZ201010002", "0T10MZZZ201010003", "0T10MZZZ201010004",
                    "0T10MZZZ201010005"},
                   "serials.xls",
                   16,
                   {"T10MZZZ201010001", "T10MZZZ201010002", "1234567890123456"}},
        SourceData{&kPsnEdition,
                   {"T0000000000000000000", "T0000000000000000001", "T0000000000000000002", "T0000000000000000003",
                    "T0000000000000000004"},
                   "five_rows.xls",
                   20,
                   {"00000000000000000001", "00000000000000000002", "00000000000000000003"}}),
    dataName);

} // namespace
