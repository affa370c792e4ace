// Rows at work: several rows at once, one handset after another on a COM-port row, a stop
// at every wait of both workers, and a stop that follows the start at once.

#include "worker_bench.h"

#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

using namespace workerbench;

namespace {

// Fixed pauses at their real length, or at the share of it given, for one test (the test
// main shortens them).
class RealPauses
{
public:
    explicit RealPauses(double scale = 1.0) : m_saved(sleepScale()) { setSleepScale(scale); }
    ~RealPauses() { setSleepScale(m_saved); }

private:
    double m_saved;
};

QByteArray mbsnOf(const QByteArray &block)
{
    return block.mid(41, 3) + block.mid(45, kMbsnLength - 3);
}

QByteArray psnOf(const QByteArray &block)
{
    return block.mid(91, 3) + block.mid(95, kPsnLength - 3);
}

uint32_t uidOf(const QByteArray &block)
{
    return simframe::readLe32(block, 144);
}

void expectFirmwareIn(RowRun &run)
{
    for (const Section &s : firmwareSections()) {
        const QByteArray bytes = FastpfCommon::wordsToBytes(s.words);
        EXPECT_EQ(run.flash(s.address, int(bytes.size())), bytes) << std::hex << s.address;
    }
}

} // namespace

// Two rows download at the same time; each handset gets its own numbers and its own UID,
// and each row serves the handset on it. Over USB both handsets restart into host mode at
// the same time and come back in the other order (the first row's one much later), so the
// first free handset the first row's re-open meets is the second row's.
TEST(WorkerRows, TwoRowsAtOnce)
{
    for (const bool usbLink : {false, true}) {
        SCOPED_TRACE(usbLink ? "USB" : "UART");
        JobBench bench;
        UsbBench usb;
        downloadSettings.useMbsn = downloadSettings.usePsn = downloadSettings.isSetUid = true;
        JobBench::fillPools({"MB2024000001", "MB2024000002", "MB2024000003"},
                            {"PS202400000001", "PS202400000002", "PS202400000003"});
        ASSERT_TRUE(bench.loadLod());
        // Over USB the pause after the restart command is long enough for the second row
        // to send its own restart before the first row opens its handset again.
        std::optional<RealPauses> pauses;
        if (usbLink)
            pauses.emplace(0.25);
        std::unique_ptr<RowRun> rows[2];
        for (int i = 0; i < 2; ++i) {
            SimPhoneOptions o = phoneOptions(0x1000u + uint32_t(i));
            if (usbLink) {
                o.reenumerateDelayMs = i == 0 ? 800 : 20;
                rows[i] = std::make_unique<UsbRowRun>(usb.backend, 4 + i, o);
            } else {
                rows[i] = std::make_unique<UartRowRun>(bench, 4 + i, 3 + i, o);
            }
        }
        rows[0]->start();
        if (usbLink) { // the first row restarts its handset first
            auto &first = static_cast<UsbRowRun &>(*rows[0]);
            ASSERT_TRUE(waitUntil([&] { return !first.usbPhone().isOnBus(); }, 10000));
        }
        rows[1]->start();
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            RowRun &row = *rows[i];
            ASSERT_TRUE(row.log.waitForText("Finished!", 30000)) << row.log.firstError().toStdString();
            // "Finished!" only for the handset on the row: it is programmed, the row read its
            // UID, and (over USB) the row still holds that handset open while it waits for
            // the unplug.
            EXPECT_TRUE(row.phone().programmerFinished());
            EXPECT_EQ(uint32_t(downloadJobState.targetUid[4 + i].load()), EncryptUID(row.phone().options().uid));
            if (usbLink) {
                auto &usbRow = static_cast<UsbRowRun &>(row);
                EXPECT_EQ(usbRow.worker.link().port().deviceName(), usbRow.usbPhone().deviceName());
                EXPECT_EQ(usbRow.worker.link().port().portPath(), usbRow.usbPhone().portPath());
            }
        }
        QSet<QByteArray> mainboard, phone;
        QSet<uint32_t> uids;
        for (auto &row : rows) {
            expectFirmwareIn(*row);
            const QByteArray block = row->flash(kFactory, int(kFactSize));
            mainboard << mbsnOf(block);
            phone << psnOf(block);
            uids << uidOf(block);
            EXPECT_EQ(uidOf(block), EncryptUID(row->phone().options().uid));
        }
        EXPECT_EQ(mainboard, (QSet<QByteArray>{"MB2024000001", "MB2024000002"}));
        EXPECT_EQ(phone, (QSet<QByteArray>{"PS202400000001", "PS202400000002"}));
        EXPECT_EQ(uids.size(), 2);
        for (auto &row : rows) {
            EXPECT_TRUE(row->stopAndWait());
            EXPECT_TRUE(row->phone().problems().isEmpty()) << row->phone().problems().join('\n').toStdString();
        }
        EXPECT_EQ(mbsnPool.writtenList.size(), 2);
        EXPECT_EQ(JobBench::numberState(MainboardSerial, "MB2024000003"), 0);
    }
}

