// The serial-number writers' thread, end to end, for both editions over both links: the
// simulated handset on a real pseudo-terminal and behind the simulated USB backend; the
// numbers recorded in the history file the download tools share.

#include "stopatcommand.h"
#include "writerrig.h"

#include "chipseal/chipseal.h"
#include "dlconfig/snhistory.h"
#include "snwriter/sncodec.h"
#include "snwriter/snsource.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace fastpfsim;
using namespace writerrig;
using snwriter::SnEdition;

namespace {

const QString kSnWaiting = QStringLiteral("Waiting for plugging a handset...");

template <typename Bench>
class SnWriterRun : public ::testing::Test
{
protected:
    // The sector as read (worksites 1..4 passed), and what lies around it: the place of a
    // backup copy stays as it was.
    const QByteArray sector = simdata::factorySector(kFactSize, 61, 0xFFF0, 2);
    const QByteArray below = simdata::pattern(4096, 62);
    const QByteArray above = simdata::pattern(8192, 63);

    void TearDown() override { setSerialHistorySync({}); }

    SimPhoneOptions phoneOptions(bool plugged = true, const QByteArray *own = nullptr) const
    {
        SimPhoneOptions o = SimPhoneOptions::forModel(0xB341);
        o.flashSize = 8u << 20;
        o.bootPatchPointer = 0x81C00200u;
        o.plugged = plugged;
        o.flashData = {{kFactory - 0x1000, below}, {kFactory, own ? *own : sector}, {kFactory + 0x1000, above}};
        return o;
    }

    static QString number(const SnEdition &e, int k)
    {
        return QStringLiteral("SN") + QString::number(k).rightJustified(e.defaultLength - 2, QLatin1Char('0'));
    }

    snwriter::SnWriterSettings settings(const SnEdition &e, int sourceType) const
    {
        snwriter::SnWriterSettings s;
        s.settingsUsable = true;
        s.useUsb = Bench::kUsb;
        s.com = QStringLiteral("COM5");
        s.baud = QStringLiteral("921600");
        s.flashType = s.selectedFlashType = QStringLiteral("flsh_spi64m");
        s.flashBase = 0x02000000u;
        s.calibAddr = kCalib;
        s.calibSize = 0x2000;
        s.factAddr = kFactory;
        s.factSize = kFactSize;
        s.hstRamrunFile = s.usbRamrunFile = QStringLiteral("ramrun/prog_tandelo_.lod");
        s.sourceType = sourceType;
        s.snLen = e.defaultLength;
        s.isSet = true;
        s.setBitFlag = QStringLiteral("0x10");
        s.isFun = true;
        s.setModeFlag = QStringLiteral("3");
        s.verifyRead = true;
        return s;
    }

    // The thread of the edition with its programmer, and the pool with the folder's history.
    void prepare(const SnEdition &e, snwriter::QWIMEIThread &thread, const QStringList &numbers = {},
                 uint32_t factSize = kFactSize)
    {
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("ramrun")));
        writeImageFile(folder, QStringLiteral("ramrun/prog_tandelo_.lod"), {{0x81C10000u, patternWords(300, 64)}});
        LodImage startup;
        ASSERT_EQ(startup.loadRamrun(folder.filePath(QStringLiteral("ramrun/prog_tandelo_.lod"))), 1);
        ASSERT_TRUE(startup.makeFactorySections(kFactory, factSize, 1));
        thread.setStartupImage(startup);
        thread.setProgramFolder(folder.path());
        ASSERT_TRUE(snwriter::loadSnHistory(e, folder.path(), pool, {}));
        pool.reset();
        pool.fill([&](NumberSink &sink) {
            for (const QString &n : numbers)
                sink.add(n);
            return true;
        });
        thread.setPool(&pool);
    }

    // The sector as read (this->sector unless told) with the flags and mode set and the
    // number put in; every other byte as read.
    QByteArray expected(const SnEdition &e, const QString &number, const QByteArray *read = nullptr) const
    {
        QByteArray b = read ? *read : sector;
        auto *p = reinterpret_cast<uint8_t *>(b.data());
        setWorksiteFlag(0x10, p, size_t(b.size()));
        setPowerOnMode(3, p, size_t(b.size()));
        EXPECT_TRUE(snwriter::putSn(e, number, e.defaultLength, b));
        return b;
    }

    // The numbers of the history file, in file order.
    QStringList historyNumbers(const SnEdition &e) const
    {
        QFile f(serialHistoryPath(folder.path(), e.kind));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (!line.trimmed().isEmpty() && !line.startsWith('#'))
                out << QString::fromLatin1(line.trimmed());
        }
        return out;
    }

    void checkAround(SimPhone &phone) const
    {
        EXPECT_EQ(phone.readFlash(kFactory - 0x1000, 4096), below);
        EXPECT_EQ(phone.readFlash(kFactory + 0x1000, 8192), above); // no backup copy
    }

    static bool finish(WriterThread &thread) { return thread.wait(60000); }

    QTemporaryDir folder;
    snwriter::SnPool pool;
};

// The serial-number writers open a handset directly (no programming adapter).
struct SnUsbBench
{
    static constexpr bool kUsb = true;
    explicit SnUsbBench(const SimPhoneOptions &o) : phone(scope.backend, o) {}
    SimUsbScope scope;
    SimUsbPhone phone;
};
using SnBenches = ::testing::Types<SerialBench, SnUsbBench>;
TYPED_TEST_SUITE(SnWriterRun, SnBenches, BenchNames);

const SnEdition *const kEditions[] = {&snwriter::kMbsnEdition, &snwriter::kPsnEdition};

