#include "writer/qwimeithread.h"

#include "common/factoryblock.h"
#include "platform/clock.h"
#include "writer/imeicodec.h"
#include "writer/imeisource.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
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
constexpr int kUsbSettleMs = 1000;

template <typename Link>
void applyLayout(Link &link, const ImeiWriterSettings &s)
{
    link.setFlashLayout(s.calibAddr, s.calibSize, s.factAddr, s.factSize, kPresenceRegister, kPresenceValue, 5000,
                        2400);
}

} // namespace

const QColor QWIMEIThread::kRed(255, 0, 0, 255);
const QColor QWIMEIThread::kGreen(0, 255, 0);
const QColor QWIMEIThread::kWhite(255, 255, 255);

QWIMEIThread::QWIMEIThread(QObject *parent)
    : QThread(parent), m_top(LinkVariant::writer()), m_usb(LinkVariant::writer())
{
    // The links report from the run's thread; the slots run on this object's (GUI) thread.
    connect(&m_top, &Fastpf_top::setWriteProgress, this, &QWIMEIThread::setWriteProgress);
    connect(&m_top, &Fastpf_top::setReadProgress, this, &QWIMEIThread::setReadProgress);
    connect(&m_usb, &Fastpf_usb::setWriteProgress, this, &QWIMEIThread::setWriteProgress);
    connect(&m_usb, &Fastpf_usb::setReadProgress, this, &QWIMEIThread::setReadProgress);
}

QWIMEIThread::~QWIMEIThread()
{
    stopWriteIMEI();
    wait();
}

void QWIMEIThread::setup(QAbstractButton *start, QAbstractButton *stop, QAbstractButton *setupButton,
                         const std::array<QLineEdit *, 4> &input, const std::array<QLineEdit *, 4> &written,
                         const std::array<QLineEdit *, 4> &read, QObject *picture, QTextEdit *statusText)
{
    m_active = false;
    m_stop = false;
    for (int i = 0; i < 4; ++i)
        m_input[i] = input[i];
    m_statusText = statusText;

    void (QWIMEIThread::*focus[4])() = {&QWIMEIThread::setFocus1, &QWIMEIThread::setFocus2,
                                         &QWIMEIThread::setFocus3, &QWIMEIThread::setFocus4};
    void (QWIMEIThread::*next[4])(const QString &) = {&QWIMEIThread::setNextSN1, &QWIMEIThread::setNextSN2,
                                                       &QWIMEIThread::setNextSN3, &QWIMEIThread::setNextSN4};
    void (QWIMEIThread::*done[4])(const QString &) = {&QWIMEIThread::setWrittedSN1, &QWIMEIThread::setWrittedSN2,
                                                       &QWIMEIThread::setWrittedSN3, &QWIMEIThread::setWrittedSN4};
    void (QWIMEIThread::*back[4])(const QString &) = {&QWIMEIThread::setReadSN1, &QWIMEIThread::setReadSN2,
                                                       &QWIMEIThread::setReadSN3, &QWIMEIThread::setReadSN4};
    for (int i = 0; i < 4; ++i) {
        if (QLineEdit *in = input[i]) {
            connect(this, focus[i], in, [in] { in->setFocus(); });
            connect(this, next[i], in, &QLineEdit::setText);
        }
        if (written[i])
            connect(this, done[i], written[i], &QLineEdit::setText);
        if (read[i])
            connect(this, back[i], read[i], &QLineEdit::setText);
    }
    connect(this, &QWIMEIThread::selectInput, this, [this](int line) {
        if (line >= 0 && line < 4 && m_input[line]) {
            m_input[line]->setFocus();
            m_input[line]->selectAll();
        }
    });
    if (start) {
        connect(this, &QWIMEIThread::setStartBtnStatus, start, &QWidget::setEnabled);
        connect(this, &QWIMEIThread::setSBtnEnabled, start, &QWidget::setEnabled);
        connect(start, &QAbstractButton::clicked, this, &QWIMEIThread::startWriteIMEI);
    }
    if (stop) {
        connect(this, &QWIMEIThread::setStopBtnStatus, stop, &QWidget::setEnabled);
        connect(this, &QWIMEIThread::setEBtnEnabled, stop, &QWidget::setEnabled);
        connect(stop, &QAbstractButton::clicked, this, &QWIMEIThread::stopWriteIMEI);
    }
    if (setupButton)
        connect(this, &QWIMEIThread::setCBtnEnabled, setupButton, &QWidget::setEnabled);
    if (picture)
        connect(this, SIGNAL(setWriteStatus(int)), picture, SLOT(setWriteStatus(int)));
    if (statusText) {
        connect(this, &QWIMEIThread::addStatusText, statusText, &QTextEdit::append);
        connect(this, &QWIMEIThread::clearStatusText, statusText, &QTextEdit::clear);
        connect(this, &QWIMEIThread::setStatusTextColor, statusText, &QTextEdit::setTextColor);
    }
}

