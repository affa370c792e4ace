#include "download/qdownloadusbthread.h"

#include "download/downloadsettings.h"
#include "download/jobstate.h"
#include "download/workercommon.h"
#include "link/fastpf_usb.h"
#include "platform/clock.h"

#include <QDeadlineTimer>

#include <utility>

namespace {


constexpr int kFailurePauseMs = 2000;
constexpr int kFatalPauseMs = 2000;
constexpr int kOpenRetryMs = 500;
constexpr int kUidTimeoutMs = 3000;

// The row's record, reached without detaching the shared table from this thread: the
// window does not touch a row's record while its thread runs.
UsbPortRecord *usbRecord(int row)
{
    const QList<UsbPortRecord> &list = std::as_const(downloadSettings.usbPortList);
    if (row < 0 || row >= list.size())
        return nullptr;
    return const_cast<UsbPortRecord *>(&list.at(row));
}

} // namespace

QDownloadUsbThread::QDownloadUsbThread(QObject *parent)
    : DownloadWorker([this] { run(); }, parent), m_link(std::make_unique<Fastpf_usb>(downloadLinkVariant()))
{
    connect(m_link.get(), &Fastpf_usb::setProgressValue, this, &DownloadWorker::setProgressValue);
}

QDownloadUsbThread::~QDownloadUsbThread()
{
    if (m_thread->isRunning()) {
        stop();
        m_thread->wait();
    }
}

void QDownloadUsbThread::init()
{
    if (isRunning())
        return;
    const DownloadSettings &s = downloadSettings;
    if (m_portIndex < s.usbPortList.size())
        downloadSettings.usbPortList[m_portIndex].running = false;
    m_link->setFlashLayout(s.calibAddr, s.calibSize, s.factAddr, s.factSize, FastpfCommon::kPresenceRegister,
                           FastpfCommon::kPresenceValue, 5000, 2400);
    const QString name = m_portIndex < s.usbPortList.size() ? s.usbPortList.at(m_portIndex).deviceName
                                                             : QStringLiteral("None");
    m_link->setDevice(name, nullptr);
}

void QDownloadUsbThread::start()
{
    if (isRunning())
        return;
    const UsbPortRecord *record = usbRecord(m_portIndex);
    if (!record || record->running.load())
        return;
    m_device = record->device;
    m_deviceName = record->deviceName;
    downloadJobState.usbStop[m_portIndex] = false;
    m_cutsAtStart = m_link->abortCuts();
    m_thread->start();
}

void QDownloadUsbThread::stop()
{
    downloadJobState.usbStop[m_portIndex] = true;
    downloadJobState.targetUid[m_portIndex] = -1;
    // Takes effect here and now, without waiting for a transfer under way (up to its time
    // budget): the worker closes the device once that transfer has ended.
    m_link->abort();
    // A row that has ended on an error keeps it shown until the row is started again.
    if (isRunning() || !m_endsOnError.load())
        emitStoppedState(this, tr(RowText::Closed));
}

bool QDownloadUsbThread::stopRequested() const
{
    return downloadJobState.usbStop[m_portIndex].load();
}

// ---- the thread ------------------------------------------------------------------------------------

void QDownloadUsbThread::run()
{
    HandsetSerials serials;
    m_endsOnError = false;
    m_failedUnderStop = false;
    emitClosedState(this, tr(RowText::Closed));
    if (UsbPortRecord *record = usbRecord(m_portIndex))
        record->running = true;

    serveDevice(serials);

    // End: one handset per start; the row is emptied for the next scan. A row that
    // ends on an error keeps its message and lamp until it is started again.
    serials.release();
    if (!m_endsOnError || (stopRequested() && !m_failedUnderStop))
        emitClosedState(this, tr(RowText::Closed));
    emit stopTimer();
    m_link->abort();
    m_link->closeDevice();
    downloadJobState.usbStop[m_portIndex] = true;
    downloadJobState.targetUid[m_portIndex] = -1;
    m_device.reset();
    if (UsbPortRecord *record = usbRecord(m_portIndex)) {
        record->used = false;
        record->device.reset();
        record->deviceName = QStringLiteral("None");
        record->running = false; // last: the row may be filled again from now on
    }
}