// A typed number: recorded before the first byte of it goes out, written at the edition's
// place with its length byte, read back; every other byte as read. A download tool sharing
// the program folder sees it as used.
TYPED_TEST(SnWriterRun, ManualRunWritesTheNumberAndRecordsItForTheDownloadToolsToo)
{
    for (const SnEdition *e : kEditions) {
        SCOPED_TRACE(e->program);
        TypeParam bench(this->phoneOptions());
        SimPhone &phone = bench.phone;
        const QString n = this->number(*e, 7);
        QByteArray atRecord;
        setSerialHistorySync([&](QFile &) {
            atRecord = phone.readFlash(kFactory, kFactSize);
            return true;
        });
        {
            snwriter::QWIMEIThread thread(*e);
            ASSERT_NO_FATAL_FAILURE(this->prepare(*e, thread));
            RunLog log(thread);
            ASSERT_TRUE(thread.startRun(n, this->settings(*e, 0), e->defaultLength));
            ASSERT_TRUE(log.waitForReadBacks(1)) << log.texts().join('\n').toStdString();
            phone.unplug();
            ASSERT_TRUE(this->finish(thread));
            EXPECT_TRUE(log.redLines().isEmpty()) << log.texts().join('\n').toStdString();
            EXPECT_EQ(log.written()[0], n);
            EXPECT_EQ(log.readBack()[0], n);
            EXPECT_TRUE(log.texts().contains(e->writeOk()));
            EXPECT_EQ(log.states(), (QList<int>{0, 1, 2, 3, 0}));
        }
        const QByteArray want = this->expected(*e, n);
        EXPECT_EQ(phone.readFlash(kFactory, kFactSize), want);
        EXPECT_EQ(atRecord, this->sector);
        this->checkAround(phone);
        EXPECT_EQ(this->historyNumbers(*e), QStringList{n});

        // The download tool's own history of the kind, loaded from the same folder.
        ASSERT_TRUE(loadSerialHistory(e->kind, this->folder.path(), {}));
        EXPECT_TRUE(isInSerialHistory(e->kind, n));
        unloadSerialHistory(e->kind);
        QFile::remove(serialHistoryPath(this->folder.path(), e->kind));
        EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
    }
}

// There is no backup copy: a factory sector larger than 4096 bytes is read, edited and
// programmed back whole, and every byte around it stays.
TYPED_TEST(SnWriterRun, AFactorySectorLargerThan4096BytesIsWrittenWhole)
{
    constexpr uint32_t kLarge = 0x3000;
    const QByteArray large = simdata::factorySector(kLarge, 65, 0xFFF0, 2);
    for (const SnEdition *e : kEditions) {
        SCOPED_TRACE(e->program);
        SimPhoneOptions o = this->phoneOptions();
        o.flashData = {{kFactory - 0x1000, this->below}, {kFactory, large}, {kFactory + kLarge, this->above}};
        TypeParam bench(o);
        SimPhone &phone = bench.phone;
        const QString n = this->number(*e, 21);
        {
            snwriter::QWIMEIThread thread(*e);
            ASSERT_NO_FATAL_FAILURE(this->prepare(*e, thread, {}, kLarge));
            snwriter::SnWriterSettings s = this->settings(*e, 0);
            s.factSize = kLarge;
            RunLog log(thread);
            ASSERT_TRUE(thread.startRun(n, s, e->defaultLength));
            ASSERT_TRUE(log.waitForReadBacks(1)) << log.texts().join('\n').toStdString();
            phone.unplug();
            ASSERT_TRUE(this->finish(thread));
            EXPECT_TRUE(log.redLines().isEmpty()) << log.texts().join('\n').toStdString();
            EXPECT_EQ(log.readBack()[0], n);
        }
        EXPECT_EQ(phone.readFlash(kFactory, kLarge), this->expected(*e, n, &large));
        EXPECT_EQ(phone.readFlash(kFactory - 0x1000, 4096), this->below);
        EXPECT_EQ(phone.readFlash(kFactory + kLarge, 8192), this->above);
        EXPECT_EQ(this->historyNumbers(*e), QStringList{n});
        QFile::remove(serialHistoryPath(this->folder.path(), e->kind));
        EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
    }
}

TYPED_TEST(SnWriterRun, RefusedInputTouchesNoHandset)
{
    for (const SnEdition *e : kEditions) {
        SCOPED_TRACE(e->program);
        TypeParam bench(this->phoneOptions());
        const QString used = this->number(*e, 1);
        const QString length = QString::number(e->defaultLength);
        const std::pair<QString, QString> refusals[] = {
            {used, used + QStringLiteral(" was written before: it is in the history.")},
            {used.chopped(1),
             QStringLiteral("It has %1 characters; %2 are wanted.").arg(e->defaultLength - 1).arg(length)},
            {QString(used).replace(3, 1, QLatin1Char('-')), QStringLiteral("The character \"-\" is not allowed.")},
        };
        for (const auto &[typed, why] : refusals) {
            SCOPED_TRACE(typed.toStdString());
            snwriter::QWIMEIThread thread(*e);
            ASSERT_NO_FATAL_FAILURE(this->prepare(*e, thread));
            ASSERT_NE(this->pool.history()->claim(used), NumberHistory::Claim::Failed); // in the history
            RunLog log(thread);
            ASSERT_TRUE(thread.startRun(typed, this->settings(*e, 0), e->defaultLength));
            ASSERT_TRUE(this->finish(thread));
            EXPECT_EQ(log.redLines(), (QStringList{e->invalidInput(), why}));
            EXPECT_EQ(log.selected(), 0);
            EXPECT_TRUE(log.startEnabled());
            EXPECT_FALSE(log.nextCleared());
        }
        EXPECT_EQ(bench.phone.requestCount(), 0);
        EXPECT_EQ(bench.phone.readFlash(kFactory, kFactSize), this->sector);
    }
}

