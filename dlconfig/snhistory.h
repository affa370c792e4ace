#pragma once

#include "dlconfig/numberhistory.h"
#include "download/serialpool.h"
#include "platform/messages.h"

#include <QString>
#include <QStringList>

#include <memory>

// The history files of the mainboard and phone serial numbers: every number the
// tool has written into a handset, so that no number is given out twice, across
// runs as well. The file is the program folder's "cfg/mbsn_history.data" or
// "cfg/psn_history.data": a header line, then one number per line. Each kind keeps
// one NumberHistory, made by its load; the functions below work on it.
//
// Once a history is loaded, every commit of its pool first appends the number to
// the file and forces it to the disk, under the pool's lock: a number counts as
// written only once its line is on the disk, so the file is complete whether or
// not the window closes normally. A number the file cannot take is not committed.
// Lines are kept as they are: a line that does not look like today's serial number
// stays in the file and its words still count as used.
//
// Which history a kind has (the load replaces it) is guarded by its pool's lock
// (serialPoolLock(kind)); the NumberHistory guards its own content and is always
// locked after the pool, never before.

// "<folder>/cfg/mbsn_history.data" or "<folder>/cfg/psn_history.data".
QString serialHistoryPath(const QString &programFolder, int kind);
// "#History MBSN" or "#History phone SN".
QString serialHistoryHeader(int kind);

// Loads the history of a kind: its words go into the lookup and into the pool's
// written list, the cfg folder and a file holding only the header are created when
// missing, and the pool's commit hook is set to append every committed number to
// the file. False, with a message, when the file exists but cannot be read or
// cannot be created; the commit hook is set all the same.
bool loadSerialHistory(int kind, const QString &programFolder, const MessageSink &sink);

// Whether the text is a number of the history (a word of one of its lines, or a
// number committed since the load). Takes the pool's lock.
bool isInSerialHistory(int kind, const QString &serial);
// The same, for a caller that already holds serialPoolLock(kind).
bool isInSerialHistoryLocked(int kind, const QString &serial);

// Whether the last load found a file it could not read: its numbers are unknown,
// so no source may fill the pool. For a caller that holds serialPoolLock(kind).
bool serialHistoryUnreadableLocked(int kind);
// "Can't read the History MBSN file!" or "Can't read the History phone SN file!".
QString serialHistoryReadFailedText(int kind);

// The file in use (empty before the first load), and the lines it is known to
// hold after the header, in file order, followed by the numbers committed since.
QString serialHistoryFile(int kind);
QStringList serialHistoryLines(int kind);

// The history of a kind, null before its first load. For a caller that holds
// serialPoolLock(kind); the object itself may be used after the lock is let go.
std::shared_ptr<NumberHistory> serialHistoryLocked(int kind);

// Forgets a loaded history and removes the pool's commit hook (the written list
// and the file are left as they are).
void unloadSerialHistory(int kind);

// The download tool's names for the two kinds.
inline bool loadMbsnHistory(const QString &programFolder, const MessageSink &sink)
{
    return loadSerialHistory(MainboardSerial, programFolder, sink);
}
inline bool loadPsnHistory(const QString &programFolder, const MessageSink &sink)
{
    return loadSerialHistory(PhoneSerial, programFolder, sink);
}
inline bool isInMbsnHistory(const QString &serial)
{
    return isInSerialHistory(MainboardSerial, serial);
}
inline bool isInPsnHistory(const QString &serial)
{
    return isInSerialHistory(PhoneSerial, serial);
}
