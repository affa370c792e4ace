#pragma once

#include "dlconfig/numberhistory.h"
#include "download/serialpool.h"
#include "platform/messages.h"
#include "platform/xlsreader.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The list sources of numbers for handsets: a list in column A of an Excel sheet, or
// numbers counted through the '*' positions of a mask. Every program fills its lists
// with these, giving what they need as arguments (NumberFill).
//
// Only a number that passes the check and is neither in the history nor already in the
// list is taken; every number left out is reported. The fill processes no events.

// What one fill did.
struct SerialFillReport
{
    int filled = 0;
    QStringList invalid;   // refused by the check
    QStringList inHistory; // already written to a handset
    QStringList repeated;  // already in the list
    bool poolFull = false; // the source had more numbers than the list takes
};

// Where a fill puts the numbers it takes, in source order. The caller keeps the list
// from changing otherwise while the fill runs (holds its lock).
class NumberSink
{
public:
    virtual ~NumberSink() = default;
    virtual int size() const = 0;     // numbers held now (they count against the limit)
    virtual int capacity() const = 0; // the most it can hold
    virtual bool contains(const QString &number) const = 0;
    virtual bool add(const QString &number) = 0; // false when full
    // A workbook row whose column A passed as a number: the row's cells, as many
    // columns as the import was asked for. A list of handsets with several numbers each
    // takes the other cells here; by default only column A is added.
    virtual bool addRow(const QStringList &row) { return add(row.value(0)); }

    // Why a workbook row whose column A passed is left out all the same (a list with
    // several numbers per row checks the other cells here), with the cell text at fault.
    struct RowFault
    {
        enum Kind { None, Invalid, InHistory, Repeated } kind = None;
        QString number;
    };
    virtual RowFault checkRow(const QStringList &row) const
    {
        Q_UNUSED(row);
        return {};
    }
};

// The filled part of a SerialPool as a sink, for a caller that holds the pool's lock.
class SerialPoolSink : public NumberSink
{
public:
    explicit SerialPoolSink(SerialPool &pool);
    int size() const override;
    int capacity() const override;
    bool contains(const QString &number) const override;
    bool add(const QString &number) override;

private:
    SerialPool &pool_;
    QSet<QString> held_;
};

// What a fill checks every number against and where it puts the numbers it takes.
struct NumberFill
{
    QString listName;                           // names the list in messages: "MBSN", "PSN"
    std::function<bool(const QString &)> check; // a valid number; empty: every number is
    const NumberHistory *history = nullptr;     // numbers written already: skipped
    NumberSink *sink = nullptr;
    // The most numbers the list holds: 0 takes none; above its capacity, or kNoLimit,
    // its capacity.
    static constexpr int kNoLimit = -1;
    int maxNum = kNoLimit;
    QString invalidLabel; // the report's line of refused numbers, "%1" the count and examples;
                          // empty: "not a valid serial number: %1"
};

// Appends to the messages one box for every number the fill left out (the counts and
// a few examples per reason) and one when the list ran full; nothing when neither.
void reportNumberFill(const NumberFill &fill, const SerialFillReport &report, QList<UserMessage> *messages);

// Appends the numbers of column A of the workbook's sheet to the fill's sink, each
// with its row of `columns` cells (column A and those right of it; see addRow). False,
// with a message, when the history could not be read, the file is missing or
// unreadable, has no such sheet, column A has no value in its first three rows, or a
// cell holds no exact text (a fraction, a number of 2^53 or more); the numbers before
// that cell stay. An empty or formula cell with more numbers below it ends the list
// with a warning that says where and how many numbers were taken. The messages are
// appended to the list, to be shown once the caller holds no lock.
bool importNumbersFromExcel(const QString &path, const QString &sheet, const NumberFill &fill,
                            QList<UserMessage> *messages, SerialFillReport *report = nullptr, int columns = 1);

// The line that tells the user why a list read from a workbook stopped where it
// did (the file, the first three rows, the row or cell of a gap or a bad cell, or
// what ended the reader's child process);
// empty for a list read to its end. Every import from a workbook shows it below
// its own message.
QString xlsListStopText(const XlsList &list, const QString &sheet, const QString &path);

// The text with "##" replaced by the month and "%%" by the day of `today` (two digits each).
QString withDatePlaceholders(const QString &text, const QDate &today);

// Counts a run of decimal digits up by one; false (all zeros then) when it was all nines.
bool countUp(QByteArray &digits);

// A generator: the initial number with its '*' positions (per the mask) counting up
// from their digits in the initial number (0 when they hold letters) to all nines.
struct NumberGenerator
{
    QString initNum;
    QString maskNum;
    bool datePlaceholders = false; // "##" becomes today's month, "%%" its day
    QDate today = QDate::currentDate();
    QString badCounterText; // the box when a counter position is not a letter or digit
};

// Appends generated numbers to the fill's sink. False, with a message, when the
// history could not be read, a counter position of the initial number is not a letter
// or digit, or the generated numbers do not pass the check.
bool generateNumbers(const NumberGenerator &generator, const NumberFill &fill, QList<UserMessage> *messages,
                     SerialFillReport *report = nullptr);