void QWIMEIThread::init(const ImeiWriterSettings &s)
{
    // Both links, whichever mode is in force: a change of mode in the setup dialog
    // finds the other one ready.
    applyLayout(m_usb, s);
    applyLayout(m_top, s);
    m_top.configurePort(s.com.mid(3).toInt(), s.baud.toInt(), UartPort::FlowXonXoff);
}

void QWIMEIThread::setHistory(HistoryFn inHistory, RecordFn record)
{
    m_inHistory = std::move(inHistory);
    m_record = std::move(record);
}

void QWIMEIThread::setImeiStore(ImeiPool *pool, NumberHistory *history)
{
    m_pool = pool;
    if (!history) {
        setHistory({}, {});
        return;
    }
    setHistory([history](const QString &imei) { return history->contains(imei); },
               [history](const QStringList &entry) {
                   if (history->append(imeiHistoryLine(imeiHistoryNow(), imeiHistoryText(entry))))
                       return QString();
                   return tr("Can't update the IMEI history file!");
               });
}

bool QWIMEIThread::startRun(const QStringList &typed, const ImeiWriterSettings &settings)
{
    if (m_active.load())
        return false;
    // The last run may still wind down (its end emitted, the thread not yet returned).
    wait();
    m_settings = settings;
    m_typed = typed;
    m_entry.clear();
    if (m_settings.sourceType == 0)
        m_payload = manualImeiPayload(m_settings, m_inHistory, m_record);
    else if (m_pool)
        m_payload = listImeiPayload(*m_pool, m_inHistory, m_record);
    else
        m_payload = WriterPayload();
    m_keepLines = false;
    m_listEnds = false;
    m_usbRun = m_settings.useUsb;
    m_stop = false;
    m_active = true;
    emit clearStatusText();
    emit setCBtnEnabled(false);
    emit setSBtnEnabled(false);
    start();
    return true;
}

void QWIMEIThread::startWriteIMEI()
{
    if (m_active.load())
        return;
    QStringList typed;
    for (const QPointer<QLineEdit> &in : m_input)
        typed.append(in ? in->text() : QString());
    startRun(typed);
}

void QWIMEIThread::stopWriteIMEI()
{
    m_stop = true;
    if (m_usbRun.load())
        m_usb.abort();
    else
        m_top.abort();
}

void QWIMEIThread::setWriteProgress(int percent)
{
    showProgress(percent);
}

void QWIMEIThread::setReadProgress(int percent)
{
    showProgress(percent);
}

void QWIMEIThread::showProgress(int percent)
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

void QWIMEIThread::line(const QString &text)
{
    emit addStatusText(text);
}

void QWIMEIThread::colouredLine(const QColor &color, const QString &text)
{
    emit setStatusTextColor(color);
    emit addStatusText(text);
    emit setStatusTextColor(kWhite);
}

QWIMEIThread::Outcome QWIMEIThread::fail(const QString &text)
{
    if (!text.isEmpty())
        colouredLine(kRed, text);
    m_keepLines = true;
    emit setWriteStatus(-1);
    sleepMs(kFailPauseMs);
    return Outcome::Failed;
}

void QWIMEIThread::emitLines(const QStringList &written, const QStringList &read, const QStringList &next)
{
    void (QWIMEIThread::*nextSignals[4])(const QString &) = {&QWIMEIThread::setNextSN1, &QWIMEIThread::setNextSN2,
                                                             &QWIMEIThread::setNextSN3, &QWIMEIThread::setNextSN4};
    void (QWIMEIThread::*doneSignals[4])(const QString &) = {
        &QWIMEIThread::setWrittedSN1, &QWIMEIThread::setWrittedSN2, &QWIMEIThread::setWrittedSN3,
        &QWIMEIThread::setWrittedSN4};
    void (QWIMEIThread::*readSignals[4])(const QString &) = {&QWIMEIThread::setReadSN1, &QWIMEIThread::setReadSN2,
                                                             &QWIMEIThread::setReadSN3, &QWIMEIThread::setReadSN4};
    for (int i = 0; i < 4; ++i) {
        if (!next.isEmpty())
            emit(this->*nextSignals[i])(next.value(i));
        if (!written.isEmpty())
            emit(this->*doneSignals[i])(written.value(i));
        if (!read.isEmpty())
            emit(this->*readSignals[i])(read.value(i));
    }
}