// A list run: each number is in the history before the first byte of it goes out; a stop
// while the next handset is awaited uses the number shown (the next start shows the one
// after it).
TYPED_TEST(SnWriterRun, ListRunRecordsAheadAndAStopUsesTheNumberShown)
{
    for (const SnEdition *e : kEditions) {
        SCOPED_TRACE(e->program);
        TypeParam bench(this->phoneOptions());
        SimPhone &phone = bench.phone;
        const QStringList numbers{this->number(*e, 1), this->number(*e, 2), this->number(*e, 3)};
        QList<QByteArray> atRecord;
        setSerialHistorySync([&](QFile &) {
            atRecord.append(phone.readFlash(kFactory, kFactSize));
            return true;
        });
        snwriter::QWIMEIThread thread(*e);
        ASSERT_NO_FATAL_FAILURE(this->prepare(*e, thread, numbers));
        RunLog log(thread);
        ASSERT_TRUE(thread.startRun(QString(), this->settings(*e, 2), e->defaultLength));
        ASSERT_TRUE(log.waitForReadBacks(1)) << log.texts().join('\n').toStdString();
        EXPECT_EQ(log.readBack()[0], numbers[0]);
        phone.unplug();
        const QString waiting = TypeParam::kUsb ? QStringLiteral("Waiting for the USB device to be ready......")
                                                : kSnWaiting;
        ASSERT_TRUE(log.waitForLine(waiting, 30000, 2)) << log.texts().join('\n').toStdString();
        thread.stopWriteIMEI();
        ASSERT_TRUE(this->finish(thread));

        EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->expected(*e, numbers[0]));
        this->checkAround(phone);
        ASSERT_EQ(atRecord.size(), 2);
        EXPECT_EQ(atRecord[0], this->sector); // recorded before it went out
        EXPECT_EQ(this->historyNumbers(*e), numbers.mid(0, 2));
        EXPECT_EQ(this->pool.next(), 2);
        EXPECT_TRUE(log.redLines().isEmpty()) << log.texts().join('\n').toStdString();
        EXPECT_FALSE(log.states().contains(-1));
        setSerialHistorySync({});
        QFile::remove(serialHistoryPath(this->folder.path(), e->kind));
    }
}

// A list run stopped as the sector's section starts waits for the factory write to end. A
// handset that then fails by itself (pulled, or silent) shows why, as it would without the
// stop: its number was recorded before the sector went out and is never offered again.
TYPED_TEST(SnWriterRun, AHandsetThatFailsWhileTheStopWaitsShowsItsFailure)
{
    const SnEdition &e = snwriter::kMbsnEdition;
    const QString failed = QStringLiteral("Write the MBSN error!");
    for (const bool pulled : {true, false}) {
        SCOPED_TRACE(pulled ? "pulled" : "silent");
        TypeParam bench(this->phoneOptions());
        SimPhone &phone = bench.phone;
        const QStringList numbers{this->number(e, 1), this->number(e, 2)};
        snwriter::QWIMEIThread thread(e);
        ASSERT_NO_FATAL_FAILURE(this->prepare(e, thread, numbers));
        RunLog log(thread);
        FastpfCommon &link = TypeParam::kUsb ? static_cast<FastpfCommon &>(thread.usbLink())
                                             : static_cast<FastpfCommon &>(thread.uartLink());
        StopAtCommand held(phone, [](const SimProgrammerCommand &command) {
            return command.code == ProgrammerMailbox::SectionStart && command.offset == (kFactory & 0x00FFFFFFu);
        });

        ASSERT_TRUE(thread.startRun(QString(), this->settings(e, 2), e.defaultLength));
        ASSERT_TRUE(held.stopWhenIssued([&] { thread.stopWriteIMEI(); }, [&] {
            EXPECT_TRUE(link.abortHeld());
            if (pulled)
                phone.unplug();
            else
                phone.hang();
        })) << log.texts().join('\n').toStdString();
        ASSERT_TRUE(this->finish(thread)) << log.texts().join('\n').toStdString();

        EXPECT_EQ(log.redLines(), (QStringList{failed, failed})) << log.texts().join('\n').toStdString();
        EXPECT_TRUE(log.states().contains(-1));
        EXPECT_EQ(log.states().last(), 0);
        EXPECT_EQ(log.visible(), QStringList{failed});
        EXPECT_TRUE(log.startEnabled());
        EXPECT_EQ(this->historyNumbers(e), numbers.mid(0, 1));
        EXPECT_EQ(this->pool.next(), 1);
        EXPECT_FALSE(link.abortHeld());
        this->checkAround(phone);
        QFile::remove(serialHistoryPath(this->folder.path(), e.kind));
    }
}

// A download tool on the same folder records the number shown while the handset is being
// prepared: at the first byte the run passes it over without a red line and the same
// handset gets the next number; the flash and the history hold each number once.
TYPED_TEST(SnWriterRun, ANumberAnotherProgramRecordedMeanwhileIsPassedOver)
{
    for (const SnEdition *e : kEditions) {
        SCOPED_TRACE(e->program);
        TypeParam bench(this->phoneOptions());
        SimPhone &phone = bench.phone;
        const QStringList numbers{this->number(*e, 1), this->number(*e, 2), this->number(*e, 3)};
        snwriter::QWIMEIThread thread(*e);
        ASSERT_NO_FATAL_FAILURE(this->prepare(*e, thread, numbers));
        const std::shared_ptr<NumberHistory> other = snwriter::makeSnHistory(*e, this->folder.path());
        ASSERT_TRUE(other->load());
        std::atomic<bool> once{false};
        phone.addRequestHook([&](const SimRequest &) {
            if (!once.exchange(true)) {
                EXPECT_EQ(other->claim(numbers[0]), NumberHistory::Claim::Recorded);
            }
            return false;
        });
        QList<QByteArray> atRecord;
        setSerialHistorySync([&](QFile &) {
            atRecord.append(phone.readFlash(kFactory, kFactSize));
            return true;
        });
        RunLog log(thread);
        ASSERT_TRUE(thread.startRun(QString(), this->settings(*e, 2), e->defaultLength));
        ASSERT_TRUE(log.waitForReadBacks(1)) << log.texts().join('\n').toStdString();
        thread.stopWriteIMEI();
        ASSERT_TRUE(this->finish(thread));

        EXPECT_EQ(log.readBack()[0], numbers[1]);
        EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->expected(*e, numbers[1]));
        this->checkAround(phone);
        EXPECT_EQ(this->historyNumbers(*e), numbers.mid(0, 2));
        EXPECT_EQ(atRecord, (QList<QByteArray>{this->sector, this->sector})); // nothing went out before
        EXPECT_TRUE(log.redLines().isEmpty()) << log.texts().join('\n').toStdString();
        EXPECT_FALSE(log.states().contains(-1));
        EXPECT_EQ(this->pool.next(), 2);
        setSerialHistorySync({});
        QFile::remove(serialHistoryPath(this->folder.path(), e->kind));
    }
}

