// The history and sources on their own, with the line format of the IMEI writer: up to
// four IMEIs of one handset joined by "/", behind the date and two tabs.

#include "testscopes.h"

#include "dlconfig/numberhistory.h"
#include "dlconfig/numbersource.h"
#include "dlconfig/snhistory.h"
#include "platform/clock.h"
#include "writer/imeisource.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kHeader = QStringLiteral("#Date and time\t\t\tHistory IMEI");

class NumberHistoryTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        setSerialHistorySync({});
        setHistoryCalls({});
    }

    QString path() const { return dir.path() + "/cfg/imei_history.data"; }

    // Split as the IMEI writer splits: the IMEIs after the last tab, joined by "/".
    std::unique_ptr<NumberHistory> makeHistory() const
    {
        const NumberHistory::Splitter imeis = [](const QString &line) {
            return NumberHistory::splitter("/")(line.mid(line.lastIndexOf('\t') + 1));
        };
        return std::make_unique<NumberHistory>(path(), kHeader, imeis,
                                               NumberHistory::Texts{"cannot read", "cannot update"});
    }

    void writeFile(const QByteArray &content) const
    {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    QByteArray readFile() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir dir;
    QList<UserMessage> messages;
};

} // namespace

TEST_F(NumberHistoryTest, SlashSeparatedLinesAppendReloadAndCount)
{
    auto history = makeHistory();
    ASSERT_TRUE(history->load(&messages)); // no cfg folder yet
    EXPECT_EQ(readFile(), kHeader.toUtf8());

    const QString two = "2024-03-05 10:00:00\t\t356938035643809/356938035643817";
    const QString four = "2024-03-05 10:01:00\t\t490154203237518/490154203237526/490154203237534/490154203237542";
    ASSERT_EQ(history->claim(two), NumberHistory::Claim::Recorded);
    ASSERT_EQ(history->claim(four), NumberHistory::Claim::Recorded);
    EXPECT_EQ(readFile(), (kHeader + "\n" + two + "\n" + four + "\n").toUtf8());

    const QStringList imeis = {"356938035643809", "356938035643817", "490154203237518",
                               "490154203237526", "490154203237534", "490154203237542"};
    auto reloaded = makeHistory();
    ASSERT_TRUE(reloaded->load(&messages));
    for (const NumberHistory *h : {history.get(), reloaded.get()}) {
        for (const QString &imei : imeis)
            EXPECT_TRUE(h->contains(imei)) << qPrintable(imei);
        EXPECT_FALSE(h->contains("356938035643809/356938035643817")); // a line is no number
        EXPECT_FALSE(h->contains("35693803564380"));                  // nor a part of one
        EXPECT_FALSE(h->contains("#Date"));                           // the header counts for nothing
        EXPECT_EQ(h->lines(), (QStringList{two, four}));
    }
    EXPECT_EQ(reloaded->numbers(), imeis); // the IMEIs of each line, in file order
    EXPECT_TRUE(messages.isEmpty());
}

// A last line without its line end is no line yet; the next line added completes it
// first, and from then on it counts.
TEST_F(NumberHistoryTest, CrLfFileWithoutLastLineEnd)
{
    writeFile("#Date and time\t\t\tHistory IMEI\r\n"
              "2024-03-05 10:00:00\t\t356938035643809/356938035643817\r\n"
              "\r\n"
              "2024-03-05 10:01:00\t\t490154203237518\r");
    auto history = makeHistory();
    ASSERT_TRUE(history->load(&messages));
    for (const char *imei : {"356938035643809", "356938035643817"})
        EXPECT_TRUE(history->contains(imei)) << imei;
    EXPECT_FALSE(history->contains("490154203237518"));
    EXPECT_EQ(history->lines(), QStringList{"2024-03-05 10:00:00\t\t356938035643809/356938035643817"});

    // The next line starts on a line of its own.
    ASSERT_EQ(history->claim("2024-03-05 10:02:00\t\t867530900000001/867530900000019"),
              NumberHistory::Claim::Recorded);
    EXPECT_TRUE(readFile().endsWith("490154203237518\r\n2024-03-05 10:02:00\t\t867530900000001/867530900000019\n"));
    EXPECT_TRUE(history->contains("490154203237518"));
    auto reloaded = makeHistory();
    ASSERT_TRUE(reloaded->load(&messages));
    EXPECT_TRUE(reloaded->contains("867530900000019"));
    EXPECT_TRUE(reloaded->contains("490154203237518"));
    EXPECT_EQ(reloaded->lines(), history->lines());
    EXPECT_TRUE(messages.isEmpty());
}