void QWIMEIThread::endManualRun(bool usb)
{
    if (usb)
        m_usb.closeDevice();
    else
        m_top.closePort();
    const QStringList empty(4, QString());
    emitLines(empty, empty, empty);
    // A failure's lines and state stay up until the next start.
    if (!m_keepLines) {
        emit setWriteStatus(0);
        emit clearStatusText();
    }
    emit setFocus1();
    m_active = false;
    sleepMs(kEndPauseMs);
    emit setCBtnEnabled(true);
    emit setSBtnEnabled(true);
}

void QWIMEIThread::endListRun(bool usb)
{
    if (stopped()) {
        if (usb)
            m_usb.closeDevice();
        else
            m_top.closePort();
    }
    m_active = false;
    const QStringList empty(4, QString());
    emitLines(empty, empty, empty);
    if (!m_keepLines) {
        emit clearStatusText();
        emit setWriteStatus(0);
    }
    emit setFocus1();
    sleepMs(kEndPauseMs);
    emit setCBtnEnabled(true);
    emit setSBtnEnabled(true);
}

void QWIMEIThread::nextCycle(bool usb)
{
    if (usb)
        m_usb.closeDevice();
    const QStringList empty(4, QString());
    emitLines(empty, empty, empty);
    clearForNextHandset();
    emit setFocus1();
    if (usb)
        sleepMs(kFailPauseMs);
}

void QWIMEIThread::clearForNextHandset()
{
    if (!m_keepLines)
        emit clearStatusText();
}

void QWIMEIThread::handsetArrived()
{
    // The lines of the handset that failed before this one go now.
    if (m_keepLines) {
        m_keepLines = false;
        emit clearStatusText();
    }
    emit setWriteStatus(2);
}