// One COM-port row serves handset after handset: each one gets the next number and its own
// UID; a handset that fails gives back only its own numbers, which the next one receives.
TEST(WorkerRows, HandsetAfterHandsetOnOneRow)
{
    JobBench bench;
    downloadSettings.useMbsn = downloadSettings.usePsn = downloadSettings.isSetUid = true;
    JobBench::fillPools({"MB2024000001", "MB2024000002", "MB2024000003"},
                        {"PS202400000001", "PS202400000002", "PS202400000003"});
    ASSERT_TRUE(bench.loadLod());
    UartRowRun run(bench, 7, 6, phoneOptions(0xAAAA0001u));
    std::atomic<bool> spoil{false};
    run.phone().addRequestHook([&](const SimRequest &r) {
        if (!spoil || r.command != SimHandset::ReadWord ||
            SimPhone::physical(r.address) != SimPhone::physical(ProgrammerMailbox::kControlPointer))
            return false;
        for (int i = 0; i < 11; ++i)
            run.phone().sendEvent(0xE0u);
        return true;
    });
    run.start();

    ASSERT_TRUE(run.log.waitForText("Finished!", 30000)) << run.log.firstError().toStdString();
    QByteArray block = run.flash(kFactory, int(kFactSize));
    EXPECT_EQ(mbsnOf(block), "MB2024000001");
    EXPECT_EQ(uidOf(block), EncryptUID(0xAAAA0001u));

    // The second handset fails in the programmer after its numbers were taken.
    run.phone().unplug();
    ASSERT_TRUE(run.log.waitForText("Idle", 10000, 2));
    run.phone().changeOptions([](SimPhoneOptions &o) { o.uid = 0xAAAA0002u; });
    spoil = true;
    run.phone().plugIn();
    ASSERT_TRUE(run.log.waitForError(20000));
    EXPECT_EQ(run.log.firstError(), QStringLiteral("Fast programmer file failed!"));
    EXPECT_EQ(JobBench::numberState(MainboardSerial, "MB2024000001"), 2);
    EXPECT_TRUE(waitUntil([] { return JobBench::numberState(MainboardSerial, "MB2024000002") == 0; }, 5000));
    EXPECT_EQ(JobBench::numberState(PhoneSerial, "PS202400000002"), 0);

    // Plugged in again, it downloads with the numbers it gave back.
    run.phone().unplug();
    spoil = false;
    ASSERT_TRUE(waitUntil([&] { return run.log.statusTexts().back() == QLatin1String("Idle"); }, 10000));
    run.phone().plugIn();
    ASSERT_TRUE(run.log.waitForText("Finished!", 30000, 2));
    block = run.flash(kFactory, int(kFactSize));
    EXPECT_EQ(mbsnOf(block), "MB2024000002");
    EXPECT_EQ(psnOf(block), "PS202400000002");
    EXPECT_EQ(uidOf(block), EncryptUID(0xAAAA0002u));
    expectFirmwareIn(run);

    EXPECT_TRUE(run.stopAndWait());
    EXPECT_EQ(mbsnPool.writtenList, (QStringList{"MB2024000001", "MB2024000002"}));
    EXPECT_EQ(psnPool.writtenList, (QStringList{"PS202400000001", "PS202400000002"}));
    EXPECT_EQ(JobBench::numberState(MainboardSerial, "MB2024000003"), 0);
    EXPECT_EQ(JobBench::numbersHeld(), 0);
}

