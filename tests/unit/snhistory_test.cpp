#include "dlconfig/snhistory.h"
#include "download/jobstate.h"
#include "download/serialpool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <thread>
#include <vector>

namespace {

// The state of a number in its pool (0 free, 1 taken, 2 written), -1 when absent.
int poolStateOf(int kind, const QString &serial)
{
    const SerialPool &pool = serialPool(kind);
    for (int i = 0; i < pool.totalCount; ++i) {
        if (pool.entries[size_t(i)].serial == serial)
            return pool.entries[size_t(i)].state;
    }
    return -1;
}

class SerialHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        downloadJobState.mbsnLength = 16;
        downloadJobState.psnLength = 20;
        for (int kind : {MainboardSerial, PhoneSerial}) {
            unloadSerialHistory(kind);
            resetSerialPool(serialPool(kind));
            serialPool(kind).writtenList.clear();
        }
    }

    void TearDown() override
    {
        for (int kind : {MainboardSerial, PhoneSerial}) {
            unloadSerialHistory(kind);
            resetSerialPool(serialPool(kind));
            serialPool(kind).writtenList.clear();
        }
        downloadJobState.mbsnLength = 0;
        downloadJobState.psnLength = 0;
        setSerialHistorySync({});
    }

    QString folder() const { return dir.path(); }
    QString file(int kind) const { return serialHistoryPath(folder(), kind); }

    void writeFile(int kind, const QByteArray &content)
    {
        QDir().mkpath(folder() + "/cfg");
        QFile f(file(kind));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    QByteArray readFile(int kind) const
    {
        QFile f(file(kind));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    MessageSink collect()
    {
        return [this](const UserMessage &m) { messages << m; };
    }

    // Fills the pool with the numbers, takes and commits each, as a worker does; the
    // result of every commit in order.
    static QList<bool> commitAll(int kind, const QStringList &numbers)
    {
        QList<bool> results;
        SerialPool &pool = serialPool(kind);
        {
            QMutexLocker lock(&serialPoolLock(kind));
            resetSerialPool(pool);
            for (const QString &n : numbers)
                appendToSerialPool(pool, n);
        }
        for (int i = 0; i < numbers.size(); ++i) {
            int index = -1;
            (kind == PhoneSerial ? takePsn(index) : takeMbsn(index));
            EXPECT_GE(index, 0);
            results << (kind == PhoneSerial ? markPsnWritten(index) : markMbsnWritten(index));
        }
        return results;
    }

    QTemporaryDir dir;
    QList<UserMessage> messages;
};

} // namespace

TEST_F(SerialHistoryTest, PathsAndHeaders)
{
    EXPECT_EQ(serialHistoryPath("/opt/tool", MainboardSerial), "/opt/tool/cfg/mbsn_history.data");
    EXPECT_EQ(serialHistoryPath("/opt/tool", PhoneSerial), "/opt/tool/cfg/psn_history.data");
    EXPECT_EQ(serialHistoryHeader(MainboardSerial), "#History MBSN");
    EXPECT_EQ(serialHistoryHeader(PhoneSerial), "#History phone SN");
}

TEST_F(SerialHistoryTest, MissingFileIsCreatedWithTheHeaderOnly)
{
    // No cfg folder yet.
    EXPECT_TRUE(loadPsnHistory(folder(), collect()));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(readFile(PhoneSerial), QByteArray("#History phone SN"));
    EXPECT_EQ(serialHistoryFile(PhoneSerial), file(PhoneSerial));
    EXPECT_TRUE(psnPool.writtenList.isEmpty());
}

TEST_F(SerialHistoryTest, EveryLineIsKeptAndCountsAsUsed)
{
    // A line of another length (written when the length was set otherwise), two
    // numbers on one line, a blank line and a last line without its line end (not a
    // line yet: another program may be writing it).
    const QByteArray content = "#History MBSN\n"
                               "T10MZZZ201010001\n"
                               "OLD12345\n"
                               "T10MZZZ201010002 T10MZZZ201010003\n"
                               "\n"
                               "T10MZZZ20101000X9";
    writeFile(MainboardSerial, content);
    ASSERT_TRUE(loadMbsnHistory(folder(), collect()));
    EXPECT_EQ(mbsnPool.writtenList,
              (QStringList{"T10MZZZ201010001", "OLD12345", "T10MZZZ201010002", "T10MZZZ201010003"}));
    for (const QString &used : mbsnPool.writtenList)
        EXPECT_TRUE(isInMbsnHistory(used)) << qPrintable(used);
    EXPECT_FALSE(isInMbsnHistory("T10MZZZ20101000X9"));
    EXPECT_FALSE(isInMbsnHistory("#History"));
    EXPECT_FALSE(isInMbsnHistory("MBSN"));
    EXPECT_FALSE(isInMbsnHistory("t10mzzz201010001")); // letter case matters
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(readFile(MainboardSerial), content);

    // A commit completes the last line first; from then on it counts as well.
    EXPECT_EQ(commitAll(MainboardSerial, {"T10MZZZ201010004"}), QList<bool>{true});
    EXPECT_EQ(readFile(MainboardSerial), content + "\nT10MZZZ201010004\n");
    EXPECT_TRUE(isInMbsnHistory("T10MZZZ20101000X9"));
}

