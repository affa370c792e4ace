#include "writer/writerthread.h"

#include "common/factoryblock.h"
#include "platform/clock.h"
#include "platform/serialports.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace {

constexpr uint32_t kPresenceRegister = FastpfCommon::kPresenceRegister;
constexpr uint32_t kPresenceValue = FastpfCommon::kPresenceValue;
constexpr int kFailPauseMs = 2000;
constexpr int kEndPauseMs = 100;
constexpr int kUartPollMs = 100;
constexpr int kUsbPollMs = 200;
constexpr int kUsbOpenPollMs = 300;
// The pause between letting go of the serial port and opening it again.
constexpr int kPortClosePauseMs = 1000;

bool allBytes(const QByteArray &bytes, char value)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [value](char b) { return b == value; });
}

template <typename Link>
void applyLayout(Link &link, const WriterSettings &s)
{
    link.setFlashLayout(s.calibAddr, s.calibSize, s.factAddr, s.factSize, kPresenceRegister, kPresenceValue, 5000,
                        2400);
}

} // namespace

const QColor WriterThread::kRed(255, 0, 0, 255);
const QColor WriterThread::kGreen(0, 255, 0);
const QColor WriterThread::kWhite(255, 255, 255);

WriterThread::WriterThread(const LinkVariant &variant, const WriterRunForm &form, QObject *parent)
    : QThread(parent), m_form(form), m_top(variant), m_usb(variant)
{
    // The links report from the run's thread; the slots run on this object's (GUI) thread.
    connect(&m_top, &Fastpf_top::setWriteProgress, this, &WriterThread::setWriteProgress);
    connect(&m_top, &Fastpf_top::setReadProgress, this, &WriterThread::setReadProgress);
    connect(&m_usb, &Fastpf_usb::setWriteProgress, this, &WriterThread::setWriteProgress);
    connect(&m_usb, &Fastpf_usb::setReadProgress, this, &WriterThread::setReadProgress);
}

WriterThread::~WriterThread()
{
    stopWriteIMEI();
    wait();
}

void WriterThread::setupCommon(QAbstractButton *start, QAbstractButton *stop, QAbstractButton *setupButton,
                               QObject *picture, QTextEdit *statusText)
{
    m_active = false;
    m_stop = false;
    m_statusText = statusText;
    if (start) {
        connect(this, &WriterThread::setStartBtnStatus, start, &QWidget::setEnabled);
        connect(this, &WriterThread::setSBtnEnabled, start, &QWidget::setEnabled);
    }
    if (stop) {
        connect(this, &WriterThread::setStopBtnStatus, stop, &QWidget::setEnabled);
        connect(this, &WriterThread::setEBtnEnabled, stop, &QWidget::setEnabled);
        connect(stop, &QAbstractButton::clicked, this, &WriterThread::stopWriteIMEI);
    }
    if (setupButton)
        connect(this, &WriterThread::setCBtnEnabled, setupButton, &QWidget::setEnabled);
    if (picture)
        connect(this, SIGNAL(setWriteStatus(int)), picture, SLOT(setWriteStatus(int)));
    if (statusText) {
        connect(this, &WriterThread::addStatusText, statusText, &QTextEdit::append);
        connect(this, &WriterThread::clearStatusText, statusText, &QTextEdit::clear);
        connect(this, &WriterThread::setStatusTextColor, statusText, &QTextEdit::setTextColor);
    }
}

void WriterThread::init(const WriterSettings &s)
{
    // Both links, whichever mode is in force: a change of mode in the setup dialog finds
    // the other one ready.
    applyLayout(m_usb, s);
    applyLayout(m_top, s);
    m_top.configurePort(s.com.mid(3).toInt(), s.baud.toInt(), UartPort::FlowXonXoff);
}