// A stop at any wait of either worker ends the row at once: the row shows "Closed", its
// record is no longer marked running and no number stays taken. The pauses run at their
// real length here, so a row that slept them out would still be running.
struct WaitCase
{
    const char *name;
    bool usb;
    std::function<void(JobBench &, SimPhoneOptions &)> before;
    std::function<void(RowRun &)> arrange;
    std::function<bool(RowRun &)> reached; // the row waits now
    int committed = 0;                     // numbers written before the stop
};

void PrintTo(const WaitCase &c, std::ostream *os)
{
    *os << c.name;
}

namespace {

bool showsError(RowRun &run)
{
    return run.log.waitForError(20000);
}

const QList<WaitCase> &waitCases()
{
    static const QList<WaitCase> list = {
        {"UartWaitingForHandset", false, [](JobBench &, SimPhoneOptions &o) { o.plugged = false; }, {},
         [](RowRun &run) { return run.log.waitForText("Idle", 10000); }},
        {"UartWaitingForBootEvent", false,
         [](JobBench &, SimPhoneOptions &o) {
             downloadSettings.isWait = true;
             o.plugged = false;
         },
         {}, [](RowRun &run) { return run.log.waitForText("Idle", 10000); }},
        {"UartWaitingForUnplug", false, {}, {}, [](RowRun &run) { return run.log.waitForText("Finished!", 30000); },
         2},
        {"UartPauseAfterFailure", false, {},
         [](RowRun &run) { spoilReads(run.phone(), SimHandset::ReadRegister, 0); }, showsError},
        {"UartPauseAfterPortFault", false, {}, [](RowRun &) { downloadSettings.portList[0].com = "COMX"; },
         showsError},
        {"UsbWaitingForDevice", true, {}, [](RowRun &run) { run.phone().unplug(); },
         [](RowRun &run) { return run.log.waitForText("Idle", 10000); }},
        {"UsbStartDelay", true, [](JobBench &, SimPhoneOptions &) { downloadJobState.startDelayMs = 60000; }, {},
         [](RowRun &run) { return run.log.waitForText("Downloading...", 10000); }},
        {"UsbWaitingForUnplug", true, {}, {}, [](RowRun &run) { return run.log.waitForText("Finished!", 30000); },
         2},
        {"UsbPauseAfterFailure", true, {},
         [](RowRun &run) { spoilReads(run.phone(), SimHandset::ReadWord, FastpfCommon::kChipIdAddress); },
         showsError},
        {"UsbPauseAfterPortFault", true, {}, [](RowRun &) { downloadSettings.usbPortList[0].device.reset(); },
         showsError},
    };
    return list;
}

class WorkerStop : public ::testing::TestWithParam<WaitCase>
{
protected:
    JobBench bench;
    UsbBench usb;
};

} // namespace

