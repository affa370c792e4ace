#pragma once

// The IMEI writer's thread on a bench: the simulated handset on the far end of a real
// pseudo-terminal or behind the simulated USB backend, a thread prepared with its
// programmers, and a log of what its runs showed, taken from its signals.

#include "fastpf_sim.h"
#include "testscopes.h"

#include "common/factoryblock.h"
#include "platform/clock.h"
#include "simhandset/simphonedata.h"
#include "simhandset/simserialphone.h"
#include "simhandset/simusbphone.h"
#include "writer/imeicodec.h"
#include "writer/imeisource.h"
#include "snwriter/snwriterthread.h"
#include "writer/qwimeithread.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <condition_variable>
#include <mutex>
#include <thread>


namespace writerrig {

using namespace fastpfsim;


constexpr uint32_t kFactSize = 4096;
constexpr uint32_t kFactory = 0x023FE000u;
constexpr uint32_t kCalib = 0x023F0000u;
constexpr uint32_t kBackup = FastpfCommon::kFactoryBackupOffset;
const QString kImei1 = QStringLiteral("490154203237518");
const QString kImei2 = QStringLiteral("356938035643809");

const QString kOk = QStringLiteral("Write the IMEI OK!");
const QString kWaiting = QStringLiteral("Waiting for plugging a handset...");

// What a run showed, in order, as the thread's signals told it (taken on the run's thread).
class RunLog : public QObject
{
public:
    struct Line
    {
        QString text;
        QColor colour;
    };

    // The signals every writer's thread has.
    explicit RunLog(WriterThread &t)
    {
        const auto direct = Qt::DirectConnection;
        connect(&t, &WriterThread::setStatusTextColor, this, [this](const QColor &c) { locked([&] { m_colour = c; }); },
                direct);
        connect(&t, &WriterThread::addStatusText, this,
                [this](const QString &s) { locked([&] { m_lines.append({s, m_colour}); }); }, direct);
        connect(&t, &WriterThread::setWriteStatus, this, [this](int s) { locked([&] { m_states.append(s); }); },
                direct);
        connect(&t, &WriterThread::clearStatusText, this,
                [this] { locked([&] { m_visibleFrom = int(m_lines.size()); }); }, direct);
        connect(&t, &WriterThread::setSBtnEnabled, this, [this](bool on) { locked([&] { m_startEnabled = on; }); },
                direct);
        connect(&t, &WriterThread::selectInput, this, [this](int l) { locked([&] { m_selected = l; }); }, direct);
    }

    explicit RunLog(QWIMEIThread &t) : RunLog(static_cast<WriterThread &>(t))
    {
        const auto direct = Qt::DirectConnection;
        const std::pair<void (QWIMEIThread::*)(const QString &), int> fields[] = {
            {&QWIMEIThread::setWrittedSN1, 0}, {&QWIMEIThread::setWrittedSN2, 1}, {&QWIMEIThread::setWrittedSN3, 2},
            {&QWIMEIThread::setWrittedSN4, 3}, {&QWIMEIThread::setReadSN1, 4},    {&QWIMEIThread::setReadSN2, 5},
            {&QWIMEIThread::setReadSN3, 6},    {&QWIMEIThread::setReadSN4, 7}};
        connect(&t, &QWIMEIThread::setNextSN1, this, [this](const QString &s) { locked([&] { noteNext(s); }); },
                direct);
        for (const auto &[signal, i] : fields) {
            connect(&t, signal, this, [this, i = i](const QString &s) {
                locked([&] {
                    m_shown[i] = s;
                    if (!s.isEmpty())
                        m_fields[i] = s;
                    if (i == 7 && !s.isEmpty())
                        ++m_readBacks;
                });
            }, direct);
        }
    }

    // The serial-number writers' thread: one number; the written and read-back lines
    // count as the first place.
    explicit RunLog(snwriter::QWIMEIThread &t) : RunLog(static_cast<WriterThread &>(t))
    {
        const auto direct = Qt::DirectConnection;
        connect(&t, &snwriter::QWIMEIThread::setWrittedSN, this, [this](const QString &s) {
            locked([&] {
                m_shown[0] = s;
                if (!s.isEmpty())
                    m_fields[0] = s;
            });
        }, direct);
        connect(&t, &snwriter::QWIMEIThread::setNextSN, this, [this](const QString &s) { locked([&] { noteNext(s); }); },
                direct);
        connect(&t, &snwriter::QWIMEIThread::setReadSN, this, [this](const QString &s) {
            locked([&] {
                m_shown[4] = m_shown[7] = s;
                if (!s.isEmpty()) {
                    m_fields[4] = m_fields[7] = s;
                    ++m_readBacks;
                }
            });
        }, direct);
    }

