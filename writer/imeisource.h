#pragma once

#include "dlconfig/numberhistory.h"
#include "dlconfig/numbersource.h"
#include "platform/messages.h"
#include "writer/imeiwritersettings.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

// The IMEIs for list runs: one entry per handset, four texts (IMEI 1..4; an empty
// text stands for IMEI 1), filled on the GUI thread from a workbook or a generator
// and taken by the writer thread one handset at a time. Every member takes the
// pool's own lock, so the window may read it while a run takes entries.
class ImeiPool
{
public:
    static constexpr int kCapacity = 100000;

    // Empties the pool (count, next index and remaining 0).
    void reset();

    int count() const;
    int nextIndex() const;
    int remaining() const;
    QList<QStringList> entries() const;

    // The entry the next handset takes, empty places as stored; false when none is left.
    bool peek(QStringList &entry) const;
    // The entry last peeked is used for good (its IMEIs are in the history): the next
    // handset takes the one after it.
    void commit();

    // Filling: false when the pool is full. The entry is stored as given (four texts).
    bool add(const QStringList &entry);
    // Whether an IMEI is one of the entries', in any place.
    bool holds(const QString &imei) const;

private:
    mutable QMutex lock_;
    QList<QStringList> entries_;
    QSet<QString> held_;
    int next_ = 0;
    int remaining_ = 0;
};

extern ImeiPool imeiPool;

// The history of written IMEIs: programFolder + "/cfg/imei_history.data". A header
// line, then one line per handset: the date and time "yyyy-MM-dd hh:mm:ss", two tabs
// and the IMEI text (IMEI 1, then "/" and each other IMEI that differs from it). Any
// line holding "#" is a comment. Lookups are by the single IMEIs of every line.
QString imeiHistoryPath(const QString &programFolder);
std::unique_ptr<NumberHistory> newImeiHistory(const QString &programFolder);
// The file's line for a handset written at `when` ("yyyy-MM-dd hh:mm:ss").
QString imeiHistoryLine(const QString &when, const QString &imeiText);
// The date and time text of a history line, now.
QString imeiHistoryNow();

// What a fill left out, for the message and for tests.
using ImeiFillReport = SerialFillReport;

// Fills the pool from the settings' source (SOURCE_TYPE 1: the workbook's sheet "IMEI",
// columns A..D; 2: the generator), after emptying it. Only entries whose every IMEI is
// 15 ASCII digits, in no line of the history and in no entry before it are taken, and
// of a workbook row only one whose filled cells all differ; the rows and numbers left
// out are reported. At most MAX_NUM entries (workbook) or
// candidates (generator), never more than the pool holds. False, with the messages of
// the source, when the source failed; the pool then keeps what was filled before it.
// Messages are appended, to be shown by the caller ("Import IMEI from excel file
// failed!" / "Custom IMEI failed!" are added after a failure).
bool loadImeiSource(const ImeiWriterSettings &settings, const NumberHistory &history, ImeiPool &pool,
                    QList<UserMessage> *messages, ImeiFillReport *report = nullptr);
bool importImeisFromExcel(const ImeiWriterSettings &settings, const NumberHistory &history, ImeiPool &pool,
                          QList<UserMessage> *messages, ImeiFillReport *report = nullptr);
bool generateImeis(const ImeiWriterSettings &settings, const NumberHistory &history, ImeiPool &pool,
                   QList<UserMessage> *messages, ImeiFillReport *report = nullptr);