bool WriterThread::startRun(const QStringList &typed, const WriterSettings &settings, WriterPayload payload,
                            const WriterTexts &texts, const QString &refusal)
{
    if (m_active.load())
        return false;
    // The last run may still wind down (its end emitted, the thread not yet returned).
    wait();
    m_settings = settings;
    m_texts = texts;
    m_refusal = refusal;
    // Every handset gets a copy of the programmer loaded at start-up.
    if (m_refusal.isEmpty() && m_startupImage.ramrunCount() == 0)
        m_refusal = QCoreApplication::translate("QWIMEIThread", "The flash programmer file was not loaded!");
    m_typed = typed;
    m_entry.clear();
    m_payload = std::move(payload);
    m_lineCount = std::max(1, int(typed.size()));
    m_keepLines = false;
    m_failLines.clear();
    m_listEnds = false;
    m_written = false;
    m_usbRun = m_settings.useUsb;
    m_cutsAtStart = runLink().abortCuts();
    m_stop = false;
    m_active = true;
    emit clearStatusText();
    emit setCBtnEnabled(false);
    emit setSBtnEnabled(false);
    start();
    return true;
}

void WriterThread::stopWriteIMEI()
{
    m_stop = true;
    FastpfCommon &link = runLink();
    link.abort();
    // The run ends once the step under way gives up (over USB, a transfer under way first
    // runs to its end); Start comes back only then.
    if (m_active.load() && !link.abortHeld())
        emit setWriteStatus(0);
}

void WriterThread::setWriteProgress(int percent)
{
    showProgress(percent);
}

void WriterThread::setReadProgress(int percent)
{
    showProgress(percent);
}

void WriterThread::showProgress(int percent)
{
    emit progressChanged(percent);
    if (!m_statusText)
        return;
    // Only the tail of the last line changes, in that line's own colour.
    const QTextBlock last = m_statusText->document()->lastBlock();
    const int open = last.text().lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return;
    QTextCursor cursor(m_statusText->document());
    cursor.setPosition(last.position() + open);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(QStringLiteral("(%1%)").arg(percent));
}

// ---- status lines -------------------------------------------------------------------------------------

void WriterThread::line(const QString &text)
{
    emit addStatusText(text);
}

void WriterThread::colouredLine(const QColor &color, const QString &text)
{
    emit setStatusTextColor(color);
    emit addStatusText(text);
    emit setStatusTextColor(kWhite);
}

WriterThread::Outcome WriterThread::fail(const QString &text)
{
    return fail(text.isEmpty() ? QStringList() : QStringList{text});
}

WriterThread::Outcome WriterThread::fail(const QStringList &lines)
{
    if (!m_keepLines)
        m_failLines.clear();
    for (const QString &text : lines) {
        colouredLine(kRed, text);
        m_failLines.append(text);
    }
    m_keepLines = true;
    emit setWriteStatus(-1);
    pause(kFailPauseMs);
    return Outcome::Failed;
}

WriterThread::Outcome WriterThread::stepFailed(const QString &text)
{
    return stepFailed(QStringList{text});
}

WriterThread::Outcome WriterThread::stepFailed(const QStringList &lines)
{
    // The stop aborted the link: the step failed because of it, not because of the handset.
    if (stopped() && stopCutTheLink())
        return Outcome::Stopped;
    return fail(lines);
}

bool WriterThread::stopCutTheLink() const
{
    return runLink().abortCuts() != m_cutsAtStart;
}

FastpfCommon &WriterThread::runLink()
{
    return m_usbRun.load() ? static_cast<FastpfCommon &>(m_usb) : static_cast<FastpfCommon &>(m_top);
}

const FastpfCommon &WriterThread::runLink() const
{
    return m_usbRun.load() ? static_cast<const FastpfCommon &>(m_usb) : static_cast<const FastpfCommon &>(m_top);
}

bool WriterThread::pause(int ms)
{
    return sleepMsUnless(ms, [this] { return stopped(); });
}

void WriterThread::closeSerialPort(bool pauseAfter)
{
    // The port is let go of at once; the pause before it is opened again ends at a stop.
    m_top.port().shutdown();
    if (pauseAfter)
        pause(kPortClosePauseMs);
}

