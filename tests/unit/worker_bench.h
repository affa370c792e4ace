#pragma once

// Test rig for the download workers: whole simulated handsets on real pseudo-terminals
// (QDownloadThread) and behind the simulated USB backend (QDownloadUsbThread), the
// process-wide records the workers read set up and restored, a log of what a row shows,
// and the faults a handset can show to a worker.

#include "fastpf_sim.h"

#include "chipseal/chipseal.h"
#include "download/downloadsettings.h"
#include "dlconfig/snhistory.h"
#include "common/crc24.h"
#include "common/factoryblock.h"
#include "download/jobstate.h"
#include "download/qdownloadthread.h"
#include "download/qdownloadusbthread.h"
#include "download/serialpool.h"
#include "download/workercommon.h"
#include "simhandset/simserialphone.h"
#include "simhandset/simusbphone.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <mutex>

namespace workerbench {

using namespace fastpfsim;

// The flash layout of every bench handset (B341, flash at 0x02000000).
constexpr uint32_t kBase = 0x02000000u;
constexpr uint32_t kCalib = 0x023F0000u;
constexpr uint32_t kCalibSize = 0x2000u;
constexpr uint32_t kFactory = 0x023FE000u;
constexpr uint32_t kFactSize = 4096u;
constexpr int kMbsnLength = 12;
constexpr int kPsnLength = 14;

// Waits until pred holds, running this thread's events meanwhile (the rows' queued
// signals are delivered here).
inline bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCoreApplication::processEvents();
        if (pred())
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(2);
    }
}

inline QByteArray le32(uint32_t v)
{
    return simframe::le32(v);
}

// ---- what a row shows ---------------------------------------------------------------------------------

struct RowEvent
{
    QByteArray signal;
    int value = 0;
    QString text;
    bool operator==(const RowEvent &o) const { return signal == o.signal && value == o.value && text == o.text; }
};

inline std::ostream &operator<<(std::ostream &os, const RowEvent &e)
{
    return os << e.signal.constData() << '(' << (e.text.isEmpty() ? std::to_string(e.value) : e.text.toStdString())
              << ')';
}

// Records a worker's signals on the thread that emits them, in order.
class RowLog
{
public:
    static bool isRowState(const QString &text)
    {
        return text == QLatin1String("Closed") || text == QLatin1String("Idle") ||
               text == QLatin1String("Downloading...") || text == QLatin1String("Finished!");
    }

    template <typename Worker>
    void attach(Worker *w)
    {
        const auto direct = Qt::DirectConnection;
        QObject::connect(w, &Worker::setProgressBarValue, w, [this](int v) { add("setProgressBarValue", v); }, direct);
        QObject::connect(w, &Worker::setProgressBarColor, w, [this](int v) { add("setProgressBarColor", v); }, direct);
        QObject::connect(w, &Worker::setStatusText, w, [this](const QString &t) { add("setStatusText", 0, t); },
                         direct);
        QObject::connect(w, &Worker::setEclipse, w, [this](int v) { add("setEclipse", v); }, direct);
        QObject::connect(w, &Worker::startTimer, w, [this] { add("startTimer", 0); }, direct);
        QObject::connect(w, &Worker::stopTimer, w, [this] { add("stopTimer", 0); }, direct);
        QObject::connect(w, &Worker::setLCDType, w, [this](int v) { add("setLCDType", v); }, direct);
        QObject::connect(w, &Worker::setStatusColor, w, [this](int v) { add("setStatusColor", v); }, direct);
        QObject::connect(w, &Worker::signalProgressValue, w, [this](int v) { add("signalProgressValue", v); },
                         direct);
    }

