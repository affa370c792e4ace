#pragma once

// What the COM-port worker (QDownloadThread) and the USB worker (QDownloadUsbThread) do
// alike for one handset: the chip-model check and programmer choice, the calibration data
// kept from the handset, the factory block, the download with its result message, and the
// serial numbers taken, given back and committed for the handset. Also the thread both
// workers run on and the row states they show.
//
// Everything here runs on the worker's own thread, except WorkerThread's control calls.

#include "download/downloadworker.h"
#include "download/serialpool.h"
#include "link/fastpf_common.h"
#include "platform/atomicflag.h"

#include <QList>
#include <QString>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdint>
#include <functional>

// ---- row messages ------------------------------------------------------------------------------

// The texts the workers show in their rows, untranslated; both workers translate them in
// the context "DownloadWorker" (DownloadWorker::tr).
namespace RowText {
inline constexpr char Closed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Closed");
inline constexpr char Idle[] = QT_TRANSLATE_NOOP("DownloadWorker", "Idle");
inline constexpr char Downloading[] = QT_TRANSLATE_NOOP("DownloadWorker", "Downloading...");
inline constexpr char Finished[] = QT_TRANSLATE_NOOP("DownloadWorker", "Finished!");

inline constexpr char InitUartFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Init uart port failed!");
inline constexpr char OpenUartFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Open uart port failed!");
inline constexpr char UartNotFound[] = QT_TRANSLATE_NOOP("DownloadWorker", "Uart port was not found!");
inline constexpr char InitUsbFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Init USB port failed!");
inline constexpr char UsbNoAccess[] = QT_TRANSLATE_NOOP("DownloadWorker", "This account has no access to the USB device (see the udev rule in the README)!");
inline constexpr char UsbDeviceGone[] = QT_TRANSLATE_NOOP("DownloadWorker", "The USB device is gone (unplugged?)!");
inline constexpr char UsbDeviceBusy[] = QT_TRANSLATE_NOOP("DownloadWorker", "The USB device is in use by another program!");
inline constexpr char UsbOpenFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Open USB device failed: %1!");
inline constexpr char LockXcpuFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Lock the XCPU failed!");
inline constexpr char EnterHostFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Enter host mode failed!");
inline constexpr char ReadChipIdError[] = QT_TRANSLATE_NOOP("DownloadWorker", "Read Chip ID error!");
inline constexpr char BaseNotMatched[] = QT_TRANSLATE_NOOP("DownloadWorker", "Base address was not matched!");
inline constexpr char FileNotExisted[] = QT_TRANSLATE_NOOP("DownloadWorker", "%1 file was not existed!");
inline constexpr char LoadRamrunFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Load ramrun failed!");
inline constexpr char LoadRamrunError[] = QT_TRANSLATE_NOOP("DownloadWorker", "Load ramrun error!");
inline constexpr char GetUidFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Get UID failed!");

inline constexpr char ReadRfDataError[] = QT_TRANSLATE_NOOP("DownloadWorker", "Read RF data error!");
inline constexpr char NotCalibrated[] = QT_TRANSLATE_NOOP("DownloadWorker", "Had not been calibrated or calibration data was destroied!");
inline constexpr char ReadRfCrcError[] = QT_TRANSLATE_NOOP("DownloadWorker", "Read RF CRC error!");
inline constexpr char CheckRfCrcFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Check RF CRC failed!");

inline constexpr char ReadAudioFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Read audio data from target failed!");
inline constexpr char ReadRfFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Read RF data from target failed!");
inline constexpr char ReadOtherFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Read other data from target failed!");
inline constexpr char ReadOtherUpdateFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Read Other data from target failed!");
inline constexpr char MergeCalibFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Merge calibration data failed!");

inline constexpr char FactorySizeError[] = QT_TRANSLATE_NOOP("DownloadWorker", "Factory sector size error!");
inline constexpr char ReadFactoryError[] = QT_TRANSLATE_NOOP("DownloadWorker", "Read factory sector error!");
inline constexpr char WorksiteCheckFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Check the former worksite flag failed!");
inline constexpr char NoMbsnLeft[] = QT_TRANSLATE_NOOP("DownloadWorker", "Have not usable MBSN left!");
inline constexpr char NoPsnLeft[] = QT_TRANSLATE_NOOP("DownloadWorker", "Have not usable PSN left!");
inline constexpr char PutMbsnFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Write MBSN to factory sector failed!");
inline constexpr char PutPsnFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Write PSN to factory sector failed!");
inline constexpr char MbsnHistoryFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Can't update the History MBSN file!");
inline constexpr char PsnHistoryFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Can't update the History phone SN file!");

inline constexpr char ProgrammerFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Fast programmer file failed!");
inline constexpr char VerifyFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Verify flash failed!");
inline constexpr char CalibRfCrcFailed[] = QT_TRANSLATE_NOOP("DownloadWorker", "Calib RF CRC failed!");
inline constexpr char MagicError[] = QT_TRANSLATE_NOOP("DownloadWorker", "Magic number error!");
} // namespace RowText

