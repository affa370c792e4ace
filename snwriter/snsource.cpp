/*
 * Keeps the serial numbers a run draws from and fills them from the configured source. snPool is
 * one shared list with a read position and a history pointer, each taken under lock_. peek reads
 * the number at the position and commit moves past it. loadSnSource empties the pool, then refills
 * it through pool.fill from a workbook or from the counter of a custom mask; fillOf gives either
 * source the number check, the history and maxNum. Failures become message boxes sent to the sink
 * at the end; any other source type leaves the pool empty with no message.
 */
#include "snwriter/snsource.h"

#include "dlconfig/snhistory.h"
#include "snwriter/sncodec.h"
#include "snwriter/snwritersettings.h"

#include <QCoreApplication>
#include <QMutexLocker>

namespace snwriter {

// The process-wide pool, which the window hands to its writer thread.
SnPool snPool;

namespace {

UserMessage errorBox(MessageIcon icon, const QString &text)
{
    return UserMessage{icon, QCoreApplication::translate("MainWindow", "Error"), text};
}

NumberFill fillOf(const SnEdition &e, const SnWriterSettings &s, int length, const NumberHistory *history,
                  NumberSink &sink)
{
    NumberFill fill;
    fill.listName = QLatin1String(e.listName);
    // A number is accepted by the fill only if checkSn passes at this length.
    fill.check = [length](const QString &number) { return checkSn(number, length); };
    fill.history = history;
    // The fill keeps raw pointers to the history and the sink, so both must outlive the fill call;
    // the callers hold the history's shared pointer across it.
    fill.sink = &sink;
    fill.maxNum = s.maxNum;
    return fill;
}

} // namespace

// ---------------------------------------------------------------------------
// History

std::shared_ptr<NumberHistory> makeSnHistory(const SnEdition &e, const QString &programFolder)
{
    return std::make_shared<NumberHistory>(serialHistoryPath(programFolder, e.kind), serialHistoryHeader(e.kind),
                                           NumberHistory::splitter(),
                                           NumberHistory::Texts{e.historyReadFailed(), e.historyUpdateFailed()},
                                           NumberHistory::isSerialNumberLine);
}

bool loadSnHistory(const SnEdition &e, const QString &programFolder, SnPool &pool, const MessageSink &sink)
{
    const std::shared_ptr<NumberHistory> history = makeSnHistory(e, programFolder);
    QList<UserMessage> messages;
    // The history is set on the pool even when loading fails, so numbersRefusal can still ask it
    // whether the file was unreadable or an update failed.
    const bool ok = history->load(&messages);
    pool.setHistory(history);
    sendMessages(sink, messages);
    return ok;
}

// ---------------------------------------------------------------------------
// Pool

SnPool::SnPool()
{
    numbers_.reserve(1024);
}

void SnPool::setHistory(std::shared_ptr<NumberHistory> history)
{
    QMutexLocker locker(&lock_);
    history_ = std::move(history);
}

std::shared_ptr<NumberHistory> SnPool::history() const
{
    QMutexLocker locker(&lock_);
    return history_;
}

bool SnPool::inHistory(const QString &number) const
{
    // Copies the pointer under the lock and asks it outside; with no history, nothing counts as
    // written before.
    const std::shared_ptr<NumberHistory> h = history();
    return h && h->contains(number);
}

void SnPool::reset()
{
    QMutexLocker locker(&lock_);
    next_ = 0;
    numbers_.clear();
}

bool SnPool::peek(QString &number) const
{
    QMutexLocker locker(&lock_);
    // At or past the end nothing is left, and number is left untouched.
    if (next_ >= numbers_.size())
        return false;
    number = numbers_.at(next_);
    return true;
}

void SnPool::commit()
{
    QMutexLocker locker(&lock_);
    // Commit never moves past the end, so remaining() stays zero or more.
    if (next_ < numbers_.size())
        ++next_;
}

int SnPool::remaining() const
{
    QMutexLocker locker(&lock_);
    return int(numbers_.size()) - next_;
}

int SnPool::next() const
{
    QMutexLocker locker(&lock_);
    return next_;
}

int SnPool::count() const
{
    QMutexLocker locker(&lock_);
    return int(numbers_.size());
}

QStringList SnPool::numbers() const
{
    QMutexLocker locker(&lock_);
    return numbers_;
}

SnPool::Sink::Sink(SnPool &pool) : pool_(pool)
{
    // Seeds held_ with the numbers already in the pool, so a duplicate is caught by a set lookup.
    held_ = QSet<QString>(pool_.numbers_.cbegin(), pool_.numbers_.cend());
}

int SnPool::Sink::size() const
{
    return int(pool_.numbers_.size());
}

int SnPool::Sink::capacity() const
{
    return kCapacity;
}

bool SnPool::Sink::contains(const QString &number) const
{
    return held_.contains(number);
}

bool SnPool::Sink::add(const QString &number)
{
    // At kCapacity numbers add refuses, and the refused number is not recorded in held_.
    if (pool_.numbers_.size() >= kCapacity)
        return false;
    pool_.numbers_.append(number);
    held_.insert(number);
    return true;
}

// ---------------------------------------------------------------------------
// Sources

QString withDate(const SnEdition &e, const QString &text, const QDate &today)
{
    // Editions without date placeholders get the text unchanged.
    return e.datePlaceholders ? withDatePlaceholders(text, today) : text;
}

bool importSnFromExcel(const SnEdition &e, const SnWriterSettings &s, int length, SnPool &pool,
                       QList<UserMessage> *messages, SerialFillReport *report)
{
    const std::shared_ptr<NumberHistory> history = pool.history();
    return pool.fill([&](NumberSink &sink) {
        return importNumbersFromExcel(s.excelFile, QLatin1String(e.listName),
                                      fillOf(e, s, length, history.get(), sink), messages, report);
    });
}

bool generateSns(const SnEdition &e, const SnWriterSettings &s, int length, SnPool &pool, const QDate &today,
                 QList<UserMessage> *messages, SerialFillReport *report)
{
    // The counter is a 64-bit number: more positions than it can count through are refused.
    const qsizetype width = s.maskNum.count(QLatin1Char('*'));
    // A mask with more '*' than the counter can step through is refused before any number is
    // generated, with the count in the message.
    if (width > kMaxCounterDigits) {
        *messages << errorBox(MessageIcon::Critical, e.customCounterTooWide().arg(width).arg(kMaxCounterDigits));
        return false;
    }
    NumberGenerator generator;
    generator.initNum = s.initNum;
    generator.maskNum = s.maskNum;
    generator.datePlaceholders = e.datePlaceholders;
    generator.today = today;
    generator.badCounterText = e.customPartBad();
    // The history pointer is taken once, before the fill, and kept alive for its whole length.
    const std::shared_ptr<NumberHistory> history = pool.history();
    return pool.fill([&](NumberSink &sink) {
        return generateNumbers(generator, fillOf(e, s, length, history.get(), sink), messages, report);
    });
}

SnSourceResult loadSnSource(const SnEdition &e, const SnWriterSettings &s, int length, SnPool &pool,
                            const MessageSink &sink, const QDate &today)
{
    SnSourceResult result;
    QList<UserMessage> messages;
    // The pool is reset first, so a failed source leaves it empty instead of holding the previous
    // numbers.
    pool.reset();
    if (s.sourceType == 1) {
        if (!importSnFromExcel(e, s, length, pool, &messages, &result.report)) {
            messages << errorBox(MessageIcon::Warning, e.importFailed());
            result.ok = false;
        }
    } else if (s.sourceType == 2) {
        // The custom initial number and mask must both have the length in force, or no number is
        // generated.
        if (s.initNum.size() != length || s.maskNum.size() != length) {
            messages << errorBox(MessageIcon::Warning, e.customLength());
            result.ok = false;
        } else if (!generateSns(e, s, length, pool, today, &messages, &result.report)) {
            messages << errorBox(MessageIcon::Warning, e.customFailed());
            result.ok = false;
        }
    }
    // All messages go out together, only after the source has been tried.
    sendMessages(sink, messages);
    return result;
}

} // namespace snwriter