    QList<RowEvent> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    QStringList statusTexts() const
    {
        QStringList out;
        for (const RowEvent &e : events()) {
            if (e.signal == "setStatusText")
                out << e.text;
        }
        return out;
    }
    int countText(const QString &text) const { return int(statusTexts().count(text)); }
    // The first status text that is no row state: the first error shown.
    QString firstError() const
    {
        for (const QString &t : statusTexts()) {
            if (!isRowState(t))
                return t;
        }
        return {};
    }
    QList<int> progress() const
    {
        QList<int> out;
        for (const RowEvent &e : events()) {
            if (e.signal == "signalProgressValue")
                out << e.value;
        }
        return out;
    }
    bool waitForText(const QString &text, int timeoutMs, int occurrence = 1) const
    {
        return waitUntil([&] { return countText(text) >= occurrence; }, timeoutMs);
    }
    bool waitForError(int timeoutMs) const
    {
        return waitUntil([&] { return !firstError().isEmpty(); }, timeoutMs);
    }

private:
    void add(const char *signal, int value, const QString &text = {})
    {
        std::lock_guard lock(m_mutex);
        m_events.append({QByteArray(signal), value, text});
    }

    mutable std::mutex m_mutex;
    QList<RowEvent> m_events;
};

// The signal sequences of the row states.
inline QList<RowEvent> closedState()
{
    return {{"setLCDType", 0, {}},          {"setStatusColor", 0, {}},       {"setStatusText", 0, "Closed"},
            {"setProgressBarColor", 0, {}}, {"setProgressBarValue", -1, {}}, {"setEclipse", 0, {}}};
}
inline QList<RowEvent> idleState()
{
    return {{"setLCDType", 1, {}},     {"setProgressBarColor", 1, {}},  {"setProgressBarValue", -1, {}},
            {"setStatusColor", 1, {}}, {"setStatusText", 0, "Idle"},    {"setEclipse", 1, {}}};
}
inline QList<RowEvent> downloadingState()
{
    return {{"setLCDType", 2, {}},     {"setProgressBarColor", 2, {}},         {"setProgressBarValue", 0, {}},
            {"setStatusColor", 2, {}}, {"setStatusText", 0, "Downloading..."}, {"setEclipse", 2, {}},
            {"startTimer", 0, {}}};
}
inline QList<RowEvent> finishedState()
{
    return {{"setLCDType", 3, {}},     {"setProgressBarColor", 3, {}},    {"setProgressBarValue", 100, {}},
            {"setStatusColor", 3, {}}, {"setStatusText", 0, "Finished!"}, {"setEclipse", 3, {}}};
}

// ---- handset contents -------------------------------------------------------------------------------------

// A calibration area: tagged RF data with its stored CRC, audio and other data.
inline QByteArray calibrationArea(uint32_t seed)
{
    QList<uint32_t> words = patternWords(int(kCalibSize / 4), seed);
    words[0] = CalibrationArea::kRfTagA;
    words[2] = CalibrationArea::kRfTag2A;
    QByteArray bytes = FastpfCommon::wordsToBytes(words);
    const uint32_t crc = crc24(reinterpret_cast<const uint8_t *>(bytes.constData()), CalibrationArea::kRfCrcCovered);
    bytes.replace(CalibrationArea::kRfCrc, 4, le32(crc));
    return bytes;
}

inline bool storedRfCrcMatches(const QByteArray &area)
{
    if (area.size() < int(CalibrationArea::kRfCrc + 4))
        return false;
    const uint32_t crc = crc24(reinterpret_cast<const uint8_t *>(area.constData()), CalibrationArea::kRfCrcCovered);
    return simframe::readLe32(area, int(CalibrationArea::kRfCrc)) == crc;
}

inline uint8_t checkByteOf(const QByteArray &block)
{
    const uint32_t v = uint8_t(block[0]) | uint32_t(uint8_t(block[1])) << 8 | uint32_t(uint8_t(block[2])) << 16;
    return uint8_t(v % 255);
}

// The handset's factory block: worksites 1 and 2 passed, a mark of its own at byte 200.
inline QByteArray handsetFactoryBlock()
{
    QByteArray block(int(kFactSize), char(0xFF));
    block[0] = char(0xFC);
    block[1] = char(0xFF);
    block[2] = 0;
    block[3] = char(checkByteOf(block));
    block.replace(200, 8, "HANDSET1");
    return block;
}

