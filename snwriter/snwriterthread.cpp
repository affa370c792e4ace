/*
 * Adapts the generic writer thread to one serial number per handset. The edition fixes the link
 * form and status texts, and startRun builds a payload whose callbacks the base run invokes.
 * Manual runs claim the typed number in the history at commit. List runs peek numbers from the
 * shared pool, pass over those already in the history and drop those failing the input check. They
 * advance the pool only after a claim that did not fail.
 */
#include "snwriter/snwriterthread.h"

#include "snwriter/snpayload.h"
#include "snwriter/snsource.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace snwriter {

namespace {

// A fixed run form for every edition; only the link variant below depends on the edition.
WriterRunForm snRunForm()
{
    WriterRunForm f;
    f.copies = 1;
    f.usbManualReset = true;
    f.usbSettleMs = 0;
    f.relockBeforeManualReadBack = false;
    f.usbUnplugPollMs = 100;
    f.stopUsesShownEntry = true;
    return f;
}

} // namespace

// Starts from the writer link form; apart from the edition's read-back offset, the overrides do
// not depend on the edition.
LinkVariant QWIMEIThread::linkVariant(const SnEdition &edition)
{
    LinkVariant v = LinkVariant::writer();
    v.factoryCopies = 1;
    v.readBackOffset = edition.readBackOffset;
    v.refuseUniformSector = true;
    v.restartPauseMs = 1000;
    v.adapterFirst = false;
    v.shortHostModeEntry = true;
    return v;
}

WriterTexts QWIMEIThread::texts(const SnEdition &e)
{
    WriterTexts t;
    t.invalidInput = e.invalidInput();
    t.writing = e.writeLine();
    t.writeFailed = e.writeFailedManual();
    t.writeError = e.writeFailedList();
    t.writeOk = e.writeOk();
    t.readBackFailed = e.readBackFailed();
    t.readBackMismatch = e.readBackMismatch();
    t.noneLeft = e.noneLeft();
    return t;
}

QWIMEIThread::QWIMEIThread(const SnEdition &edition, QObject *parent)
    : WriterThread(linkVariant(edition), snRunForm(), parent), m_edition(edition)
{
}

QWIMEIThread::~QWIMEIThread()
{
    // The run calls back into this object: it ends before the object does.
    stopWriteIMEI();
    wait();
}

// Any widget may be null and its connections are then skipped; m_input is a QPointer, so a deleted
// input line later reads as null.
void QWIMEIThread::setup(QAbstractButton *start, QAbstractButton *stop, QAbstractButton *setupButton,
                         QLineEdit *input, QLineEdit *written, QLineEdit *readBack, QObject *picture,
                         QTextEdit *statusText)
{
    setupCommon(start, stop, setupButton, picture, statusText);
    if (start)
        connect(start, &QAbstractButton::clicked, this, &QWIMEIThread::startWriteIMEI);
    m_input = input;
    if (input) {
        connect(this, &QWIMEIThread::setFirstFocus, input, [input] { input->setFocus(); });
        connect(this, &QWIMEIThread::setNextSN, input, &QLineEdit::setText);
        connect(this, &WriterThread::selectInput, input, [input] {
            input->setFocus();
            input->selectAll();
        });
    }
    if (written)
        connect(this, &QWIMEIThread::setWrittedSN, written, &QLineEdit::setText);
    if (readBack)
        connect(this, &QWIMEIThread::setReadSN, readBack, &QLineEdit::setText);
}