// A line that cannot be forced to the disk is taken out of the file again and counts for
// nothing; a file that cannot be read is never taken as empty nor replaced.
TEST_F(NumberHistoryTest, FailedAppendAndUnreadableFile)
{
    auto history = makeHistory();
    EXPECT_FALSE(history->loaded());
    ASSERT_TRUE(history->load(&messages));
    EXPECT_TRUE(history->loaded());
    setSerialHistorySync([](QFile &) { return false; });
    EXPECT_EQ(history->claim("2024-03-05 10:00:00\t\t356938035643809/356938035643817"),
              NumberHistory::Claim::Failed);
    EXPECT_EQ(readFile(), kHeader.toUtf8());
    EXPECT_FALSE(history->contains("356938035643817"));
    EXPECT_TRUE(history->lines().isEmpty());

    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir().mkdir(path())); // exists, but is no file
    auto unreadable = makeHistory();
    EXPECT_FALSE(unreadable->load(&messages));
    EXPECT_TRUE(unreadable->unreadable());
    EXPECT_FALSE(unreadable->loaded());
    EXPECT_EQ(unreadable->claim("2024-03-05 10:00:00\t\t356938035643809"), NumberHistory::Claim::Failed);
    EXPECT_TRUE(QFileInfo(path()).isDir());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, "cannot read");
    EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
    EXPECT_EQ(messages[0].title, "Error");

    // A file that cannot be made (its folder is a file): not loaded, though not unreadable.
    NumberHistory uncreatable(path() + "/sub/history.data", kHeader, NumberHistory::splitter("/"),
                              NumberHistory::Texts{"cannot read", "cannot update"});
    QFile blocker(path() + "/sub");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(uncreatable.load(&messages));
    EXPECT_FALSE(uncreatable.loaded());
    EXPECT_FALSE(uncreatable.unreadable());
    EXPECT_EQ(messages.last().text, "cannot update");
}

// Writer threads append and look up without a lock of their own.
TEST_F(NumberHistoryTest, ConcurrentAppendsAndLookups)
{
    auto history = makeHistory();
    ASSERT_TRUE(history->load(&messages));
    constexpr int kThreads = 8;
    constexpr int kPerThread = 40;
    std::vector<std::thread> writers;
    std::atomic<int> missing{0};
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const QString a = QString("35%1%2").arg(t, 2, 10, QChar('0')).arg(i, 11, 10, QChar('0'));
                const QString b = QString("86%1%2").arg(t, 2, 10, QChar('0')).arg(i, 11, 10, QChar('0'));
                if (history->claim("2024-03-05 10:00:00\t\t" + a + "/" + b) != NumberHistory::Claim::Recorded
                    || !history->contains(a)
                    || !history->contains(b))
                    ++missing;
            }
        });
    }
    for (auto &w : writers)
        w.join();
    EXPECT_EQ(missing.load(), 0);
    auto reloaded = makeHistory();
    ASSERT_TRUE(reloaded->load(&messages));
    EXPECT_EQ(reloaded->lines().size(), kThreads * kPerThread);
    EXPECT_EQ(reloaded->numbers().size(), 2 * kThreads * kPerThread); // two IMEIs a line
}

namespace {

// A list of whole handsets: every number the generator gives is one entry.
class ListSink : public NumberSink
{
public:
    int size() const override { return int(numbers.size()); }
    int capacity() const override { return 4; }
    bool contains(const QString &n) const override { return numbers.contains(n); }
    bool add(const QString &n) override
    {
        if (size() >= capacity())
            return false;
        numbers << n;
        return true;
    }
    QStringList numbers;
};

} // namespace

// The sources run on any history and list: a number of a "/"-joined history line is
// skipped, the list's capacity ends the fill.
TEST_F(NumberHistoryTest, GeneratorSkipsNumbersOfASlashSeparatedHistory)
{
    writeFile((kHeader + "\n2024-03-05 10:00:00\t\t356938035643800/356938035643802\n").toUtf8());
    auto history = makeHistory();
    ASSERT_TRUE(history->load(&messages));
    ListSink list;
    NumberFill fill;
    fill.listName = "IMEI";
    fill.check = [](const QString &n) { return n.size() == 15; };
    fill.history = history.get();
    fill.sink = &list;
    NumberGenerator generator;
    generator.initNum = "356938035643800";
    generator.maskNum = "3569380356438**";
    generator.badCounterText = "bad counter";
    SerialFillReport report;
    ASSERT_TRUE(generateNumbers(generator, fill, &messages, &report));
    EXPECT_EQ(list.numbers, (QStringList{"356938035643801", "356938035643803", "356938035643804",
                                         "356938035643805"}));
    EXPECT_EQ(report.inHistory, (QStringList{"356938035643800", "356938035643802"}));
    EXPECT_TRUE(report.poolFull);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].text.startsWith("2 numbers of the IMEI source")) << qPrintable(messages[0].text);
    EXPECT_EQ(messages[1].text, "The IMEI list is full: only the first 4 numbers were taken.");
}