void QDownloadUsbThread::showFatal(const char *text)
{
    emitErrorState(this, tr(text), false);
    m_endsOnError = true;
    sleepUnlessStopped(kFatalPauseMs, downloadJobState.usbStop[m_portIndex]);
}

void QDownloadUsbThread::serveDevice(HandsetSerials &serials)
{
    Fastpf_usb &link = *m_link;
    const SharedBool &stop = downloadJobState.usbStop[m_portIndex];

    if (!m_device || !link.setDevice(m_deviceName, m_device)) {
        showFatal(RowText::InitUsbFailed);
        return;
    }
    downloadJobState.targetUid[m_portIndex] = -1;
    emitIdleState(this, tr(RowText::Idle));
    // While the device does not open, the row says why (no access, gone, busy) and
    // keeps trying; the cause shown changes only when the cause does.
    int shownCause = 0;
    while (!link.openDevice()) {
        if (stop.load())
            return;
        const int cause = link.port().lastOpenError();
        if (cause != shownCause) {
            shownCause = cause;
            const RowMessage message = usbOpenFailureMessage(cause);
            if (message.text)
                emitErrorState(this, rowTextFor<QDownloadUsbThread>(message), false);
            else
                emitIdleState(this, tr(RowText::Idle));
        }
        pumpEvents(2);
        if (!sleepUnlessStopped(kOpenRetryMs, stop))
            return;
    }

    emitDownloadingState(this, tr(RowText::Downloading));
    if (stop.load())
        return;
    if (!sleepUnlessStopped(downloadJobState.startDelayMs, stop))
        return;

    const StepResult result = serveHandset(serials);
    if (result.kind == StepResult::Stopped)
        return;
    if (result.kind == StepResult::Failed) {
        serials.release();
        if (stop.load()) {
            // The stop cut the step under way: the row ends as a stop. A handset that
            // failed by itself while the stop waited for its factory block shows why.
            if (link.abortCuts() != m_cutsAtStart)
                return;
            m_failedUnderStop = true;
        }
        emitErrorState(this, rowTextFor<QDownloadUsbThread>(result.message), true);
        m_endsOnError = true;
        link.closeDevice();
        sleepUnlessStopped(kFailurePauseMs, stop);
        return;
    }

    emitFinishedState(this, tr(RowText::Finished));
    // A device that has left the bus answers nothing more: two polls see it gone.
    waitUntilUnplugged([&link] { return link.isTargetPresent(); }, [] { return false; }, stop, kUnplugPollPauseMs);
}

StepResult QDownloadUsbThread::serveHandset(HandsetSerials &serials)
{
    Fastpf_usb &link = *m_link;
    SharedInt &uid = downloadJobState.targetUid[m_portIndex];
    const DownloadSettings &s = downloadSettings;
    const auto stopped = [this] { return stopRequested(); };

    link.flashTypeName(); // not used
    link.takeImage(downloadImage);
    link.setRfCalibCrc(s.isRfCrc);
    if (stopped())
        return StepResult::stopped();

    WorkerLinkFor<Fastpf_usb> ops(link);
    HandsetJob job(ops, serials, uid);
    StepResult result = job.identifyChip(s.usbRamrunFile);
    if (!result.isOk())
        return result;
    if (stopped())
        return StepResult::stopped();
    // Enters host mode itself (the handset may restart and come back under a new name).
    if (!link.loadRamrun())
        return StepResult::failed(RowText::LoadRamrunError);
    if (!link.getUid(uid, kUidTimeoutMs) && s.isSetUid)
        return StepResult::failed(RowText::GetUidFailed);
    if (stopped())
        return StepResult::stopped();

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
