// The IMEI writer's list runs, end to end: entries from the pool, written handset after
// handset into the simulated handset, each recorded in the real history file before the
// first byte of it leaves, and never offered again whatever happens after that.

#include "writerrig.h"

#include "writer/imeicodec.h"
#include "writer/imeisource.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <cstdio>

using namespace fastpfsim;
using namespace writerrig;

namespace {

const QString kImei3 = QStringLiteral("352099001761481");
const QString kImei4 = QStringLiteral("861536030196001");
const QString kNoneLeft = QStringLiteral("Have not usable IMEI left!");
constexpr const char *kChildFolder = "IMEI_LIST_CHILD_FOLDER";
constexpr const char *kChildMarker = "IMEI_LIST_CHILD_MARKER";

QStringList historyData(const QString &folder)
{
    QFile f(imeiHistoryPath(folder));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.isEmpty() && !line.contains('#'))
            out << QString::fromLatin1(line.mid(line.lastIndexOf('\t') + 1));
    }
    return out;
}

template <typename Bench>
class WriterListRun : public WriterThreadRun<Bench>
{
protected:
    void SetUp() override
    {
        history = newImeiHistory(this->folder.path());
        ASSERT_TRUE(history->load());
    }
    void TearDown() override { setSerialHistorySync({}); }

    // The thread on the real pool and history; the flash and the history as they were
    // the moment each entry was recorded.
    void prepareList(QWIMEIThread &thread, FakeRecord &unused, SimPhone &phone, uint32_t fact)
    {
        ASSERT_NO_FATAL_FAILURE(this->prepare(thread, unused));
        thread.setImeiStore(&pool, history.get());
        NumberHistory *h = history.get();
        thread.setHistory([h](const QString &imei) { return h->contains(imei); },
                          [this, h, &phone, fact](const QStringList &entry) {
                              if (beforeClaim)
                                  beforeClaim();
                              const WriterPayload::Commit c = claimImeiEntry(*h, entry);
                              claimed << imeiHistoryText(entry);
                              flashAtRecord.append(phone.readFlash(fact, kFactSize));
                              if (onRecord)
                                  onRecord();
                              return c;
                          });
    }

    ImeiWriterSettings listSettings() const
    {
        ImeiWriterSettings s = this->settings(1);
        s.sourceType = 2;
        return s;
    }

    std::unique_ptr<NumberHistory> history;
    ImeiPool pool;
    QList<QByteArray> flashAtRecord;
    QStringList claimed;
    std::function<void()> onRecord;
    std::function<void()> beforeClaim;
};

TYPED_TEST_SUITE(WriterListRun, Benches, BenchNames);