namespace {

// A list of handsets that keeps every workbook row it is given.
class RowSink : public ListSink
{
public:
    bool addRow(const QStringList &row) override
    {
        rows << row;
        return add(row.value(0));
    }
    QList<QStringList> rows;
};

} // namespace

// A workbook list of several columns: column A is checked against the history, the list
// gets the whole row; a bad cell right of A stops the list and is named by its cell.
TEST_F(NumberHistoryTest, WorkbookRowsReachTheList)
{
    const QString book = QStringLiteral(TEST_DATA_DIR "/xls/formula.xls");
    writeFile((kHeader + "\n2024-03-05 10:00:00\t\tzz/a2\n").toUtf8());
    auto history = makeHistory();
    ASSERT_TRUE(history->load(&messages));
    NumberFill fill;
    fill.listName = "IMEI";
    fill.history = history.get();

    RowSink oneColumn;
    fill.sink = &oneColumn;
    SerialFillReport report;
    ASSERT_TRUE(importNumbersFromExcel(book, "Wide", fill, &messages, &report));
    EXPECT_EQ(oneColumn.rows, (QList<QStringList>{{"a1"}, {"a3"}}));
    EXPECT_EQ(report.inHistory, QStringList{"a2"});

    messages.clear();
    RowSink twoColumns;
    fill.sink = &twoColumns;
    EXPECT_FALSE(importNumbersFromExcel(book, "Wide", fill, &messages, &report, 2));
    EXPECT_EQ(twoColumns.rows, (QList<QStringList>{{"a1", "b1"}}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, "Read excel file error!\n"
                                "Cell B2 of sheet Wide holds a fraction or a number too long to be exact; "
                                "enter the numbers as text.\n"
                                "Numbers taken from the rows above it: 1.");
}

// ---- claims, other programs, lines not understood ---------------------------------------------------

namespace {

const QString kSerialHeader = QStringLiteral("#History MBSN");

// The n-th number of a range of mainboard serial numbers.
QString rangeNumber(int n)
{
    return QStringLiteral("T10MZZZ2010%1").arg(n, 5, 10, QLatin1Char('0'));
}

std::unique_ptr<NumberHistory> serialHistory(const QString &file)
{
    return std::make_unique<NumberHistory>(file, kSerialHeader, NumberHistory::splitter(),
                                           NumberHistory::Texts{"cannot read", "cannot update"},
                                           NumberHistory::isSerialNumberLine);
}

// Another program writing to the file without this process's objects.
void appendRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace

// A line is recorded only when none of its numbers is in the history, whoever recorded
// them; a line that cannot reach the disk leaves the file as it was.
TEST_F(NumberHistoryTest, ClaimRecordsALineOnlyWhenNoneOfItsNumbersIsUsed)
{
    using Claim = NumberHistory::Claim;
    writeFile("#History MBSN\nT1\nT2 T3\n");
    auto history = serialHistory(path());
    ASSERT_TRUE(history->load(&messages));
    auto other = serialHistory(path()); // another program on the same folder
    ASSERT_TRUE(other->load(&messages));

    const struct
    {
        NumberHistory *by;
        const char *line;
        Claim result;
    } cases[] = {
        {history.get(), "T4", Claim::Recorded},
        {history.get(), "T4", Claim::Used},
        {other.get(), "T4", Claim::Used},   // recorded by the other object after its load
        {other.get(), "T5 T3", Claim::Used}, // any number of the line
        {other.get(), "T5 T6", Claim::Recorded},
        {history.get(), "T6", Claim::Used},
        {history.get(), "t4", Claim::Recorded}, // letter case counts
    };
    QByteArray file = readFile();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.by->claim(c.line), c.result);
        if (c.result == Claim::Recorded)
            file += QByteArray(c.line) + "\n";
        EXPECT_EQ(readFile(), file);
    }
    EXPECT_EQ(history->lines(), (QStringList{"T1", "T2 T3", "T4", "T5 T6", "t4"}));
    EXPECT_EQ(other->lines(), history->lines());

    // The sync fails: nothing of the line stays, and it counts for nothing.
    setSerialHistorySync([](QFile &) {
        errno = EIO;
        return false;
    });
    QString why;
    EXPECT_EQ(history->claim("T7", &why), Claim::Failed);
    EXPECT_EQ(why, "The history file cannot be written: " + qt_error_string(EIO));
    EXPECT_EQ(readFile(), file);
    EXPECT_FALSE(history->contains("T7"));
    EXPECT_FALSE(other->contains("T7"));
    setSerialHistorySync({});
    EXPECT_EQ(other->claim("T7"), Claim::Recorded);
    EXPECT_TRUE(history->contains("T7"));
    EXPECT_TRUE(messages.isEmpty());
}

