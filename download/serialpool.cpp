#include "download/serialpool.h"

#include "download/jobstate.h"

#include <QMutexLocker>

SerialPool mbsnPool;
SerialPool psnPool;

namespace {
QString take(SerialPool &pool, QBasicMutex &lock, int &index)
{
    QMutexLocker locker(&lock);
    const int total = std::min<int>(pool.totalCount, int(pool.entries.size()));
    for (int i = 0; i < total; ++i) {
        if (pool.entries[i].state == 0) {
            pool.entries[i].state = 1;
            index = i;
            return pool.entries[i].serial;
        }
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
    if (validIndex(pool, index) && pool.entries[index].state == 1)
        pool.entries[index].state = 0;
}

bool markWritten(SerialPool &pool, QBasicMutex &lock, int index)
{
    if (index == -1)
        return true;
    QMutexLocker locker(&lock);
    if (!validIndex(pool, index) || pool.entries[index].state == 2)
        return true; // a slot is committed once
    SerialPoolEntry &e = pool.entries[index];
    if (pool.commitHook && !pool.commitHook(e.serial))
        return false;
    e.state = 2;
    pool.writtenList.append(e.serial);
    pool.writtenCount += 1;
    pool.remainingCount -= 1;
    return true;
}

bool isAsciiAlnum(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}
} // namespace

QString takeMbsn(int &index) { return take(mbsnPool, mbsnLock, index); }
void releaseMbsn(int index) { release(mbsnPool, mbsnLock, index); }
bool markMbsnWritten(int index) { return markWritten(mbsnPool, mbsnLock, index); }
QString takePsn(int &index) { return take(psnPool, psnLock, index); }
void releasePsn(int index) { release(psnPool, psnLock, index); }
bool markPsnWritten(int index) { return markWritten(psnPool, psnLock, index); }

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
        if (kind != MainboardSerial || groupSeen || text.mid(i, 4) != QLatin1String("##%%"))
            return false;
        groupSeen = true;
        i += 4;
    }
    return true;
}
