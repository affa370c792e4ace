// Stop never cuts the writers' factory write: pressed while the sector and its backup copy
// are being programmed, it takes effect once both are programmed, and the run ends as a stop
// does. Both copies hold exactly what the run meant to write, and the IMEIs on them are in
// the history. The simulated handset on a real pseudo-terminal and behind the USB backend.

#include "stopatcommand.h"
#include "writerrig.h"

using namespace fastpfsim;
using namespace writerrig;

namespace {

template <typename Bench>
class WriterStop : public WriterThreadRun<Bench>
{
};

TYPED_TEST_SUITE(WriterStop, Benches, BenchNames);

TYPED_TEST(WriterStop, StopWhileTheCopiesAreProgrammedWaitsForBoth)
{
    constexpr uint32_t kSectorOffset = kFactory & 0x00FFFFFFu;
    struct Case
    {
        const char *name;
        uint32_t code;
        uint32_t offset;
    };
    const Case cases[] = {
        {"section start of the sector", ProgrammerMailbox::SectionStart, kSectorOffset},
        {"first program command of the sector", ProgrammerMailbox::ProgramChunk, kSectorOffset},
        {"section start of the backup copy", ProgrammerMailbox::SectionStart, kSectorOffset + kBackup},
    };
    const QStringList entry{kImei1, kImei1, kImei1, kImei1};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Buffers of 1 KB: each copy goes out in four program commands.
        SimPhoneOptions o = this->phoneOptions(0xB341);
        o.bufferSize = 1024;
        TypeParam bench(o);
        SimPhone &phone = bench.phone;
        FakeRecord record;
        QWIMEIThread thread;
        ASSERT_NO_FATAL_FAILURE(this->prepare(thread, record));
        RunLog log(thread);
        FastpfCommon &link = TypeParam::kUsb ? static_cast<FastpfCommon &>(thread.usbLink())
                                             : static_cast<FastpfCommon &>(thread.uartLink());
        StopAtCommand trigger(phone, [&c](const SimProgrammerCommand &command) {
            return command.code == c.code && command.offset == c.offset;
        });

        ASSERT_TRUE(thread.startRun({kImei1}, this->settings(1)));
        ASSERT_TRUE(trigger.stopWhenIssued([&] { thread.stopWriteIMEI(); },
                                           [&] { EXPECT_TRUE(link.abortHeld()); }))
            << log.texts().join('\n').toStdString();
        ASSERT_TRUE(this->finish(thread)) << log.texts().join('\n').toStdString();

        // Ended as a stop ends a run: no error, nothing more sent, ready for the next start.
        EXPECT_TRUE(log.redLines().isEmpty()) << log.texts().join('\n').toStdString();
        EXPECT_FALSE(log.texts().contains(kOk));
        EXPECT_EQ(log.states().last(), 0);
        EXPECT_TRUE(log.startEnabled());
        EXPECT_FALSE(thread.runActive());
        EXPECT_FALSE(link.abortHeld());

        // Both copies programmed whole, byte for byte, and the IMEIs on them recorded.
        EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->expected(this->sector, entry));
        EXPECT_EQ(phone.readFlash(kFactory + kBackup, kFactSize), this->expected(this->backup, entry));
        EXPECT_EQ(phone.readFlash(kFactory - 0x1000, 4096), this->below);
        EXPECT_EQ(phone.readFlash(kFactory + 0x2000, 4096), this->above);
        ASSERT_EQ(record.calls.size(), 1);
        EXPECT_EQ(record.calls[0], entry);
        EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
    }
}

} // namespace

