// The IMEI writer's thread, manual runs, end to end: the simulated handset on the far end
// of a real pseudo-terminal and behind the simulated USB backend. What a run leaves in the
// handset's flash is compared byte for byte; what it shows is taken from its signals.

#include "writerrig.h"

#include "chipseal/chipseal.h"
#include "dlconfig/numberhistory.h"
#include "platform/serialports.h"
#include "writer/imeisource.h"

#include <QFile>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cerrno>

using namespace fastpfsim;
using namespace writerrig;

namespace {

TYPED_TEST_SUITE(WriterThreadRun, Benches, BenchNames);

TYPED_TEST(WriterThreadRun, ManualRunWritesBothCopiesAndRecordsBeforeTheFirstByteGoesOut)
{
    for (uint16_t model : {uint16_t(0xB341), uint16_t(0xB347)}) {
        SCOPED_TRACE(testing::Message() << std::hex << model);
        const uint32_t fact = (kFactory & 0x00FFFFFFu) | this->baseOf(model);
        TypeParam bench(this->phoneOptions(model));
        SimPhone &phone = bench.phone;
        FakeRecord record;
        const QStringList entry{kImei1, kImei2, kImei1, kImei1}; // NUMBER 2: places 3 and 4 take IMEI 1
        QByteArray atRecord1, atRecord2;
        int locksAtRecord = -1;
        record.during = [&] {
            atRecord1 = phone.readFlash(fact, kFactSize);
            atRecord2 = phone.readFlash(fact + kBackup, kFactSize);
            locksAtRecord = phone.xcpuLockCount();
        };
        {
            QWIMEIThread thread;
            ASSERT_NO_FATAL_FAILURE(this->prepare(thread, record));
            RunLog log(thread);
            ASSERT_TRUE(thread.startRun({kImei1, kImei2, QString(), QString()}, this->settings(2)));
            ASSERT_TRUE(log.waitForLine(kOk)) << log.texts().join('\n').toStdString();
            ASSERT_TRUE(log.waitForReadBack()) << log.texts().join('\n').toStdString();
            ASSERT_TRUE(phone.waitForState(SimPhone::State::Ramrun, 5000));
            // The run waits for the unplug after the read-back.
            QThread::msleep(50);
            EXPECT_TRUE(thread.runActive());
            phone.unplug();
            ASSERT_TRUE(this->finish(thread));

            EXPECT_TRUE(log.redLines().isEmpty()) << log.redLines().join('\n').toStdString();
            EXPECT_EQ(log.written(), entry);
            EXPECT_EQ(log.readBack(), entry);
            EXPECT_TRUE(log.texts().contains(kWaiting));
            EXPECT_EQ(log.texts().last(), kOk);
            const QList<int> states = log.states();
            EXPECT_EQ(states, (QList<int>{0, 1, 2, 3, 0}));
            EXPECT_TRUE(log.startEnabled());
            EXPECT_FALSE(thread.runActive());
        }

        const QByteArray want1 = this->expected(this->sector, entry);
        const QByteArray want2 = this->expected(this->backup, entry);
        EXPECT_EQ(phone.readFlash(fact, kFactSize), want1);
        EXPECT_EQ(phone.readFlash(fact + kBackup, kFactSize), want2);
        EXPECT_EQ(phone.readFlash(fact - 0x1000, 4096), this->below);
        EXPECT_EQ(phone.readFlash(fact + 0x2000, 4096), this->above);
        // Spelled out for the first copy: the flag word with worksite 5 passed and bit 8 set,
        // bit 15 clear; the mode; the check byte; IMEI 2 at byte 13; the rest as read.
        const QByteArray got = phone.readFlash(fact, kFactSize);
        const uint16_t flags = uint16_t(uint8_t(got[0]) | (uint8_t(got[1]) << 8));
        EXPECT_EQ(flags, uint16_t((0xFFF0 & ~0x10 & ~0x8000) | 0x100));
        EXPECT_EQ(uint8_t(got[2]), 3);
        EXPECT_EQ(uint8_t(got[3]), factoryCheckByte(reinterpret_cast<const uint8_t *>(got.constData())));
        EXPECT_EQ(getImei2(got.left(40)), kImei2);
        EXPECT_EQ(got.mid(41), this->sector.mid(41));

        // Recorded once, before anything of either copy was programmed.
        ASSERT_EQ(record.calls.size(), 1);
        EXPECT_EQ(record.calls[0], entry);
        EXPECT_EQ(atRecord1, this->sector);
        EXPECT_EQ(atRecord2, this->backup);
        if (!TypeParam::kUsb) {
            EXPECT_EQ(locksAtRecord, 1); // the relock comes after the write
        }
        EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
    }
}

// A history that cannot be written stops the handset before anything is sent; a read-back
// that differs after the write is a red line, with the IMEIs recorded.
TYPED_TEST(WriterThreadRun, AFailedRecordSendsNothingAndAReadBackMismatchIsARedLine)
{
    struct Case
    {
        const char *name;
        QString fault;   // the record's answer
        bool spoilFlash; // the flash changes under the read-back
        QString expectedLine;
    };
    const Case cases[] = {
        {"record fails", QStringLiteral("Can't update the IMEI history file!"), false,
         QStringLiteral("Can't update the IMEI history file!")},
        {"read-back mismatch", QString(), true,
         QStringLiteral("The IMEI read from target differs from the IMEI written!")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t fact = kFactory;
        TypeParam bench(this->phoneOptions(0xB341));
        SimPhone &phone = bench.phone;
        FakeRecord record;
        record.fault = c.fault;
        QWIMEIThread thread;
        ASSERT_NO_FATAL_FAILURE(this->prepare(thread, record));
        RunLog log(thread);
        if (c.spoilFlash) {
            QObject::connect(&thread, &WriterThread::addStatusText, &thread, [&](const QString &text) {
                if (text == kOk)
                    phone.loadFlash(fact + 13, QByteArray(8, '\x11'));
            }, Qt::DirectConnection);
        }
        ASSERT_TRUE(thread.startRun({kImei1, QString(), QString(), QString()}, this->settings(1)));
        ASSERT_TRUE(this->finish(thread)) << log.texts().join('\n').toStdString();

        EXPECT_EQ(log.redLines(), QStringList{c.expectedLine}) << log.texts().join('\n').toStdString();
        EXPECT_EQ(record.calls.size(), 1);
        // The failure stays up until the operator starts again; the typed text stays in its line.
        EXPECT_EQ(log.states().last(), -1);
        EXPECT_TRUE(log.visible().contains(c.expectedLine)) << log.visible().join('\n').toStdString();
        EXPECT_EQ(log.texts().contains(kOk), c.fault.isEmpty());
        EXPECT_FALSE(log.nextCleared());
        if (c.spoilFlash) {
            EXPECT_EQ(log.readBack()[0], kImei1);
            EXPECT_NE(log.readBack()[1], kImei1);
        } else {
            // Nothing programmed: both copies byte for byte as they were.
            EXPECT_EQ(phone.readFlash(fact, kFactSize), this->sector);
            EXPECT_EQ(phone.readFlash(fact + kBackup, kFactSize), this->backup);
            EXPECT_TRUE(log.written()[0].isEmpty());
        }
        EXPECT_TRUE(log.startEnabled());
        EXPECT_FALSE(thread.runActive());
    }
}

// A sector left blank by a write that did not end (a handset pulled, a tool killed) gets its
// factory data back from the backup copy, and the former-worksite check looks at the rebuilt
// copy; a blank backup copy, or both blank, leave each copy built on what it held.
TYPED_TEST(WriterThreadRun, ABlankSectorIsRebuiltFromItsBackupCopy)
{
    const QByteArray blank(int(kFactSize), '\xFF');
    const QString rebuilt = QStringLiteral("The factory sector was blank: it is rebuilt from its backup copy.");
    struct Case
    {
        const char *name;
        QByteArray sector, backup; // as the handset holds them
        bool checkFormerSite;      // worksite 1: passed in the backup copy only
        QByteArray base1, base2;   // what each copy is to be built on
        bool rebuilt;
    };
    const Case cases[] = {
        {"sector blank", blank, this->backup, true, this->backup, this->backup, true},
        {"both blank", blank, blank, false, blank, blank, false},
        {"backup blank", this->sector, blank, true, this->sector, blank, false},
    };
    const QStringList entry{kImei2, kImei2, kImei2, kImei2};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimPhoneOptions o = this->phoneOptions(0xB341);
        o.flashData = {{kFactory - 0x1000, this->below},
                       {kFactory, c.sector},
                       {kFactory + kBackup, c.backup},
                       {kFactory + 0x2000, this->above}};
        TypeParam bench(o);
        FakeRecord record;
        QWIMEIThread thread;
        ASSERT_NO_FATAL_FAILURE(this->prepare(thread, record));
        RunLog log(thread);
        ImeiWriterSettings s = this->settings(1);
        s.isGet = c.checkFormerSite;
        ASSERT_TRUE(thread.startRun({kImei2}, s));
        ASSERT_TRUE(log.waitForReadBack()) << log.texts().join('\n').toStdString();
        bench.phone.unplug();
        ASSERT_TRUE(this->finish(thread));

        EXPECT_TRUE(log.redLines().isEmpty()) << log.texts().join('\n').toStdString();
        EXPECT_EQ(log.count(rebuilt), c.rebuilt ? 1 : 0);
        EXPECT_EQ(bench.phone.readFlash(kFactory, kFactSize), this->expected(c.base1, entry));
        EXPECT_EQ(bench.phone.readFlash(kFactory + kBackup, kFactSize), this->expected(c.base2, entry));
        EXPECT_EQ(bench.phone.readFlash(kFactory - 0x1000, 4096), this->below);
        EXPECT_EQ(bench.phone.readFlash(kFactory + 0x2000, 4096), this->above);
        EXPECT_EQ(record.calls.size(), 1);
    }
}

// Stop while the run waits for the handset to be unplugged, in a manual and in a list run:
// the run ends at once (every pause it meets is cut by the stop) with the stop ending, which
// keeps the success line and what was written and read back; the entry is recorded once
// and the flash holds what was written.
TYPED_TEST(WriterThreadRun, StopWhileWaitingForTheUnplugEndsTheRunAtOnce)
{
    for (const bool list : {false, true}) {
        SCOPED_TRACE(list ? "list" : "manual");
        TypeParam bench(this->phoneOptions(0xB341));
        FakeRecord record;
        ImeiPool pool;
        ASSERT_TRUE(pool.add({kImei1, kImei2, {}, {}}));
        QWIMEIThread thread;
        ASSERT_NO_FATAL_FAILURE(this->prepare(thread, record));
        thread.setImeiStore(&pool, nullptr);
        thread.setHistory([](const QString &) { return false; }, record.fn());
        RunLog log(thread);
        ImeiWriterSettings s = this->settings(2);
        s.sourceType = list ? 2 : 0;
        ASSERT_TRUE(thread.startRun({kImei1, kImei2}, s));
        ASSERT_TRUE(log.waitForReadBack()) << log.texts().join('\n').toStdString();

        EndlessPauses clock;
        clock.begin();
        thread.stopWriteIMEI();
        ASSERT_TRUE(thread.wait(120000));
        EXPECT_FALSE(clock.fired()) << "a pause was not cut by the stop";

        const QStringList entry{kImei1, kImei2, kImei1, kImei1};
        EXPECT_EQ(record.calls, QList<QStringList>{entry});
        EXPECT_EQ(pool.nextIndex(), list ? 1 : 0);
        EXPECT_EQ(bench.phone.readFlash(kFactory, kFactSize), this->expected(this->sector, entry));
        EXPECT_EQ(bench.phone.readFlash(kFactory + kBackup, kFactSize), this->expected(this->backup, entry));
        EXPECT_TRUE(log.redLines().isEmpty()) << log.texts().join('\n').toStdString();
        EXPECT_EQ(log.states().last(), 0);
        EXPECT_FALSE(log.states().contains(-1));
        EXPECT_EQ(log.visible(), QStringList{kOk});
        EXPECT_EQ(log.shownWritten(), entry);
        EXPECT_EQ(log.shownReadBack(), entry);
        EXPECT_TRUE(log.startEnabled());
        EXPECT_FALSE(thread.runActive());
    }
}

TYPED_TEST(WriterThreadRun, StopAtAWaitEndsWithoutAnErrorAndRecordsNothing)
{
    struct Case
    {
        const char *name;
        bool usb;
        bool plugged;
        uint32_t presence;
        QString waitLine;
    };
    const Case cases[] = {
        {"no handset on the cable", false, false, FastpfCommon::kPresenceValue, kWaiting},
        {"no device", true, false, FastpfCommon::kPresenceValue,
         QStringLiteral("Waiting for the USB device to be ready...")},
        {"adapter without a handset", true, true, 0xFFFFFFFFu, kWaiting},
    };
    for (const Case &c : cases) {
        if (c.usb != TypeParam::kUsb)
            continue;
        SCOPED_TRACE(c.name);
        SimPhoneOptions o = this->phoneOptions(0xB341, c.plugged);
        o.presenceValue = c.presence;
        TypeParam bench(o);
        FakeRecord record;
        QWIMEIThread thread;
        ASSERT_NO_FATAL_FAILURE(this->prepare(thread, record));
        RunLog log(thread);
        ASSERT_TRUE(thread.startRun({kImei1}, this->settings(1)));
        ASSERT_TRUE(log.waitForLine(c.waitLine)) << log.texts().join('\n').toStdString();
        // A second start while the run is active is ignored.
        EXPECT_FALSE(thread.startRun({kImei2}, this->settings(1)));
        thread.stopWriteIMEI();
        ASSERT_TRUE(this->finish(thread));
        EXPECT_TRUE(log.redLines().isEmpty()) << log.redLines().join('\n').toStdString();
        EXPECT_FALSE(log.states().contains(-1));
        EXPECT_FALSE(log.states().contains(2)) << log.texts().join(QLatin1Char(0x7c)).toStdString();
        EXPECT_EQ(log.states().last(), 0);
        EXPECT_TRUE(record.calls.isEmpty());
        EXPECT_TRUE(log.startEnabled());
        EXPECT_FALSE(thread.runActive());
        EXPECT_EQ(bench.phone.readFlash(kFactory, kFactSize), this->sector);
    }
}

TYPED_TEST(WriterThreadRun, RefusedInputOrSettingsTouchNoHandset)
{
    struct Case
    {
        const char *name;
        QStringList typed;
        int number;
        uint32_t factSize;
        int selected;
        QStringList lines; // the red lines (empty: one line, any text)
        bool programmer = true;
    };
    const QString invalid = QStringLiteral("Invalid IMEI or has repeated with prev IMEI");
    const Case cases[] = {
        {"repeated", {kImei1, kImei1}, 2, kFactSize, 1, {invalid, QStringLiteral("It repeats the IMEI of line 1.")}},
        {"repeated of line 2", {kImei1, QStringLiteral("352099001761481"), QStringLiteral("352099001761481")}, 3,
         kFactSize, 2,
         {invalid, QStringLiteral("It repeats the IMEI of line 2.")}},
        {"bad check digit", {QStringLiteral("490154203237519")}, 1, kFactSize, 0,
         {invalid, QStringLiteral("Its check digit is wrong: the 15th digit must be 8.")}},
        {"letter", {kImei1, QStringLiteral("35693803564380a")}, 2, kFactSize, 1,
         {invalid, QStringLiteral("The character \"a\" is not allowed.")}},
        {"too short", {kImei1.left(14)}, 1, kFactSize, 0,
         {invalid, QStringLiteral("It has 14 characters; 15 are wanted.")}},
        {"empty second", {kImei1, QString()}, 2, kFactSize, 1,
         {invalid, QStringLiteral("It has 0 characters; 15 are wanted.")}},
        {"in the history", {kImei1, QStringLiteral("356938035643809")}, 2, kFactSize, 1,
         {invalid, QStringLiteral("356938035643809 was written before: it is in the history.")}},
        {"sector too small", {kImei1}, 1, 796, -1, {}},
        {"sector not whole words", {kImei1}, 1, 802, -1, {}},
        {"no programmer", {kImei1}, 1, kFactSize, -1, {QStringLiteral("The flash programmer file was not loaded!")},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam bench(this->phoneOptions(0xB341));
        FakeRecord record;
        QWIMEIThread thread;
        ASSERT_NO_FATAL_FAILURE(this->prepare(thread, record));
        if (!c.programmer)
            thread.setStartupImage(LodImage());
        thread.setHistory([](const QString &imei) { return imei == QLatin1String("356938035643809"); }, record.fn());
        RunLog log(thread);
        ImeiWriterSettings s = this->settings(c.number);
        s.factSize = c.factSize;
        ASSERT_TRUE(thread.startRun(c.typed, s));
        ASSERT_TRUE(this->finish(thread));
        if (c.lines.isEmpty()) {
            EXPECT_EQ(log.redLines().size(), 1) << log.texts().join('\n').toStdString();
        } else {
            EXPECT_EQ(log.redLines(), c.lines) << log.redLines().join('\n').toStdString();
        }
        EXPECT_EQ(log.selected(), c.selected);
        EXPECT_EQ(bench.phone.requestCount(), 0);
        EXPECT_TRUE(record.calls.isEmpty());
        EXPECT_TRUE(log.startEnabled());
    }
}

// ---- typed IMEIs: recorded before the write, retried only on their handset -------------------------

const QString kInvalidImei = QStringLiteral("Invalid IMEI or has repeated with prev IMEI");

QString uidText(uint32_t rawUid)
{
    return QStringLiteral("0x") + QString::number(EncryptUID(rawUid), 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

// A typed write whose finish acknowledgement is lost: both copies hold the IMEIs, they are
// recorded once, and the text stays in its lines. The same IMEIs go ahead again on the same
// handset without a second history line (and are written before from then on); on another
// handset, where a UID could not be read, or as another combination with one of them on the
// same handset, they are refused with the line that says which IMEIs were given to which
// handset, and nothing is programmed.
TYPED_TEST(WriterThreadRun, ATypedWriteThatFailsAfterItsRecordIsRetriedOnlyOnItsHandset)
{
    enum class Retry { SameHandset, OtherHandset, UidUnreadAtTheFailure, UidUnreadAtTheRetry, OtherCombination };
    const QString given = QStringLiteral("Written before: %1/%2 was given to ").arg(kImei1, kImei2);
    const QString kImei3 = QStringLiteral("352099001761481");
    const struct
    {
        const char *name;
        Retry retry;
        QString refusal; // empty: the retry goes ahead
    } cases[] = {
        {"same handset", Retry::SameHandset, QString()},
        {"other handset", Retry::OtherHandset,
         given + QStringLiteral("the handset with UID %1.").arg(uidText(0x5A17C0DE))},
        {"another combination on the same handset", Retry::OtherCombination,
         given + QStringLiteral("the handset with UID %1.").arg(uidText(0x5A17C0DE))},
        {"UID unread at the failure", Retry::UidUnreadAtTheFailure,
         given + QStringLiteral("a handset whose UID could not be read.")},
        {"UID unread at the retry", Retry::UidUnreadAtTheRetry,
         given + QStringLiteral("the handset with UID %1; the UID of this handset could not be read.")
                     .arg(uidText(0x5A17C0DE))},
    };
    const QStringList typed{kImei1, kImei2};
    const QStringList entry{kImei1, kImei2, kImei1, kImei1};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimPhoneOptions o = this->phoneOptions(0xB341);
        o.sendsUid = c.retry != Retry::UidUnreadAtTheFailure;
        std::optional<TypeParam> bench(std::in_place, o);
        QWIMEIThread thread;
        QTemporaryDir historyFolder;
        std::unique_ptr<NumberHistory> history;
        ASSERT_NO_FATAL_FAILURE(this->prepareWithHistory(thread, historyFolder.path(), history));

        {
            RunLog log(thread);
            bench->phone.dropAckOfNextFinish();
            ASSERT_TRUE(thread.startRun(typed, this->settings(2)));
            ASSERT_TRUE(this->finish(thread));
            EXPECT_EQ(log.redLines(), QStringList{QStringLiteral("Write the IMEI failed!")})
                << log.texts().join('\n').toStdString();
            EXPECT_EQ(log.states().last(), -1);
            EXPECT_FALSE(log.nextCleared());
        }
        const QByteArray want1 = this->expected(this->sector, entry);
        const QByteArray want2 = this->expected(this->backup, entry);
        EXPECT_EQ(bench->phone.readFlash(kFactory, kFactSize), want1);
        EXPECT_EQ(bench->phone.readFlash(kFactory + kBackup, kFactSize), want2);
        ASSERT_EQ(history->lines().size(), 1);
        EXPECT_TRUE(history->lines()[0].endsWith(QStringLiteral("\t\t") + kImei1 + QLatin1Char('/') + kImei2));
        EXPECT_TRUE(thread.typedRetryPending(kImei2));

        // The next handset on the cable.
        if (c.retry == Retry::OtherHandset) {
            bench.reset();
            o.uid = 0x01020304;
            bench.emplace(o);
        } else {
            bench->phone.unplug();
            bench->phone.changeOptions([&](SimPhoneOptions &p) { p.sendsUid = c.retry != Retry::UidUnreadAtTheRetry; });
            bench->phone.plugIn();
        }
        SimPhone &phone = bench->phone;
        const QByteArray before1 = phone.readFlash(kFactory, kFactSize);
        const QByteArray before2 = phone.readFlash(kFactory + kBackup, kFactSize);
        RunLog log(thread);
        const QStringList retryTyped = c.retry == Retry::OtherCombination ? QStringList{kImei1, kImei3} : typed;
        ASSERT_TRUE(thread.startRun(retryTyped, this->settings(2)));
        if (c.refusal.isEmpty()) {
            ASSERT_TRUE(log.waitForReadBack()) << log.texts().join('\n').toStdString();
            phone.unplug();
            ASSERT_TRUE(this->finish(thread));
            EXPECT_TRUE(log.redLines().isEmpty()) << log.texts().join('\n').toStdString();
            EXPECT_TRUE(log.texts().contains(kOk));
            EXPECT_EQ(log.readBack(), entry);
            EXPECT_TRUE(log.nextCleared());
            EXPECT_EQ(phone.readFlash(kFactory, kFactSize), want1);
            EXPECT_EQ(phone.readFlash(kFactory + kBackup, kFactSize), want2);
            EXPECT_EQ(history->lines().size(), 1); // no second line
            EXPECT_FALSE(thread.typedRetryPending(kImei1));

            // Written now: typed again, they are refused before any handset is asked.
            RunLog again(thread);
            ASSERT_TRUE(thread.startRun(typed, this->settings(2)));
            ASSERT_TRUE(this->finish(thread));
            EXPECT_EQ(again.redLines(), (QStringList{kInvalidImei, kImei1 + " was written before: it is in the history."}));
            EXPECT_FALSE(again.texts().contains(kWaiting));
        } else {
            ASSERT_TRUE(this->finish(thread));
            EXPECT_EQ(log.redLines(), (QStringList{kInvalidImei, c.refusal})) << log.texts().join('\n').toStdString();
            EXPECT_EQ(log.selected(), 0);
            EXPECT_EQ(log.states().last(), -1);
            EXPECT_FALSE(log.nextCleared());
            EXPECT_TRUE(phone.commands().isEmpty());
            EXPECT_EQ(phone.readFlash(kFactory, kFactSize), before1);
            EXPECT_EQ(phone.readFlash(kFactory + kBackup, kFactSize), before2);
            EXPECT_EQ(history->lines().size(), 1);
            EXPECT_TRUE(thread.typedRetryPending(kImei1));
        }
        EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
    }
}

// Typed IMEIs that another program wrote meanwhile: refused at the handset like any IMEI of the
// history, nothing sent; IMEIs the history cannot take: nothing sent either. The text stays.
TYPED_TEST(WriterThreadRun, ATypedEntryThatCannotBeRecordedSendsNothing)
{
    const struct
    {
        const char *name;
        bool writtenMeanwhile;
        QStringList lines;
        int selected;
    } cases[] = {
        {"written meanwhile", true, {kInvalidImei, kImei2 + " was written before: it is in the history."}, 1},
        {"history unwritable",
         false,
         {QStringLiteral("Can't update the IMEI history file!"),
          "The history file cannot be written: " + qt_error_string(EIO)},
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam bench(this->phoneOptions(0xB341));
        SimPhone &phone = bench.phone;
        QWIMEIThread thread;
        QTemporaryDir historyFolder;
        std::unique_ptr<NumberHistory> history;
        ASSERT_NO_FATAL_FAILURE(this->prepareWithHistory(thread, historyFolder.path(), history));
        RunLog log(thread);
        // While the run reads the factory sector, after its checks of the typed text.
        QObject::connect(&thread, &WriterThread::addStatusText, &thread, [&](const QString &text) {
            if (text != QLatin1String("Reading factory sector data...(0%)"))
                return;
            if (c.writtenMeanwhile) {
                // Another writer on the same program folder.
                const std::unique_ptr<NumberHistory> other = newImeiHistory(historyFolder.path());
                EXPECT_TRUE(other->load());
                EXPECT_EQ(other->claim(imeiHistoryLine(imeiHistoryNow(), kImei2)), NumberHistory::Claim::Recorded);
            } else
                setSerialHistorySync([](QFile &) { return false; });
        }, Qt::DirectConnection);
        ASSERT_TRUE(thread.startRun({kImei1, kImei2}, this->settings(2)));
        ASSERT_TRUE(this->finish(thread));
        setSerialHistorySync({});
        EXPECT_EQ(log.redLines(), c.lines) << log.texts().join('\n').toStdString();
        EXPECT_EQ(log.selected(), c.selected);
        EXPECT_EQ(log.states().last(), -1);
        EXPECT_FALSE(log.nextCleared());
        EXPECT_TRUE(phone.commands().isEmpty());
        EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->sector);
        EXPECT_EQ(phone.readFlash(kFactory + kBackup, kFactSize), this->backup);
        EXPECT_EQ(history->lines().size(), c.writtenMeanwhile ? 1 : 0);
        EXPECT_FALSE(thread.typedRetryPending(kImei1));
    }
}

// ---- the serial link's XCPU lock and relock --------------------------------------------------------

class WriterThreadUart : public WriterThreadRun<SerialBench>
{
};

TEST_F(WriterThreadUart, AFailedLockOrRelockIsARedLine)
{
    struct Case
    {
        const char *name;
        int swallowedRead; // which read of host register 0 gets no answer (1: the lock)
        int records;
    };
    const Case cases[] = {{"lock", 1, 0}, {"relock", 2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SerialBench bench(phoneOptions(0xB341));
        std::atomic<int> reads{0};
        bench.phone.addRequestHook([&](const SimRequest &r) {
            return r.command == SimHandset::ReadRegister && r.address == 0 && ++reads == c.swallowedRead;
        });
        FakeRecord record;
        QWIMEIThread thread;
        ASSERT_NO_FATAL_FAILURE(prepare(thread, record));
        RunLog log(thread);
        ASSERT_TRUE(thread.startRun({kImei1}, settings(1)));
        ASSERT_TRUE(finish(thread));
        EXPECT_EQ(log.redLines(), QStringList{QStringLiteral("Lock the XCPU failed!")})
            << log.texts().join('\n').toStdString();
        EXPECT_TRUE(log.states().contains(-1));
        EXPECT_EQ(record.calls.size(), c.records);
        EXPECT_EQ(bench.phone.readFlash(kFactory, kFactSize) != sector, c.records == 1);
        EXPECT_TRUE(log.startEnabled());
    }
}

// A port that cannot be opened: the line as it always was, then the port named.
TEST_F(WriterThreadUart, APortThatCannotBeOpenedIsNamed)
{
    SerialBench bench(phoneOptions(0xB341)); // on COM5
    FakeRecord record;
    QWIMEIThread thread;
    ASSERT_NO_FATAL_FAILURE(prepare(thread, record));
    RunLog log(thread);
    ImeiWriterSettings s = settings(1);
    s.com = QStringLiteral("COM7");
    ASSERT_TRUE(thread.startRun({kImei1}, s));
    ASSERT_TRUE(finish(thread));
    EXPECT_EQ(log.redLines(), (QStringList{QStringLiteral("Open uart port failed!"),
                                           QStringLiteral("The port COM7 (%1) could not be opened.")
                                               .arg(serialPortPath(7))}));
    EXPECT_EQ(log.states().last(), -1);
    EXPECT_TRUE(log.startEnabled());
    EXPECT_TRUE(record.calls.isEmpty());
    EXPECT_EQ(bench.phone.requestCount(), 0);
}

// ---- USB: the device goes away while the run waits for the handset ------------------------------

class WriterThreadUsb : public WriterThreadRun<UsbBench>
{
};

TEST_F(WriterThreadUsb, ADeviceGoneWhileWaitingIsLookedForAgain)
{
    SimPhoneOptions o = phoneOptions(0xB341);
    o.presenceValue = 0xFFFFFFFFu; // the adapter answers, no handset behind it yet
    UsbBench bench(o);
    FakeRecord record;
    QWIMEIThread thread;
    ASSERT_NO_FATAL_FAILURE(prepare(thread, record));
    RunLog log(thread);
    ASSERT_TRUE(thread.startRun({kImei1}, settings(1)));
    ASSERT_TRUE(log.waitForLine(kWaiting));
    bench.phone.unplug(); // the device leaves the bus under the presence poll
    QThread::msleep(100);
    bench.phone.changeOptions([](SimPhoneOptions &p) { p.presenceValue = FastpfCommon::kPresenceValue; });
    bench.phone.plugIn();
    ASSERT_TRUE(log.waitForLine(kOk)) << log.texts().join('\n').toStdString();
    ASSERT_TRUE(log.waitForReadBack()) << log.texts().join('\n').toStdString();
    bench.phone.unplug();
    ASSERT_TRUE(finish(thread));
    EXPECT_TRUE(log.redLines().isEmpty()) << log.redLines().join('\n').toStdString();
    EXPECT_EQ(record.calls.size(), 1);
    EXPECT_EQ(bench.phone.readFlash(kFactory, kFactSize),
              expected(sector, {kImei1, kImei1, kImei1, kImei1}));
}

// Closing the window while a run waits: the thread is stopped and waited for.
TEST_F(WriterThreadUsb, DestroyingTheThreadStopsTheRunAndWaits)
{
    UsbBench bench(phoneOptions(0xB341, false));
    FakeRecord record;
    auto thread = std::make_unique<QWIMEIThread>();
    ASSERT_NO_FATAL_FAILURE(prepare(*thread, record));
    RunLog log(*thread);
    ASSERT_TRUE(thread->startRun({kImei1}, settings(1)));
    ASSERT_TRUE(log.waitForLine(QStringLiteral("Waiting for the USB device to be ready...")));
    thread.reset();
    EXPECT_TRUE(log.redLines().isEmpty());
    EXPECT_EQ(log.states().last(), 0);
    EXPECT_TRUE(record.calls.isEmpty());
}

// ---- the progress tail ---------------------------------------------------------------------------

TEST(WriterThreadProgress, ThePercentReplacesTheLastLinesTailKeepingEveryLinesColour)
{
    QTextEdit text;
    QWIMEIThread thread;
    std::array<QLineEdit *, 4> none{};
    thread.setup(nullptr, nullptr, nullptr, none, none, none, nullptr, &text);
    text.setTextColor(QWIMEIThread::kRed);
    text.append(QStringLiteral("Read Chip ID error!"));
    text.setTextColor(QWIMEIThread::kWhite);
    text.append(QStringLiteral("Reading factory sector data...(0%)"));
    QList<int> seen;
    QObject::connect(&thread, &QWIMEIThread::progressChanged, [&](int v) { seen.append(v); });

    thread.setReadProgress(50);
    thread.setWriteProgress(100);
    EXPECT_EQ(text.toPlainText(), QStringLiteral("Read Chip ID error!\nReading factory sector data...(100%)"));
    EXPECT_EQ(seen, (QList<int>{50, 100}));
    const QTextDocument *doc = text.document();
    auto colourAt = [&](int block) {
        QTextCursor c(doc->findBlockByNumber(block));
        c.movePosition(QTextCursor::EndOfBlock);
        return c.charFormat().foreground().color();
    };
    EXPECT_EQ(colourAt(0), QWIMEIThread::kRed);
    EXPECT_EQ(colourAt(1), QWIMEIThread::kWhite);
}

// ---- the window's widgets ------------------------------------------------------------------------

// Start takes the typed texts on the GUI thread; a refused IMEI comes back as its line
// focused and selected, with Start and Setup enabled again, and no handset touched.
TEST_F(WriterThreadUart, StartTakesTheTypedTextsAndARefusedLineIsSelected)
{
    SerialBench bench(phoneOptions(0xB341));
    FakeRecord record;
    QWIMEIThread thread;
    ASSERT_NO_FATAL_FAILURE(prepare(thread, record));
    QPushButton start, stop, setup;
    QLineEdit input[4], written[4], read[4];
    QTextEdit status;
    auto ptrs = [](QLineEdit *l) { return std::array<QLineEdit *, 4>{&l[0], &l[1], &l[2], &l[3]}; };
    thread.setup(&start, &stop, &setup, ptrs(input), ptrs(written), ptrs(read), nullptr, &status);

    const ImeiWriterSettings saved = imeiWriterSettings;
    imeiWriterSettings = settings(2);
    input[0].setText(kImei1);
    input[1].setText(kImei1);
    start.click();
    imeiWriterSettings = saved;
    EXPECT_FALSE(start.isEnabled());
    EXPECT_FALSE(setup.isEnabled());
    input[1].setText(kImei2); // typed after the start: not the run's
    ASSERT_TRUE(finish(thread));
    QCoreApplication::processEvents();

    EXPECT_TRUE(start.isEnabled());
    EXPECT_TRUE(setup.isEnabled());
    EXPECT_EQ(status.toPlainText(), QStringLiteral("Invalid IMEI or has repeated with prev IMEI\n"
                                                   "It repeats the IMEI of line 1."));
    EXPECT_EQ(input[1].selectedText(), kImei2);
    EXPECT_EQ(bench.phone.requestCount(), 0);
    EXPECT_TRUE(record.calls.isEmpty());
}

} // namespace