QString QWIMEIThread::programmerPath(const QString &path) const
{
    if (m_programFolder.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir(m_programFolder).filePath(path);
}

// ---- the run -------------------------------------------------------------------------------------------

void QWIMEIThread::run()
{
    emit setWriteStatus(0);
    emit setStatusTextColor(kWhite);
    emit clearStatusText();

    const QString refusal = writerRunRefusal(m_settings);
    if (!refusal.isEmpty()) {
        colouredLine(kRed, refusal);
        m_active = false;
        emit setCBtnEnabled(true);
        emit setSBtnEnabled(true);
        return;
    }

    const bool list = m_settings.sourceType != 0;
    if (list) {
        // A list run needs its pool; any source but the two lists ends it at once.
        if ((m_settings.sourceType != 1 && m_settings.sourceType != 2) || !m_payload.takeEntry) {
            endListRun(m_settings.useUsb);
            return;
        }
        runList(m_settings.useUsb);
        return;
    }

    m_entry = m_typed;
    const int refused = m_payload.checkInput ? m_payload.checkInput(m_entry) : -1;
    if (refused >= 0) {
        m_active = false;
        emit setCBtnEnabled(true);
        emit setSBtnEnabled(true);
        colouredLine(kRed, tr("Invalid IMEI or has repeated with prev IMEI"));
        void (QWIMEIThread::*focus[4])() = {&QWIMEIThread::setFocus1, &QWIMEIThread::setFocus2,
                                             &QWIMEIThread::setFocus3, &QWIMEIThread::setFocus4};
        emit(this->*focus[std::clamp(refused, 0, 3)])();
        emit selectInput(refused);
        return;
    }

    if (m_settings.useUsb)
        usbHandset(false);
    else
        uartHandset(false);
    endManualRun(m_settings.useUsb);
}

QWIMEIThread::Take QWIMEIThread::takeListEntry()
{
    QString refusal;
    switch (m_payload.takeEntry(m_entry, refusal)) {
    case WriterPayload::Take::NoneLeft:
        colouredLine(kRed, tr("Have not usable IMEI left!"));
        m_keepLines = true; // stays up after the run
        sleepMs(kFailPauseMs);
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

void QWIMEIThread::runList(bool usb)
{
    for (;;) {
        if (!m_active.load() || stopped())
            break;
        emit setWriteStatus(0);
        clearForNextHandset();
        emit setStatusTextColor(kWhite);
        const Take take = takeListEntry();
        if (take == Take::End)
            break;
        if (take == Take::Entry) {
            if (stopped())
                break;
            const Outcome o = usb ? usbHandset(true) : uartHandset(true);
            if (o == Outcome::Stopped || stopped() || m_listEnds)
                break;
        }
        nextCycle(usb);
    }
    endListRun(usb);
}

template <typename Link>
QWIMEIThread::Outcome QWIMEIThread::flashTypeTest(Link &link)
{
    QString name;
    if (link.readFlashType(name) && name != m_settings.flashType)
        return fail(tr("You had select a false flash type!"));
    return Outcome::Done;
}

template <typename Link>
QWIMEIThread::Outcome QWIMEIThread::programHandset(Link &link, bool usb, bool list)
{
    const ImeiWriterSettings &s = m_settings;
    // This handset's geometry, from the settings and its own chip; nothing of the last one's.
    applyLayout(link, s);
    link.takeImage(m_startupImage);

    uint32_t chipId = 0;
    if (!link.readWord(chipId, FastpfCommon::kChipIdAddress, FastpfCommon::kReadTimeoutMs))
        return fail(tr("Read Chip ID error!"));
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
            return fail(tr("%1 file was not existed!").arg(programmer));
    }
    if (!link.loadRamrun())
        return fail(tr("Load ramrun failed!"));
    int uid = 0;
    link.getUid(uid, FastpfCommon::kReadTimeoutMs);

    line(tr("Reading factory sector data...(0%)"));
    QList<uint32_t> words;
    if (!link.readFactoryBlock(words))
        return fail(tr("Read factory sector error!"));
    QByteArray first = FastpfCommon::wordsToBytes(words);
    line(tr("Reading factory sector 2 data...(0%)"));
    if (!link.readFactoryBackup(words))
        return fail(tr("Read factory sector 2 error!"));
    QByteArray second = FastpfCommon::wordsToBytes(words);
    if (stopped())
        return Outcome::Stopped;

    auto bytes = [](QByteArray &b) { return reinterpret_cast<uint8_t *>(b.data()); };
    if (s.isGet && !checkWorksiteFlag(factoryFlagValue(s.preBitFlag), bytes(first), size_t(first.size())))
        return fail(tr("Check the former worksite flag failed!"));
    if (stopped())
        return Outcome::Stopped;
    if (s.isSet) {
        setWorksiteFlag(factoryFlagValue(s.setBitFlag), bytes(first), size_t(first.size()));
        setWorksiteFlag(factoryFlagValue(s.setBitFlag), bytes(second), size_t(second.size()));
    }
    if (s.isFun) {
        setPowerOnMode(factoryFlagValue(s.setModeFlag), bytes(first), size_t(first.size()));
        setPowerOnMode(factoryFlagValue(s.setModeFlag), bytes(second), size_t(second.size()));
    }
    // Both copies go back whole: what was read, with the edited fields. A copy that cannot
    // be encoded, or a section that is not in the image, fails the handset.
    if (!m_payload.encode || !m_payload.encode(m_entry, first) || !m_payload.encode(m_entry, second) ||
        !link.replaceFactoryBlock(first) || !link.replaceFactoryBackup(second))
        return fail(tr("Write the IMEI failed!"));
    link.prepareImage();

    if (stopped())
        return Outcome::Stopped;
    line(tr("Writing the IMEI to flash...(0%)"));
    // A list entry is this handset's from the moment the first byte of it may leave: it is
    // in the history, on the disk, before that, and never offered again.
    QString recordFault;
    bool committed = false;
    if (list) {
        link.setSectionGate([this, &recordFault, &committed](int, const LodSection &) {
            if (committed)
                return true;
            recordFault = m_payload.commitEntry ? m_payload.commitEntry(m_entry) : QString();
            committed = recordFault.isEmpty();
            return committed;
        });
    }
    const int written = link.downloadFlash(1);
    link.setSectionGate({});
    if (!recordFault.isEmpty()) {
        m_listEnds = true;
        return fail(recordFault);
    }
    if (written != 0)
        return fail(list ? tr("Write the IMEI error!") : tr("Write the IMEI failed!"));

    if (list) {
        colouredLine(kGreen, tr("Write the IMEI OK!"));
        emit setWriteStatus(3);
        if (stopped())
            return Outcome::Stopped;
        emitLines(m_entry, {}, {});
        return Outcome::Done;
    }
    emitLines(m_entry, {}, {});
    emit setWriteStatus(3);
    if (m_payload.record) {
        const QString fault = m_payload.record(m_entry);
        if (!fault.isEmpty())
            return fail(fault);
    }
    colouredLine(kGreen, tr("Write the IMEI OK!"));
    return Outcome::Done;
}

template <typename Link>
QWIMEIThread::Outcome QWIMEIThread::readBackAndVerify(Link &link)
{
    if (!m_settings.verifyRead)
        return Outcome::Done;
    QList<uint32_t> head;
    if (!link.readFactoryHead(head))
        return fail(tr("Read IMEI from target failed!"));
    const QStringList texts = m_payload.decode ? m_payload.decode(FastpfCommon::wordsToBytes(head)) : QStringList();
    emitLines({}, texts, {});
    if (texts != m_entry)
        return fail(tr("The IMEI read from target differs from the IMEI written!"));
    if (stopped())
        return Outcome::Stopped;
    return Outcome::Done;
}

QWIMEIThread::Outcome QWIMEIThread::uartHandset(bool list)
{
    Fastpf_top &link = m_top;
    const ImeiWriterSettings &s = m_settings;
    // The run's own geometry and presence test, whatever was configured before.
    applyLayout(link, s);
    line(tr("Open the serial port..."));
    link.closePort();
    if (!link.configurePort(s.com.mid(3).toInt(), s.baud.toInt(), UartPort::FlowXonXoff))
        return fail(tr("Init uart port failed!"));
    if (!link.openPort())
        return fail(tr("Open uart port failed!"));

    if (stopped())
        return Outcome::Stopped;
    link.clearLinkLost();
    emit setWriteStatus(1);
    line(tr("Waiting for plugging a handset..."));
    while (!link.isTargetPresent()) {
        if (stopped())
            return Outcome::Stopped;
        if (link.linkLost())
            return fail(tr("UART port error!"));
        sleepMs(kUartPollMs);
    }
    if (!link.lockXcpu())
        return stopped() ? Outcome::Stopped : fail(tr("Lock the XCPU failed!"));
    if (stopped())
        return Outcome::Stopped;

    handsetArrived();
    if (flashTypeTest(link) != Outcome::Done)
        return Outcome::Failed;
    if (!link.enterHostMode())
        return fail(tr("Enter host mode failed!"));

    Outcome o = programHandset(link, false, list);
    if (o != Outcome::Done)
        return o;

    if (stopped())
        return Outcome::Stopped;
    if (!link.relockXcpu())
        return stopped() ? Outcome::Stopped : fail(tr("Lock the XCPU failed!"));
    o = readBackAndVerify(link);
    if (o != Outcome::Done)
        return o;

    while (link.isTargetPresent()) {
        if (stopped())
            return Outcome::Stopped;
        if (link.linkLost())
            return fail(tr("UART port error!"));
        sleepMs(kUartPollMs);
    }
    return Outcome::Done;
}

QWIMEIThread::Outcome QWIMEIThread::usbHandset(bool list)
{
    Fastpf_usb &link = m_usb;
    applyLayout(link, m_settings);
    line(list ? tr("Waiting for the USB device to be ready......") : tr("Waiting for the USB device to be ready..."));
    bool announced = false;
    for (;;) {
        while (!link.openDevice()) {
            if (stopped())
                return Outcome::Stopped;
            sleepMs(kUsbOpenPollMs);
        }
        if (stopped())
            return Outcome::Stopped;
        if (!announced) {
            emit setWriteStatus(1);
            line(tr("Waiting for plugging a handset..."));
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
            sleepMs(kUsbPollMs);
        }
        if (present)
            break;
        // The device went away while we waited: look for one again.
        link.closeDevice();
    }
    if (stopped())
        return Outcome::Stopped;
    if (!list)
        sleepMs(kUsbSettleMs);
    handsetArrived();
    if (flashTypeTest(link) != Outcome::Done)
        return Outcome::Failed;
    // Each handset of a list starts from its boot ROM.
    if (list && !link.resetTarget())
        return stopped() ? Outcome::Stopped : fail(tr("Rst to ROM failed!"));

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
        sleepMs(kUsbPollMs);
    }
    return Outcome::Done;
}