// Stop while the run waits for the handset to be unplugged, typed and from the list: the run
// ends at once (every pause it meets is cut by the stop) with the stop ending, which keeps
// the success line and what was written and read back; the number is in the history once
// (a list run's stop counts the number shown as used: it is already) and the flash holds
// what was written.
TYPED_TEST(SnWriterRun, StopWhileWaitingForTheUnplugEndsTheRunAtOnce)
{
    for (const SnEdition *e : kEditions) {
        for (const bool list : {false, true}) {
            SCOPED_TRACE(testing::Message() << e->program << (list ? " list" : " manual"));
            TypeParam bench(this->phoneOptions());
            const QString n = this->number(*e, 21);
            snwriter::QWIMEIThread thread(*e);
            QStringList numbers;
            if (list)
                numbers = QStringList{n, this->number(*e, 22)};
            ASSERT_NO_FATAL_FAILURE(this->prepare(*e, thread, numbers));
            RunLog log(thread);
            ASSERT_TRUE(thread.startRun(list ? QString() : n, this->settings(*e, list ? 2 : 0), e->defaultLength));
            ASSERT_TRUE(log.waitForReadBacks(1)) << log.texts().join('\n').toStdString();

            EndlessPauses clock;
            clock.begin();
            thread.stopWriteIMEI();
            ASSERT_TRUE(thread.wait(120000));
            EXPECT_FALSE(clock.fired()) << "a pause was not cut by the stop";

            EXPECT_EQ(this->historyNumbers(*e), QStringList{n});
            EXPECT_EQ(this->pool.next(), list ? 1 : 0);
            EXPECT_EQ(bench.phone.readFlash(kFactory, kFactSize), this->expected(*e, n));
            this->checkAround(bench.phone);
            EXPECT_TRUE(log.redLines().isEmpty()) << log.texts().join('\n').toStdString();
            EXPECT_EQ(log.states().last(), 0);
            EXPECT_EQ(log.visible(), QStringList{e->writeOk()});
            EXPECT_EQ(log.shownWritten().value(0), n);
            EXPECT_EQ(log.shownReadBack().value(0), n);
            EXPECT_TRUE(log.startEnabled());
            QFile::remove(serialHistoryPath(this->folder.path(), e->kind));
        }
    }
}

// Stop at a step of a typed write (its request left unanswered by the handset, so that only
// the stop ends the wait), or while the number is recorded at the section gate: the run ends
// as a stop does, without a red line; the number is in the history only when its record was
// under way, and nothing of it reached the handset. The editions differ only in the field's
// place: the mainboard writer stands for both.
TYPED_TEST(SnWriterRun, AStopThatCutsAStepIsNotTheHandsetsFault)
{
    struct Case
    {
        const char *name;
        StopAtRequest::Match request; // empty: the stop comes while the number is recorded
    };
    const Case cases[] = {
        {"entering host mode", [](const SimRequest &r) { return isRead(r, SimPhone::kControlWordAddress); }},
        {"reading the chip id", [](const SimRequest &r) { return isRead(r, SimPhone::kChipIdAddress); }},
        {"starting the programmer",
         [](const SimRequest &r) { return isRegisterWrite(r, 5, FastpfCommon::kCommandStartRamrun); }},
        {"reading the factory sector", [](const SimRequest &r) { return isRead(r, kFactory); }},
        {"recording the number at the section gate", {}},
    };
    for (const SnEdition *e : {&snwriter::kMbsnEdition}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << e->program << " " << c.name);
            TypeParam bench(this->phoneOptions());
            SimPhone &phone = bench.phone;
            const QString n = this->number(*e, 41);
            snwriter::QWIMEIThread thread(*e);
            ASSERT_NO_FATAL_FAILURE(this->prepare(*e, thread));
            RunLog log(thread);
            std::optional<StopAtRequest> trigger;
            if (c.request)
                trigger.emplace(phone, [&thread] { return thread.stopRequested(); }, c.request);
            else
                setSerialHistorySync([&thread](QFile &) {
                    thread.stopWriteIMEI(); // on the run's thread, the line written
                    return true;
                });
            ASSERT_TRUE(thread.startRun(n, this->settings(*e, 0), e->defaultLength));
            if (trigger) {
                ASSERT_TRUE(trigger->stopWhenSent([&] { thread.stopWriteIMEI(); }))
                    << log.texts().join('\n').toStdString();
            }
            ASSERT_TRUE(this->finish(thread)) << log.texts().join('\n').toStdString();
            setSerialHistorySync({});

            EXPECT_TRUE(log.redLines().isEmpty()) << log.texts().join('\n').toStdString();
            EXPECT_FALSE(log.states().contains(-1));
            EXPECT_EQ(log.states().last(), 0);
            EXPECT_TRUE(log.visible().isEmpty()) << log.visible().join('\n').toStdString();
            EXPECT_FALSE(log.nextCleared());
            EXPECT_TRUE(log.startEnabled());
            EXPECT_EQ(this->historyNumbers(*e), c.request ? QStringList() : QStringList{n});
            EXPECT_EQ(thread.typedRetryPending(n), !c.request);
            EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->sector);
            this->checkAround(phone);
            EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
            QFile::remove(serialHistoryPath(this->folder.path(), e->kind));
        }
    }
}