TEST_P(WorkerStop, StopAtEachWaitEndsTheRow)
{
    const WaitCase &c = GetParam();
    downloadSettings.useMbsn = downloadSettings.usePsn = true;
    JobBench::fillPools({"MB2024000001"}, {"PS202400000001"});
    ASSERT_TRUE(bench.loadLod());
    std::unique_ptr<RowRun> run = caseRowRun(c, bench, usb);
    const bool pausesAfter = QByteArray(c.name).contains("Pause") || QByteArray(c.name).contains("Delay");
    std::optional<RealPauses> realPauses;
    if (pausesAfter)
        realPauses.emplace(); // nothing sleeps before the fault; the pause after it is real
    run->start();
    ASSERT_TRUE(c.reached(*run)) << run->log.statusTexts().join('|').toStdString();
    const int textsAtStop = int(run->log.statusTexts().size());

    run->stop();
    EXPECT_TRUE(run->wait(2500)); // well before the pause or wait would be over
    ASSERT_TRUE(run->stopAndWait());
    const QStringList texts = run->log.statusTexts();
    for (const QString &t : texts.mid(textsAtStop))
        EXPECT_EQ(t, QStringLiteral("Closed")); // nothing more was tried
    EXPECT_FALSE(run->recordRunning());
    EXPECT_EQ(JobBench::numbersHeld(), 0);
    EXPECT_EQ(mbsnPool.writtenList.size() + psnPool.writtenList.size(), c.committed);
    EXPECT_EQ(downloadJobState.targetUid[0].load(), -1);
    EXPECT_EQ(c.usb ? downloadJobState.usbStop[0].load() : downloadJobState.uartStop[0].load(), true);
}

INSTANTIATE_TEST_SUITE_P(, WorkerStop, ::testing::ValuesIn(waitCases()),
                         [](const ::testing::TestParamInfo<WaitCase> &info) { return std::string(info.param.name); });

// A stop right after the start is never lost: the row ends without touching the handset,
// and the next start runs again.
TEST(WorkerRows, StopRightAfterStartIsNeverLost)
{
    JobBench bench;
    ASSERT_TRUE(bench.loadLod());
    UartRowRun run(bench, 9, 3, phoneOptions());
    for (int i = 0; i < 5; ++i) {
        run.start();
        run.stop();
        ASSERT_TRUE(waitUntil([&] { return !run.isRunning(); }, 10000));
        EXPECT_FALSE(run.recordRunning());
    }
    EXPECT_EQ(run.log.countText("Finished!"), 0);
    EXPECT_EQ(run.log.statusTexts().back(), QStringLiteral("Closed"));

    run.start();
    EXPECT_TRUE(run.log.waitForText("Finished!", 30000)) << run.log.firstError().toStdString();
    EXPECT_TRUE(run.stopAndWait());
}

// A row whose record is marked running is not started again, nor is a thread that still runs.
TEST(WorkerRows, StartRefusesARunningRow)
{
    JobBench bench;
    ASSERT_TRUE(bench.loadLod());
    UartRowRun run(bench, 0, 3, phoneOptions());
    downloadSettings.portList[0].running = true;
    run.start();
    EXPECT_FALSE(run.isRunning());
    downloadSettings.portList[0].running = false;
    run.phone().unplug();
    run.start();
    ASSERT_TRUE(run.log.waitForText("Idle", 10000));
    run.start(); // already running: nothing happens
    EXPECT_EQ(run.log.countText("Closed"), 1);
    EXPECT_TRUE(run.recordRunning());
    EXPECT_TRUE(run.stopAndWait());
    EXPECT_FALSE(run.recordRunning());
}