TEST_F(SerialHistoryTest, CommitIsInTheFileBeforeAnySave)
{
    for (int kind : {MainboardSerial, PhoneSerial}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(loadSerialHistory(kind, folder(), collect()));
        const QString n1 = kind == PhoneSerial ? "00000000000000000001" : "T10MZZZ201010001";
        const QString n2 = kind == PhoneSerial ? "00000000000000000002" : "T10MZZZ201010002";
        commitAll(kind, {n1});
        // The fresh file had no line end behind its header.
        const QByteArray header = serialHistoryHeader(kind).toUtf8();
        EXPECT_EQ(readFile(kind), header + "\n" + n1.toUtf8() + "\n");
        commitAll(kind, {n2});
        EXPECT_EQ(readFile(kind), header + "\n" + n1.toUtf8() + "\n" + n2.toUtf8() + "\n");
        EXPECT_TRUE(isInSerialHistory(kind, n2));
        EXPECT_EQ(serialPool(kind).writtenList, (QStringList{n1, n2}));
    }
    EXPECT_TRUE(messages.isEmpty());
}

// Every appended line is forced to the disk before the number counts as written, and a
// number whose line could not be forced there is not written: its line is taken out again.
TEST_F(SerialHistoryTest, EveryAppendIsSyncedBeforeTheNumberCounts)
{
    ASSERT_TRUE(loadMbsnHistory(folder(), collect()));
    QStringList syncedHolding; // what the file held each time it was synced
    QList<qsizetype> writtenAtSync;
    bool syncSucceeds = true;
    setSerialHistorySync([&](QFile &f) {
        EXPECT_EQ(f.fileName(), file(MainboardSerial));
        syncedHolding << QString::fromUtf8(readFile(MainboardSerial));
        writtenAtSync << mbsnPool.writtenList.size();
        return syncSucceeds;
    });
    EXPECT_EQ(commitAll(MainboardSerial, {"T10MZZZ201010001", "T10MZZZ201010002"}), (QList<bool>{true, true}));
    EXPECT_EQ(syncedHolding, (QStringList{"#History MBSN\nT10MZZZ201010001\n",
                                          "#History MBSN\nT10MZZZ201010001\nT10MZZZ201010002\n"}));
    EXPECT_EQ(writtenAtSync, (QList<qsizetype>{0, 1})); // each number counts only after its sync

    syncSucceeds = false;
    EXPECT_EQ(commitAll(MainboardSerial, {"T10MZZZ201010003"}), QList<bool>{false});
    ASSERT_EQ(syncedHolding.size(), 3);
    EXPECT_TRUE(syncedHolding.last().endsWith("T10MZZZ201010003\n"));
    EXPECT_EQ(readFile(MainboardSerial), QByteArray("#History MBSN\nT10MZZZ201010001\nT10MZZZ201010002\n"));
    EXPECT_FALSE(isInMbsnHistory("T10MZZZ201010003"));
    EXPECT_EQ(mbsnPool.writtenList, (QStringList{"T10MZZZ201010001", "T10MZZZ201010002"}));
    EXPECT_EQ(poolStateOf(MainboardSerial, "T10MZZZ201010003"), 1); // still taken: its worker gives it back
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SerialHistoryTest, ConcurrentCommitsAllReachTheFileOnce)
{
    ASSERT_TRUE(loadMbsnHistory(folder(), collect()));
    QStringList numbers;
    for (int n = 0; n < 400; ++n)
        numbers << QString("T10MZZZ2010%1").arg(n, 5, 10, QChar('0'));
    {
        QMutexLocker lock(&mbsnLock);
        for (const QString &n : numbers)
            appendToSerialPool(mbsnPool, n);
    }
    std::vector<std::thread> workers;
    for (int t = 0; t < 16; ++t) {
        workers.emplace_back([] {
            for (;;) {
                int index;
                takeMbsn(index);
                if (index < 0)
                    return;
                markMbsnWritten(index);
            }
        });
    }
    for (auto &w : workers)
        w.join();
    QStringList lines = QString::fromUtf8(readFile(MainboardSerial)).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), "#History MBSN");
    lines.sort();
    EXPECT_EQ(lines, numbers);
}

