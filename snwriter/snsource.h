#pragma once

#include "dlconfig/numberhistory.h"
#include "dlconfig/numbersource.h"
#include "platform/messages.h"
#include "snwriter/snedition.h"

#include <QDate>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace snwriter {

struct SnWriterSettings;

// ---------------------------------------------------------------------------
// The history: every serial number written into a handset, so that none is given out
// twice, across runs as well. The file is the download tools' own serial-number
// history ("cfg/mbsn_history.data" or "cfg/psn_history.data", dlconfig/snhistory.h),
// in their format, so a writer and a download tool can share one program folder.
//
// A number enters the history when the writer thread claims it (NumberHistory::claim
// writes the line and forces it to the disk before it returns, unless the file holds
// the number already). Lines are never dropped or rewritten: every word of every line
// counts as used, whatever today's length.

// A history object for the edition's file in the program folder (not loaded yet).
std::shared_ptr<NumberHistory> makeSnHistory(const SnEdition &edition, const QString &programFolder);

class SnPool;
// Loads the edition's history of the program folder (creating the cfg folder and a
// file holding only the header when missing) and gives it to the pool. False, with a
// message, when the file exists but cannot be read (no list source fills the pool
// then: which numbers are used is unknown) or cannot be created.
bool loadSnHistory(const SnEdition &edition, const QString &programFolder, SnPool &pool, const MessageSink &sink);

// ---------------------------------------------------------------------------
// The pool: the serial numbers of the current list source, in source order, and the
// index of the next one to write. The GUI thread fills it (at start and after the
// setup dialog); the writer thread takes numbers from it. Every member takes the
// pool's lock.
class SnPool
{
public:
    static constexpr int kCapacity = 100000;

    SnPool();
    SnPool(const SnPool &) = delete;
    SnPool &operator=(const SnPool &) = delete;

    // The history the sources skip and the thread records in; null until one is set.
    void setHistory(std::shared_ptr<NumberHistory> history);
    std::shared_ptr<NumberHistory> history() const;
    // Whether the number is in the history (false without one).
    bool inHistory(const QString &number) const;

    // Empties the list: next, remaining and count 0.
    void reset();
    // Runs a fill under the pool's lock; the sink appends to the list (at most
    // kCapacity numbers, none twice).
    template <typename Fill>
    auto fill(Fill &&fill)
    {
        QMutexLocker locker(&lock_);
        Sink sink(*this);
        return fill(static_cast<NumberSink &>(sink));
    }

    // The next number, not consumed; false when none is left.
    bool peek(QString &number) const;
    // The number peeked is used for good: next + 1, remaining - 1. Nothing when none
    // is left.
    void commit();
    int remaining() const;
    int next() const;
    int count() const;
    QStringList numbers() const;

private:
    class Sink : public NumberSink
    {
    public:
        explicit Sink(SnPool &pool);
        int size() const override;
        int capacity() const override;
        bool contains(const QString &number) const override;
        bool add(const QString &number) override;

    private:
        SnPool &pool_;
        QSet<QString> held_;
    };

    mutable QMutex lock_;
    std::shared_ptr<NumberHistory> history_;
    int next_ = 0;
    QStringList numbers_;
};

extern SnPool snPool;

// ---------------------------------------------------------------------------
// The sources (the settings' SOURCE_TYPE): 1 column A of the edition's sheet ("MBSN"
// or "PSN") of the Excel workbook, 2 numbers counted through the '*' positions of the
// mask from the initial number. A number enters the pool only when it passes checkSn
// with the length, is not in the pool's history and not in the pool already; the
// numbers left out are counted and reported. At most MAX_NUM numbers are taken (0 or
// less, or above the capacity: the capacity), never more than kCapacity.

struct SnSourceResult
{
    bool ok = true; // false: the source failed (reported); the numbers before the failure stay
    SerialFillReport report;
};

// Empties the pool and fills it from the configured source; manual input (0) and any
// other source type leave it empty. Messages go to the sink once the pool's lock is let
// go. Generated numbers take their date placeholders from `today`.
SnSourceResult loadSnSource(const SnEdition &edition, const SnWriterSettings &settings, int length, SnPool &pool,
                            const MessageSink &sink, const QDate &today = QDate::currentDate());

// The two fillers (appending to the pool). False, with a message, on failure.
bool importSnFromExcel(const SnEdition &edition, const SnWriterSettings &settings, int length, SnPool &pool,
                       QList<UserMessage> *messages, SerialFillReport *report);
bool generateSns(const SnEdition &edition, const SnWriterSettings &settings, int length, SnPool &pool,
                 const QDate &today, QList<UserMessage> *messages, SerialFillReport *report);

// The initial number with "##" replaced by the month and "%%" by the day of `today`
// (two digits each) where the edition has date placeholders; as it is otherwise.
QString withDate(const SnEdition &edition, const QString &text, const QDate &today);

} // namespace snwriter