// A stop from the window never waits for a USB transfer under way: the device is closed
// beside it, and the row ends once the transfer is over.
TEST(WorkerRows, UsbStopDoesNotWaitForATransferUnderWay)
{
    JobBench bench;
    UsbBench usb;
    ASSERT_TRUE(bench.loadLod());
    UsbRowRun run(usb.backend, 0, phoneOptions());
    // The handset takes the chip-id request and never answers: the read waits its 5 s.
    const auto isChipIdRead = [](const SimRequest &r) {
        return r.command == SimHandset::ReadWord &&
               SimPhone::physical(r.address) == SimPhone::physical(FastpfCommon::kChipIdAddress);
    };
    run.phone().addRequestHook(isChipIdRead);
    run.start();
    ASSERT_TRUE(run.phone().waitForRequests(
        [&](const QList<SimRequest> &log) { return std::any_of(log.cbegin(), log.cend(), isChipIdRead); }, 10000));
    ASSERT_TRUE(run.usbPhone().device()->waitForReader(5000));

    QElapsedTimer timer;
    timer.start();
    run.stop();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(run.isRunning()); // still in its read
    EXPECT_EQ(run.log.statusTexts().back(), QStringLiteral("Closed"));

    run.phone().unplug(); // ends the read at once
    EXPECT_TRUE(waitUntil([&] { return !run.isRunning(); }, 10000));
    EXPECT_FALSE(run.recordRunning());
    EXPECT_EQ(run.log.statusTexts().back(), QStringLiteral("Closed"));
}

// After "Finished!" one presence reply lost on the line is no unplug: the row goes on
// waiting and the handset is not downloaded again; once the handset is pulled, the row
// sees it gone.
TEST(WorkerRows, OneLostPresenceReplyIsNoUnplug)
{
    for (const bool usbLink : {false, true}) {
        SCOPED_TRACE(usbLink ? "USB" : "UART");
        JobBench bench;
        UsbBench usb;
        ASSERT_TRUE(bench.loadLod());
        std::unique_ptr<RowRun> run;
        if (usbLink)
            run = std::make_unique<UsbRowRun>(usb.backend, 2, phoneOptions());
        else
            run = std::make_unique<UartRowRun>(bench, 2, 7, phoneOptions());
        run->start();
        ASSERT_TRUE(run->log.waitForText("Finished!", 30000)) << run->log.firstError().toStdString();
        const int commands = int(run->phone().commands().size());
        const int powerOns = run->phone().powerOnCount();

        const auto presencePolls = [](const QList<SimRequest> &log) {
            return std::count_if(log.cbegin(), log.cend(), [](const SimRequest &r) {
                return r.command == SimHandset::ReadWord &&
                       SimPhone::physical(r.address) == SimPhone::physical(FastpfCommon::kPresenceRegister);
            });
        };
        run->phone().clearRequests();
        run->phone().dropNextReplies(1);
        // The poll that lost its reply, and several answered ones after it.
        ASSERT_TRUE(run->phone().waitForRequests([&](const QList<SimRequest> &log) { return presencePolls(log) >= 5; },
                                                 20000));
        QCoreApplication::processEvents();
        EXPECT_EQ(run->log.statusTexts().back(), QStringLiteral("Finished!"));
        EXPECT_EQ(run->log.countText("Finished!"), 1);
        EXPECT_EQ(run->log.countText("Downloading..."), 1);
        EXPECT_TRUE(run->isRunning());
        EXPECT_EQ(int(run->phone().commands().size()), commands);
        EXPECT_EQ(run->phone().powerOnCount(), powerOns);

        run->phone().unplug();
        if (usbLink) {
            EXPECT_TRUE(waitUntil([&] { return !run->isRunning(); }, 10000));
            EXPECT_EQ(run->log.statusTexts().back(), QStringLiteral("Closed"));
        } else {
            EXPECT_TRUE(run->log.waitForText("Idle", 10000, 2));
            EXPECT_TRUE(run->stopAndWait());
        }
        EXPECT_EQ(run->log.countText("Downloading..."), 1);
    }
}

// Handsets swapped on a COM-port row within a second: the row sees the first one gone before
// the next one answers in its place, and downloads the next one.
TEST(WorkerRows, AQuickSwapOfHandsetsIsSeen)
{
    JobBench bench;
    ASSERT_TRUE(bench.loadLod());
    UartRowRun run(bench, 2, 7, phoneOptions(0x1111u));
    run.start();
    ASSERT_TRUE(run.log.waitForText("Finished!", 30000)) << run.log.firstError().toStdString();

    run.phone().unplug();
    QThread::msleep(700);
    run.phone().changeOptions([](SimPhoneOptions &o) { o.uid = 0x2222u; });
    run.phone().plugIn();
    ASSERT_TRUE(run.log.waitForText("Finished!", 30000, 2)) << run.log.statusTexts().join('|').toStdString();
    EXPECT_EQ(run.log.countText("Idle"), 2);
    EXPECT_EQ(uint32_t(downloadJobState.targetUid[2].load()), EncryptUID(0x2222u));
    EXPECT_TRUE(run.stopAndWait());
}

