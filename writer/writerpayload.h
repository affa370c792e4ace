#pragma once

#include "dlconfig/numberhistory.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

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
    // (fills empty places) and returns -1, or returns the index of the first text refused.
    std::function<int(QStringList &entry)> checkInput;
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
        Result result = Recorded;
        QString fault; // Failed: the status line that says why
    };
    // The commit of a history's claim; fault is the status line of a failed one.
    static Commit commitOf(NumberHistory::Claim claim, const QString &fault);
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
    // Records the entry as written. Manual runs call it right after the programming
    // succeeded, before anything more goes to the handset. Returns the empty text, or the
    // status line that says why it could not be recorded.
    std::function<QString(const QStringList &entry)> record;
};

// The IMEI writer's payload for typed IMEIs. checkInput applies the settings' rules:
// IMEIs 1..NUMBER must pass checkImei, must not be in the history (inHistory; empty: no
// history) and must differ from every IMEI before them; the places above NUMBER are
// filled with IMEI 1. encode is putImeis, decode getImei1..4. record is given.
WriterPayload manualImeiPayload(const ImeiWriterSettings &settings,
                                std::function<bool(const QString &imei)> inHistory,
                                std::function<QString(const QStringList &entry)> record);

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
// its IMEIs; a failure says "Can't update the IMEI history file!".
WriterPayload::Commit claimImeiEntry(NumberHistory &history, const QStringList &entry);
