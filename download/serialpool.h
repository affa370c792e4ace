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
    int state = 0; // 0 free, 1 taken by a port worker, 2 written (here or by another program)
    QString serial;
};

// What became of a number to be committed.
enum class SerialCommit
{
    Committed,      // recorded: this handset's for good
    TakenElsewhere, // another program recorded it meanwhile: never handed out again
    Failed,         // it could not be recorded: still taken, to be given back
};

// One kind of serial number: the numbers a source filled in, and the list of
// numbers known to be used (history). Every operation on a pool holds its lock.
struct SerialPool
{
    int writtenCount = 0;
    int remainingCount = 0;
    int totalCount = 0;
    std::vector<SerialPoolEntry> entries = std::vector<SerialPoolEntry>(kSerialPoolCapacity);
    // The history as loaded, then every number this process committed.
    QStringList writtenList;
    // Called under the pool's lock for every number about to be committed: the history
    // records the number on the disk here, unless another program has it already. When it
    // cannot, it puts the cause (translated) into `why`, which may be null.
    std::function<SerialCommit(const QString &serial, QString *why)> commitHook;
    // Called under the pool's lock for a free number before it is handed out: true when
    // it is used already (another program wrote it since the pool was filled). Such a
    // number is passed over for good.
    std::function<bool(const QString &)> usedHook;
};

extern SerialPool mbsnPool;
extern SerialPool psnPool;

// Hands out the first free slot whose number is not used already (those before it that
// are, are passed over for good); index -1 and an empty text when none is left.
QString takeMbsn(int &index);
void releaseMbsn(int index);
// Commits a taken number through the pool's commit hook:
//   Committed: marked written and added to the written list;
//   TakenElsewhere: another program has it; marked so that it is never handed out
//     again, and no longer held by the caller;
//   Failed: it could not be recorded; still taken, to be given back; `why` (when given)
//     receives the history's cause.
// Index -1, or a number committed already, is Committed.
SerialCommit markMbsnWritten(int index, QString *why = nullptr);
QString takePsn(int &index);
void releasePsn(int index);
SerialCommit markPsnWritten(int index, QString *why = nullptr);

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