    // True once the line was shown `times` times.
    bool waitForLine(const QString &text, int ms = 30000, int times = 1)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            int seen = 0;
            for (const Line &l : m_lines)
                seen += l.text == text ? 1 : 0;
            return seen >= times;
        });
    }
    // True once the run has shown what it read back from the handset (after the write,
    // before it waits for the unplug).
    bool waitForReadBack(int ms = 30000)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !m_fields[7].isEmpty(); });
    }
    // True once `count` handsets were read back.
    bool waitForReadBacks(int count, int ms = 30000)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_readBacks >= count; });
    }
    QList<Line> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // The lines the status text shows now (those since it was last cleared).
    QStringList visible() const
    {
        std::lock_guard lock(m_mutex);
        QStringList out;
        for (int i = m_visibleFrom; i < m_lines.size(); ++i)
            out.append(m_lines[i].text);
        return out;
    }
    int count(const QString &text) const { return int(texts().count(text)); }
    QStringList texts() const
    {
        QStringList out;
        for (const Line &l : lines())
            out.append(l.text);
        return out;
    }
    QStringList redLines() const
    {
        QStringList out;
        for (const Line &l : lines()) {
            if (l.colour == QWIMEIThread::kRed)
                out.append(l.text);
        }
        return out;
    }
    QList<int> states() const
    {
        std::lock_guard lock(m_mutex);
        return m_states;
    }
    QStringList written() const
    {
        std::lock_guard lock(m_mutex);
        return {m_fields[0], m_fields[1], m_fields[2], m_fields[3]};
    }
    QStringList readBack() const
    {
        std::lock_guard lock(m_mutex);
        return {m_fields[4], m_fields[5], m_fields[6], m_fields[7]};
    }
    // What the written and read-back lines show now (the texts above are the last ones
    // that were not empty). The serial-number writers: the first place.
    QStringList shownWritten() const
    {
        std::lock_guard lock(m_mutex);
        return {m_shown[0], m_shown[1], m_shown[2], m_shown[3]};
    }
    QStringList shownReadBack() const
    {
        std::lock_guard lock(m_mutex);
        return {m_shown[4], m_shown[5], m_shown[6], m_shown[7]};
    }
    // The lines the status text shows now, with their colours.
    QList<Line> visibleLines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines.mid(m_visibleFrom);
    }
    // True once the run showed any status line.
    bool waitForAnyLine(int ms = 30000)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !m_lines.isEmpty(); });
    }
    bool startEnabled() const
    {
        std::lock_guard lock(m_mutex);
        return m_startEnabled;
    }
    int selected() const
    {
        std::lock_guard lock(m_mutex);
        return m_selected;
    }
    // Whether the run emptied the (first) input line.
    bool nextCleared() const
    {
        std::lock_guard lock(m_mutex);
        return m_nextCleared;
    }

private:
    template <typename F>
    void locked(F f)
    {
        {
            std::lock_guard lock(m_mutex);
            f();
        }
        m_changed.notify_all();
    }

    void noteNext(const QString &text)
    {
        if (text.isEmpty())
            m_nextCleared = true;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QColor m_colour = QWIMEIThread::kWhite;
    QList<Line> m_lines;
    QList<int> m_states;
    int m_visibleFrom = 0;
    int m_readBacks = 0;
    QString m_fields[8];
    QString m_shown[8];
    bool m_startEnabled = false;
    int m_selected = -1;
    bool m_nextCleared = false;
};

// The test clock for stops. Once begin() has run (from any thread), every fixed pause
// lasts for days: a run that still ends had each pause it met cut by its stop, or met
// none. A pause that is not cut would hang the test; the guard puts the fast clock back
// after guardMs (real time), so that such a pause fails the test (fired()) instead.
class EndlessPauses
{
public:
    explicit EndlessPauses(int guardMs = 60000) : m_saved(sleepScale())
    {
        m_guard = std::thread([this, guardMs] {
            std::unique_lock lock(m_mutex);
            if (!m_changed.wait_for(lock, std::chrono::milliseconds(guardMs), [this] { return m_done; })) {
                m_fired = true;
                setSleepScale(m_saved);
            }
        });
    }
    ~EndlessPauses()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_guard.join();
        setSleepScale(m_saved);
    }
    EndlessPauses(const EndlessPauses &) = delete;
    EndlessPauses &operator=(const EndlessPauses &) = delete;

    void begin()
    {
        std::lock_guard lock(m_mutex);
        if (!m_fired)
            setSleepScale(1e6);
        m_begun = true;
    }
    bool begun() const
    {
        std::lock_guard lock(m_mutex);
        return m_begun;
    }
    // The guard had to end a pause that no stop cut.
    bool fired() const
    {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }

private:
    const double m_saved;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    bool m_begun = false;
    bool m_fired = false;
    std::thread m_guard;
};

// The record callback's stand-in: what it was given, what the handset held at that moment.
struct FakeRecord
{
    std::mutex mutex;
    QList<QStringList> calls;
    QString fault; // what it answers
    std::function<void()> during;

