/*
 * Keeps one loaded NumberHistory per serial kind and ties it to that kind's pool.
 * loadSerialHistory builds a fresh history under the pool's lock and puts it in the slot. It then
 * loads the file, copies the numbers into the pool's written list and installs two hooks that call
 * back into the history: one when a number is committed, one when a number is checked as used. The
 * functions named Locked expect the caller to hold serialPoolLock(kind), and the others take that
 * lock themselves. unloadSerialHistory empties the slot and clears both hooks.
 */
#include "dlconfig/snhistory.h"

#include <QCoreApplication>
#include <QMutexLocker>

namespace {

// The loaded history of a kind; guarded by its pool's lock. Never destroyed: a worker
// may still commit while the process exits.
std::shared_ptr<NumberHistory> &slot(int kind)
{
    static auto *mbsn = new std::shared_ptr<NumberHistory>;
    static auto *psn = new std::shared_ptr<NumberHistory>;
    // Any kind other than PhoneSerial, not only MainboardSerial, maps to the mainboard slot.
    return kind == PhoneSerial ? *psn : *mbsn;
}

QString updateFailedText(int kind)
{
    return kind == PhoneSerial
               ? QCoreApplication::translate("MainWindow", "Can't update the History phone SN file!")
               : QCoreApplication::translate("MainWindow", "Can't update the History MBSN file!");
}

QString readFailedText(int kind)
{
    return kind == PhoneSerial
               ? QCoreApplication::translate("MainWindow", "Can't read the History phone SN file!")
               : QCoreApplication::translate("MainWindow", "Can't read the History MBSN file!");
}

} // namespace

QString serialHistoryPath(const QString &programFolder, int kind)
{
    // Only a slash before "cfg" is added: a programFolder of "C:/tool" with PhoneSerial gives
    // "C:/tool/cfg/psn_history.data".
    return programFolder + (kind == PhoneSerial ? QLatin1String("/cfg/psn_history.data")
                                                : QLatin1String("/cfg/mbsn_history.data"));
}

QString serialHistoryHeader(int kind)
{
    return kind == PhoneSerial ? QStringLiteral("#History phone SN") : QStringLiteral("#History MBSN");
}

bool loadSerialHistory(int kind, const QString &programFolder, const MessageSink &sink)
{
    // Messages are collected here and sent only after the locked block ends, so a sink that shows
    // a modal box never runs while the pool is locked.
    QList<UserMessage> messages;
    bool ok = true;
    {
        QMutexLocker locker(&serialPoolLock(kind));
        SerialPool &pool = serialPool(kind);
        // A new object on each load: a hook installed by an earlier load captured its own shared
        // pointer, so that older history stays alive as long as such a copy exists.
        const auto history = std::make_shared<NumberHistory>(
            serialHistoryPath(programFolder, kind), serialHistoryHeader(kind), NumberHistory::splitter(),
            NumberHistory::Texts{readFailedText(kind), updateFailedText(kind)}, NumberHistory::isSerialNumberLine);
        // The slot is replaced before the load, so the lookups and serialHistoryUnreadableLocked
        // report on this history even when its load fails.
        slot(kind) = history;
        // ok reflects the load alone; the pool's written list and both hooks below are set
        // whatever it returns.
        ok = history->load(&messages);
        // Replaces the pool's written list with the history's numbers rather than merging into it.
        pool.writtenList = history->numbers();
        // Runs under the pool's lock, on the committing worker's thread, before the number
        // counts as written: committed once its line is on the disk, unless another
        // program (a writer, another download tool) recorded it first.
        pool.commitHook = [history](const QString &serial, QString *why) {
            // Recorded commits the number and Used reports it as taken by another program. Failed,
            // and any value outside the three cases, falls through to SerialCommit::Failed, so the
            // number is not committed.
            switch (history->claim(serial, why)) {
            case NumberHistory::Claim::Recorded:
                return SerialCommit::Committed;
            case NumberHistory::Claim::Used:
                return SerialCommit::TakenElsewhere;
            case NumberHistory::Claim::Failed:
                break;
            }
            return SerialCommit::Failed;
        };
        // A number another program wrote since the fill is never handed out.
        pool.usedHook = [history](const QString &serial) { return history->contains(serial); };
    }
    sendMessages(sink, messages);
    return ok;
}

bool isInSerialHistoryLocked(int kind, const QString &serial)
{
    const std::shared_ptr<NumberHistory> &history = slot(kind);
    // Null before the first load or after an unload: then no number counts as in the history.
    return history && history->contains(serial);
}

bool isInSerialHistory(int kind, const QString &serial)
{
    QMutexLocker locker(&serialPoolLock(kind));
    return isInSerialHistoryLocked(kind, serial);
}

bool serialHistoryUnreadableLocked(int kind)
{
    const std::shared_ptr<NumberHistory> &history = slot(kind);
    // False when no history is loaded, so only a loaded history that found its file unreadable
    // reports true.
    return history && history->unreadable();
}

QString serialHistoryReadFailedText(int kind)
{
    return readFailedText(kind);
}

std::shared_ptr<NumberHistory> serialHistoryLocked(int kind)
{
    // Returns a copy of the shared pointer, which keeps the object alive after the slot is
    // replaced or reset.
    return slot(kind);
}

QString serialHistoryFile(int kind)
{
    QMutexLocker locker(&serialPoolLock(kind));
    const std::shared_ptr<NumberHistory> &history = slot(kind);
    return history ? history->path() : QString();
}

QStringList serialHistoryLines(int kind)
{
    QMutexLocker locker(&serialPoolLock(kind));
    const std::shared_ptr<NumberHistory> &history = slot(kind);
    return history ? history->lines() : QStringList();
}

void unloadSerialHistory(int kind)
{
    QMutexLocker locker(&serialPoolLock(kind));
    // The hooks run under this same pool lock, so no commit is inside the history while the slot
    // is reset and the hooks are cleared here.
    slot(kind).reset();
    serialPool(kind).commitHook = nullptr;
    serialPool(kind).usedHook = nullptr;
}
