/*
 * Tests the serial-number pools that give mainboard (mbsn) and phone (psn) numbers to download
 * workers. A slot is taken in index order and either given back or marked written. Marking calls
 * an optional commit hook, and an optional used hook lets numbers be passed over. The pools are
 * shared globals, so the fixture empties both before and after each test, and each test clears the
 * hooks it set. Further tests cover refilling, a full pool, 32 concurrent workers, the
 * serial-number format check and the job state's claimed USB devices.
 */
#include "download/jobstate.h"
#include "download/serialpool.h"

#include <gtest/gtest.h>

#include <QMutexLocker>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {
class SerialPoolTest : public ::testing::Test
{
protected:
    // Empties both global pools and their written lists so no numbers or records carry into the
    // next test.
    void SetUp() override { fill(mbsnPool, {}); fill(psnPool, {}); mbsnPool.writtenList.clear(); psnPool.writtenList.clear(); }
    void TearDown() override { SetUp(); }

    // In this void helper, ASSERT_TRUE returns only from fill on failure, not from the calling
    // test.
    static void fill(SerialPool &pool, const QStringList &numbers)
    {
        resetSerialPool(pool);
        for (const QString &n : numbers)
            ASSERT_TRUE(appendToSerialPool(pool, n));
    }
};
} // namespace

TEST_F(SerialPoolTest, TakesInIndexOrderAndReleasedSlotComesFirst)
{
    fill(mbsnPool, {"A1", "A2", "A3"});
    int i0, i1, i2, i3;
    EXPECT_EQ(takeMbsn(i0), "A1");
    EXPECT_EQ(takeMbsn(i1), "A2");
    // A released slot is free again, and takes go to the lowest free index, so A1 at index 0 comes
    // before A3.
    releaseMbsn(i0);
    EXPECT_EQ(takeMbsn(i2), "A1");
    EXPECT_EQ(i2, 0);
    EXPECT_EQ(takeMbsn(i3), "A3");
    // Starts at 7 to show that an exhausted pool overwrites the index with -1 and returns an empty
    // string.
    int none = 7;
    EXPECT_EQ(takeMbsn(none), QString());
    EXPECT_EQ(none, -1);
}

TEST_F(SerialPoolTest, CommitRecordsOnceAndIgnoresMinusOne)
{
    fill(psnPool, {"P1", "P2"});
    QStringList hooked;
    psnPool.commitHook = [&](const QString &s, QString *) {
        hooked << s;
        return SerialCommit::Committed;
    };
    int i;
    takePsn(i);
    // -1, the index an empty take gives, is accepted as committed and records nothing.
    EXPECT_EQ(markPsnWritten(-1), SerialCommit::Committed);
    EXPECT_EQ(psnPool.writtenCount, 0);
    EXPECT_EQ(markPsnWritten(i), SerialCommit::Committed);
    EXPECT_EQ(markPsnWritten(i), SerialCommit::Committed); // a second commit of the same slot changes nothing
    releasePsn(i);     // nor does a release of a written slot
    EXPECT_EQ(psnPool.writtenList, QStringList{"P1"});
    EXPECT_EQ(hooked, QStringList{"P1"});
    EXPECT_EQ(psnPool.writtenCount, 1);
    // One left: P2 has not been taken.
    EXPECT_EQ(psnPool.remainingCount, 1);
    int j;
    EXPECT_EQ(takePsn(j), "P2");
    psnPool.commitHook = nullptr;
}