// The factory sector is read, edited and programmed whole for every handset: a size from
// the flash list that is not whole words or above 64 KiB (a mistyped list) is refused at
// Start with its reason, before anything is sent; up to 64 KiB the run starts.
TYPED_TEST(SnWriterRun, AFactorySectorSizeTheWriterCannotUseIsRefusedAtStart)
{
    const struct
    {
        uint32_t size;
        bool usable;
    } cases[] = {{0x1000, true},  {0x10000, true},      {0x10004, false}, {0x20000, false},
                 {0x322, false},  {0xFFFFFFFCu, false}, {0x31C, false}};
    const SnEdition &e = snwriter::kMbsnEdition;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.size);
        TypeParam bench(this->phoneOptions(false)); // no handset on the cable
        snwriter::QWIMEIThread thread(e);
        ASSERT_NO_FATAL_FAILURE(this->prepare(e, thread));
        snwriter::SnWriterSettings s = this->settings(e, 0);
        s.factSize = c.size;
        RunLog log(thread);
        ASSERT_TRUE(thread.startRun(this->number(e, 51), s, e.defaultLength));
        ASSERT_TRUE(log.waitForAnyLine());
        thread.stopWriteIMEI(); // a run that started waits for its handset
        ASSERT_TRUE(this->finish(thread));
        const QString fault = writerFactSizeFault(s.flashType, c.size, snwriter::snFactSizeRule(e, e.defaultLength));
        if (c.usable) {
            EXPECT_TRUE(log.redLines().isEmpty()) << log.texts().join('\n').toStdString();
        } else {
            EXPECT_EQ(log.redLines(), QStringList{fault}) << log.texts().join('\n').toStdString();
            EXPECT_EQ(log.texts(), QStringList{fault});
            EXPECT_EQ(bench.phone.requestCount(), 0);
        }
        EXPECT_TRUE(this->historyNumbers(e).isEmpty());
        EXPECT_TRUE(log.startEnabled());
    }
}

// The pool as the window fills it from the generator (with the date in the number where
// the edition has placeholders): the first handset holds the first number.
TYPED_TEST(SnWriterRun, GeneratedNumbersWithTheDateReachTheHandset)
{
    const QDate today(2026, 12, 14);
    struct Case
    {
        const SnEdition *e;
        QString init, mask, first;
    };
    const Case cases[] = {
        {&snwriter::kMbsnEdition, QStringLiteral("0T10MZZZ##%%10001"), QStringLiteral("0T10MZZZ##%%1****"),
         QStringLiteral("0T10MZZZ121410001")},
        {&snwriter::kPsnEdition, QStringLiteral("T0000000000000000042"), QStringLiteral("T*******************"),
         QStringLiteral("T0000000000000000042")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.e->program);
        TypeParam bench(this->phoneOptions());
        snwriter::QWIMEIThread thread(*c.e);
        ASSERT_NO_FATAL_FAILURE(this->prepare(*c.e, thread));
        snwriter::SnWriterSettings s = this->settings(*c.e, 2);
        s.initNum = c.init;
        s.maskNum = c.mask;
        s.maxNum = 5;
        QList<UserMessage> messages;
        const snwriter::SnSourceResult filled = snwriter::loadSnSource(
            *c.e, s, c.e->defaultLength, this->pool, [&](const UserMessage &m) { messages << m; }, today);
        ASSERT_TRUE(filled.ok) << (messages.isEmpty() ? std::string() : messages[0].text.toStdString());
        ASSERT_EQ(this->pool.count(), 5);
        RunLog log(thread);
        ASSERT_TRUE(thread.startRun(QString(), s, c.e->defaultLength));
        ASSERT_TRUE(log.waitForReadBacks(1)) << log.texts().join('\n').toStdString();
        thread.stopWriteIMEI();
        ASSERT_TRUE(this->finish(thread));
        EXPECT_EQ(log.readBack()[0], c.first);
        EXPECT_EQ(bench.phone.readFlash(kFactory, kFactSize), this->expected(*c.e, c.first));
        EXPECT_EQ(this->historyNumbers(*c.e).value(0), c.first);
        QFile::remove(serialHistoryPath(this->folder.path(), c.e->kind));
    }
}