// Three entries: one whose IMEI was written meanwhile (passed over without a word), then
// two handsets. The run ends on the empty pool with its line still up.
TYPED_TEST(WriterListRun, HandsetAfterHandsetUntilThePoolIsEmpty)
{
    TypeParam bench(this->phoneOptions(0xB341));
    SimPhone &phone = bench.phone;
    ASSERT_TRUE(this->pool.add({kImei4, {}, {}, {}}));
    ASSERT_TRUE(this->pool.add({kImei1, kImei2, kImei1, kImei1}));
    ASSERT_TRUE(this->pool.add({kImei3, {}, {}, {}}));
    ASSERT_EQ(this->history->claim(imeiHistoryLine(QStringLiteral("2026-12-01 10:00:00"), kImei4)),
              NumberHistory::Claim::Recorded);

    FakeRecord unused;
    QWIMEIThread thread;
    ASSERT_NO_FATAL_FAILURE(this->prepareList(thread, unused, phone, kFactory));
    RunLog log(thread);
    ASSERT_TRUE(thread.startRun({}, this->listSettings()));

    ASSERT_TRUE(log.waitForReadBacks(1)) << log.texts().join('\n').toStdString();
    EXPECT_EQ(log.readBack(), (QStringList{kImei1, kImei2, kImei1, kImei1}));
    phone.unplug();
    // The next cycle waits for its handset.
    const QString waiting = TypeParam::kUsb ? QStringLiteral("Waiting for the USB device to be ready......") : kWaiting;
    ASSERT_TRUE(log.waitForLine(waiting, 30000, 2)) << log.texts().join('\n').toStdString();
    phone.plugIn();
    ASSERT_TRUE(log.waitForReadBacks(2)) << log.texts().join('\n').toStdString();
    phone.unplug();
    ASSERT_TRUE(this->finish(thread));

    // Entry 3 is the last one written: both copies, every other byte as read.
    EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->expected(this->sector, {kImei3, kImei3, kImei3, kImei3}));
    EXPECT_EQ(phone.readFlash(kFactory + kBackup, kFactSize),
              this->expected(this->backup, {kImei3, kImei3, kImei3, kImei3}));
    EXPECT_EQ(phone.readFlash(kFactory + 0x2000, 4096), this->above);
    EXPECT_EQ(historyData(this->folder.path()), (QStringList{kImei4, kImei1 + "/" + kImei2, kImei3}));
    // Recorded before the first byte of it went out.
    ASSERT_EQ(this->flashAtRecord.size(), 2);
    EXPECT_EQ(this->flashAtRecord[0], this->sector);
    EXPECT_EQ(this->flashAtRecord[1], this->expected(this->sector, {kImei1, kImei2, kImei1, kImei1}));

    EXPECT_EQ(log.count(QStringLiteral("Write the IMEI OK!")), 2);
    EXPECT_EQ(log.redLines(), QStringList{kNoneLeft});
    EXPECT_EQ(log.visible(), QStringList{kNoneLeft});
    EXPECT_EQ(this->pool.nextIndex(), 3);
    EXPECT_EQ(this->pool.remaining(), 0);
    EXPECT_TRUE(log.startEnabled());
    EXPECT_FALSE(thread.runActive());
    EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
}

// The handset goes away after its entry was recorded: the entry is burned (in the history,
// never offered again) and the next handset takes the next one.
TYPED_TEST(WriterListRun, AFailureAfterTheRecordBurnsTheEntry)
{
    TypeParam bench(this->phoneOptions(0xB341));
    SimPhone &phone = bench.phone;
    ASSERT_TRUE(this->pool.add({kImei1, {}, {}, {}}));
    ASSERT_TRUE(this->pool.add({kImei2, {}, {}, {}}));
    bool pulled = false;
    this->onRecord = [&] {
        if (!pulled) {
            pulled = true;
            phone.unplug();
        }
    };
    FakeRecord unused;
    QWIMEIThread thread;
    ASSERT_NO_FATAL_FAILURE(this->prepareList(thread, unused, phone, kFactory));
    RunLog log(thread);
    ASSERT_TRUE(thread.startRun({}, this->listSettings()));
    ASSERT_TRUE(log.waitForLine(QStringLiteral("Write the IMEI error!"), 60000)) << log.texts().join('\n').toStdString();
    EXPECT_EQ(this->pool.nextIndex(), 1);
    EXPECT_EQ(historyData(this->folder.path()), QStringList{kImei1});
    phone.plugIn();
    ASSERT_TRUE(log.waitForReadBacks(1)) << log.texts().join('\n').toStdString();
    EXPECT_EQ(log.readBack(), (QStringList{kImei2, kImei2, kImei2, kImei2}));
    phone.unplug();
    ASSERT_TRUE(this->finish(thread));

    EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->expected(this->sector, {kImei2, kImei2, kImei2, kImei2}));
    EXPECT_EQ(historyData(this->folder.path()), (QStringList{kImei1, kImei2}));
    EXPECT_EQ(log.redLines(), (QStringList{QStringLiteral("Write the IMEI error!"), kNoneLeft}));
    EXPECT_EQ(log.states().count(-1), 1);
}