// A row message: its untranslated text and what fills its %1, and a cause already
// translated, shown as a line of its own after it.
struct RowMessage
{
    RowMessage(const char *text = nullptr, const QString &arg = {}, const QString &cause = {})
        : text(text), arg(arg), cause(cause)
    {
    }
    const char *text;
    QString arg;
    QString cause;
};

// How a step of a handset ended.
struct StepResult
{
    enum Kind { Ok, Failed, Stopped };
    Kind kind = Ok;
    RowMessage message;

    static StepResult ok() { return {}; }
    static StepResult stopped() { return {Stopped, {}}; }
    static StepResult failed(const char *text, const QString &arg = {}) { return {Failed, {text, arg}}; }
    bool isOk() const { return kind == Ok; }
};

// The message of a download result (ProgrammerMailbox::Result); nullptr for success.
const char *downloadResultText(int result);

// The message of an RF calibration check result (0 ok, -1 .. -5); nullptr for 0.
const char *rfCheckText(int result);

// Why a USB device could not be opened, from the port's last open failure (a UsbError
// code); an empty message (no text) for 0.
RowMessage usbOpenFailureMessage(int error);

// ---- the link as the shared steps use it ---------------------------------------------------------

// The reads that each link class has in its own form, and its shared command layer.
class WorkerLink
{
public:
    virtual ~WorkerLink() = default;
    virtual FastpfCommon &common() = 0;
    virtual bool readRfCalib(QList<uint32_t> &words) = 0;
    virtual bool readAudioCalib(QList<uint32_t> &words) = 0;
    virtual bool readOtherCalib(QList<uint32_t> &words) = 0;
    virtual bool readFactoryBlock(QList<uint32_t> &words) = 0;
};

template <typename Link>
class WorkerLinkFor : public WorkerLink
{
public:
    explicit WorkerLinkFor(Link &link) : m_link(link) {}
    FastpfCommon &common() override { return m_link; }
    bool readRfCalib(QList<uint32_t> &words) override { return m_link.readRfCalib(words); }
    bool readAudioCalib(QList<uint32_t> &words) override { return m_link.readAudioCalib(words); }
    bool readOtherCalib(QList<uint32_t> &words) override { return m_link.readOtherCalib(words); }
    bool readFactoryBlock(QList<uint32_t> &words) override { return m_link.readFactoryBlock(words); }

private:
    Link &m_link;
};

// ---- serial numbers of one handset -----------------------------------------------------------------

// The mainboard and phone serial numbers taken from the pools for the handset in progress.
// A number is either committed (written ahead: its history line is on the disk before the
// bytes that carry it go to the handset) or given back; whatever is still held when the
// row ends is given back as well, so no number is ever lost. A committed number is never
// given back, whatever happens to the handset afterwards.
class HandsetSerials
{
public:
    HandsetSerials() = default;
    HandsetSerials(const HandsetSerials &) = delete;
    HandsetSerials &operator=(const HandsetSerials &) = delete;
    ~HandsetSerials() { release(); }