// Faults: a number burned by a failure after it was recorded; a read-back that differs; a
// sector that reads as one value; the history that cannot be written; the list used up.
TYPED_TEST(SnWriterRun, EveryFaultIsItsRedLine)
{
    enum Fault { PulledAfterRecord, ReadBackDiffers, UniformSector, UniformHead, HistoryUnwritable, ListUsedUp };
    for (const SnEdition *e : kEditions) {
        for (const Fault fault :
             {PulledAfterRecord, ReadBackDiffers, UniformSector, UniformHead, HistoryUnwritable, ListUsedUp}) {
            SCOPED_TRACE(testing::Message() << e->program << " fault " << int(fault));
            // All zeros, or zeros over the first 200 words and erased after them.
            const QByteArray uniform = fault == UniformHead
                                           ? QByteArray(800, '\0') + QByteArray(kFactSize - 800, '\xFF')
                                           : QByteArray(kFactSize, '\0');
            const bool uniformRead = fault == UniformSector || fault == UniformHead;
            TypeParam bench(this->phoneOptions(true, uniformRead ? &uniform : nullptr));
            SimPhone &phone = bench.phone;
            const QStringList numbers{this->number(*e, 11), this->number(*e, 12)};
            bool pulled = false;
            setSerialHistorySync([&](QFile &) {
                if (fault == HistoryUnwritable)
                    return false;
                if (fault == PulledAfterRecord && !pulled) {
                    pulled = true;
                    phone.unplug();
                }
                return true;
            });
            snwriter::QWIMEIThread thread(*e);
            ASSERT_NO_FATAL_FAILURE(this->prepare(*e, thread, fault == ListUsedUp ? QStringList() : numbers));
            RunLog log(thread);
            if (fault == ReadBackDiffers) {
                // The field changes once it is written, before it is read back.
                QObject::connect(&thread, &WriterThread::addStatusText, &thread, [&, ok = e->writeOk()](const QString &t) {
                    if (t == ok)
                        phone.loadFlash(kFactory + e->fieldOffset + 5, QByteArray(2, 'Z'));
                }, Qt::DirectConnection);
            }
            const bool manual = fault == ReadBackDiffers;
            ASSERT_TRUE(thread.startRun(numbers[0], this->settings(*e, manual ? 0 : 1), e->defaultLength));
            QString line;
            switch (fault) {
            case PulledAfterRecord: line = e->writeFailedList(); break;
            case ReadBackDiffers: line = e->readBackMismatch(); break;
            case UniformSector:
            case UniformHead: line = QStringLiteral("Read factory sector error!"); break;
            case HistoryUnwritable: line = e->historyAppendFailed(); break;
            case ListUsedUp: line = e->noneLeft(); break;
            }
            ASSERT_TRUE(log.waitForLine(line, 60000)) << log.texts().join('\n').toStdString();
            if (fault == PulledAfterRecord) {
                // Burned: the next handset takes the next number.
                EXPECT_EQ(this->historyNumbers(*e), QStringList{numbers[0]});
                phone.plugIn();
                ASSERT_TRUE(log.waitForReadBacks(1)) << log.texts().join('\n').toStdString();
                EXPECT_EQ(log.readBack()[0], numbers[1]);
                phone.unplug();
                EXPECT_TRUE(log.waitForLine(e->noneLeft()));
            }
            if (uniformRead)
                thread.stopWriteIMEI(); // the list run goes on with the next handset
            if (fault == ReadBackDiffers)
                phone.unplug();
            ASSERT_TRUE(this->finish(thread));
            EXPECT_EQ(log.redLines().first(), line) << log.texts().join('\n').toStdString();
            if (!uniformRead) {
                EXPECT_TRUE(log.visible().contains(log.redLines().last()));
            }
            switch (fault) {
            case PulledAfterRecord:
                EXPECT_EQ(this->historyNumbers(*e), numbers);
                break;
            case ReadBackDiffers:
                EXPECT_EQ(this->historyNumbers(*e), QStringList{numbers[0]}); // written: kept
                break;
            case UniformSector:
            case UniformHead:
                // Nothing written; a stop once the wait for a handset began counts the
                // number shown as used.
                EXPECT_EQ(phone.readFlash(kFactory, kFactSize), uniform);
                EXPECT_LE(this->historyNumbers(*e).size(), 1);
                EXPECT_FALSE(this->historyNumbers(*e).contains(numbers[1]));
                break;
            case HistoryUnwritable:
                EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->sector);
                EXPECT_EQ(this->pool.next(), 0);
                break;
            case ListUsedUp:
                EXPECT_EQ(phone.requestCount(), 0);
                break;
            }
            setSerialHistorySync({});
            QFile::remove(serialHistoryPath(this->folder.path(), e->kind));
        }
    }
}