// Lines another program appends after the load count at once, and commits go on behind them.
TEST_F(SerialHistoryTest, LinesAnotherProgramAppendsCountAtOnce)
{
    writeFile(MainboardSerial, "#History MBSN\nT10MZZZ201010001\n");
    ASSERT_TRUE(loadMbsnHistory(folder(), collect()));
    commitAll(MainboardSerial, {"T10MZZZ201010002"});
    {
        QFile f(file(MainboardSerial));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("T10MZZZ201010777\n");
    }
    EXPECT_TRUE(isInMbsnHistory("T10MZZZ201010777"));
    commitAll(MainboardSerial, {"T10MZZZ201010003"});
    EXPECT_EQ(readFile(MainboardSerial),
              QByteArray("#History MBSN\nT10MZZZ201010001\nT10MZZZ201010002\nT10MZZZ201010777\nT10MZZZ201010003\n"));
    EXPECT_EQ(serialHistoryLines(MainboardSerial),
              (QStringList{"T10MZZZ201010001", "T10MZZZ201010002", "T10MZZZ201010777", "T10MZZZ201010003"}));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SerialHistoryTest, NumberTheFileCannotTakeIsNotCommitted)
{
    ASSERT_TRUE(loadMbsnHistory(folder(), collect()));
    // The file is replaced by something that cannot be written as a file.
    ASSERT_TRUE(QFile::remove(file(MainboardSerial)));
    ASSERT_TRUE(QDir().mkdir(file(MainboardSerial)));
    EXPECT_EQ(commitAll(MainboardSerial, {"T10MZZZ201010001"}), QList<bool>{false});
    EXPECT_FALSE(isInMbsnHistory("T10MZZZ201010001"));
    EXPECT_TRUE(mbsnPool.writtenList.isEmpty());
    EXPECT_EQ(poolStateOf(MainboardSerial, "T10MZZZ201010001"), 1); // its worker gives it back
    EXPECT_TRUE(messages.isEmpty()); // the worker's row reports it

    // Once the way is free, the next commit starts the file afresh.
    ASSERT_TRUE(QDir().rmdir(file(MainboardSerial)));
    EXPECT_EQ(commitAll(MainboardSerial, {"T10MZZZ201010002"}), QList<bool>{true});
    EXPECT_EQ(readFile(MainboardSerial), QByteArray("#History MBSN\nT10MZZZ201010002\n"));
}

// The file taken away while the tool runs: the next commit starts it afresh, and the
// numbers known before stay used.
TEST_F(SerialHistoryTest, FileTakenAwayStartsAfreshAndKnownNumbersStayUsed)
{
    ASSERT_TRUE(loadPsnHistory(folder(), collect()));
    EXPECT_EQ(commitAll(PhoneSerial, {"00000000000000000009"}), QList<bool>{true});
    ASSERT_TRUE(QFile::remove(file(PhoneSerial)));
    EXPECT_TRUE(isInPsnHistory("00000000000000000009"));
    EXPECT_EQ(commitAll(PhoneSerial, {"00000000000000000010"}), QList<bool>{true});
    EXPECT_EQ(readFile(PhoneSerial), QByteArray("#History phone SN\n00000000000000000010\n"));
    EXPECT_TRUE(isInPsnHistory("00000000000000000009"));
}

TEST_F(SerialHistoryTest, UnreadableHistoryIsReportedAndNeverReplaced)
{
    QDir().mkpath(file(MainboardSerial)); // exists, but is no file
    EXPECT_FALSE(loadMbsnHistory(folder(), collect()));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, "Can't read the History MBSN file!");
    EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
    EXPECT_EQ(commitAll(MainboardSerial, {"T10MZZZ201010001"}), QList<bool>{false});
    EXPECT_TRUE(QFileInfo(file(MainboardSerial)).isDir());
}

TEST_F(SerialHistoryTest, NothingKnownBeforeALoad)
{
    EXPECT_FALSE(isInMbsnHistory("T10MZZZ201010001"));
    EXPECT_TRUE(serialHistoryFile(MainboardSerial).isEmpty());
    EXPECT_FALSE(QFile::exists(file(MainboardSerial)));
}
