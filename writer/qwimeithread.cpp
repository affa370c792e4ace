#include "writer/qwimeithread.h"

#include "common/factoryblock.h"
#include "platform/clock.h"
#include "writer/imeicodec.h"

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
    if (s.useUsb) {
        applyLayout(m_usb, s);
    } else {
        applyLayout(m_top, s);
        m_top.configurePort(s.com.mid(3).toInt(), s.baud.toInt(), UartPort::FlowXonXoff);
    }
}

void QWIMEIThread::setHistory(HistoryFn inHistory, RecordFn record)
{
    m_inHistory = std::move(inHistory);
    m_record = std::move(record);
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
    m_payload = manualImeiPayload(m_settings, m_inHistory, m_record);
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
    emit setWriteStatus(0);
    emit setFocus1();
    emit clearStatusText();
    m_active = false;
    sleepMs(kEndPauseMs);
    emit setCBtnEnabled(true);
    emit setSBtnEnabled(true);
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

    // List sources are not run by this thread: such a run ends at once.
    const QString refusal = writerRunRefusal(m_settings);
    if (m_settings.sourceType != 0 || !refusal.isEmpty()) {
        if (!refusal.isEmpty())
            colouredLine(kRed, refusal);
        m_active = false;
        emit setCBtnEnabled(true);
        emit setSBtnEnabled(true);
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
        runUsb();
    else
        runUart();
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
QWIMEIThread::Outcome QWIMEIThread::programHandset(Link &link, bool usb)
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
    if (link.downloadFlash(1) != 0)
        return fail(tr("Write the IMEI failed!"));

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

void QWIMEIThread::runUart()
{
    Fastpf_top &link = m_top;
    const ImeiWriterSettings &s = m_settings;
    // The run's own geometry and presence test, whatever was configured before.
    applyLayout(link, s);
    auto body = [&]() -> Outcome {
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

        emit setWriteStatus(2);
        if (flashTypeTest(link) != Outcome::Done)
            return Outcome::Failed;
        if (!link.enterHostMode())
            return fail(tr("Enter host mode failed!"));

        Outcome o = programHandset(link, false);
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
    };
    body();
    endManualRun(false);
}

void QWIMEIThread::runUsb()
{
    Fastpf_usb &link = m_usb;
    applyLayout(link, m_settings);
    auto body = [&]() -> Outcome {
        line(tr("Waiting for the USB device to be ready..."));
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
        }
        if (stopped())
            return Outcome::Stopped;
        sleepMs(kUsbSettleMs);
        emit setWriteStatus(2);
        if (flashTypeTest(link) != Outcome::Done)
            return Outcome::Failed;

        Outcome o = programHandset(link, true);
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
    };
    body();
    endManualRun(true);
}