    // A claim that records every entry it is given: recorded, or failed with `fault`.
    QWIMEIThread::ClaimFn fn()
    {
        return [this](const QStringList &entry) {
            if (during)
                during();
            std::lock_guard lock(mutex);
            calls.append(entry);
            return fault.isEmpty() ? WriterPayload::Commit{WriterPayload::Commit::Recorded, {}}
                                   : WriterPayload::Commit{WriterPayload::Commit::Failed, {fault}};
        };
    }
};


struct SerialBench
{
    static constexpr bool kUsb = false;
    explicit SerialBench(const SimPhoneOptions &o) : portDir(dir.path()), phone(5, dir.path(), o) {}
    QTemporaryDir dir;
    SerialPortDirScope portDir;
    SimSerialPhone phone;
};

struct UsbBench
{
    static constexpr bool kUsb = true;
    explicit UsbBench(const SimPhoneOptions &o) : phone(scope.backend, behindAdapter(o)) {}
    SimUsbScope scope;
    SimUsbPhone phone;
};

template <typename Bench>
class WriterThreadRun : public ::testing::Test
{
protected:
    // Worksites 1..4 passed, auto reply; the backup copy with other flags and mode.
    const QByteArray sector = simdata::factorySector(kFactSize, 41, 0xFFF0, 2);
    const QByteArray backup = simdata::factorySector(kFactSize, 42, 0xFFF8, 1);
    const QByteArray below = simdata::pattern(4096, 43);
    const QByteArray above = simdata::pattern(4096, 44);

    static uint32_t baseOf(uint16_t model) { return model == 0xB347 ? 0x08000000u : 0x02000000u; }

    SimPhoneOptions phoneOptions(uint16_t model, bool plugged = true)
    {
        const uint32_t fact = (kFactory & 0x00FFFFFFu) | baseOf(model);
        SimPhoneOptions o = SimPhoneOptions::forModel(model);
        o.flashSize = 8u << 20;
        o.bootPatchPointer = 0x81C00200u;
        o.plugged = plugged;
        o.flashData = {{fact - 0x1000, below}, {fact, sector}, {fact + kBackup, backup}, {fact + 0x2000, above}};
        return o;
    }

    ImeiWriterSettings settings(int number) const
    {
        ImeiWriterSettings s;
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
        s.sourceType = 0;
        s.imeiNum = number;
        s.validate = true;
        s.isGet = true;
        s.preBitFlag = QStringLiteral("0x01");
        s.isSet = true;
        s.setBitFlag = QStringLiteral("0x10");
        s.isFun = true;
        s.setModeFlag = QStringLiteral("3");
        s.verifyRead = true;
        return s;
    }

    // The thread with its start-up programmer and the chip-specific ones in the program folder.
    void prepare(QWIMEIThread &thread, FakeRecord &record)
    {
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("ramrun")));
        const QList<uint32_t> code = patternWords(300, 45);
        for (const char *name : {"prog_tandelo_.lod", "prog_B347_.lod"})
            writeImageFile(folder, QStringLiteral("ramrun/") + QLatin1String(name), {{0x81C10000u, code}});
        LodImage startup;
        ASSERT_EQ(startup.loadRamrun(folder.filePath(QStringLiteral("ramrun/prog_tandelo_.lod"))), 1);
        ASSERT_TRUE(startup.makeFactorySections(kFactory, kFactSize, 2));
        thread.setStartupImage(startup);
        thread.setProgramFolder(folder.path());
        thread.setHistory([](const QString &) { return false; }, record.fn());
    }

    // Both copies as the run must leave them: the flags and mode set, the IMEIs put in,
    // every other byte as read.
    QByteArray expected(const QByteArray &copy, const QStringList &entry) const
    {
        QByteArray b = copy;
        auto *p = reinterpret_cast<uint8_t *>(b.data());
        setWorksiteFlag(0x10, p, size_t(b.size()));
        setPowerOnMode(3, p, size_t(b.size()));
        EXPECT_TRUE(putImeis({entry[0], entry[1], entry[2], entry[3]}, b));
        return b;
    }

    // The thread prepared, its IMEIs recorded as the window records them: in a history of
    // their own in historyFolder, not through the record callback.
    void prepareWithHistory(QWIMEIThread &thread, const QString &historyFolder,
                            std::unique_ptr<NumberHistory> &history)
    {
        ASSERT_NO_FATAL_FAILURE(prepare(thread, m_unusedRecord));
        history = newImeiHistory(historyFolder);
        ASSERT_TRUE(history->load());
        thread.setImeiStore(nullptr, history.get());
    }

    static bool finish(QWIMEIThread &thread) { return thread.wait(60000); }

    QTemporaryDir folder;

private:
    FakeRecord m_unusedRecord;
};

using Benches = ::testing::Types<SerialBench, UsbBench>;
class BenchNames
{
public:
    template <typename T>
    static std::string GetName(int)
    {
        return T::kUsb ? "Usb" : "Uart";
    }
};

} // namespace writerrig