// A typed number whose write fails after its record (the finish acknowledgement lost):
// recorded once, the text kept; the retry on the same handset goes ahead without a second
// line. On another handset, or where a UID could not be read (at the failure: the number is
// never retried; at the retry: this handset is not told apart), it is refused with the line
// that says where the number went, and nothing is sent.
TYPED_TEST(SnWriterRun, ATypedNumberIsRecordedAheadAndRetriedOnlyOnItsHandset)
{
    enum class Retry { SameHandset, OtherHandset, UidUnreadAtTheFailure, UidUnreadAtTheRetry };
    const QString uid =
        QStringLiteral("0x") + QString::number(EncryptUID(0x5A17C0DE), 16).rightJustified(8, QLatin1Char('0')).toUpper();
    const struct
    {
        const char *name;
        Retry retry;
        QString refusal; // empty: the retry goes ahead; %1: the number
    } cases[] = {
        {"same handset", Retry::SameHandset, QString()},
        {"other handset", Retry::OtherHandset,
         QStringLiteral("Written before: %1 was given to the handset with UID %2.").arg(QStringLiteral("%1"), uid)},
        {"UID unread at the failure", Retry::UidUnreadAtTheFailure,
         QStringLiteral("Written before: %1 was given to a handset whose UID could not be read.")},
        {"UID unread at the retry", Retry::UidUnreadAtTheRetry,
         QStringLiteral("Written before: %1 was given to the handset with UID %2; the UID of this handset could not "
                        "be read.")
             .arg(QStringLiteral("%1"), uid)},
    };
    for (const SnEdition *e : kEditions) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << e->program << " " << c.name);
            SimPhoneOptions o = this->phoneOptions();
            o.sendsUid = c.retry != Retry::UidUnreadAtTheFailure;
            std::optional<TypeParam> bench(std::in_place, o);
            const QString n = this->number(*e, 21);
            snwriter::QWIMEIThread thread(*e);
            ASSERT_NO_FATAL_FAILURE(this->prepare(*e, thread));
            {
                RunLog log(thread);
                bench->phone.dropAckOfNextFinish();
                ASSERT_TRUE(thread.startRun(n, this->settings(*e, 0), e->defaultLength));
                ASSERT_TRUE(this->finish(thread));
                EXPECT_EQ(log.redLines(), QStringList{e->writeFailedManual()}) << log.texts().join('\n').toStdString();
                EXPECT_FALSE(log.nextCleared());
            }
            EXPECT_EQ(bench->phone.readFlash(kFactory, kFactSize), this->expected(*e, n));
            EXPECT_EQ(this->historyNumbers(*e), QStringList{n});
            EXPECT_TRUE(thread.typedRetryPending(n));

            // The next handset on the cable.
            if (c.retry == Retry::OtherHandset) {
                bench.reset();
                o.uid = 0x01020304;
                bench.emplace(o);
            } else {
                bench->phone.unplug();
                bench->phone.changeOptions(
                    [&](SimPhoneOptions &p) { p.sendsUid = c.retry != Retry::UidUnreadAtTheRetry; });
                bench->phone.plugIn();
            }
            SimPhone &phone = bench->phone;
            const QByteArray before = phone.readFlash(kFactory, kFactSize);
            RunLog log(thread);
            ASSERT_TRUE(thread.startRun(n, this->settings(*e, 0), e->defaultLength));
            if (c.refusal.isEmpty()) {
                ASSERT_TRUE(log.waitForReadBacks(1)) << log.texts().join('\n').toStdString();
                phone.unplug();
                ASSERT_TRUE(this->finish(thread));
                EXPECT_TRUE(log.redLines().isEmpty()) << log.texts().join('\n').toStdString();
                EXPECT_TRUE(log.nextCleared());
                EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->expected(*e, n));
                EXPECT_FALSE(thread.typedRetryPending(n));
            } else {
                ASSERT_TRUE(this->finish(thread));
                EXPECT_EQ(log.redLines(), (QStringList{e->invalidInput(), c.refusal.arg(n)}))
                    << log.texts().join('\n').toStdString();
                EXPECT_EQ(log.selected(), 0);
                EXPECT_FALSE(log.nextCleared());
                EXPECT_TRUE(phone.commands().isEmpty());
                EXPECT_EQ(phone.readFlash(kFactory, kFactSize), before);
                EXPECT_TRUE(thread.typedRetryPending(n));
            }
            EXPECT_EQ(this->historyNumbers(*e), QStringList{n}); // once
            this->checkAround(phone);
            EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
            QFile::remove(serialHistoryPath(this->folder.path(), e->kind));
        }
    }
}

// A typed number that a download tool (or another writer) recorded while the run read the
// handset is refused like any number of the history; one the history cannot take is not
// written either. Nothing is sent; the text stays.
TYPED_TEST(SnWriterRun, ATypedNumberThatCannotBeRecordedIsNotWritten)
{
    for (const SnEdition *e : kEditions) {
        for (const bool writtenMeanwhile : {true, false}) {
            SCOPED_TRACE(testing::Message() << e->program << (writtenMeanwhile ? " written meanwhile" : " unwritable"));
            TypeParam bench(this->phoneOptions());
            const QString n = this->number(*e, 31);
            snwriter::QWIMEIThread thread(*e);
            ASSERT_NO_FATAL_FAILURE(this->prepare(*e, thread));
            RunLog log(thread);
            QObject::connect(&thread, &WriterThread::addStatusText, &thread, [&](const QString &text) {
                if (text != QLatin1String("Reading factory sector data...(0%)"))
                    return;
                if (writtenMeanwhile) {
                    const std::shared_ptr<NumberHistory> other = snwriter::makeSnHistory(*e, this->folder.path());
                    EXPECT_TRUE(other->load());
                    EXPECT_EQ(other->claim(n), NumberHistory::Claim::Recorded);
                } else {
                    setSerialHistorySync([](QFile &) { return false; });
                }
            }, Qt::DirectConnection);
            ASSERT_TRUE(thread.startRun(n, this->settings(*e, 0), e->defaultLength));
            ASSERT_TRUE(this->finish(thread));
            setSerialHistorySync({});
            const QStringList lines =
                writtenMeanwhile
                    ? QStringList{e->invalidInput(), n + QStringLiteral(" was written before: it is in the history.")}
                    : QStringList{e->historyAppendFailed(),
                                  "The history file cannot be written: " + qt_error_string(EIO)};
            EXPECT_EQ(log.redLines(), lines) << log.texts().join('\n').toStdString();
            EXPECT_EQ(log.selected(), writtenMeanwhile ? 0 : -1);
            EXPECT_EQ(log.states().last(), -1);
            EXPECT_FALSE(log.nextCleared());
            EXPECT_TRUE(bench.phone.commands().isEmpty());
            EXPECT_EQ(bench.phone.readFlash(kFactory, kFactSize), this->sector);
            EXPECT_EQ(this->historyNumbers(*e), writtenMeanwhile ? QStringList{n} : QStringList());
            QFile::remove(serialHistoryPath(this->folder.path(), e->kind));
        }
    }
}

} // namespace

// ---- a killed process ----------------------------------------------------------------------------