// The pool pointer and its history are captured now, so a pool or history set later does not
// affect this run.
bool QWIMEIThread::startRun(const QString &typed, const SnWriterSettings &settings, int length)
{
    if (runActive())
        return false;
    SnPool *pool = m_pool;
    std::shared_ptr<NumberHistory> history = pool ? pool->history() : nullptr;
    // Without a history nothing counts as used here, but claim below then fails every commit.
    auto inHistory = [history](const QString &number) { return history && history->contains(number); };
    const bool manual = settings.sourceType == 0;
    // A typed number of a write that failed this session is not refused before the
    // handset is there: the run lets it go ahead on that handset only.
    WriterPayload payload = snPayload(m_edition, length, manual ? typedWrittenBefore(inHistory) : inHistory);
    const SnEdition *edition = &m_edition;
    payload.matches = [edition, length](const QStringList &entry, const QByteArray &window) {
        return snReadBackMatches(*edition, window, length, entry.value(0));
    };
    // A number is recorded in the history, on the disk, before the first byte of it goes
    // to the handset, and only when the file does not hold it yet, whoever wrote it.
    auto claim = [history, edition](const QStringList &entry) {
        // With no history every claim fails with the edition's append-failure text, and a list
        // run's pool stays at that number.
        if (!history)
            return WriterPayload::Commit{WriterPayload::Commit::Failed, {edition->historyAppendFailed()}};
        QString cause;
        WriterPayload::Commit c =
            WriterPayload::commitOf(history->claim(entry.value(0), &cause), edition->historyAppendFailed(), cause);
        if (c.result == WriterPayload::Commit::TakenElsewhere)
            c.used = entry.value(0);
        return c;
    };
    // Manual runs get only claim; list runs get take and commit callbacks; a list run without a
    // pool gets neither.
    if (manual) {
        payload.claim = claim;
    } else if (pool) {
        const auto check = payload.checkInput;
        payload.takeEntry = [pool, check, inHistory, edition](QStringList &entry, QString &refusal) {
            QString number;
            // Numbers already in the history are consumed until a fresh one or the end. For
            // example, with pool [A,B,C] and A and B in the history, A and B are committed and C
            // is returned.
            for (;;) {
                if (!pool->peek(number))
                    return WriterPayload::Take::NoneLeft;
                // Written since the list was made (by a download tool or another writer on
                // this folder): passed over.
                if (!inHistory(number))
                    break;
                pool->commit();
            }
            entry = {number};
            QStringList checked = entry;
            QString why;
            // The check runs on a copy, so the entry keeps the raw number. A non-negative result
            // counts as a refusal, and the number is consumed so that the next take moves on.
            if (check && check(checked, why) >= 0) {
                // Not of today's length: never written.
                refusal = QStringLiteral("%1 %2").arg(edition->invalidInput(), number);
                pool->commit();
                return WriterPayload::Take::Refused;
            }
            return WriterPayload::Take::Entry;
        };
        payload.commitEntry = [pool, claim](const QStringList &entry) {
            const WriterPayload::Commit c = claim(entry);
            // On Failed the pool stays put, so the same number is peeked again next time.
            if (c.result != WriterPayload::Commit::Failed)
                pool->commit(); // this handset's, or another program's: never offered again
            return c;
        };
    }
    // The shared settings refusal comes first; only when there is none is the length given to this
    // run checked, since it may differ from settings.snLen.
    QString refusal = writerRunRefusal(m_edition, settings);
    if (refusal.isEmpty() && !m_edition.lengthInRange(length))
        refusal = m_edition.settingsLengthRange().arg(length).arg(m_edition.minLength).arg(m_edition.maxLength);
    return WriterThread::startRun({typed}, settings, std::move(payload), texts(m_edition), refusal);
}

void QWIMEIThread::startWriteIMEI()
{
    // A missing or deleted input line starts a run with an empty typed number.
    if (runActive())
        return;
    startRun(m_input ? m_input->text() : QString());
}

// Only the first text is shown, each line kind through its own signal.
void QWIMEIThread::showEntry(Lines lines, const QStringList &texts)
{
    const QString text = texts.value(0);
    switch (lines) {
    case Lines::Next:
        emit setNextSN(text);
        break;
    case Lines::Written:
        emit setWrittedSN(text);
        break;
    case Lines::Read:
        emit setReadSN(text);
        break;
    }
}

void QWIMEIThread::focusInput(int)
{
    emit setFirstFocus();
}

} // namespace snwriter
