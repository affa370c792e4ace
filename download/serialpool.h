#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

constexpr int kSerialPoolCapacity = 100000;

enum SerialKind { MainboardSerial = 1, PhoneSerial = 2 };

struct SerialPoolEntry
{
    int state = 0; // 0 free, 1 taken by a port worker, 2 written
    QString serial;
};

// One kind of serial number: the numbers a source filled in, and the list of
// numbers known to be used (history). Every operation on a pool holds its lock.
struct SerialPool
{
    int writtenCount = 0;
    int remainingCount = 0;
    int totalCount = 0;
    std::vector<SerialPoolEntry> entries = std::vector<SerialPoolEntry>(kSerialPoolCapacity);
    QStringList writtenList;
    // Called under the pool's lock for every number about to be committed: the history
    // writes the number through to the disk here. False: the number could not be recorded
    // and is not committed (it stays taken by its worker, which gives it back).
    std::function<bool(const QString &)> commitHook;
};

extern SerialPool mbsnPool;
extern SerialPool psnPool;

// Hands out the first free slot; index -1 and an empty text when none is left.
QString takeMbsn(int &index);
void releaseMbsn(int index);
// Commits a taken number: recorded through the pool's commit hook first, then marked
// written and added to the written list. False when the hook could not record it: the
// number is then still taken and must be given back. Index -1, or a number committed
// already, is true.
bool markMbsnWritten(int index);
QString takePsn(int &index);
void releasePsn(int index);
bool markPsnWritten(int index);

// The pool and lock of a kind (MainboardSerial or PhoneSerial).
SerialPool &serialPool(int kind);
QBasicMutex &serialPoolLock(int kind);

// Empties the filled part of a pool (counters to 0); slots are overwritten by the next fill.
void resetSerialPool(SerialPool &pool);
// Appends a number to the filled part; false when the pool is full.
bool appendToSerialPool(SerialPool &pool, const QString &serial);

// A serial number of the given kind: the configured length, ASCII letters and
// digits only; a mainboard number may hold one "##%%" date group.
bool checkSerialNumber(const QString &text, int kind);
