#include "download/qdownloadthread.h"

#include "download/downloadsettings.h"
#include "common/factoryblock.h"
#include "download/jobstate.h"
#include "download/workercommon.h"
#include "link/fastpf_top.h"
#include "platform/clock.h"
#include "platform/serialports.h"

#include <QDeadlineTimer>

#include <utility>

namespace {


constexpr int kFailurePauseMs = 3000; // the port stays closed after a failed handset
constexpr int kFatalPauseMs = 2000;   // a fault that ends the row stays shown
constexpr int kPollPauseMs = 100;
constexpr int kUidTimeoutMs = 3000;

// The row's record, reached without detaching the shared table from this thread: the
// window leaves a running row's record alone, and the flag itself is atomic.
PortRecord *portRecord(int row)
{
    const QList<PortRecord> &list = std::as_const(downloadSettings.portList);
    if (row < 0 || row >= list.size())
        return nullptr;
    return const_cast<PortRecord *>(&list.at(row));
}

// "COM3" -> 3; 0 when the text names no port.
int comNumber(const QString &text)
{
    bool ok = false;
    const int n = text.mid(3).trimmed().toInt(&ok);
    return ok ? n : 0;
}

int baudRate(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace

QDownloadThread::QDownloadThread(QObject *parent)
    : DownloadWorker([this] { run(); }, parent), m_link(std::make_unique<Fastpf_top>(downloadLinkVariant()))
{
    // The link emits on the worker's thread: the slot runs in this object's thread.
    connect(m_link.get(), &Fastpf_top::setProgressValue, this, &DownloadWorker::setProgressValue);
}

QDownloadThread::~QDownloadThread()
{
    if (m_thread->isRunning()) {
        stop();
        m_thread->wait();
    }
}

void QDownloadThread::init()
{
    if (isRunning())
        return; // the thread owns the link while it runs
    const DownloadSettings &s = downloadSettings;
    if (m_portIndex < s.portList.size())
        downloadSettings.portList[m_portIndex].running = false;
    m_link->setFlashLayout(s.calibAddr, s.calibSize, s.factAddr, s.factSize, FastpfCommon::kPresenceRegister,
                           FastpfCommon::kPresenceValue, 5000, 2400);
    if (m_portIndex < s.portList.size()) {
        const PortRecord &record = s.portList.at(m_portIndex);
        m_link->configurePort(comNumber(record.com), baudRate(record.baud), UartPort::FlowXonXoff);
    }
}

void QDownloadThread::start()
{
    if (isRunning())
        return;
    const PortRecord *record = portRecord(m_portIndex);
    if (!record || record->running.load())
        return;
    m_com = comNumber(record->com);
    m_baud = baudRate(record->baud);
    downloadJobState.uartStop[m_portIndex] = false;
    m_cutsAtStart = m_link->abortCuts();
    m_thread->start();
}

void QDownloadThread::stop()
{
    downloadJobState.uartStop[m_portIndex] = true;
    downloadJobState.targetUid[m_portIndex] = -1;
    // Only raises the port's abort flag: at once, or once the factory block being
    // programmed is whole.
    m_link->abort();
    // A row that has ended on an error keeps it shown until the row is started again.
    if (isRunning() || !m_endsOnError.load())
        emitStoppedState(this, tr(RowText::Closed));
}

bool QDownloadThread::stopRequested() const
{
    return downloadJobState.uartStop[m_portIndex].load();
}

void QDownloadThread::setRecordRunning(bool running)
{
    if (PortRecord *record = portRecord(m_portIndex))
        record->running = running;
}

int QDownloadThread::checkRfCalibration()
{
    QList<uint32_t> rf;
    if (!m_link->readRfArea(rf))
        return -1;
    if (rf.size() < 3)
        return -2;
    if (rf.at(0) != CalibrationArea::kRfTagA && rf.at(0) != CalibrationArea::kRfTagB)
        return -2;
    if (rf.at(2) != CalibrationArea::kRfTag2A && rf.at(2) != CalibrationArea::kRfTag2B)
        return -3;
    uint32_t stored = 0;
    if (!m_link->readCalibCrc(stored))
        return -4;
    return FastpfCommon::checkCalibCrc(rf, stored) ? 0 : -5;
}

// ---- the thread ------------------------------------------------------------------------------------

void QDownloadThread::run()
{
    HandsetSerials serials;
    m_endsOnError = false;
    m_failedUnderStop = false;
    emitClosedState(this, tr(RowText::Closed));
    setRecordRunning(true);

    servePort(serials);

    // End. Numbers taken for a handset that did not finish go back to the pool.
    serials.release();
    if (m_link->port().isOpen())
        m_link->closePort(); // a port closed already needs no second pause
    // A row that ends on a fault keeps its message and lamp until it is started again.
    if (!m_endsOnError || (stopRequested() && !m_failedUnderStop))
        emitClosedState(this, tr(RowText::Closed));
    emit stopTimer();
    downloadJobState.targetUid[m_portIndex] = -1;
    setRecordRunning(false);
}

void QDownloadThread::showFatal(const RowMessage &message)
{
    emitErrorState(this, rowTextFor<QDownloadThread>(message), false);
    m_endsOnError = true;
    sleepUnlessStopped(kFatalPauseMs, downloadJobState.uartStop[m_portIndex]);
}

void QDownloadThread::servePort(HandsetSerials &serials)
{
    Fastpf_top &link = *m_link;
    const SharedBool &stop = downloadJobState.uartStop[m_portIndex];
    SharedInt &uid = downloadJobState.targetUid[m_portIndex];

    for (;;) {
        // Port set-up (again after every failed handset).
        if (!isSerialPortNumber(m_com) || m_baud <= 0 || !link.configurePort(m_com, m_baud, UartPort::FlowXonXoff)) {
            showFatal(RowText::InitUartFailed);
            return;
        }
        if (!link.openPort()) {
            // The second line names the device and the system's reason.
            showFatal(RowMessage(RowText::OpenUartFailed, {}, link.port().openFailure()));
            return;
        }
        link.clearLinkLost();
        if (stop.load())
            return;

        // One handset after another on the open port.
        for (;;) {
            uid = -1;
            emitIdleState(this, tr(RowText::Idle));
            const HandsetWait waited = waitForHandset();
            if (waited == HandsetWait::Stopped)
                return;
            if (waited == HandsetWait::LinkLost) {
                showFatal(RowText::UartNotFound);
                return;
            }

            const StepResult result = serveHandset(serials);
            if (result.kind == StepResult::Stopped)
                return;
            if (result.kind == StepResult::Failed) {
                serials.release();
                if (stop.load()) {
                    // The stop cut the step under way: the row ends as a stop. A handset
                    // that failed by itself while the stop waited for its factory block
                    // shows why, and the row ends with it.
                    if (link.abortCuts() != m_cutsAtStart)
                        return;
                    m_endsOnError = true;
                    m_failedUnderStop = true;
                }
                emitErrorState(this, rowTextFor<QDownloadThread>(result.message), true);
                if (stop.load())
                    return;
                link.closePort();
                if (!sleepUnlessStopped(kFailurePauseMs, stop))
                    return;
                break; // the port is opened again
            }

            emitFinishedState(this, tr(RowText::Finished));
            if (!waitUntilUnplugged([&link] { return link.isTargetPresent(kUnplugPollAnswerMs); },
                                    [&link] { return link.linkLost(); }, stop, kUnplugPollPauseMs))
                return;
            if (link.linkLost()) {
                showFatal(RowText::UartNotFound);
                return;
            }
        }
    }
}

QDownloadThread::HandsetWait QDownloadThread::waitForHandset()
{
    Fastpf_top &link = *m_link;
    const SharedBool &stop = downloadJobState.uartStop[m_portIndex];
    if (downloadSettings.isWait) {
        // The handset announces itself with its boot event.
        for (;;) {
            if (link.waitBootEvent())
                return HandsetWait::Present;
            if (stop.load())
                return HandsetWait::Stopped;
            // A port that has gone fails every wait at once: do not spin on it.
            if (!link.port().isOpen() && !sleepUnlessStopped(kPollPauseMs, stop))
                return HandsetWait::Stopped;
        }
    }
    for (;;) {
        if (link.isTargetPresent())
            return HandsetWait::Present;
        if (stop.load())
            return HandsetWait::Stopped;
        if (link.linkLost())
            return HandsetWait::LinkLost;
        pumpEvents(2);
        if (!sleepUnlessStopped(kPollPauseMs, stop))
            return HandsetWait::Stopped;
    }
}

StepResult QDownloadThread::serveHandset(HandsetSerials &serials)
{
    Fastpf_top &link = *m_link;
    SharedInt &uid = downloadJobState.targetUid[m_portIndex];
    const DownloadSettings &s = downloadSettings;
    const auto stopped = [this] { return stopRequested(); };

    if (stopped())
        return StepResult::stopped();
    if (!link.lockXcpu())
        return StepResult::failed(RowText::LockXcpuFailed);
    if (stopped())
        return StepResult::stopped();
    link.flashTypeName(); // read as the handset expects; the sequence is the same for every type
    emitDownloadingState(this, tr(RowText::Downloading));
    if (!link.enterHostMode())
        return StepResult::failed(RowText::EnterHostFailed);
    if (stopped())
        return StepResult::stopped();
    link.takeImage(downloadImage);

    WorkerLinkFor<Fastpf_top> ops(link);
    HandsetJob job(ops, serials, uid);
    StepResult result = job.identifyChip(s.hstRamrunFile);
    if (!result.isOk())
        return result;
    if (stopped())
        return StepResult::stopped();
    if (!link.loadRamrun())
        return StepResult::failed(RowText::LoadRamrunFailed);
    if (!link.getUid(uid, kUidTimeoutMs) && s.isSetUid)
        return StepResult::failed(RowText::GetUidFailed);
    if (stopped())
        return StepResult::stopped();
    if (s.isRfChk) {
        if (const char *text = rfCheckText(checkRfCalibration()))
            return StepResult::failed(text);
    }

    result = job.prepareImage();
    if (!result.isOk())
        return result;
    if (stopped())
        return StepResult::stopped();
    result = job.download(!downloadJobState.downloadIsCfp);
    if (!result.isOk())
        return result;
    if (stopped())
        return StepResult::stopped();
    return StepResult::ok();
}