namespace {

// Stop at each moment of a typed write. A link step that the stop cuts (its request left
// unanswered by the handset, so that only the stop ends the wait) ends the run as a stop
// does: no red line, state 0, the typed text kept, nothing recorded, the flash as it was.
// A stop while the entry is recorded at the section gate: the entry recorded, nothing of
// it sent (kept for its retry on this handset). A stop during the read-back, or while the
// run waits for the unplug after a success, keeps the success line and what was written
// (and read back). A failure that came before the stop keeps its red line, and so does one
// the stop did not cause: a history that cannot take the entry at the section gate, or a
// handset pulled (or silent) while the stop waits for the factory write to end.
TYPED_TEST(WriterStop, AStopIsNeverShownAsTheHandsetsFault)
{
    enum class At { Request, Record, ReadBack, Unplug, AfterFailure, HistoryFails, HeldWritePulled, HeldWriteSilent };
    const auto read = [](uint32_t address) {
        return [address](const SimRequest &r) { return isRead(r, address); };
    };
    struct Case
    {
        const char *name;
        At at;
        StopAtRequest::Match request; // At::Request: the request the stop cuts
    };
    const Case cases[] = {
        // Over USB the IMEI writer enters host mode while it loads the programmer: the
        // boot-state word comes first there.
        {"entering host mode", At::Request,
         [](const SimRequest &r) {
             return isRead(r, SimPhone::kControlWordAddress) || isRead(r, SimPhone::kBootStatePointerAddress);
         }},
        {"reading the chip id", At::Request, read(SimPhone::kChipIdAddress)},
        {"starting the programmer", At::Request,
         [](const SimRequest &r) { return isRegisterWrite(r, 5, FastpfCommon::kCommandStartRamrun); }},
        {"reading the factory sector", At::Request, read(kFactory)},
        {"reading its backup copy", At::Request, read(kFactory + kBackup)},
        {"recording the entry at the section gate", At::Record, {}},
        {"reading back what was written", At::ReadBack, {}},
        {"waiting for the unplug after a success", At::Unplug, {}},
        {"after a failure", At::AfterFailure, {}},
        {"the history cannot take the entry at the section gate", At::HistoryFails, {}},
        {"the handset pulled while the factory write is finished", At::HeldWritePulled, {}},
        {"the handset silent while the factory write is finished", At::HeldWriteSilent, {}},
    };
    const QString readFailed = QStringLiteral("Read factory sector error!");
    const QString writeFailed = QStringLiteral("Write the IMEI failed!");
    const QString historyFault = QStringLiteral("The history file cannot be written: No space left on device");
    constexpr uint32_t kSectorOffset = kFactory & 0x00FFFFFFu;
    const QStringList entry{kImei1, kImei1, kImei1, kImei1};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam bench(this->phoneOptions(0xB341));
        SimPhone &phone = bench.phone;
        FakeRecord record;
        QWIMEIThread thread;
        ASSERT_NO_FATAL_FAILURE(this->prepare(thread, record));
        RunLog log(thread);
        std::optional<StopAtRequest> trigger;
        if (c.at == At::Request)
            trigger.emplace(phone, [&thread] { return thread.stopRequested(); }, c.request);
        if (c.at == At::ReadBack) // the sector read once more, after the programmer finished
            trigger.emplace(phone, [&thread] { return thread.stopRequested(); },
                            [&phone](const SimRequest &r) { return isRead(r, kFactory) && phone.programmerFinished(); });
        if (c.at == At::Record || c.at == At::HistoryFails)
            record.during = [&thread] { thread.stopWriteIMEI(); }; // on the run's thread
        if (c.at == At::HistoryFails)
            record.fault = historyFault;
        // Stop as the sector's section starts (the stop is held for the factory write), and
        // the handset goes away before the programmer takes that start.
        std::optional<StopAtCommand> held;
        if (c.at == At::HeldWritePulled || c.at == At::HeldWriteSilent) {
            held.emplace(phone, [](const SimProgrammerCommand &command) {
                return command.code == ProgrammerMailbox::SectionStart && command.offset == kSectorOffset;
            });
        }
        if (c.at == At::AfterFailure) {
            // The handset never answers the factory read: the step fails by itself, and the
            // stop comes while its red line is up.
            phone.addRequestHook([](const SimRequest &r) { return isRead(r, kFactory); });
            QObject::connect(&thread, &WriterThread::addStatusText, &thread, [&](const QString &text) {
                if (text == readFailed)
                    thread.stopWriteIMEI();
            }, Qt::DirectConnection);
        }

        ASSERT_TRUE(thread.startRun({kImei1}, this->settings(1)));
        if (trigger) {
            ASSERT_TRUE(trigger->stopWhenSent([&] { thread.stopWriteIMEI(); }))
                << log.texts().join('\n').toStdString();
        }
        if (c.at == At::Unplug) {
            ASSERT_TRUE(log.waitForReadBack()) << log.texts().join('\n').toStdString();
            thread.stopWriteIMEI();
        }
        if (held) {
            FastpfCommon &link = TypeParam::kUsb ? static_cast<FastpfCommon &>(thread.usbLink())
                                                 : static_cast<FastpfCommon &>(thread.uartLink());
            ASSERT_TRUE(held->stopWhenIssued([&] { thread.stopWriteIMEI(); }, [&] {
                EXPECT_TRUE(link.abortHeld());
                if (c.at == At::HeldWritePulled)
                    phone.unplug();
                else
                    phone.hang();
            })) << log.texts().join('\n').toStdString();
        }
        ASSERT_TRUE(this->finish(thread)) << log.texts().join('\n').toStdString();

        const QString shown = log.texts().join('\n');
        EXPECT_EQ(log.states().last(), 0) << shown.toStdString();
        EXPECT_TRUE(log.startEnabled());
        EXPECT_FALSE(thread.runActive());
        if (!held) {
            EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
        }
        const QList<RunLog::Line> visible = log.visibleLines();
        // The run found it, or the handset did it: shown when it came, and again by the stop ending.
        const auto expectFailureShown = [&](const QString &text) {
            EXPECT_EQ(log.redLines(), (QStringList{text, text})) << shown.toStdString();
            EXPECT_TRUE(log.states().contains(-1));
            ASSERT_EQ(visible.size(), 1) << log.visible().join('\n').toStdString();
            EXPECT_EQ(visible[0].text, text);
            EXPECT_EQ(visible[0].colour, WriterThread::kRed);
            EXPECT_FALSE(log.nextCleared()); // the typed text stays
        };
        switch (c.at) {
        case At::Request:
        case At::Record:
            EXPECT_TRUE(log.redLines().isEmpty()) << shown.toStdString();
            EXPECT_FALSE(log.states().contains(-1)) << shown.toStdString();
            EXPECT_TRUE(visible.isEmpty()) << log.visible().join('\n').toStdString();
            EXPECT_FALSE(log.nextCleared()); // the typed text stays for the next start
            EXPECT_EQ(log.shownWritten(), QStringList(4));
            EXPECT_EQ(record.calls.size(), c.at == At::Record ? 1 : 0);
            // Recorded but not written: it goes ahead again on this handset only.
            EXPECT_EQ(thread.typedRetryPending(kImei1), c.at == At::Record);
            EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->sector);
            EXPECT_EQ(phone.readFlash(kFactory + kBackup, kFactSize), this->backup);
            break;
        case At::ReadBack:
        case At::Unplug:
            EXPECT_TRUE(log.redLines().isEmpty()) << shown.toStdString();
            ASSERT_EQ(visible.size(), 1) << log.visible().join('\n').toStdString();
            EXPECT_EQ(visible[0].text, kOk);
            EXPECT_EQ(visible[0].colour, WriterThread::kGreen);
            EXPECT_EQ(log.shownWritten(), entry);
            EXPECT_EQ(log.shownReadBack(), c.at == At::Unplug ? entry : QStringList(4));
            EXPECT_TRUE(log.nextCleared()); // written: the input line is emptied
            EXPECT_EQ(record.calls, QList<QStringList>{entry});
            // Written to the end: typed again, it is written before.
            EXPECT_FALSE(thread.typedRetryPending(kImei1));
            EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->expected(this->sector, entry));
            EXPECT_EQ(phone.readFlash(kFactory + kBackup, kFactSize), this->expected(this->backup, entry));
            break;
        case At::AfterFailure:
            expectFailureShown(readFailed);
            EXPECT_TRUE(record.calls.isEmpty());
            EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->sector);
            EXPECT_EQ(phone.readFlash(kFactory + kBackup, kFactSize), this->backup);
            break;
        case At::HistoryFails:
            // Not recorded, so nothing of it was sent, and it is no retry.
            expectFailureShown(historyFault);
            EXPECT_EQ(record.calls.size(), 1);
            EXPECT_FALSE(thread.typedRetryPending(kImei1));
            EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->sector);
            EXPECT_EQ(phone.readFlash(kFactory + kBackup, kFactSize), this->backup);
            break;
        case At::HeldWritePulled:
        case At::HeldWriteSilent:
            // The write failed by itself: the handset's fault, as without the stop. The entry
            // was recorded before the sector went out and goes ahead again on this handset.
            expectFailureShown(writeFailed);
            EXPECT_EQ(record.calls, QList<QStringList>{entry});
            EXPECT_TRUE(thread.typedRetryPending(kImei1));
            EXPECT_EQ(phone.readFlash(kFactory + kBackup, kFactSize), this->backup);
            break;
        }
        EXPECT_EQ(phone.readFlash(kFactory - 0x1000, 4096), this->below);
        EXPECT_EQ(phone.readFlash(kFactory + 0x2000, 4096), this->above);
    }
}

} // namespace