// Another program's line cut short (no line end yet) is not a number until its line end
// comes; a claim under the lock completes such a line before its own, so its number
// counts there.
TEST_F(NumberHistoryTest, LineCutShortByAnotherProgramIsNoNumberUntilComplete)
{
    writeFile("#History MBSN\nT10MZZZ201010001\n");
    auto history = serialHistory(path());
    ASSERT_TRUE(history->load(&messages));

    appendRaw(path(), "T10MZZZ2010100");
    EXPECT_FALSE(history->contains("T10MZZZ2010100"));
    EXPECT_EQ(history->lines(), QStringList{"T10MZZZ201010001"});
    appendRaw(path(), "02\n");
    EXPECT_TRUE(history->contains("T10MZZZ201010002"));
    EXPECT_FALSE(history->contains("T10MZZZ2010100"));
    EXPECT_EQ(history->lines(), (QStringList{"T10MZZZ201010001", "T10MZZZ201010002"}));

    // A line left without its end by a program that died while writing it.
    appendRaw(path(), "T10MZZZ20101000");
    const QByteArray before = readFile();
    EXPECT_EQ(history->claim("T10MZZZ20101000"), NumberHistory::Claim::Used);
    EXPECT_EQ(readFile(), before);
    EXPECT_EQ(history->claim("T10MZZZ201010003"), NumberHistory::Claim::Recorded);
    EXPECT_EQ(readFile(), before + "\nT10MZZZ201010003\n");
    EXPECT_TRUE(history->contains("T10MZZZ20101000"));
    EXPECT_EQ(history->lines().mid(2), (QStringList{"T10MZZZ20101000", "T10MZZZ201010003"}));
    EXPECT_TRUE(messages.isEmpty());
}

// Binary bytes, a 6 MB line, a word that is no serial number: reported once at load, kept
// in the file byte for byte, their words used all the same.
TEST_F(NumberHistoryTest, LinesNotUnderstoodAreReportedOnceAndKeptByteForByte)
{
    QByteArray content = "#History MBSN\nT10MZZZ201010001\n";
    content += QByteArray("\x01\xff\xfe\x00zz\x80\r\n", 9);
    content += QByteArray(6 * 1024 * 1024, 'A') + "\n";
    content += "T10MZZZ201010002 T10MZZZ201010003\n";
    content += "T10-MZZZ\n";
    writeFile(content);

    auto history = serialHistory(path());
    ASSERT_TRUE(history->load(&messages));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(messages[0].title, "Warning");
    EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(path()))) << qPrintable(messages[0].text);
    EXPECT_TRUE(messages[0].text.contains(" 3 lines")) << qPrintable(messages[0].text);
    EXPECT_EQ(history->notUnderstoodLines(), 3);
    EXPECT_EQ(readFile(), content);
    for (const char *used : {"T10MZZZ201010001", "T10MZZZ201010003", "T10-MZZZ"})
        EXPECT_TRUE(history->contains(used)) << used;

    // Lines go on being added behind them; nothing is said again.
    messages.clear();
    EXPECT_EQ(history->claim("T10MZZZ201010004"), NumberHistory::Claim::Recorded);
    appendRaw(path(), "@@@\n");
    EXPECT_FALSE(history->contains("T10MZZZ201010005"));
    EXPECT_EQ(history->notUnderstoodLines(), 4);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(readFile(), content + "T10MZZZ201010004\n@@@\n");

    // The next start says it once more.
    auto reloaded = serialHistory(path());
    ASSERT_TRUE(reloaded->load(&messages));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].text.contains(" 4 lines")) << qPrintable(messages[0].text);
    EXPECT_EQ(readFile(), content + "T10MZZZ201010004\n@@@\n");
}

// A file replaced, or cut back and written anew, is read again from its start: the reads
// never go on from the middle of a line. Numbers known before stay used.
TEST_F(NumberHistoryTest, FileReplacedOrCutBackIsReadAgainWhole)
{
    writeFile("#History MBSN\nA1\nA2\n");
    auto history = serialHistory(path());
    ASSERT_TRUE(history->load(&messages));

    const QString replacement = path() + ".new";
    {
        QFile f(replacement);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#History MBSN\nB1\n");
    }
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QFile::rename(replacement, path()));
    EXPECT_TRUE(history->contains("B1"));
    EXPECT_TRUE(history->contains("A1"));
    EXPECT_EQ(history->lines(), QStringList{"B1"});

    // Cut back in place and longer than before: "45" would be the tail of a line.
    writeFile("#History MBSN\nC12345\n");
    EXPECT_TRUE(history->contains("C12345"));
    EXPECT_FALSE(history->contains("45"));
    EXPECT_EQ(history->lines(), QStringList{"C12345"});
    EXPECT_EQ(history->claim("B1"), NumberHistory::Claim::Used);
    EXPECT_EQ(history->claim("D1"), NumberHistory::Claim::Recorded);
    EXPECT_EQ(readFile(), QByteArray("#History MBSN\nC12345\nD1\n"));
}