void WriterThread::showStopEnding()
{
    // However the run got here, the window shows that it ended: the lines of the wait
    // that was under way go, a failure's red lines stay.
    emit clearStatusText();
    if (m_keepLines) {
        for (const QString &text : std::as_const(m_failLines))
            colouredLine(kRed, text);
    } else if (m_written) {
        colouredLine(kGreen, m_texts.writeOk);
    }
    emit setWriteStatus(0);
}

bool WriterThread::keepsWrittenLines() const
{
    return stopped() && m_written && !m_keepLines;
}

void WriterThread::emitLines(const QStringList &written, const QStringList &read, const QStringList &next)
{
    if (!next.isEmpty())
        showEntry(Lines::Next, next);
    if (!written.isEmpty())
        showEntry(Lines::Written, written);
    if (!read.isEmpty())
        showEntry(Lines::Read, read);
}

void WriterThread::endManualRun(bool usb, bool written)
{
    if (usb)
        m_usb.closeDevice();
    else
        closeSerialPort(false);
    // The typed texts stay in their lines for a retry unless they were written; a stop
    // after the write leaves what was written and read back in view.
    const QStringList empty(m_lineCount, QString());
    const QStringList result = keepsWrittenLines() ? QStringList() : empty;
    emitLines(result, result, written ? empty : QStringList());
    // A failure's lines and state stay up until the next start, unless the run was stopped.
    if (stopped()) {
        showStopEnding();
    } else if (!m_keepLines) {
        emit setWriteStatus(0);
        emit clearStatusText();
    }
    if (m_typedRun.selectAtEnd >= 0) {
        focusInput(m_typedRun.selectAtEnd);
        emit selectInput(m_typedRun.selectAtEnd);
    } else {
        focusInput(0);
    }
    m_active = false;
    pause(kEndPauseMs);
    emit setCBtnEnabled(true);
    emit setSBtnEnabled(true);
}

void WriterThread::endListRun(bool usb)
{
    if (stopped()) {
        if (usb)
            m_usb.closeDevice();
        else
            closeSerialPort(false);
    }
    m_active = false;
    const QStringList empty(m_lineCount, QString());
    const QStringList result = keepsWrittenLines() ? QStringList() : empty;
    emitLines(result, result, empty);
    if (stopped()) {
        showStopEnding();
    } else if (!m_keepLines) {
        emit clearStatusText();
        emit setWriteStatus(0);
    }
    focusInput(0);
    pause(kEndPauseMs);
    emit setCBtnEnabled(true);
    emit setSBtnEnabled(true);
}

void WriterThread::nextCycle(bool usb)
{
    if (usb)
        m_usb.closeDevice();
    const QStringList empty(m_lineCount, QString());
    emitLines(empty, empty, empty);
    clearForNextHandset();
    focusInput(0);
    if (usb)
        pause(kFailPauseMs);
}

void WriterThread::clearForNextHandset()
{
    if (!m_keepLines)
        emit clearStatusText();
}

void WriterThread::handsetArrived()
{
    // The lines of the handset that failed before this one go now.
    if (m_keepLines) {
        m_keepLines = false;
        m_failLines.clear();
        emit clearStatusText();
    }
    m_written = false;
    emit setWriteStatus(2);
}