    // Takes the next free number of a kind; false (nothing taken) when the pool is empty.
    bool takeMbsn(QString &serial);
    bool takePsn(QString &serial);

    // How a commit ended: everything held committed, or at the first number that was not,
    // its kind (MainboardSerial, PhoneSerial) and, when it could not be recorded, its
    // history's message and the history's cause.
    struct Commit
    {
        SerialCommit result = SerialCommit::Committed;
        int kind = 0;
        const char *text = nullptr;
        QString cause;
    };
    // Commits the numbers held, the mainboard number first: each one's history line goes
    // to the disk before it counts as written. Stops at the first number that is not
    // committed: one another program recorded meanwhile is no longer held (take the next
    // one); one its history cannot take stays held, to be given back, and so does any
    // after it. A number committed before it stays committed.
    Commit commit();
    // Gives back what is held and not committed.
    void release();

    int mbsnIndex() const { return m_mbsnIndex; }
    int psnIndex() const { return m_psnIndex; }

private:
    int m_mbsnIndex = -1;
    int m_psnIndex = -1;
};

// ---- the shared steps of one handset ----------------------------------------------------------------

// Runs the steps both workers share on one handset, in the order the workers call them.
class HandsetJob
{
public:
    // uid: the row's UID value, written into the factory block when the settings ask.
    HandsetJob(WorkerLink &link, HandsetSerials &serials, const SharedInt &uid)
        : m_link(link), m_serials(serials), m_uid(uid)
    {
    }

    // Reads the chip id and checks the chip model against the image's flash base; for the
    // models with a programmer of their own, sets the flash base and loads that programmer
    // (programmerPath with "_tandelo_" naming the model).
    StepResult identifyChip(const QString &programmerPath);

    // Carries the handset's calibration data that the image must not overwrite into the
    // image, and (for a .lod download) builds the factory block into it. Serial numbers
    // are taken here; nothing has been written to the handset yet.
    StepResult prepareImage();

    // Recomputes the RF CRC where the image carries calibration data of the file and runs
    // the flash programmer. The serial numbers are committed right before the section
    // carrying the factory block goes out; when their history cannot take them, that
    // section is not sent and the handset fails with the history's message. A number that
    // another program recorded meanwhile is passed over: the handset takes the next one of
    // its pool, in a factory block made anew, before any byte of the block goes out (no
    // number left: the handset fails with "Have not usable MBSN left!" or the PSN's).
    StepResult download(bool fullImage);

    // Whether the settings ask for a factory block.
    static bool factoryBlockWanted();
    // Whether the image's RF CRC must be recomputed before the download.
    static bool rfCrcRecomputeWanted();

private:
    // Reads the calibration parts that do not come from the file and merges them into the
    // image; otherText is the message for a failed read of the other (GPADC) part.
    StepResult keepCalibration(bool audioFromFile, bool rfFromFile, bool otherFromFile, const char *otherText);
    StepResult buildFactoryBlock();
    // The next number of a kind into the factory block in the image, in place of one
    // another program took; the row message when that cannot be, else nullptr.
    const char *takeNextSerial(int kind);

    WorkerLink &m_link;
    HandsetSerials &m_serials;
    const SharedInt &m_uid;
    QByteArray m_block; // the factory block put into the image
};

// The chip model from the chip-id word.
inline uint32_t chipModelOf(uint32_t chipIdWord)
{
    return (chipIdWord >> 16) | 0x8000u;
}

// The programmer path of a chip model: every "_tandelo_" becomes "_B342_" or "_B347_".
QString programmerPathFor(const QString &path, uint32_t model);

// Sleeps ms (through sleepMs) in short slices; returns false as soon as the stop flag is
// up (at once when it already is).
bool sleepUnlessStopped(int ms, const SharedBool &stop);