// A file edited in place to the same size (a line far from its end replaced by one as
// long) is read again: the new number counts as used, the old one stays used.
TEST_F(NumberHistoryTest, FileEditedInPlaceToTheSameSizeIsReadAgain)
{
    QByteArray content = "#History MBSN\n";
    for (int n = 1; n <= 10; ++n)
        content += rangeNumber(n).toLatin1() + "\n";
    writeFile(content);
    auto looksUp = serialHistory(path());
    auto claims = serialHistory(path());
    ASSERT_TRUE(looksUp->load(&messages));
    ASSERT_TRUE(claims->load(&messages));
    ASSERT_TRUE(looksUp->contains(rangeNumber(2)));

    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &before), 0);
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 at = content.indexOf(rangeNumber(2).toLatin1());
        ASSERT_TRUE(f.seek(at));
        ASSERT_EQ(f.write(rangeNumber(99).toLatin1()), rangeNumber(99).size());
    }
    // The change shows in the time of change, whatever its granularity here.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec + 2, before.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path()).constData(), times, 0), 0);
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);

    EXPECT_TRUE(looksUp->contains(rangeNumber(99)));
    EXPECT_TRUE(looksUp->contains(rangeNumber(2)));
    EXPECT_EQ(looksUp->lines().value(1), rangeNumber(99));
    EXPECT_EQ(claims->claim(rangeNumber(99)), NumberHistory::Claim::Used);
    EXPECT_EQ(claims->claim(rangeNumber(2)), NumberHistory::Claim::Used);
    content.replace(rangeNumber(2).toLatin1(), rangeNumber(99).toLatin1());
    EXPECT_EQ(readFile(), content);
    EXPECT_TRUE(messages.isEmpty());
}

// A program that holds the lock makes a claim wait (in real time, whatever the scale of
// the program's pauses); one that never lets go makes it fail after its budget, leaving
// the file as it was and saying why. So does a file system that has no such locks.
TEST_F(NumberHistoryTest, ClaimWaitsForTheLockAndGivesUpAfterItsBudget)
{
    writeFile("#History MBSN\n");
    auto history = serialHistory(path());
    ASSERT_TRUE(history->load(&messages));
    QFile holder(path());
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(holder.handle(), LOCK_EX), 0);

    setHistoryLockBudget(300);
    QString why;
    EXPECT_EQ(history->claim("X1", &why), NumberHistory::Claim::Failed);
    EXPECT_EQ(why, "The history file is locked by another program.");
    EXPECT_EQ(readFile(), QByteArray("#History MBSN\n"));

    setHistoryLockBudget(20000);
    const double scale = sleepScale();
    setSleepScale(1e6); // a pause of the program would last for hours now
    std::atomic<bool> claimed{false};
    std::thread other([&] { claimed = history->claim("X1") == NumberHistory::Claim::Recorded; });
    QThread::msleep(200);
    EXPECT_FALSE(claimed.load());
    EXPECT_EQ(readFile(), QByteArray("#History MBSN\n"));
    ::flock(holder.handle(), LOCK_UN);
    QDeadlineTimer deadline(15000);
    while (!claimed.load() && !deadline.hasExpired())
        QThread::msleep(1);
    EXPECT_TRUE(claimed.load()) << "the lock was awaited on the program's clock";
    setSleepScale(scale);
    other.join();
    EXPECT_TRUE(claimed.load());
    EXPECT_EQ(readFile(), QByteArray("#History MBSN\nX1\n"));
    setHistoryLockBudget(10000);

    for (const int error : {ENOLCK, EOPNOTSUPP, EINVAL}) {
        SCOPED_TRACE(error);
        HistoryCalls noLocks;
        noLocks.lock = [error](int, int) {
            errno = error;
            return -1;
        };
        setHistoryCalls(noLocks);
        EXPECT_EQ(history->claim("X2", &why), NumberHistory::Claim::Failed);
        EXPECT_EQ(why, "The history file cannot be locked on its file system: " + qt_error_string(error));
        EXPECT_EQ(readFile(), QByteArray("#History MBSN\nX1\n"));
    }
}

namespace {

// How many descriptors of this process are open on the file.
int descriptorsOn(const QString &path)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    int n = 0;
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == file)
            ++n;
    }
    return n;
}

} // namespace