// A number its history cannot record is not committed: it stays taken, and once given
// back it is the next one handed out. One another program recorded is never handed out
// again, and nor is one the history holds when its turn comes.
TEST_F(SerialPoolTest, NumbersNotRecordedHereStayTakenOrArePassedOver)
{
    fill(mbsnPool, {"A1", "A2", "A3", "A4"});
    SerialCommit outcome = SerialCommit::Failed;
    QStringList usedElsewhere;
    mbsnPool.commitHook = [&](const QString &, QString *) { return outcome; };
    mbsnPool.usedHook = [&](const QString &s) { return usedElsewhere.contains(s); };
    int i;
    takeMbsn(i);
    EXPECT_EQ(markMbsnWritten(i), SerialCommit::Failed);
    // A failed commit leaves the slot in state 1, still the caller's, with no record, and the
    // remaining count stays at 4.
    EXPECT_EQ(mbsnPool.entries[size_t(i)].state, 1);
    EXPECT_TRUE(mbsnPool.writtenList.isEmpty());
    EXPECT_EQ(mbsnPool.writtenCount, 0);
    EXPECT_EQ(mbsnPool.remainingCount, 4);
    releaseMbsn(i);

    int again;
    EXPECT_EQ(takeMbsn(again), "A1");
    outcome = SerialCommit::TakenElsewhere;
    EXPECT_EQ(markMbsnWritten(again), SerialCommit::TakenElsewhere);
    // TakenElsewhere puts the slot in state 2 for good and lowers the remaining count from 4 to 3.
    EXPECT_EQ(mbsnPool.entries[size_t(again)].state, 2);
    releaseMbsn(again); // no longer the caller's: nothing changes
    EXPECT_TRUE(mbsnPool.writtenList.isEmpty());
    EXPECT_EQ(mbsnPool.writtenCount, 0);
    EXPECT_EQ(mbsnPool.remainingCount, 3);

    usedElsewhere = {"A2"};
    int next;
    // A2 is passed over because the used hook reports it, which lowers the count to 2. It then
    // falls to 1 when A3 commits and to 0 when A4 is passed over below.
    EXPECT_EQ(takeMbsn(next), "A3");
    EXPECT_EQ(mbsnPool.remainingCount, 2);
    outcome = SerialCommit::Committed;
    EXPECT_EQ(markMbsnWritten(next), SerialCommit::Committed);
    EXPECT_EQ(mbsnPool.writtenList, QStringList{"A3"});
    EXPECT_EQ(takeMbsn(next), "A4");
    releaseMbsn(next);
    usedElsewhere = {"A2", "A4"};
    EXPECT_EQ(takeMbsn(next), QString());
    EXPECT_EQ(next, -1);
    EXPECT_EQ(mbsnPool.remainingCount, 0);
    mbsnPool.commitHook = nullptr;
    mbsnPool.usedHook = nullptr;
}

TEST_F(SerialPoolTest, RefillOverwritesFromSlotZeroAndHidesOldSlots)
{
    fill(mbsnPool, {"A1", "A2", "A3"});
    // Refilling starts again from slot 0 with a total of 1, so the old A2 and A3 beyond it are
    // never handed out.
    fill(mbsnPool, {"B1"});
    int i;
    EXPECT_EQ(takeMbsn(i), "B1");
    EXPECT_EQ(takeMbsn(i), QString());
}

TEST_F(SerialPoolTest, FullPoolRefusesMore)
{
    // Sets every entry's state and the total count directly to capacity, so append sees a full
    // pool and refuses.
    resetSerialPool(mbsnPool);
    for (int n = 0; n < kSerialPoolCapacity; ++n)
        mbsnPool.entries[n].state = 0;
    mbsnPool.totalCount = kSerialPoolCapacity;
    EXPECT_FALSE(appendToSerialPool(mbsnPool, "X"));
}