namespace {

constexpr const char *kSnChildFolder = "SN_WRITER_CHILD_FOLDER";
constexpr const char *kSnChildMarker = "SN_WRITER_CHILD_MARKER";
constexpr const char *kSnChildEdition = "SN_WRITER_CHILD_EDITION";

// The child writes a list number over the serial link and prints its marker once the
// number is on the disk or once the handset is written; it is killed there. The history
// holds the number either way, in both editions.
TEST(SnWriterKill, ANumberRecordedOrWrittenSurvivesAKilledProcess)
{
    for (const char *edition : {"0", "1"}) {
        for (const char *marker : {"RECORDED", "WRITTEN"}) {
            SCOPED_TRACE(testing::Message() << "edition " << edition << ", " << marker);
            QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kSnChildFolder), folder.path());
            env.insert(QString::fromLatin1(kSnChildMarker), QString::fromLatin1(marker));
            env.insert(QString::fromLatin1(kSnChildEdition), QString::fromLatin1(edition));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=SnWriterKillChild/*.RunUntilKilled")});
            ASSERT_TRUE(child.waitForStarted(10000));
            QByteArray out;
            QElapsedTimer timer;
            timer.start();
            const QByteArray line = QByteArray(marker) + '\n';
            while (!out.contains(line) && timer.elapsed() < 60000 && child.state() == QProcess::Running) {
                child.waitForReadyRead(100);
                out += child.readAllStandardOutput();
            }
            ASSERT_TRUE(out.contains(line)) << out.toStdString() << child.readAllStandardError().toStdString();
            const qint64 pid = child.processId();
            ::kill(pid_t(pid), SIGKILL);
            ASSERT_TRUE(child.waitForFinished(10000));
            removeSerialLocksOf(pid);
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
            const SnEdition &e = *kEditions[QByteArray(edition).toInt()];
            QFile f(serialHistoryPath(folder.path(), e.kind));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(f.readAll().contains("SN" + QByteArray(e.defaultLength - 3, '0') + "1"));
        }
    }
}

template <typename Bench>
class SnWriterKillChild : public SnWriterRun<Bench>
{
};
using SnSerialOnly = ::testing::Types<SerialBench>;
TYPED_TEST_SUITE(SnWriterKillChild, SnSerialOnly, BenchNames);

// Run by the test above as a child process; skipped otherwise.
TYPED_TEST(SnWriterKillChild, RunUntilKilled)
{
    const QString folder = qEnvironmentVariable(kSnChildFolder);
    const QByteArray marker = qgetenv(kSnChildMarker);
    if (folder.isEmpty())
        GTEST_SKIP() << "run as a child process only";
    const SnEdition &e = *kEditions[qgetenv(kSnChildEdition).toInt()];
    TypeParam bench(this->phoneOptions());
    if (marker == "RECORDED") {
        setSerialHistorySync([](QFile &file) {
            const bool ok = ::fsync(file.handle()) == 0;
            std::printf("RECORDED\n");
            std::fflush(stdout);
            QThread::sleep(30); // killed here
            return ok;
        });
    }
    snwriter::QWIMEIThread thread(e);
    ASSERT_NO_FATAL_FAILURE(this->prepare(e, thread, {this->number(e, 1)}));
    // The history of the child's own folder.
    ASSERT_TRUE(snwriter::loadSnHistory(e, folder, this->pool, {}));
    QObject::connect(
        &thread, &WriterThread::addStatusText, &thread,
        [ok = e.writeOk()](const QString &text) {
            if (text == ok) {
                std::printf("WRITTEN\n");
                std::fflush(stdout);
                QThread::sleep(30); // killed here
            }
        },
        Qt::DirectConnection);
    ASSERT_TRUE(thread.startRun(QString(), this->settings(e, 2), e.defaultLength));
    thread.wait(60000);
    FAIL() << "not killed";
}

} // namespace

// ---- a download tool and a writer on one folder ----------------------------------------------------

namespace {

template <typename Bench>
class SnWriterCrossChild : public SnWriterRun<Bench>
{
};
TYPED_TEST_SUITE(SnWriterCrossChild, SnSerialOnly, BenchNames);

// Run as a child process by WorkerSerials.ADownloadToolAndAWriterOnOneFolderNeverWriteANumberTwice
// (the download tool is the other child); skipped otherwise. A list run of mbsnwriter over
// the numbers of the shared range, on the shared history, handset after handset; each
// handset's number is printed as its flash holds it.
TYPED_TEST(SnWriterCrossChild, WriteHandsetsFromTheSharedRange)
{
    const QString folder = qEnvironmentVariable("CROSS_CHILD_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "run as a child process only";
    const int handsets = qEnvironmentVariableIntValue("CROSS_CHILD_HANDSETS");
    const QStringList range = qEnvironmentVariable("CROSS_CHILD_RANGE").split(QLatin1Char(' '));
    const SnEdition &e = snwriter::kMbsnEdition;
    TypeParam bench(this->phoneOptions());
    SimPhone &phone = bench.phone;
    snwriter::QWIMEIThread thread(e);
    ASSERT_NO_FATAL_FAILURE(this->prepare(e, thread, range));
    ASSERT_TRUE(snwriter::loadSnHistory(e, folder, this->pool, {}));
    const QString go = qEnvironmentVariable("CROSS_CHILD_GO");
    QElapsedTimer wait;
    wait.start();
    while (!QFile::exists(go) && wait.elapsed() < 30000)
        QThread::msleep(1);

    RunLog log(thread);
    ASSERT_TRUE(thread.startRun(QString(), this->settings(e, 2), e.defaultLength));
    for (int k = 1; k <= handsets; ++k) {
        ASSERT_TRUE(log.waitForReadBacks(k, 60000)) << log.texts().join('\n').toStdString();
        const QByteArray flash = phone.readFlash(kFactory, kFactSize);
        const QString number = QString::fromLatin1(flash.mid(41, 3) + flash.mid(45, e.defaultLength - 3));
        EXPECT_EQ(flash, this->expected(e, number));
        std::printf("HANDSET %s\n", qPrintable(number));
        std::fflush(stdout);
        phone.unplug();
        ASSERT_TRUE(log.waitForLine(kSnWaiting, 60000, k + 1)) << log.texts().join('\n').toStdString();
        if (k < handsets)
            phone.plugIn();
    }
    thread.stopWriteIMEI();
    ASSERT_TRUE(this->finish(thread));
    EXPECT_TRUE(log.redLines().isEmpty()) << log.texts().join('\n').toStdString();
}

} // namespace