// Another program replaces the history (a new file renamed over it) while a claim waits
// for the lock on the old one: the claim locks and reads the new file. Its numbers count
// as used, and the next line lands in it.
TEST_F(NumberHistoryTest, HistoryReplacedWhileALockIsAwaitedIsLockedAndReadAnew)
{
    writeFile("#History MBSN\nA1\n");
    auto history = serialHistory(path());
    ASSERT_TRUE(history->load(&messages));
    ASSERT_EQ(history->claim("A2"), NumberHistory::Claim::Recorded);

    QFile holder(path());
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(holder.handle(), LOCK_EX), 0);
    setHistoryLockBudget(60000);
    std::atomic<int> result{-1};
    std::thread second([&] { result = int(history->claim("B1")); });
    // The claim has the old file open (beside the holder) and waits for its lock.
    QDeadlineTimer deadline(30000);
    while (descriptorsOn(path()) < 2 && !deadline.hasExpired())
        QThread::msleep(1);
    EXPECT_EQ(descriptorsOn(path()), 2);

    const QString replacement = path() + ".new";
    {
        QFile f(replacement);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#History MBSN\nB1\n");
    }
    EXPECT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path()).constData()), 0);
    ::flock(holder.handle(), LOCK_UN);
    holder.close();
    second.join();
    setHistoryLockBudget(10000);

    EXPECT_EQ(result.load(), int(NumberHistory::Claim::Used));
    EXPECT_EQ(history->claim("B2"), NumberHistory::Claim::Recorded);
    EXPECT_EQ(readFile(), QByteArray("#History MBSN\nB1\nB2\n"));
    EXPECT_TRUE(history->contains("A1")); // known numbers stay used
    EXPECT_EQ(history->lines(), (QStringList{"B1", "B2"}));
}

namespace {

constexpr char kClaimChildFile[] = "HISTORY_CLAIM_CHILD_FILE";
constexpr int kRangeSize = 300;

// The next line of a child's protocol ("READY", "GOT <number>", "END"), past the test
// framework's own lines; empty when the child ended or said nothing for a minute.
QByteArray protocolLine(QProcess &child)
{
    QDeadlineTimer deadline(60000);
    for (;;) {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line == "READY" || line == "END" || line.startsWith("GOT "))
                return line;
        }
        if (deadline.hasExpired() || !child.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            return {};
    }
}

} // namespace

// Two programs draw from one range into one history file at the same time, each taking
// the next number the history does not hold: every number is recorded by exactly one of
// them, once. They go in rounds: in each, both start from the same state of the file and
// claim at once, so that they contend for every number however busy the machine is.
TEST_F(NumberHistoryTest, TwoProcessesClaimFromOneRangeEachNumberOnce)
{
    writeFile("#History MBSN");
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 2; ++i) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kClaimChildFile), path());
        child->setProcessEnvironment(env);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=NumberHistoryChild.ClaimTheRange")});
        ASSERT_TRUE(child->waitForStarted(10000));
        children.push_back(std::move(child));
    }
    QStringList got[2];
    bool ended[2] = {false, false};
    int rounds = 0;
    for (;;) {
        for (int i = 0; i < 2; ++i) {
            if (ended[i])
                continue;
            const QByteArray line = protocolLine(*children[i]);
            ASSERT_FALSE(line.isEmpty()) << "child " << i << " stopped: "
                                         << children[i]->readAllStandardError().toStdString();
            if (line == "END")
                ended[i] = true;
            else if (line.startsWith("GOT "))
                got[i] << QString::fromLatin1(line.mid(4));
        }
        if (ended[0] && ended[1])
            break;
        // Both have answered: the next round begins for both at once.
        for (int i = 0; i < 2; ++i) {
            if (!ended[i])
                children[i]->write("GO\n");
        }
        for (int i = 0; i < 2; ++i) {
            if (!ended[i])
                children[i]->waitForBytesWritten(10000);
        }
        ++rounds;
    }
    for (auto &child : children) {
        ASSERT_TRUE(child->waitForFinished(60000));
        EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
    }
    // Each round gave each child one number: they drew turn by turn.
    EXPECT_EQ(got[0].size(), kRangeSize / 2);
    EXPECT_EQ(got[1].size(), kRangeSize / 2);
    EXPECT_EQ(rounds, kRangeSize / 2 + 1);

    QStringList range;
    for (int n = 1; n <= kRangeSize; ++n)
        range << rangeNumber(n);
    QStringList sorted = got[0] + got[1];
    sorted.sort();
    EXPECT_EQ(sorted, range);
    QStringList lines = QString::fromUtf8(readFile()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), kSerialHeader);
    lines.sort();
    EXPECT_EQ(lines, range);
}