QString WriterThread::programmerPath(const QString &path) const
{
    if (m_programFolder.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir(m_programFolder).filePath(path);
}

// ---- the run -------------------------------------------------------------------------------------------

void WriterThread::run()
{
    emit setWriteStatus(0);
    emit setStatusTextColor(kWhite);
    emit clearStatusText();

    if (!m_refusal.isEmpty()) {
        colouredLine(kRed, m_refusal);
        m_active = false;
        emit setCBtnEnabled(true);
        emit setSBtnEnabled(true);
        return;
    }

    const bool list = m_settings.sourceType != 0;
    if (list) {
        // A list run needs its pool and its record; any source but the two lists ends it at
        // once.
        if ((m_settings.sourceType != 1 && m_settings.sourceType != 2) || !m_payload.takeEntry ||
            !m_payload.commitEntry) {
            endListRun(m_settings.useUsb);
            return;
        }
        runList(m_settings.useUsb);
        return;
    }

    m_entry = m_typed;
    QString why;
    const int refused = m_payload.checkInput ? m_payload.checkInput(m_entry, why) : -1;
    if (refused >= 0) {
        m_active = false;
        emit setCBtnEnabled(true);
        emit setSBtnEnabled(true);
        colouredLine(kRed, m_texts.invalidInput);
        if (!why.isEmpty())
            colouredLine(kRed, why);
        focusInput(refused);
        emit selectInput(refused);
        return;
    }

    m_committed = false;
    m_waitBegan = false;
    m_written = false;
    m_typedRun = TypedRun();
    const Outcome outcome = m_settings.useUsb ? usbHandset(false) : uartHandset(false);
    settleTyped(outcome);
    endManualRun(m_settings.useUsb, m_written && outcome != Outcome::Failed);
}

// ---- typed entries -------------------------------------------------------------------------------------

bool WriterThread::typedRetryPending(const QString &number) const
{
    QMutexLocker locker(&m_failedLock);
    for (const FailedTyped &f : m_failedTyped) {
        if (f.entry.contains(number))
            return true;
    }
    return false;
}

std::function<bool(const QString &)> WriterThread::typedWrittenBefore(std::function<bool(const QString &)> inHistory) const
{
    if (!inHistory)
        return {};
    return [this, inHistory](const QString &number) { return inHistory(number) && !typedRetryPending(number); };
}

WriterThread::Outcome WriterThread::refuseTyped(int place, const QString &why)
{
    m_typedRun.selectAtEnd = place;
    return fail(QStringList{m_texts.invalidInput, why});
}

WriterThread::Outcome WriterThread::matchTypedRetry(std::optional<int> uid)
{
    m_typedRun.uid = uid;
    m_typedRun.retry = false;
    int place = -1;
    FailedTyped earlier;
    {
        QMutexLocker locker(&m_failedLock);
        for (int k = 0; k < m_entry.size() && place < 0; ++k) {
            for (const FailedTyped &f : std::as_const(m_failedTyped)) {
                if (f.entry.contains(m_entry[k])) {
                    earlier = f;
                    place = k;
                    break;
                }
            }
        }
    }
    if (place < 0)
        return Outcome::Done;
    // Only the very entry, on the very handset: a UID that could not be read (then or
    // now) tells no handset apart from another.
    if (earlier.entry == m_entry && earlier.uid && uid && *earlier.uid == *uid) {
        m_typedRun.retry = true;
        return Outcome::Done;
    }
    return refuseTyped(place, typedrefusal::givenTo(entryText(earlier.entry), earlier.uid, uid));
}

WriterPayload::Commit WriterThread::claimTyped()
{
    // A retry's numbers are in the history already, from the write that failed.
    if (m_typedRun.retry)
        return {WriterPayload::Commit::Recorded, {}};
    WriterPayload::Commit c =
        m_payload.claim ? m_payload.claim(m_entry) : WriterPayload::Commit{WriterPayload::Commit::Failed, {}};
    if (c.result == WriterPayload::Commit::Failed && c.fault.isEmpty())
        c.fault = QStringList{m_texts.writeFailed};
    return c;
}

WriterThread::Outcome WriterThread::typedNotRecorded(const WriterPayload::Commit &claim)
{
    if (claim.result == WriterPayload::Commit::TakenElsewhere) {
        // Written meanwhile (by another program too): refused like any number of the
        // history, at the input line that holds it.
        const int place = claim.used.isEmpty() ? -1 : int(m_entry.indexOf(claim.used));
        return refuseTyped(std::max(place, 0),
                           typedrefusal::writtenBefore(place < 0 ? entryText(m_entry) : claim.used));
    }
    return fail(claim.fault);
}

void WriterThread::settleTyped(Outcome outcome)
{
    if (!m_committed)
        return;
    QMutexLocker locker(&m_failedLock);
    if (outcome == Outcome::Done || (outcome == Outcome::Stopped && m_written)) {
        m_failedTyped.removeIf([this](const FailedTyped &f) { return f.entry == m_entry; });
        return;
    }
    if (!m_typedRun.retry)
        m_failedTyped.append(FailedTyped{m_entry, m_typedRun.uid});
}

WriterThread::Take WriterThread::takeListEntry()
{
    QString refusal;
    switch (m_payload.takeEntry(m_entry, refusal)) {
    case WriterPayload::Take::NoneLeft:
        colouredLine(kRed, m_texts.noneLeft);
        if (!m_keepLines)
            m_failLines.clear();
        m_failLines.append(m_texts.noneLeft);
        m_keepLines = true; // stays up after the run
        pause(kFailPauseMs);
        return Take::End;
    case WriterPayload::Take::Refused:
        fail(refusal);
        return Take::Skip;
    case WriterPayload::Take::Entry:
        break;
    }
    emitLines({}, {}, m_entry);
    return Take::Entry;
}

void WriterThread::runList(bool usb)
{
    for (;;) {
        if (!m_active.load() || stopped())
            break;
        emit setWriteStatus(0);
        clearForNextHandset();
        emit setStatusTextColor(kWhite);
        m_committed = false;
        m_waitBegan = false;
        m_written = false;
        const Take take = takeListEntry();
        if (take == Take::End)
            break;
        if (take == Take::Entry) {
            if (stopped())
                break;
            const Outcome o = usb ? usbHandset(true) : uartHandset(true);
            if (o == Outcome::Stopped || stopped()) {
                useShownEntry();
                break;
            }
            if (m_listEnds)
                break;
        }
        nextCycle(usb);
    }
    endListRun(usb);
}

void WriterThread::useShownEntry()
{
    if (!m_form.stopUsesShownEntry || !m_waitBegan || m_committed)
        return;
    // An entry another program took meanwhile is used as well: nothing to record.
    const WriterPayload::Commit c = m_payload.commitEntry(m_entry);
    m_committed = c.result != WriterPayload::Commit::Failed;
    if (!m_committed)
        fail(c.fault);
}

template <typename Link>
WriterThread::Outcome WriterThread::flashTypeTest(Link &link)
{
    QString name;
    if (link.readFlashType(name) && name != m_settings.flashType)
        return fail(QCoreApplication::translate("QWIMEIThread", "You had select a false flash type!"));
    return Outcome::Done;
}

template <typename Link>
WriterThread::Outcome WriterThread::programHandset(Link &link, bool usb, bool list)
{
    const WriterSettings &s = m_settings;
    // This handset's geometry, from the settings and its own chip; nothing of the last one's.
    applyLayout(link, s);
    link.takeImage(m_startupImage);

    uint32_t chipId = 0;
    if (!link.readWord(chipId, FastpfCommon::kChipIdAddress, FastpfCommon::kReadTimeoutMs))
        return stepFailed(QCoreApplication::translate("QWIMEIThread", "Read Chip ID error!"));
    const uint32_t model = (chipId >> 16) | 0x8000u;
    const QString startupProgrammer = usb ? s.usbRamrunFile : s.hstRamrunFile;
    QString programmer;
    uint32_t base = 0x02000000u;
    if (model == 0xB342u || model == 0xB34Au) {
        programmer = QString(startupProgrammer).replace(QLatin1String("_tandelo_"), QLatin1String("_B342_"));
    } else if (model == 0xB347u) {
        programmer = QString(startupProgrammer).replace(QLatin1String("_tandelo_"), QLatin1String("_B347_"));
        base = 0x08000000u;
    }
    link.setFlashBase(base);
    if (!programmer.isEmpty()) {
        const QString path = programmerPath(programmer);
        const bool loaded = usb ? link.loadProgrammerFile(path) : link.loadRamrunFile(path);
        if (!loaded)
            return fail(QCoreApplication::translate("QWIMEIThread", "%1 file was not existed!").arg(programmer));
    }
    if (!link.loadRamrun())
        return stepFailed(QCoreApplication::translate("QWIMEIThread", "Load ramrun failed!"));
    int uid = 0;
    const bool uidRead = link.getUid(uid, FastpfCommon::kReadTimeoutMs);
    if (!list) {
        const Outcome o = matchTypedRetry(uidRead ? std::optional<int>(uid) : std::nullopt);
        if (o != Outcome::Done)
            return o;
    }

    line(QCoreApplication::translate("QWIMEIThread", "Reading factory sector data...(0%)"));
    QList<uint32_t> words;
    if (!link.readFactoryBlock(words))
        return stepFailed(QCoreApplication::translate("QWIMEIThread", "Read factory sector error!"));
    QByteArray first = FastpfCommon::wordsToBytes(words);
    QByteArray second;
    const bool backup = m_form.copies > 1;
    if (backup) {
        line(QCoreApplication::translate("QWIMEIThread", "Reading factory sector 2 data...(0%)"));
        if (!link.readFactoryBackup(words))
            return stepFailed(QCoreApplication::translate("QWIMEIThread", "Read factory sector 2 error!"));
        second = FastpfCommon::wordsToBytes(words);
        // A sector left blank (a handset pulled, a tool killed, while it was rewritten)
        // gets its factory data back from the backup copy; the former-worksite check
        // below looks at the rebuilt copy.
        if (allBytes(first, '\xFF') && !allBytes(second, '\xFF')) {
            first = second;
            line(QCoreApplication::translate("QWIMEIThread",
                                             "The factory sector was blank: it is rebuilt from its backup copy."));
        }
    }
    if (stopped())
        return Outcome::Stopped;

    auto bytes = [](QByteArray &b) { return reinterpret_cast<uint8_t *>(b.data()); };
    if (s.isGet && !checkWorksiteFlag(factoryFlagValue(s.preBitFlag), bytes(first), size_t(first.size())))
        return fail(QCoreApplication::translate("QWIMEIThread", "Check the former worksite flag failed!"));
    if (stopped())
        return Outcome::Stopped;
    for (QByteArray *copy : {&first, &second}) {
        if (copy == &second && !backup)
            break;
        if (s.isSet)
            setWorksiteFlag(factoryFlagValue(s.setBitFlag), bytes(*copy), size_t(copy->size()));
        if (s.isFun)
            setPowerOnMode(factoryFlagValue(s.setModeFlag), bytes(*copy), size_t(copy->size()));
    }
    // Every copy goes back whole: what was read, with the edited fields. A copy that cannot
    // be encoded, or a section that is not in the image, fails the handset.
    const auto encodeEntry = [&, first, second] {
        QByteArray one = first;
        QByteArray two = second;
        return m_payload.encode && m_payload.encode(m_entry, one) && link.replaceFactoryBlock(one) &&
               (!backup || (m_payload.encode(m_entry, two) && link.replaceFactoryBackup(two)));
    };
    if (!encodeEntry())
        return fail(m_texts.writeFailed);
    link.prepareImage();

    if (stopped())
        return Outcome::Stopped;
    line(m_texts.writing);
    // An entry, listed or typed, is this handset's from the moment the first byte of it may
    // leave: it is in the history, on the disk, before that, and never offered again. A
    // list entry another program recorded meanwhile is passed over: the handset takes the
    // next entry, encoded into the image before anything of the sector goes out.
    QStringList recordFault;
    if (list) {
        link.setSectionGate([this, &recordFault, &encodeEntry](int, const LodSection &) {
            while (!m_committed) {
                const WriterPayload::Commit c = m_payload.commitEntry(m_entry);
                if (c.result == WriterPayload::Commit::Recorded) {
                    m_committed = true;
                    break;
                }
                if (c.result == WriterPayload::Commit::Failed) {
                    recordFault = c.fault;
                    return false;
                }
                QString refusal;
                WriterPayload::Take take;
                while ((take = m_payload.takeEntry(m_entry, refusal)) == WriterPayload::Take::Refused)
                    colouredLine(kRed, refusal);
                if (take == WriterPayload::Take::NoneLeft) {
                    recordFault = QStringList{m_texts.noneLeft};
                    return false;
                }
                emitLines({}, {}, m_entry);
                if (!encodeEntry()) {
                    recordFault = QStringList{m_texts.writeFailed};
                    return false;
                }
            }
            return true;
        });
    } else {
        link.setSectionGate([this](int, const LodSection &) {
            if (!m_typedRun.claim) {
                m_typedRun.claim = claimTyped();
                m_committed = m_typedRun.claim->result == WriterPayload::Commit::Recorded;
            }
            return m_committed;
        });
    }
    const int written = link.downloadFlash(1);
    link.setSectionGate({});
    if (!recordFault.isEmpty()) {
        m_listEnds = true;
        return fail(recordFault);
    }
    if (!list && !m_committed && m_typedRun.claim)
        return typedNotRecorded(*m_typedRun.claim);
    // A stop waits until the factory copies are programmed and then ends the download; a
    // typed entry was recorded before the first byte of it went out.
    if (written != 0)
        return stepFailed(list ? m_texts.writeError : m_texts.writeFailed);

    m_written = true;
    if (list) {
        colouredLine(kGreen, m_texts.writeOk);
        emit setWriteStatus(3);
        emitLines(m_entry, {}, {});
        if (stopped())
            return Outcome::Stopped;
        return Outcome::Done;
    }
    emitLines(m_entry, {}, {});
    emit setWriteStatus(3);
    colouredLine(kGreen, m_texts.writeOk);
    return Outcome::Done;
}

template <typename Link>
WriterThread::Outcome WriterThread::readBackAndVerify(Link &link)
{
    if (!m_settings.verifyRead)
        return Outcome::Done;
    QList<uint32_t> head;
    if (!link.readFactoryHead(head))
        return stepFailed(m_texts.readBackFailed);
    const QByteArray window = FastpfCommon::wordsToBytes(head);
    const QStringList texts = m_payload.decode ? m_payload.decode(window) : QStringList();
    emitLines({}, texts, {});
    if (m_payload.matches ? !m_payload.matches(m_entry, window) : texts != m_entry)
        return fail(m_texts.readBackMismatch);
    if (stopped())
        return Outcome::Stopped;
    return Outcome::Done;
}

WriterThread::Outcome WriterThread::uartHandset(bool list)
{
    Fastpf_top &link = m_top;
    const WriterSettings &s = m_settings;
    // The run's own geometry and presence test, whatever was configured before.
    applyLayout(link, s);
    line(QCoreApplication::translate("QWIMEIThread", "Open the serial port..."));
    closeSerialPort(true);
    if (stopped())
        return Outcome::Stopped;
    const int portNumber = s.com.mid(3).toInt();
    if (!link.configurePort(portNumber, s.baud.toInt(), UartPort::FlowXonXoff))
        return stepFailed(QCoreApplication::translate("QWIMEIThread", "Init uart port failed!"));
    if (!link.openPort()) {
        // The first line as it always was; the second names the port.
        const QString path = serialPortPath(portNumber);
        const QString which = path.isEmpty()
            ? QCoreApplication::translate("QWIMEIThread", "The port %1 could not be opened.").arg(s.com)
            : QCoreApplication::translate("QWIMEIThread", "The port %1 (%2) could not be opened.").arg(s.com, path);
        return stepFailed(QStringList{QCoreApplication::translate("QWIMEIThread", "Open uart port failed!"), which});
    }
    m_waitBegan = true;

    if (stopped())
        return Outcome::Stopped;
    link.clearLinkLost();
    emit setWriteStatus(1);
    line(QCoreApplication::translate("QWIMEIThread", "Waiting for plugging a handset..."));
    while (!link.isTargetPresent()) {
        if (stopped())
            return Outcome::Stopped;
        if (link.linkLost())
            return stepFailed(QCoreApplication::translate("QWIMEIThread", "UART port error!"));
        pause(kUartPollMs);
    }
    if (!link.lockXcpu())
        return stepFailed(QCoreApplication::translate("QWIMEIThread", "Lock the XCPU failed!"));
    if (stopped())
        return Outcome::Stopped;

    handsetArrived();
    if (flashTypeTest(link) != Outcome::Done)
        return Outcome::Failed;
    if (!link.enterHostMode())
        return stepFailed(QCoreApplication::translate("QWIMEIThread", "Enter host mode failed!"));

    Outcome o = programHandset(link, false, list);
    if (o != Outcome::Done)
        return o;

    if (stopped())
        return Outcome::Stopped;
    if ((list || m_form.relockBeforeManualReadBack) && !link.relockXcpu())
        return stepFailed(QCoreApplication::translate("QWIMEIThread", "Lock the XCPU failed!"));
    o = readBackAndVerify(link);
    if (o != Outcome::Done)
        return o;

    while (link.isTargetPresent()) {
        if (stopped())
            return Outcome::Stopped;
        if (link.linkLost())
            return stepFailed(QCoreApplication::translate("QWIMEIThread", "UART port error!"));
        pause(kUartPollMs);
    }
    // A stop fails the presence poll: the handset may still be there.
    return stopped() ? Outcome::Stopped : Outcome::Done;
}

WriterThread::Outcome WriterThread::usbHandset(bool list)
{
    Fastpf_usb &link = m_usb;
    applyLayout(link, m_settings);
    line(list ? QCoreApplication::translate("QWIMEIThread", "Waiting for the USB device to be ready......") : QCoreApplication::translate("QWIMEIThread", "Waiting for the USB device to be ready..."));
    m_waitBegan = true;
    bool announced = false;
    for (;;) {
        while (!link.openDevice()) {
            if (stopped())
                return Outcome::Stopped;
            pause(kUsbOpenPollMs);
        }
        if (stopped())
            return Outcome::Stopped;
        if (!announced) {
            emit setWriteStatus(1);
            line(QCoreApplication::translate("QWIMEIThread", "Waiting for plugging a handset..."));
            announced = true;
        }
        bool present = false;
        while (link.port().isOpen()) {
            if (link.isTargetPresent()) {
                present = true;
                break;
            }
            if (stopped())
                return Outcome::Stopped;
            pause(kUsbPollMs);
        }
        if (present)
            break;
        // The device went away while we waited: look for one again.
        link.closeDevice();
    }
    if (stopped())
        return Outcome::Stopped;
    if (!list && m_form.usbSettleMs > 0 && !pause(m_form.usbSettleMs))
        return Outcome::Stopped;
    handsetArrived();
    if (flashTypeTest(link) != Outcome::Done)
        return Outcome::Failed;
    // Each handset of a list starts from its boot ROM.
    if ((list || m_form.usbManualReset) && !link.resetTarget())
        return stepFailed(QCoreApplication::translate("QWIMEIThread", "Rst to ROM failed!"));

    Outcome o = programHandset(link, true, list);
    if (o != Outcome::Done)
        return o;
    if (stopped())
        return Outcome::Stopped;
    o = readBackAndVerify(link);
    if (o != Outcome::Done)
        return o;

    while (link.isTargetPresent()) {
        if (stopped())
            return Outcome::Stopped;
        pause(m_form.usbUnplugPollMs);
    }
    return stopped() ? Outcome::Stopped : Outcome::Done;
}