// After "Finished!" a presence poll that goes unanswered is asked again at once, not after
// the pause between polls: the handset sees the next poll one answer window after the
// unanswered one. The pauses run at their real length here; at the suite's shortened
// pauses a pause between the two polls would go unseen.
//
// The bound lies halfway between what the rule gives (the answer window) and what a pause
// before the second poll would give (the answer window and the pause), and the smallest of
// several gaps is held against it: a busy machine only ever lengthens a gap, so one quick
// gap out of several shows the rule, and a pause would lengthen every one of them.
TEST(WorkerRows, AnUnansweredPresencePollIsAskedAgainAtOnce)
{
    // The presence polls as the handset sees them: when each came and whether it was left
    // unanswered. Made before the row, so that they outlive the handset's hook.
    struct Poll
    {
        qint64 atNs = 0;
        bool unanswered = false;
    };
    std::mutex pollsLock;
    QList<Poll> polls;
    std::atomic<int> leaveUnanswered{0};
    QElapsedTimer clock;
    clock.start();

    JobBench bench;
    ASSERT_TRUE(bench.loadLod());
    UartRowRun run(bench, 2, 7, phoneOptions());
    run.phone().addRequestHook([&](const SimRequest &r) {
        if (r.command != SimHandset::ReadWord ||
            SimPhone::physical(r.address) != SimPhone::physical(FastpfCommon::kPresenceRegister))
            return false;
        int left = leaveUnanswered.load();
        while (left > 0 && !leaveUnanswered.compare_exchange_weak(left, left - 1)) {
        }
        const bool unanswered = left > 0;
        std::lock_guard lock(pollsLock);
        polls.append({clock.nsecsElapsed(), unanswered});
        return unanswered; // taken: no answer
    });
    run.start();
    ASSERT_TRUE(run.log.waitForText("Finished!", 30000)) << run.log.firstError().toStdString();
    RealPauses realPauses;

    constexpr int kTrials = 5;
    qint64 quickestGapMs = std::numeric_limits<qint64>::max();
    std::string gaps; // every gap, for the failure message
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        int firstNew = 0;
        {
            std::lock_guard lock(pollsLock);
            firstNew = int(polls.size());
        }
        // One poll is left unanswered; the one after it is answered as ever.
        leaveUnanswered = 1;
        int unanswered = -1;
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard lock(pollsLock);
            for (int i = firstNew; i + 1 < polls.size(); ++i) {
                if (polls.at(i).unanswered) {
                    unanswered = i;
                    return true;
                }
            }
            return false;
        }, 10000));
        std::lock_guard lock(pollsLock);
        EXPECT_FALSE(polls.at(unanswered + 1).unanswered);
        const qint64 gapMs = (polls.at(unanswered + 1).atNs - polls.at(unanswered).atNs) / 1000000;
        EXPECT_GE(gapMs, 0);
        quickestGapMs = std::min(quickestGapMs, gapMs);
        gaps += ' ' + std::to_string(gapMs);
    }
    EXPECT_LT(quickestGapMs, kUnplugPollAnswerMs + kUnplugPollPauseMs / 2) << "gaps (ms):" << gaps;

    // Each unanswered poll was followed by an answered one: the handset was never seen gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(run.log.statusTexts().back(), QStringLiteral("Finished!"));
    EXPECT_EQ(run.log.countText("Downloading..."), 1);
    EXPECT_TRUE(run.stopAndWait());
}