TEST_F(SerialPoolTest, ThirtyTwoWorkersNeverShareASlot)
{
    QStringList numbers;
    for (int n = 0; n < 3000; ++n)
        numbers << QString("SN%1").arg(n, 6, 10, QChar('0'));
    fill(mbsnPool, numbers);

    std::atomic<int> committed{0};
    std::vector<std::vector<int>> committedBy(32);
    std::vector<std::thread> threads;
    for (int t = 0; t < 32; ++t) {
        // Each thread gives its number back instead of committing on every third round, offset by
        // t, so slots are freed and retaken while others take.
        threads.emplace_back([&, t] {
            for (int round = 0;; ++round) {
                int index;
                const QString s = takeMbsn(index);
                // -1 means no slot is left to take, and the thread ends.
                if (index < 0)
                    return;
                if ((round + t) % 3 == 0) {
                    releaseMbsn(index); // a failed handset gives its number back
                    continue;
                }
                // With no commit hook set, every mark is recorded, as the 3000 expected written
                // entries show.
                markMbsnWritten(index);
                committedBy[t].push_back(index);
                ++committed;
            }
        });
    }
    for (auto &th : threads)
        th.join();

    // Each index must be committed by exactly one thread and every number recorded once, so take
    // and mark must exclude one another between threads.
    std::set<int> all;
    for (const auto &v : committedBy)
        for (int i : v)
            EXPECT_TRUE(all.insert(i).second) << "slot " << i << " committed twice";
    EXPECT_EQ(all.size(), 3000u);
    EXPECT_EQ(mbsnPool.writtenList.size(), 3000);
    EXPECT_EQ(mbsnPool.writtenList.removeDuplicates(), 0);
    EXPECT_EQ(mbsnPool.remainingCount, 0);
}

struct SerialCheckCase
{
    const char *text;
    int kind;
    bool ok;
};

TEST(CheckSerialNumber, Table)
{
    // The check reads these global lengths. Both are set to 15 for the cases and put back to 0
    // afterwards.
    downloadJobState.mbsnLength = 15;
    downloadJobState.psnLength = 15;
    const SerialCheckCase cases[] = {
        {"T10MZZZ##%%0001", MainboardSerial, true},
        {"T10MZZZ##%%0001", PhoneSerial, false},       // the date group is for mainboard numbers only
        {"T##%%Z##%%00001", MainboardSerial, false},   // two groups
        {"T10MZZZ##%%-001", MainboardSerial, false},   // the character behind the group is tested too
        {"T10MZZZ 0000001", MainboardSerial, false},   // a blank
        {"T10MZZZ00000001", MainboardSerial, true},
        {"T10MZZZ0000001", MainboardSerial, false},    // one short
        {"T10MZZZ000000012", PhoneSerial, false},      // one long
        {"T10MZZZ00000\u00e901", MainboardSerial, false}, // not ASCII: a handset field holds one byte per character
        {"T10MZZZ0000##%%", MainboardSerial, true},    // the group may close the text
        {"T10MZZZ00000##%", MainboardSerial, false},   // a broken group
    };
    for (const auto &c : cases)
        EXPECT_EQ(checkSerialNumber(QString::fromUtf8(c.text), c.kind), c.ok) << c.text << " kind " << c.kind;
    downloadJobState.mbsnLength = 0;
    downloadJobState.psnLength = 0;
}

TEST(JobState, ClaimedUsbDevices)
{
    clearClaimedUsbDevices();
    // claimUsbDevice returns whether the id was already claimed and claims it in either case:
    // false the first time, true after that.
    EXPECT_FALSE(claimUsbDevice("001-004"));
    EXPECT_TRUE(claimUsbDevice("001-004"));
    releaseUsbDevice("001-009"); // not listed: nothing changes
    EXPECT_TRUE(claimUsbDevice("001-004"));
    releaseUsbDevice("001-004");
    EXPECT_FALSE(claimUsbDevice("001-004"));
    clearClaimedUsbDevices();
    EXPECT_TRUE(claimedUsbDeviceList().isEmpty());
}

TEST(JobState, FileExistsAndPumpZero)
{
    // An empty path never counts as an existing file.
    EXPECT_FALSE(fileExists(QString()));
    EXPECT_TRUE(fileExists(QStringLiteral(TEST_DATA_DIR "/../CMakeLists.txt")));
    EXPECT_FALSE(fileExists(QStringLiteral(TEST_DATA_DIR "/no-such-file")));
    // pumpEvents with 0 returns 0.
    EXPECT_EQ(pumpEvents(0), 0);
}