// Another program (a second IMEI writer on the folder) records the entry shown while the
// handset is being prepared: at the first byte the run passes it over without a red line,
// and the same handset gets the next entry, nothing of the first one sent. With no entry
// left the run ends on "Have not usable IMEI left!", the handset untouched.
TYPED_TEST(WriterListRun, AnEntryAnotherProgramRecordedMeanwhileIsPassedOver)
{
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last ? "no entry left" : "next entry");
        TypeParam bench(this->phoneOptions(0xB341));
        SimPhone &phone = bench.phone;
        this->pool.reset();
        this->claimed.clear();
        this->flashAtRecord.clear();
        ASSERT_TRUE(this->pool.add({kImei1, kImei2, {}, {}}));
        if (!last) {
            ASSERT_TRUE(this->pool.add({kImei3, {}, {}, {}}));
        }
        auto other = newImeiHistory(this->folder.path());
        ASSERT_TRUE(other->load());
        bool once = false;
        this->beforeClaim = [&] {
            if (!std::exchange(once, true)) {
                EXPECT_EQ(claimImeiEntry(*other, {kImei2, kImei2, kImei2, kImei2}).result,
                          WriterPayload::Commit::Recorded);
            }
        };
        FakeRecord unused;
        QWIMEIThread thread;
        ASSERT_NO_FATAL_FAILURE(this->prepareList(thread, unused, phone, kFactory));
        RunLog log(thread);
        ASSERT_TRUE(thread.startRun({}, this->listSettings()));
        if (!last) {
            ASSERT_TRUE(log.waitForReadBacks(1)) << log.texts().join('\n').toStdString();
            EXPECT_EQ(log.readBack(), (QStringList{kImei3, kImei3, kImei3, kImei3}));
            phone.unplug();
        }
        ASSERT_TRUE(this->finish(thread));

        EXPECT_EQ(this->claimed, last ? QStringList{kImei1 + "/" + kImei2}
                                      : (QStringList{kImei1 + "/" + kImei2, kImei3}));
        // Nothing of the first entry went out: the flash was as read at both claims.
        for (const QByteArray &flash : std::as_const(this->flashAtRecord))
            EXPECT_EQ(flash, this->sector);
        if (last) {
            EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->sector);
            EXPECT_EQ(log.redLines(), QStringList{kNoneLeft});
        } else {
            EXPECT_EQ(phone.readFlash(kFactory, kFactSize),
                      this->expected(this->sector, {kImei3, kImei3, kImei3, kImei3}));
            EXPECT_EQ(phone.readFlash(kFactory + kBackup, kFactSize),
                      this->expected(this->backup, {kImei3, kImei3, kImei3, kImei3}));
            EXPECT_EQ(log.redLines(), QStringList{kNoneLeft});
            EXPECT_EQ(log.count(kOk), 1);
        }
        // Each once: the other program's line, then this handset's.
        EXPECT_EQ(historyData(this->folder.path()), last ? QStringList{kImei2} : (QStringList{kImei2, kImei3}));
        EXPECT_EQ(this->pool.remaining(), 0);
        QFile::remove(imeiHistoryPath(this->folder.path()));
        ASSERT_TRUE(this->history->load());
    }
}

// A history that cannot be written: nothing of the entry goes out and the run ends.
TYPED_TEST(WriterListRun, AnUnwritableHistorySendsNothingAndEndsTheRun)
{
    TypeParam bench(this->phoneOptions(0xB341));
    SimPhone &phone = bench.phone;
    ASSERT_TRUE(this->pool.add({kImei1, {}, {}, {}}));
    ASSERT_TRUE(this->pool.add({kImei2, {}, {}, {}}));
    setSerialHistorySync([](QFile &) { return false; });
    FakeRecord unused;
    QWIMEIThread thread;
    ASSERT_NO_FATAL_FAILURE(this->prepareList(thread, unused, phone, kFactory));
    RunLog log(thread);
    ASSERT_TRUE(thread.startRun({}, this->listSettings()));
    ASSERT_TRUE(this->finish(thread));

    // The first line as it always was; the second says why.
    const QString why = "The history file cannot be written: " + qt_error_string(EIO);
    EXPECT_EQ(log.redLines(), (QStringList{QStringLiteral("Can't update the IMEI history file!"), why}));
    EXPECT_TRUE(log.visible().contains(QStringLiteral("Can't update the IMEI history file!")));
    EXPECT_TRUE(log.visible().contains(why));
    EXPECT_EQ(log.states().last(), -1);
    EXPECT_EQ(phone.readFlash(kFactory, kFactSize), this->sector);
    EXPECT_EQ(phone.readFlash(kFactory + kBackup, kFactSize), this->backup);
    EXPECT_TRUE(historyData(this->folder.path()).isEmpty());
    EXPECT_EQ(this->pool.nextIndex(), 0); // nothing of it left: still free
    EXPECT_EQ(log.count(kOk), 0);
}

