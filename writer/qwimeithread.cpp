#include "writer/qwimeithread.h"

#include "writer/imeisource.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <algorithm>

namespace {

using Field = void (QWIMEIThread::*)(const QString &);
constexpr Field kNext[4] = {&QWIMEIThread::setNextSN1, &QWIMEIThread::setNextSN2, &QWIMEIThread::setNextSN3,
                            &QWIMEIThread::setNextSN4};
constexpr Field kWritten[4] = {&QWIMEIThread::setWrittedSN1, &QWIMEIThread::setWrittedSN2,
                               &QWIMEIThread::setWrittedSN3, &QWIMEIThread::setWrittedSN4};
constexpr Field kRead[4] = {&QWIMEIThread::setReadSN1, &QWIMEIThread::setReadSN2, &QWIMEIThread::setReadSN3,
                            &QWIMEIThread::setReadSN4};
constexpr void (QWIMEIThread::*kFocus[4])() = {&QWIMEIThread::setFocus1, &QWIMEIThread::setFocus2,
                                                &QWIMEIThread::setFocus3, &QWIMEIThread::setFocus4};

} // namespace

QWIMEIThread::QWIMEIThread(QObject *parent) : WriterThread(LinkVariant::writer(), WriterRunForm(), parent) {}

QWIMEIThread::~QWIMEIThread()
{
    // The run calls back into this object: it ends before the object does.
    stopWriteIMEI();
    wait();
}

WriterTexts QWIMEIThread::texts()
{
    WriterTexts t;
    t.invalidInput = tr("Invalid IMEI or has repeated with prev IMEI");
    t.writing = tr("Writing the IMEI to flash...(0%)");
    t.writeFailed = tr("Write the IMEI failed!");
    t.writeError = tr("Write the IMEI error!");
    t.writeOk = tr("Write the IMEI OK!");
    t.readBackFailed = tr("Read IMEI from target failed!");
    t.readBackMismatch = tr("The IMEI read from target differs from the IMEI written!");
    t.noneLeft = tr("Have not usable IMEI left!");
    return t;
}

void QWIMEIThread::setup(QAbstractButton *start, QAbstractButton *stop, QAbstractButton *setupButton,
                         const std::array<QLineEdit *, 4> &input, const std::array<QLineEdit *, 4> &written,
                         const std::array<QLineEdit *, 4> &read, QObject *picture, QTextEdit *statusText)
{
    setupCommon(start, stop, setupButton, picture, statusText);
    if (start)
        connect(start, &QAbstractButton::clicked, this, &QWIMEIThread::startWriteIMEI);
    for (int i = 0; i < 4; ++i) {
        m_input[i] = input[i];
        if (QLineEdit *in = input[i]) {
            connect(this, kFocus[i], in, [in] { in->setFocus(); });
            connect(this, kNext[i], in, &QLineEdit::setText);
        }
        if (written[i])
            connect(this, kWritten[i], written[i], &QLineEdit::setText);
        if (read[i])
            connect(this, kRead[i], read[i], &QLineEdit::setText);
    }
    connect(this, &WriterThread::selectInput, this, [this](int line) {
        if (line >= 0 && line < 4 && m_input[line]) {
            m_input[line]->setFocus();
            m_input[line]->selectAll();
        }
    });
}

void QWIMEIThread::setHistory(HistoryFn inHistory, ClaimFn claim)
{
    m_inHistory = std::move(inHistory);
    m_claim = std::move(claim);
}

void QWIMEIThread::setImeiStore(ImeiPool *pool, NumberHistory *history)
{
    m_pool = pool;
    if (!history) {
        setHistory({}, {});
        return;
    }
    setHistory([history](const QString &imei) { return history->contains(imei); },
               [history](const QStringList &entry) { return claimImeiEntry(*history, entry); });
}

bool QWIMEIThread::startRun(const QStringList &typed, const ImeiWriterSettings &settings)
{
    if (runActive())
        return false;
    WriterPayload payload;
    if (settings.sourceType == 0)
        payload = manualImeiPayload(settings, typedWrittenBefore(m_inHistory), m_claim);
    else if (m_pool)
        payload = listImeiPayload(*m_pool, m_inHistory, m_claim);
    QStringList lines = typed;
    while (lines.size() < 4)
        lines.append(QString());
    return WriterThread::startRun(lines.mid(0, 4), settings, std::move(payload), texts(), writerRunRefusal(settings));
}

void QWIMEIThread::startWriteIMEI()
{
    if (runActive())
        return;
    QStringList typed;
    for (const QPointer<QLineEdit> &in : m_input)
        typed.append(in ? in->text() : QString());
    startRun(typed);
}

void QWIMEIThread::showEntry(Lines lines, const QStringList &texts)
{
    const Field *fields = lines == Lines::Next ? kNext : lines == Lines::Written ? kWritten : kRead;
    for (int i = 0; i < 4; ++i)
        emit(this->*fields[i])(texts.value(i));
}

void QWIMEIThread::focusInput(int line)
{
    emit(this->*kFocus[std::clamp(line, 0, 3)])();
}
