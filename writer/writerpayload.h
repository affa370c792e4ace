#pragma once

#include "dlconfig/numberhistory.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

struct ImeiWriterSettings;

// What a writer run puts on each handset, apart from the handset sequence itself: the
// checks of typed input, the next entry of a list, the encoding into the factory sector,
// the decoding of the read-back window and the record of what was written. The IMEI
// writer and the serial-number writers run the same thread with their own payload.
//
// An entry is the list of texts a handset receives (the IMEI writer: always four IMEIs,
// empty places already filled). Every callback runs on the writer thread.
struct WriterPayload
{
    // Manual runs: the typed texts as the run took them. Completes the entry in place
    // (fills empty places) and returns -1, or returns the index of the first text refused
    // with `why` set to the reason (the refusal's second status line).
    std::function<int(QStringList &entry, QString &why)> checkInput;
    // List runs: the next entry, empty places filled and checked again. An entry the
    // history holds a number of (written by another program since the list was made) is
    // passed over for good, without a word. Refused: the entry cannot be written (the
    // text says why) and is passed over for good; the next call offers the one after it.
    // The entry stays the next one until commitEntry.
    enum class Take { Entry, NoneLeft, Refused };
    std::function<Take(QStringList &entry, QString &refusal)> takeEntry;
    // What became of an entry to be recorded.
    struct Commit
    {
        enum Result {
            Recorded,       // this handset's for good
            TakenElsewhere, // another program recorded a number of it meanwhile: passed
                            // over for good; the handset takes the next entry instead
            Failed,         // it could not be recorded: nothing is sent, it stays free
        };
        Commit(Result result = Recorded, QStringList fault = {}, QString used = {})
            : result(result), fault(std::move(fault)), used(std::move(used))
        {
        }
        Result result;
        QStringList fault; // Failed: the status lines that say why
        QString used;      // TakenElsewhere: the number of the entry the history holds, when known
    };
    // The commit of a history's claim: a failed one shows `fault`, and under it the
    // history's cause when there is one.
    static Commit commitOf(NumberHistory::Claim claim, const QString &fault, const QString &cause = {});
    // List runs: the entry taken is this handset's for good. Called right before the
    // first byte that carries it goes to the handset: it is recorded (on the disk) and
    // never offered again, unless another program has a number of it already.
    std::function<Commit(const QStringList &entry)> commitEntry;
    // Writes the entry into one copy of the factory sector; false when it cannot.
    std::function<bool(const QStringList &entry, QByteArray &sector)> encode;
    // The texts the read-back window holds, in the entry's order.
    std::function<QStringList(const QByteArray &readBack)> decode;
    // Whether the read-back window holds the entry written; empty: its decoded texts
    // are the entry's.
    std::function<bool(const QStringList &entry, const QByteArray &readBack)> matches;
    // Manual runs: the typed entry is this handset's. Called right before the first byte
    // that carries it goes to the handset. Recorded: its line is in the history, on the
    // disk. TakenElsewhere: a number of it is in the history already (written meanwhile,
    // by this program or another); nothing was appended. Failed: the history cannot be
    // written (`fault` says so). Nothing is sent unless it is Recorded.
    std::function<Commit(const QStringList &entry)> claim;
};

// The second status lines of a refused typed number: why it was refused.
namespace typedrefusal {
QString wrongLength(int length, int wanted);
QString badCharacter(QChar c);
QString wrongCheckDigit(QChar wanted);
QString repeated(int line); // line 1..4
QString writtenBefore(const QString &number);
// A typed write of `numbers` failed after they were recorded, on the handset whose UID
// is `uid` (none: it could not be read); this handset's UID is thisUid.
QString givenTo(const QString &numbers, std::optional<int> uid, std::optional<int> thisUid);
} // namespace typedrefusal

// Why typed IMEI `k` (0..3) of `lines` is refused under the settings' rules, or the
// empty text: 15 ASCII digits, the check digit when the settings ask for it (VALIDATE,
// manual input), not written before (writtenBefore; empty: not asked), not the same as
// an IMEI of a line before it.
QString imeiInputRefusal(const QStringList &lines, int k, const ImeiWriterSettings &settings,
                         const std::function<bool(const QString &imei)> &writtenBefore);

// The text of an entry for the history and the refusal lines: its numbers, each once,
// in order, joined by "/".
QString entryText(const QStringList &entry);

// The IMEI writer's payload for typed IMEIs. checkInput applies the settings' rules
// (imeiInputRefusal) to IMEIs 1..NUMBER, with writtenBefore (empty: no history); the
// places above NUMBER are filled with IMEI 1. encode is putImeis, decode getImei1..4.
// claim is given; without it nothing can be recorded, so nothing is written.
WriterPayload manualImeiPayload(const ImeiWriterSettings &settings,
                                std::function<bool(const QString &imei)> writtenBefore,
                                std::function<WriterPayload::Commit(const QStringList &entry)> claim);

class ImeiPool;

// The IMEI writer's payload for list runs: entries from the pool, each IMEI checked
// again before it is written (one the history holds: the entry is passed over without
// a word; one not of 15 ASCII digits: refused); commitEntry claims the entry in the
// history (claim) and moves the pool on past it, whether it is recorded or another
// program has it. Without claim nothing can be recorded. encode and decode as above.
WriterPayload listImeiPayload(ImeiPool &pool, std::function<bool(const QString &imei)> inHistory,
                              std::function<WriterPayload::Commit(const QStringList &entry)> claim);

// The history text of an entry of four IMEIs: IMEI 1, then "/" and each other IMEI that
// differs from IMEI 1.
QString imeiHistoryText(const QStringList &entry);

// Claims an entry in the IMEI history: its line, now, unless the history holds one of
// its IMEIs (used names the first of them); a failure says "Can't update the IMEI
// history file!".
WriterPayload::Commit claimImeiEntry(NumberHistory &history, const QStringList &entry);