TYPED_TEST(WriterListRun, StopWhileWaitingEndsWithoutAnErrorAndTakesNothing)
{
    TypeParam bench(this->phoneOptions(0xB341, false));
    ASSERT_TRUE(this->pool.add({kImei1, {}, {}, {}}));
    FakeRecord unused;
    QWIMEIThread thread;
    ASSERT_NO_FATAL_FAILURE(this->prepareList(thread, unused, bench.phone, kFactory));
    RunLog log(thread);
    ASSERT_TRUE(thread.startRun({}, this->listSettings()));
    ASSERT_TRUE(log.waitForLine(TypeParam::kUsb ? QStringLiteral("Waiting for the USB device to be ready......")
                                                : kWaiting));
    thread.stopWriteIMEI();
    ASSERT_TRUE(this->finish(thread));
    EXPECT_TRUE(log.redLines().isEmpty());
    EXPECT_FALSE(log.states().contains(-1));
    EXPECT_EQ(log.states().last(), 0);
    EXPECT_EQ(this->pool.nextIndex(), 0);
    EXPECT_TRUE(historyData(this->folder.path()).isEmpty());
    EXPECT_TRUE(log.startEnabled());
}

// ---- USB: each handset a device of its own ---------------------------------------------------------

// The simulated bus, with a log of every open and close of a device (by name), and of the
// marks the test puts in between.
class LoggedUsb : public UsbBackend
{
public:
    explicit LoggedUsb(std::shared_ptr<SimUsbBackend> bus) : m_bus(std::move(bus)) {}

    QList<UsbDevicePtr> devices() override { return m_bus->devices(); }
    std::unique_ptr<UsbHandle> open(const UsbDevicePtr &device, int *error) override
    {
        std::unique_ptr<UsbHandle> handle = m_bus->open(device, error);
        if (!handle)
            return handle;
        note(QStringLiteral("open ") + device->name());
        return std::make_unique<Handle>(std::move(handle), *this, device->name());
    }

    void note(const QString &event)
    {
        std::lock_guard lock(m_mutex);
        m_events.append(event);
        m_open += event.startsWith(QLatin1String("open ")) ? 1 : event.startsWith(QLatin1String("close ")) ? -1 : 0;
    }
    QStringList events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    int openHandles() const
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }

private:
    class Handle : public UsbHandle
    {
    public:
        Handle(std::unique_ptr<UsbHandle> inner, LoggedUsb &log, QString name)
            : m_inner(std::move(inner)), m_log(log), m_name(std::move(name))
        {
        }
        ~Handle() override { m_log.note(QStringLiteral("close ") + m_name); }
        int setConfiguration(int c) override { return m_inner->setConfiguration(c); }
        int claimInterface(int i) override { return m_inner->claimInterface(i); }
        int releaseInterface(int i) override { return m_inner->releaseInterface(i); }
        int bulkWrite(uint8_t ep, const uint8_t *d, int n, int t) override { return m_inner->bulkWrite(ep, d, n, t); }
        int bulkRead(uint8_t ep, uint8_t *d, int n, int t) override { return m_inner->bulkRead(ep, d, n, t); }

    private:
        std::unique_ptr<UsbHandle> m_inner;
        LoggedUsb &m_log;
        QString m_name;
    };

    std::shared_ptr<SimUsbBackend> m_bus;
    mutable std::mutex m_mutex;
    QStringList m_events;
    int m_open = 0;
};

class WriterListUsb : public WriterListRun<UsbBench>
{
};

