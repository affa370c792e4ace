/*
 * Hands out, gives back and commits serial numbers from two fixed-capacity pools, mainboard and
 * phone, each with its own lock. A slot's state goes from 0 (free) to 1 when a worker takes it,
 * back to 0 on release, or to 2 once committed or found used elsewhere. The pool's hooks decide
 * whether a number is already used and record a committed one. A pool is refilled by
 * resetSerialPool and then appendToSerialPool, which keep the counters in step.
 */
#include "download/serialpool.h"

#include "download/jobstate.h"

#include <QMutexLocker>

SerialPool mbsnPool;
SerialPool psnPool;

namespace {
QString take(SerialPool &pool, QBasicMutex &lock, int &index)
{
    QMutexLocker locker(&lock);
    // Only the filled part is scanned; the min keeps a totalCount larger than the vector from
    // indexing past its end.
    const int total = std::min<int>(pool.totalCount, int(pool.entries.size()));
    for (int i = 0; i < total; ++i) {
        SerialPoolEntry &e = pool.entries[i];
        if (e.state != 0)
            continue;
        // A number found used is set to 2 and removed from remainingCount, so every later take
        // skips it without asking the hook again.
        if (pool.usedHook && pool.usedHook(e.serial)) {
            e.state = 2; // written by another program since the fill
            pool.remainingCount -= 1;
            continue;
        }
        e.state = 1;
        index = i;
        return e.serial;
    }
    index = -1;
    return QString();
}

bool validIndex(const SerialPool &pool, int index)
{
    return index >= 0 && index < int(pool.entries.size());
}

void release(SerialPool &pool, QBasicMutex &lock, int index)
{
    if (index == -1)
        return;
    QMutexLocker locker(&lock);
    // Only a slot still taken returns to free, so releasing twice, or releasing a committed slot,
    // changes nothing.
    if (validIndex(pool, index) && pool.entries[index].state == 1)
        pool.entries[index].state = 0;
}

SerialCommit markWritten(SerialPool &pool, QBasicMutex &lock, int index, QString *why)
{
    if (index == -1)
        return SerialCommit::Committed;
    QMutexLocker locker(&lock);
    if (!validIndex(pool, index) || pool.entries[index].state == 2)
        return SerialCommit::Committed; // a slot is committed once
    SerialPoolEntry &e = pool.entries[index];
    // Without a commit hook, every number counts as committed.
    const SerialCommit result = pool.commitHook ? pool.commitHook(e.serial, why) : SerialCommit::Committed;
    switch (result) {
    // The slot stays at 1: the caller still holds it and must release it.
    case SerialCommit::Failed:
        break;
    case SerialCommit::TakenElsewhere:
        e.state = 2;
        pool.remainingCount -= 1;
        break;
    case SerialCommit::Committed:
        e.state = 2;
        pool.writtenList.append(e.serial);
        pool.writtenCount += 1;
        pool.remainingCount -= 1;
        break;
    }
    return result;
}

bool isAsciiAlnum(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}
} // namespace

QString takeMbsn(int &index) { return take(mbsnPool, mbsnLock, index); }
void releaseMbsn(int index) { release(mbsnPool, mbsnLock, index); }
SerialCommit markMbsnWritten(int index, QString *why) { return markWritten(mbsnPool, mbsnLock, index, why); }
QString takePsn(int &index) { return take(psnPool, psnLock, index); }
void releasePsn(int index) { release(psnPool, psnLock, index); }
SerialCommit markPsnWritten(int index, QString *why) { return markWritten(psnPool, psnLock, index, why); }

// Any kind other than PhoneSerial, including an invalid one, selects the mainboard pool and lock.
SerialPool &serialPool(int kind) { return kind == PhoneSerial ? psnPool : mbsnPool; }
QBasicMutex &serialPoolLock(int kind) { return kind == PhoneSerial ? psnLock : mbsnLock; }

void resetSerialPool(SerialPool &pool)
{
    pool.writtenCount = 0;
    pool.remainingCount = 0;
    pool.totalCount = 0;
}

bool appendToSerialPool(SerialPool &pool, const QString &serial)
{
    // A full pool refuses the number and leaves every counter as it was.
    if (pool.totalCount >= int(pool.entries.size()))
        return false;
    SerialPoolEntry &e = pool.entries[pool.totalCount];
    e.state = 0;
    e.serial = serial;
    pool.totalCount += 1;
    pool.remainingCount += 1;
    return true;
}

bool checkSerialNumber(const QString &text, int kind)
{
    if (kind == MainboardSerial && text.size() != downloadJobState.mbsnLength)
        return false;
    if (kind == PhoneSerial && text.size() != downloadJobState.psnLength)
        return false;
    bool groupSeen = false;
    for (int i = 0; i < text.size();) {
        if (isAsciiAlnum(text.at(i))) {
            ++i;
            continue;
        }
        // The group counts toward the length: with mbsnLength 8, "AB##%%12" passes, while a second
        // group, a stray '#' or any group in a phone number fails.
        if (kind != MainboardSerial || groupSeen || text.mid(i, 4) != QLatin1String("##%%"))
            return false;
        groupSeen = true;
        i += 4;
    }
    return true;
}