// Run by the test above as a child process; skipped otherwise. Says READY once loaded;
// at every GO records the next number it can (GOT), or says END when none is left.
TEST(NumberHistoryChild, ClaimTheRange)
{
    const QString file = qEnvironmentVariable(kClaimChildFile);
    if (file.isEmpty())
        GTEST_SKIP() << "runs as a child of TwoProcessesClaimFromOneRangeEachNumberOnce";
    auto history = serialHistory(file);
    ASSERT_TRUE(history->load());
    std::printf("READY\n");
    std::fflush(stdout);
    int n = 1;
    char go[16];
    while (std::fgets(go, sizeof go, stdin)) {
        bool recorded = false;
        for (; n <= kRangeSize && !recorded; ++n) {
            const QString number = rangeNumber(n);
            if (history->contains(number))
                continue;
            const NumberHistory::Claim c = history->claim(number);
            ASSERT_NE(c, NumberHistory::Claim::Failed);
            if (c == NumberHistory::Claim::Recorded) {
                std::printf("GOT %s\n", qPrintable(number));
                recorded = true;
            }
        }
        if (!recorded) {
            std::printf("END\n");
            std::fflush(stdout);
            return;
        }
        std::fflush(stdout);
    }
    FAIL() << "the parent went away";
}

// ---- a disk that fills up in the middle of a line ---------------------------------------------------