// The first handset stops answering but stays on the bus (so the wait for its unplug ends
// with its device still open); the next handset comes as a new device. The device of the
// first is closed before the next one is looked for, which is found from scratch: every
// device is opened once, and both entries are in the history in order.
TEST_F(WriterListUsb, EachHandsetIsLookedForAfreshAfterTheLastOnesDeviceIsClosed)
{
    UsbBench bench(phoneOptions(0xB341));
    SimUsbPhone &phone = bench.phone;
    auto bus = std::make_shared<LoggedUsb>(bench.scope.backend);
    setUsbBackend(bus);
    ASSERT_TRUE(pool.add({kImei1, {}, {}, {}}));
    ASSERT_TRUE(pool.add({kImei2, {}, {}, {}}));
    FakeRecord unused;
    QWIMEIThread thread;
    ASSERT_NO_FATAL_FAILURE(prepareList(thread, unused, phone, kFactory));
    RunLog log(thread);

    const QString search = QStringLiteral("Waiting for the USB device to be ready......");
    int searches = 0;
    int openAtSecondSearch = -1;
    bool portOpenAtSecondSearch = true;
    QObject::connect(
        &thread, &WriterThread::addStatusText, &thread,
        [&](const QString &text) {
            if (text != search || ++searches != 2)
                return;
            // The run is about to look for the next handset: it holds no device now.
            openAtSecondSearch = bus->openHandles();
            portOpenAtSecondSearch = thread.usbLink().port().isOpen();
            bus->note(QStringLiteral("search"));
            // The next handset: the hung one goes, a fresh one comes under a new name.
            phone.unplug();
            phone.plugIn();
        },
        Qt::DirectConnection);

    ASSERT_TRUE(thread.startRun({}, listSettings()));
    ASSERT_TRUE(log.waitForReadBacks(1)) << log.texts().join('\n').toStdString();
    phone.hang();
    ASSERT_TRUE(log.waitForReadBacks(2)) << log.texts().join('\n').toStdString();
    phone.unplug();
    ASSERT_TRUE(finish(thread));

    EXPECT_EQ(openAtSecondSearch, 0);
    EXPECT_FALSE(portOpenAtSecondSearch);
    const QStringList events = bus->events();
    const int mark = int(events.indexOf(QStringLiteral("search")));
    ASSERT_GE(mark, 0) << events.join(QLatin1Char(',')).toStdString();
    QStringList opened;
    for (const QString &event : events) {
        if (event.startsWith(QLatin1String("open ")))
            opened.append(event.mid(5));
    }
    // Each device is opened once: a handset when it is found, then again under the new name
    // after each restart; both handsets alike.
    EXPECT_EQ(QSet<QString>(opened.cbegin(), opened.cend()).size(), opened.size())
        << events.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(events.mid(0, mark).filter(QStringLiteral("open ")).size(),
              events.mid(mark).filter(QStringLiteral("open ")).size())
        << events.join(QLatin1Char(',')).toStdString();
    // After the mark, the first thing is the open of a device never seen before.
    ASSERT_LT(mark + 1, events.size());
    EXPECT_TRUE(events[mark + 1].startsWith(QLatin1String("open "))) << events.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(events.mid(0, mark).contains(events[mark + 1])) << events.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(bus->openHandles(), 0);

    EXPECT_EQ(historyData(folder.path()), (QStringList{kImei1, kImei2}));
    EXPECT_EQ(phone.readFlash(kFactory, kFactSize), expected(sector, {kImei2, kImei2, kImei2, kImei2}));
    EXPECT_EQ(phone.readFlash(kFactory + kBackup, kFactSize), expected(backup, {kImei2, kImei2, kImei2, kImei2}));
    EXPECT_EQ(log.count(kOk), 2);
    EXPECT_EQ(log.redLines(), QStringList{kNoneLeft});
}

// ---- a killed process ----------------------------------------------------------------------------