namespace {

class WriterStopUsb : public WriterThreadRun<UsbBench>
{
};

// Over USB, Stop never waits for a transfer under way (a handset that does not answer holds
// one for its whole time budget): it returns at once, the status picture shows the stop at
// once, and the run ends as a stop once the transfer is over and the device is closed; only
// then is Start enabled again. The handset holds the host's read request of the factory
// sector until the test lets it go, swallowing it: had Stop waited, it would still be waiting.
TEST_F(WriterStopUsb, StopReturnsAtOnceWhileATransferIsUnderWay)
{
    UsbBench bench(phoneOptions(0xB341));
    SimPhone &phone = bench.phone;
    FakeRecord record;
    QWIMEIThread thread;
    ASSERT_NO_FATAL_FAILURE(prepare(thread, record));
    RunLog log(thread);
    std::mutex mutex;
    std::condition_variable changed;
    bool inWrite = false;
    bool letGo = false;
    bool ranOut = false;
    phone.addRequestHook([&](const SimRequest &r) {
        if (!isRead(r, kFactory))
            return false;
        std::unique_lock lock(mutex);
        inWrite = true;
        changed.notify_all();
        if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return letGo; }))
            ranOut = true;
        return true; // never answered
    });

    ASSERT_TRUE(thread.startRun({kImei1}, settings(1)));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inWrite; }))
            << log.texts().join('\n').toStdString();
    }
    thread.stopWriteIMEI();
    {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(ranOut) << "Stop waited for the transfer";
        // Shown at once, while the run still waits for its transfer.
        EXPECT_EQ(log.states().last(), 0);
        EXPECT_TRUE(thread.runActive());
        EXPECT_FALSE(log.startEnabled());
        letGo = true;
    }
    changed.notify_all();

    ASSERT_TRUE(finish(thread)) << log.texts().join('\n').toStdString();
    EXPECT_TRUE(log.redLines().isEmpty()) << log.texts().join('\n').toStdString();
    EXPECT_FALSE(log.states().contains(-1));
    EXPECT_EQ(log.states().last(), 0);
    EXPECT_TRUE(log.visible().isEmpty()) << log.visible().join('\n').toStdString();
    EXPECT_TRUE(log.startEnabled());
    EXPECT_FALSE(thread.runActive());
    EXPECT_FALSE(thread.usbLink().port().isOpen());
    EXPECT_EQ(thread.usbLink().port().availableUnits(), 2);
    EXPECT_TRUE(record.calls.isEmpty());
    EXPECT_EQ(phone.readFlash(kFactory, kFactSize), sector);
}

} // namespace