namespace {

// A history kind as its programs write it.
struct HistoryKind
{
    const char *name;
    QString (*path)(const QString &folder);
    std::unique_ptr<NumberHistory> (*make)(const QString &folder);
    QString (*line)(int n);      // the n-th line a program records
    QByteArray (*pad)(int size); // a line of the kind, `size` bytes with its line end (20..60)
};

QString mbsnHistoryPath(const QString &folder)
{
    return serialHistoryPath(folder, MainboardSerial);
}

const HistoryKind kKinds[] = {
    {"serial numbers", mbsnHistoryPath,
     [](const QString &folder) { return serialHistory(mbsnHistoryPath(folder)); },
     [](int n) { return rangeNumber(n); }, [](int size) { return QByteArray(size - 1, 'P') + '\n'; }},
    {"IMEIs", imeiHistoryPath, newImeiHistory,
     [](int n) {
         const QString imei = QStringLiteral("3569380356%1").arg(n, 5, 10, QLatin1Char('0'));
         return imeiHistoryLine(QStringLiteral("2026-12-14 10:00:%1").arg(n % 60, 2, 10, QLatin1Char('0')),
                                imei + QLatin1Char('/') + QStringLiteral("8675309%1").arg(n, 8, 10, QLatin1Char('0')));
     },
     [](int size) { return '#' + QByteArray(size - 2, 'P') + '\n'; }},
};

constexpr int kPage = 4096;

// Writes a history of the kind that leaves `free` bytes of its 4 KiB page: the header,
// three lines, lines to fill. Its content.
QByteArray writeHistoryWithRoomFor(const HistoryKind &kind, const NumberHistory &history, int free)
{
    QByteArray content = history.header().toUtf8() + '\n';
    for (int n = 1; n <= 3; ++n)
        content += kind.line(n).toUtf8() + '\n';
    qsizetype left = kPage - free - content.size();
    while (left > 100) {
        content += kind.pad(50);
        left -= 50;
    }
    if (left > 60) {
        content += kind.pad(int(left / 2));
        left -= left / 2;
    }
    content += kind.pad(int(left));
    EXPECT_EQ(content.size(), kPage - free);
    QDir().mkpath(QFileInfo(history.path()).absolutePath());
    QFile f(history.path());
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    EXPECT_EQ(f.write(content), content.size());
    return content;
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Whether the file holds exactly the bytes; else how they end, each.
testing::AssertionResult holds(const QString &path, const QByteArray &expected)
{
    const QByteArray bytes = contentOf(path);
    if (bytes == expected)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << bytes.size() << " bytes ending in \"" << bytes.right(40).toStdString()
                                       << "\", not " << expected.size() << " ending in \""
                                       << expected.right(40).toStdString() << "\"";
}

// A disk with a few bytes left: full() leaves exactly that room in the history's page
// and none elsewhere; room() frees it again.
struct FullDisk
{
    std::function<void(int free)> full;
    std::function<void()> room;
};

// For each kind and each room (1, 10 and the line's length less one bytes): the claim that
// does not fit fails with the system's reason and leaves the file byte for byte as it
// was, and once there is room again the same line is recorded whole, on a line of its own.
void expectClaimsThatDoNotFitLeaveTheFile(const QString &folder, const FullDisk &disk)
{
    int round = 0;
    for (const HistoryKind &kind : kKinds) {
        const QString line = kind.line(4);
        const int length = int(line.toUtf8().size()) + 1;
        for (const int free : {1, 10, length - 1}) {
            SCOPED_TRACE(testing::Message() << kind.name << ", " << free << " bytes free");
            const QString caseFolder = folder + QStringLiteral("/case%1").arg(++round);
            auto history = kind.make(caseFolder);
            const QByteArray before = writeHistoryWithRoomFor(kind, *history, free);
            QList<UserMessage> messages;
            ASSERT_TRUE(history->load(&messages));
            const QStringList linesBefore = history->lines();

            disk.full(free);
            QString why;
            EXPECT_EQ(history->claim(line, &why), NumberHistory::Claim::Failed);
            EXPECT_EQ(why, "The history file cannot be written: " + qt_error_string(ENOSPC));
            EXPECT_TRUE(holds(history->path(), before));
            EXPECT_FALSE(history->contains(line.split('/').last()));
            disk.room();

            EXPECT_EQ(history->claim(line), NumberHistory::Claim::Recorded);
            EXPECT_TRUE(holds(history->path(), before + line.toUtf8() + '\n'));
            auto reloaded = kind.make(caseFolder);
            ASSERT_TRUE(reloaded->load(&messages));
            EXPECT_EQ(reloaded->lines().size(), linesBefore.size() + 1);
            EXPECT_EQ(reloaded->lines().last(), line);
            EXPECT_EQ(reloaded->notUnderstoodLines(), 0);
            EXPECT_TRUE(messages.isEmpty()) << messages.value(0).text.toStdString();
            QDir(caseFolder).removeRecursively();
        }
    }
}

// Stands in for a disk with `free` bytes left: writes that much for real, then fails.
HistoryCalls diskWithRoomFor(qint64 free)
{
    auto left = std::make_shared<qint64>(free);
    HistoryCalls calls;
    calls.write = [left](int fd, const char *data, qint64 size, qint64 offset) -> qint64 {
        if (*left == 0) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t n = ::pwrite(fd, data, size_t(std::min(size, *left)), off_t(offset));
        if (n > 0)
            *left -= n;
        return n;
    };
    return calls;
}

} // namespace

TEST_F(NumberHistoryTest, ClaimThatDoesNotFitLeavesTheFileAsItWas)
{
    expectClaimsThatDoNotFitLeaveTheFile(dir.path(), {[](int free) { setHistoryCalls(diskWithRoomFor(free)); },
                                                      [] { setHistoryCalls({}); }});
}

// A file that cannot even be cut back after a failed write is not trusted again: every
// later claim of the session fails at once, with that reason, and leaves the file alone.
// The next start may use it again.
TEST_F(NumberHistoryTest, HistoryThatCannotBeCutBackIsRefusedForTheSession)
{
    writeFile("#History MBSN\nT1\n");
    auto history = serialHistory(path());
    ASSERT_TRUE(history->load(&messages));
    HistoryCalls calls = diskWithRoomFor(5);
    calls.truncate = [](int, qint64) {
        errno = EIO;
        return -1;
    };
    setHistoryCalls(calls);
    QString why;
    EXPECT_EQ(history->claim(rangeNumber(2), &why), NumberHistory::Claim::Failed);
    EXPECT_EQ(why, QStringLiteral("A failed write (%1) left a part of a line in the history file, and it could not be "
                                  "cut back (%2). The file is not written again until the program is started anew; "
                                  "check its last line.")
                       .arg(qt_error_string(ENOSPC), qt_error_string(EIO)));
    const QByteArray cutShort = "#History MBSN\nT1\nT10MZ";
    EXPECT_EQ(readFile(), cutShort);

    setHistoryCalls({});
    QString again;
    EXPECT_EQ(history->claim(rangeNumber(3), &again), NumberHistory::Claim::Failed);
    EXPECT_EQ(again, why);
    EXPECT_EQ(readFile(), cutShort);
    EXPECT_TRUE(history->contains("T1"));

    auto nextStart = serialHistory(path());
    ASSERT_TRUE(nextStart->load(&messages));
    EXPECT_EQ(nextStart->claim(rangeNumber(3)), NumberHistory::Claim::Recorded);
}

// The same on a real full file system: a small tmpfs. Needs root and the right to mount;
// skipped otherwise.
TEST(HistoryFullDiskTest, ClaimThatDoesNotFitLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TmpfsScope tmpfs(dir.filePath("disk"), 64 * 1024);
    if (!tmpfs.mounted)
        GTEST_SKIP() << tmpfs.why;
    // Every page taken but what the history's last one has left.
    const FullDisk disk{[&tmpfs](int) { ASSERT_TRUE(tmpfs.fill()); }, [&tmpfs] { QFile::remove(tmpfs.filler()); }};
    expectClaimsThatDoNotFitLeaveTheFile(tmpfs.folder, disk);
}