// The child runs a list run over the serial link and prints its marker when the entry is
// recorded or when the handset is written; it is killed there. The history holds the
// entry either way.
TEST(WriterListKill, AnEntryRecordedOrWrittenSurvivesAKilledProcess)
{
    for (const char *marker : {"RECORDED", "WRITTEN"}) {
        SCOPED_TRACE(marker);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildFolder), folder.path());
        env.insert(QString::fromLatin1(kChildMarker), QString::fromLatin1(marker));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=WriterListKillChild/*.RunUntilKilled")});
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
        EXPECT_EQ(historyData(folder.path()), QStringList{kImei1});
    }
}

template <typename Bench>
class WriterListKillChild : public WriterListRun<Bench>
{
};
using SerialOnly = ::testing::Types<SerialBench>;
TYPED_TEST_SUITE(WriterListKillChild, SerialOnly, BenchNames);

// Run by the test above as a child process; skipped otherwise.
TYPED_TEST(WriterListKillChild, RunUntilKilled)
{
    const QString folder = qEnvironmentVariable(kChildFolder);
    const QByteArray marker = qgetenv(kChildMarker);
    if (folder.isEmpty())
        GTEST_SKIP() << "run as a child process only";
    TypeParam bench(this->phoneOptions(0xB341));
    std::unique_ptr<NumberHistory> history = newImeiHistory(folder);
    ASSERT_TRUE(history->load());
    ASSERT_TRUE(this->pool.add({kImei1, {}, {}, {}}));
    FakeRecord unused;
    QWIMEIThread thread;
    ASSERT_NO_FATAL_FAILURE(this->prepare(thread, unused));
    thread.setImeiStore(&this->pool, history.get());
    NumberHistory *h = history.get();
    if (marker == "RECORDED") {
        thread.setHistory([h](const QString &imei) { return h->contains(imei); },
                          [h](const QStringList &entry) {
                              const WriterPayload::Commit c = claimImeiEntry(*h, entry);
                              std::printf("RECORDED\n");
                              std::fflush(stdout);
                              QThread::sleep(30); // killed here
                              return c;
                          });
    }
    QObject::connect(
        &thread, &QWIMEIThread::addStatusText, &thread,
        [](const QString &text) {
            if (text == kOk) {
                std::printf("WRITTEN\n");
                std::fflush(stdout);
                QThread::sleep(30); // killed here
            }
        },
        Qt::DirectConnection);
    ASSERT_TRUE(thread.startRun({}, this->listSettings()));
    thread.wait(60000);
    FAIL() << "not killed";
}

} // namespace

namespace {

// The pool as the window fills it, from the workbook and from the generator: the first
// handset of the run holds the first entry, in both copies.
TYPED_TEST(WriterListRun, TheFirstHandsetTakesTheFirstEntryOfEachSource)
{
    struct Case
    {
        const char *name;
        int source;
        QStringList entry;
    };
    const QString body = QStringLiteral("35693803564300");
    const Case cases[] = {
        {"workbook", 1, {kImei1, kImei1, QStringLiteral("356938035643809"), kImei1}},
        {"generator", 2, {completeImei(body), completeImei(QStringLiteral("35693803564301")), completeImei(body),
                          completeImei(body)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam bench(this->phoneOptions(0xB341));
        ImeiWriterSettings s = this->listSettings();
        s.sourceType = c.source;
        s.excelFile = QStringLiteral(TEST_DATA_DIR "/xls/imeis.xls");
        s.maxNum = 10;
        s.imeiNum = 2;
        s.imei14 = true;
        s.nextImei = true;
        s.activeInitNum = body;
        s.activeMaskNum = QStringLiteral("356938035643**");
        QList<UserMessage> messages;
        ASSERT_TRUE(loadImeiSource(s, *this->history, this->pool, &messages));
        FakeRecord unused;
        QWIMEIThread thread;
        ASSERT_NO_FATAL_FAILURE(this->prepareList(thread, unused, bench.phone, kFactory));
        RunLog log(thread);
        ASSERT_TRUE(thread.startRun({}, s));
        ASSERT_TRUE(log.waitForReadBacks(1)) << log.texts().join('\n').toStdString();
        thread.stopWriteIMEI();
        ASSERT_TRUE(this->finish(thread));
        EXPECT_EQ(log.readBack(), c.entry);
        EXPECT_EQ(bench.phone.readFlash(kFactory, kFactSize), this->expected(this->sector, c.entry));
        EXPECT_EQ(bench.phone.readFlash(kFactory + kBackup, kFactSize), this->expected(this->backup, c.entry));
        EXPECT_EQ(historyData(this->folder.path()).last(), imeiHistoryText(c.entry));
        EXPECT_EQ(this->pool.nextIndex(), 1);
        // The next run starts from the history as it is now.
        ASSERT_TRUE(this->history->load());
        this->flashAtRecord.clear();
    }
}

} // namespace