inline SimPhoneOptions phoneOptions(uint32_t uid = 0x13572468u, uint16_t model = 0xB341)
{
    SimPhoneOptions o = SimPhoneOptions::forModel(model);
    o.uid = uid;
    o.flashData = {{kCalib, calibrationArea(40)}, {kFactory, handsetFactoryBlock()}};
    o.bootPatchPointer = 0x81C00200u;
    return o;
}

// The firmware: code with the magic word first, and a second code section.
inline QList<Section> firmwareSections()
{
    QList<uint32_t> code = patternWords(3000, 41);
    code[0] = ProgrammerMailbox::kMagicValue;
    return {{kBase, code}, {0x02100000u, patternWords(400, 42)}};
}

// ---- handset faults ----------------------------------------------------------------------------------------

// The handset answers every read of this kind at the address (or host register) with
// frames that are no reply, so the read fails at once instead of after its budget.
inline void spoilReads(SimPhone &phone, uint8_t command, uint32_t address, int frames = 11)
{
    phone.addRequestHook([&phone, command, address, frames](const SimRequest &r) {
        if (r.command != command)
            return false;
        const bool match = command == SimHandset::ReadRegister ? r.address == address
                                                                : SimPhone::physical(r.address) == SimPhone::physical(address);
        if (!match)
            return false;
        for (int i = 0; i < frames; ++i)
            phone.sendEvent(0xE0u);
        return true;
    });
}

// The programmer never sees the mailbox command with this code, and the handset sends
// frames that are no acknowledgement instead (the host gives up after its frame count).
inline void swallowCommand(SimPhone &phone, uint32_t code)
{
    phone.addRequestHook([&phone, code](const SimRequest &r) {
        if (r.command != SimHandset::WriteBlock || r.data.size() < 4)
            return false;
        const uint32_t p = SimPhone::physical(r.address);
        if (p != SimPhone::physical(SimPhone::kControlBlock + 4) && p != SimPhone::physical(SimPhone::kControlBlock + 24))
            return false;
        if (simframe::readLe32(r.data, 0) != code)
            return false;
        for (int i = 0; i < 501; ++i)
            phone.sendEvent(0xE0u);
        return true;
    });
}

// ---- the process-wide records ---------------------------------------------------------------------------------

// Sets the records the workers read to a plain .lod download with no factory options,
// and puts everything back as it was afterwards.
class JobBench
{
public:
    JobBench()
        : m_settings(downloadSettings), m_job(downloadJobState), m_profile(toolProfile())
    {
        qputenv("SERIAL_PORT_DIR", QFile::encodeName(dir.path()));
        toolProfile() = ToolProfile{};
        clearPools();

        DownloadSettings &s = downloadSettings;
        s = DownloadSettings{};
        s.portList = QList<PortRecord>(kPortRows);
        s.usbPortList = QList<UsbPortRecord>(kPortRows);
        s.calibAddr = kCalib;
        s.calibSize = kCalibSize;
        s.factAddr = kFactory;
        s.factSize = kFactSize;
        s.hstRamrunFile = path("ramrun/host_tandelo_.lod");
        s.usbRamrunFile = path("ramrun/usb_tandelo_.lod");
        s.downloadFile = path("firmware.lod");
        s.preBitFlag = QStringLiteral("0x02");
        s.setBitFlag = QStringLiteral("0x04");
        s.setFunFlag = QStringLiteral("2");
        s.lcdId = QStringLiteral("ST7789V2");
        s.bsnLen = kMbsnLength;
        s.psnLen = kPsnLength;

        downloadJobState = DownloadJobState{};
        downloadJobState.mbsnLength = kMbsnLength;
        downloadJobState.psnLength = kPsnLength;
        downloadJobState.lodChecksumOk = true;
        for (int row = 0; row < kPortRows; ++row)
            downloadJobState.targetUid[row] = -1;
        downloadImage.clear();
        programmer = writeImageFile(dir, "prog.lod", {{0x81C10000u, patternWords(300, 45)}});
    }
    ~JobBench()
    {
        downloadImage.clear();
        clearPools();
        downloadSettings = m_settings;
        downloadJobState = m_job;
        toolProfile() = m_profile;
    }
    JobBench(const JobBench &) = delete;
    JobBench &operator=(const JobBench &) = delete;

