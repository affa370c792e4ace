#pragma once

#include "dlconfig/numbersource.h"
#include "download/serialpool.h"
#include "platform/messages.h"

#include <QDate>
#include <QString>
#include <QStringList>

// The sources that fill the mainboard and phone serial-number pools before a run,
// as configured in downloadSettings: a list in column A of an Excel sheet ("MBSN"
// or "PSN", source type 1) or numbers counted through the '*' positions of a mask
// (source type 3). They are the sources of numbersource.h, given the kind's settings,
// check (checkSerialNumber), history and pool.
//
// Only a number that passes checkSerialNumber and is neither in the history nor
// already in the pool enters the pool; every number left out is reported. MAX_NUM
// limits how many numbers are filled (a value of 0 or less, or above the pool's
// capacity, leaves the capacity of 100000 as the only limit). A fill holds the
// pool's lock and processes no events.

// Fills the pool of a kind from its configured source, after emptying it.
// Nothing happens when the kind is not in use.
void loadSerialSource(int kind, const MessageSink &sink, const QDate &today = QDate::currentDate());

// Appends the numbers of the kind's Excel sheet to its pool. False, with a message,
// when the file is missing or unreadable, has no such sheet, column A has no value
// in its first three rows, or a cell holds no exact text (a fraction, a number of
// 2^53 or more); the numbers before that cell stay in the pool. An empty or
// formula cell with more numbers below it ends the list with a warning that says
// where and how many numbers were taken.
bool importSerialsFromExcel(int kind, const MessageSink &sink, SerialFillReport *report = nullptr);

// Appends generated numbers to the pool: the initial number with its '*' positions
// (per the mask) counting up from their digits in the initial number (0 when they
// hold letters) to all nines; in a mainboard number "##" becomes today's month and
// "%%" its day. False, with a message, when a counter position of the initial
// number is not a letter or digit, or when the generated numbers are not valid.
bool generateSerials(int kind, const MessageSink &sink, const QDate &today = QDate::currentDate(),
                     SerialFillReport *report = nullptr);

// The download tool's names for the two kinds.
inline void loadMbsnSource(const MessageSink &sink)
{
    loadSerialSource(MainboardSerial, sink);
}
inline void loadPsnSource(const MessageSink &sink)
{
    loadSerialSource(PhoneSerial, sink);
}
inline bool importMbsnFromExcel(const MessageSink &sink)
{
    return importSerialsFromExcel(MainboardSerial, sink);
}
inline bool importPsnFromExcel(const MessageSink &sink)
{
    return importSerialsFromExcel(PhoneSerial, sink);
}
inline bool generateMbsn(const MessageSink &sink)
{
    return generateSerials(MainboardSerial, sink);
}
inline bool generatePsn(const MessageSink &sink)
{
    return generateSerials(PhoneSerial, sink);
}
