// The history and sources on their own, with the line format of the IMEI writer: up to
// four IMEIs of one handset joined by "/", behind the date and two tabs.

#include "dlconfig/numberhistory.h"
#include "dlconfig/numbersource.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kHeader = QStringLiteral("#Date and time\t\t\tHistory IMEI");

class NumberHistoryTest : public ::testing::Test
{
protected:
    void TearDown() override { setSerialHistorySync({}); }

    QString path() const { return dir.path() + "/cfg/imei_history.data"; }

    std::unique_ptr<NumberHistory> makeHistory() const
    {
        return std::make_unique<NumberHistory>(path(), kHeader, NumberHistory::splitter("/"),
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
    ASSERT_TRUE(history->append(two));
    ASSERT_TRUE(history->append(four));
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
    EXPECT_EQ(reloaded->numbers().mid(0, 4),
              (QStringList{"2024-03-05", "10:00:00", imeis[0], imeis[1]})); // date and time, then the IMEIs

    // Saving puts back the same lines behind the header.
    ASSERT_TRUE(reloaded->save(&messages));
    EXPECT_EQ(readFile(), (kHeader + "\n" + two + "\n" + four + "\n").toUtf8());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(NumberHistoryTest, CrLfFileWithoutLastLineEnd)
{
    writeFile("#Date and time\t\t\tHistory IMEI\r\n"
              "2024-03-05 10:00:00\t\t356938035643809/356938035643817\r\n"
              "\r\n"
              "2024-03-05 10:01:00\t\t490154203237518\r");
    auto history = makeHistory();
    ASSERT_TRUE(history->load(&messages));
    for (const char *imei : {"356938035643809", "356938035643817", "490154203237518"})
        EXPECT_TRUE(history->contains(imei)) << imei;
    EXPECT_EQ(history->lines(), (QStringList{"2024-03-05 10:00:00\t\t356938035643809/356938035643817",
                                             "2024-03-05 10:01:00\t\t490154203237518"}));

    // The next line starts on a line of its own.
    ASSERT_TRUE(history->append("2024-03-05 10:02:00\t\t867530900000001/867530900000019"));
    EXPECT_TRUE(readFile().endsWith("490154203237518\r\n2024-03-05 10:02:00\t\t867530900000001/867530900000019\n"));
    auto reloaded = makeHistory();
    ASSERT_TRUE(reloaded->load(&messages));
    EXPECT_TRUE(reloaded->contains("867530900000019"));
    EXPECT_TRUE(reloaded->contains("490154203237518"));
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
    EXPECT_FALSE(history->append("2024-03-05 10:00:00\t\t356938035643809/356938035643817"));
    EXPECT_EQ(readFile(), kHeader.toUtf8());
    EXPECT_FALSE(history->contains("356938035643817"));
    EXPECT_TRUE(history->lines().isEmpty());

    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir().mkdir(path())); // exists, but is no file
    auto unreadable = makeHistory();
    EXPECT_FALSE(unreadable->load(&messages));
    EXPECT_TRUE(unreadable->unreadable());
    EXPECT_FALSE(unreadable->loaded());
    EXPECT_FALSE(unreadable->save(&messages));
    EXPECT_TRUE(QFileInfo(path()).isDir());
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].text, "cannot read");
    EXPECT_EQ(messages[1].text, "cannot update");
    EXPECT_EQ(messages[1].icon, MessageIcon::Critical);
    EXPECT_EQ(messages[1].title, "Error");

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
                if (!history->append("2024-03-05 10:00:00\t\t" + a + "/" + b) || !history->contains(a)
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
    EXPECT_EQ(reloaded->numbers().size(), 4 * kThreads * kPerThread); // date, time, two IMEIs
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