    QString path(const QString &name) const { return dir.filePath(name); }

    // Every factory option on: worksite 2 checked, worksite 3 set, power-on mode 2, both
    // serial numbers, the LCD id and the UID value.
    static void factoryOptionsOn()
    {
        DownloadSettings &s = downloadSettings;
        s.isGet = s.isSet = s.isFun = true;
        s.useMbsn = s.usePsn = true;
        s.isLcdCanCfg = s.selLcd = true;
        s.isSetUid = true;
    }

    // The firmware as a .lod download, with the programmer unless told otherwise.
    bool loadLod(const QList<Section> &sections = firmwareSections(), bool withProgrammer = true)
    {
        downloadJobState.downloadIsCfp = false;
        const QString file = writeImageFile(dir, "firmware.lod", sections);
        downloadSettings.downloadFile = file;
        if (downloadImage.load(file) != kLodOk)
            return false;
        return !withProgrammer || downloadImage.loadRamrun(programmer) == 1;
    }
    // A calibration image as an update file after the .lod (loaded in calibSize sections).
    bool addUpdateCfp(const QByteArray &area)
    {
        const QString file = writeImageFile(dir, "update.CFP", {{kCalib, FastpfCommon::bytesToWords(area)}});
        downloadSettings.isUpdate = true;
        downloadSettings.updateFile = file;
        return downloadImage.appendAt(kCalib, kCalibSize, file) == kLodOk;
    }
    // A calibration image as the download itself.
    bool loadCfp(const QByteArray &area)
    {
        const QString file = writeImageFile(dir, "calib.cfp", {{kCalib, FastpfCommon::bytesToWords(area)}});
        downloadSettings.downloadFile = file;
        downloadJobState.downloadIsCfp = true;
        return downloadImage.loadSplit(kCalib, kCalibSize, file) == kLodOk && downloadImage.loadRamrun(programmer) == 1;
    }

    static void fillPools(const QStringList &mainboard, const QStringList &phone)
    {
        for (const QString &s : mainboard)
            appendToSerialPool(mbsnPool, s);
        for (const QString &s : phone)
            appendToSerialPool(psnPool, s);
    }
    static void clearPools()
    {
        for (int kind : {MainboardSerial, PhoneSerial}) {
            unloadSerialHistory(kind);
            SerialPool &pool = serialPool(kind);
            resetSerialPool(pool);
            pool.writtenList.clear();
            for (int i = 0; i < 64; ++i)
                pool.entries[size_t(i)] = SerialPoolEntry{};
        }
    }
    // The state of a number in its pool (0 free, 1 taken, 2 written), -1 when absent.
    static int numberState(int kind, const QString &serial)
    {
        const SerialPool &pool = serialPool(kind);
        for (int i = 0; i < pool.totalCount; ++i) {
            if (pool.entries[size_t(i)].serial == serial)
                return pool.entries[size_t(i)].state;
        }
        return -1;
    }
    // Numbers taken by a worker and neither committed nor given back.
    static int numbersHeld()
    {
        int held = 0;
        for (int kind : {MainboardSerial, PhoneSerial}) {
            const SerialPool &pool = serialPool(kind);
            for (int i = 0; i < pool.totalCount; ++i)
                held += pool.entries[size_t(i)].state == 1 ? 1 : 0;
        }
        return held;
    }

    QTemporaryDir dir;
    QString programmer;

private:
    DownloadSettings m_settings;
    DownloadJobState m_job;
    ToolProfile m_profile;
    SerialPortDirScope m_portDir;
};

// ---- one row with its handset ----------------------------------------------------------------------------------

// A worker on its row with a handset on its link; the row's log lives longest, the
// worker goes before the handset.
class RowRun
{
public:
    virtual ~RowRun() = default;
    virtual SimPhone &phone() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool wait(int ms) = 0;
    virtual bool isRunning() const = 0;
    virtual bool recordRunning() const = 0;
    virtual bool usb() const = 0;