// After a finished handset: polls present() every pollMs until the handset has gone. A poll
// that finds it absent is asked again at once, before the pause: absent twice in a row, or
// absent with linkLost() true, is gone. So one reply lost on the line is no unplug, and a
// handset swapped for the next one within a moment is still seen gone. False when the stop
// flag came up meanwhile.
bool waitUntilUnplugged(const std::function<bool()> &present, const std::function<bool()> &linkLost,
                        const SharedBool &stop, int pollMs);

// How long a presence poll of the unplug wait waits for its answer over the serial link
// (ms): a handset on the line answers within a few milliseconds, and one that was pulled
// must be seen gone before the next one is plugged in.
inline constexpr int kUnplugPollAnswerMs = 200;
// The pause between two presence polls of the unplug wait (ms, through sleepMs).
inline constexpr int kUnplugPollPauseMs = 100;

// ---- the thread -------------------------------------------------------------------------------------

// A worker's thread: runs the body each time it is started. The worker object stays in
// the GUI thread; whatever the body emits reaches the widgets queued.
class WorkerThread : public QThread
{
public:
    explicit WorkerThread(std::function<void()> body, QObject *parent = nullptr)
        : QThread(parent), m_body(std::move(body))
    {
    }

    // True once the thread has ended; waits up to ms for that (0: just looks).
    bool endsWithin(int ms)
    {
        return !isRunning() || wait(QDeadlineTimer(qMax(ms, 0)));
    }

protected:
    void run() override { m_body(); }

private:
    std::function<void()> m_body;
};

// A row message in the worker's own translation context.
template <typename Worker>
QString rowTextFor(const RowMessage &message)
{
    const QString text = DownloadWorker::tr(message.text);
    const QString line = message.arg.isEmpty() ? text : text.arg(message.arg);
    return message.cause.isEmpty() ? line : line + QLatin1Char('\n') + message.cause;
}

// ---- row states ---------------------------------------------------------------------------------------

// The signal sequences of the row states; the texts come translated by the worker.
template <typename Worker>
void emitClosedState(Worker *w, const QString &closed)
{
    emit w->setLCDType(0);
    emit w->setStatusColor(0);
    emit w->setStatusText(closed);
    emit w->setProgressBarColor(0);
    emit w->setProgressBarValue(-1);
    emit w->setEclipse(0);
}

// What stop shows at once (the same state, in the order of the stop).
template <typename Worker>
void emitStoppedState(Worker *w, const QString &closed)
{
    emit w->setLCDType(0);
    emit w->setProgressBarColor(0);
    emit w->setProgressBarValue(-1);
    emit w->setStatusColor(0);
    emit w->setStatusText(closed);
    emit w->setEclipse(0);
}

template <typename Worker>
void emitIdleState(Worker *w, const QString &idle)
{
    emit w->setLCDType(1);
    emit w->setProgressBarColor(1);
    emit w->setProgressBarValue(-1);
    emit w->setStatusColor(1);
    emit w->setStatusText(idle);
    emit w->setEclipse(1);
}

template <typename Worker>
void emitDownloadingState(Worker *w, const QString &downloading)
{
    emit w->setLCDType(2);
    emit w->setProgressBarColor(2);
    emit w->setProgressBarValue(0);
    emit w->setStatusColor(2);
    emit w->setStatusText(downloading);
    emit w->setEclipse(2);
    emit w->startTimer();
}

template <typename Worker>
void emitFinishedState(Worker *w, const QString &finished)
{
    emit w->setLCDType(3);
    emit w->setProgressBarColor(3);
    emit w->setProgressBarValue(100);
    emit w->setStatusColor(3);
    emit w->setStatusText(finished);
    emit w->setEclipse(3);
}

// The error state; a handset failure stops the elapsed-time display as well.
template <typename Worker>
void emitErrorState(Worker *w, const QString &message, bool handsetFailure)
{
    emit w->setProgressBarColor(-1);
    emit w->setStatusColor(-1);
    emit w->setStatusText(message);
    emit w->setEclipse(-1);
    if (handsetFailure)
        emit w->stopTimer();
}