    // Stops the row and waits for its thread to end.
    bool stopAndWait(int ms = 10000)
    {
        stop();
        return waitUntil([&] { return !isRunning(); }, ms);
    }
    // The flash of the handset at an address.
    QByteArray flash(uint32_t address, int count) { return phone().readFlash(address, count); }

    RowLog log;
};

class UartRowRun : public RowRun
{
public:
    UartRowRun(const JobBench &bench, int row, int com, const SimPhoneOptions &options)
        : m_phone(com, bench.dir.path(), options)
    {
        PortRecord &record = downloadSettings.portList[row];
        record.used = true;
        record.com = QStringLiteral("COM%1").arg(com);
        record.baud = QStringLiteral("921600");
        worker.setup(row);
        log.attach(&worker);
        worker.init();
    }
    ~UartRowRun() override
    {
        if (worker.isRunning())
            stopAndWait(30000);
    }

    SimPhone &phone() override { return m_phone; }
    SimSerialPhone &serialPhone() { return m_phone; }
    void start() override { worker.start(); }
    void stop() override { worker.stop(); }
    bool wait(int ms) override { return worker.wait(ms); }
    bool isRunning() const override { return worker.isRunning(); }
    bool recordRunning() const override { return downloadSettings.portList.at(worker.portIndex()).running; }
    bool usb() const override { return false; }

private:
    SimSerialPhone m_phone;

public:
    QDownloadThread worker;
};

class UsbRowRun : public RowRun
{
public:
    UsbRowRun(const std::shared_ptr<SimUsbBackend> &backend, int row, const SimPhoneOptions &options)
        : m_backend(backend), m_phone(backend, options)
    {
        UsbPortRecord &record = downloadSettings.usbPortList[row];
        record.used = true;
        record.device = findDevice(*backend, m_phone.deviceName());
        record.deviceName = m_phone.deviceName();
        worker.setup(row);
        log.attach(&worker);
        worker.init();
    }
    ~UsbRowRun() override
    {
        if (worker.isRunning())
            stopAndWait(30000);
    }

    SimPhone &phone() override { return m_phone; }
    SimUsbPhone &usbPhone() { return m_phone; }
    void start() override { worker.start(); }
    void stop() override { worker.stop(); }
    bool wait(int ms) override { return worker.wait(ms); }
    bool isRunning() const override { return worker.isRunning(); }
    bool recordRunning() const override { return downloadSettings.usbPortList.at(worker.portIndex()).running; }
    bool usb() const override { return true; }
    UsbPortRecord record() const { return downloadSettings.usbPortList.at(worker.portIndex()); }

private:
    std::shared_ptr<SimUsbBackend> m_backend;
    SimUsbPhone m_phone;

public:
    QDownloadUsbThread worker;
};

// The simulated USB backend of the process for the life of a test.
using UsbBench = SimUsbScope;

// Row `row` with its handset, not started: over USB, or on COM`com`.
inline std::unique_ptr<RowRun> newRowRun(bool usbLink, JobBench &bench, UsbBench &usb, int row, int com,
                                         const SimPhoneOptions &options)
{
    if (usbLink)
        return std::make_unique<UsbRowRun>(usb.backend, row, options);
    return std::make_unique<UartRowRun>(bench, row, com, options);
}

// The row of a table case, not started: the case's changes to the records and to the
// handset (c.before), then row 0 over USB (c.usb) or on COM3, then the case's faults
// before the start (c.arrange).
template <typename Case>
std::unique_ptr<RowRun> caseRowRun(const Case &c, JobBench &bench, UsbBench &usb)
{
    SimPhoneOptions options = phoneOptions();
    if (c.before)
        c.before(bench, options);
    std::unique_ptr<RowRun> run = newRowRun(c.usb, bench, usb, 0, 3, options);
    if (c.arrange)
        c.arrange(*run);
    return run;
}

} // namespace workerbench
