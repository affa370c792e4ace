#pragma once

#include "platform/messages.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QFile;

// A history file of the numbers written into handsets (serial numbers, IMEIs), so that
// no number is given out twice, across runs and across programs: a header line, then one
// line per handset holding its number or numbers. Every program opened on a program
// folder uses the same files (a download tool and a serial-number writer share the
// serial-number histories), and each keeps one object per file.
//
// The file is only ever appended to, never rewritten: a number counts as written once
// its line is on the disk. claim() writes the line straight to the file (no buffer of
// its own) and forces it to the disk before it returns; when any of that fails it cuts
// the file back to the length it had before, so a full disk never leaves a part of a
// line behind. A file that cannot even be cut back is refused for the rest of the
// session: every later claim fails at once, with that reason.
//
// Other programs: before a number is looked up or a line is added, the object reads what
// the file gained since it last read it (it remembers the byte offset it has read up to).
// A last line without its line end is not complete yet (another program may be writing
// it) and is not read as a number until its line end is there. A file that shrank or was
// replaced, or that changed (its time of change moved) while its size stayed the same,
// is read again whole; a number once known stays used for the life of the object.
// claim() holds an advisory lock on the history file itself (flock) from that fresh read
// through the append and its fsync, so that two programs can never both record one
// number. The lock is flock, not a POSIX record lock: it belongs to the open
// file, so it also keeps apart two objects (or threads) of one process, and it goes with
// the descriptor when a program dies. It sits on the history itself, not on a lock file
// beside it, so there is nothing to leave behind and nothing else in the cfg folder that
// must be writable; a file replaced under a holder is noticed and locked again.
//
// Reading: CR-LF and bare LF line ends, blank lines skipped, a first line that begins
// with the header's first word ("#History" of "#History MBSN") is the header, not
// numbers. Lines are kept as they are: a line the object does not understand (see
// LineCheck) stays in the file and its numbers still count as used; load() says once
// how many there are. A file that exists but cannot be read is flagged as unreadable and
// never taken as empty: its numbers are unknown, so no source may fill a list.
//
// Thread safety: every member takes the object's own lock, so any thread may call any
// member; none calls out while holding it except the stand-ins for system calls (see
// setSerialHistorySync, setHistoryCalls). Failure messages are handed back in a list,
// for the caller to show once it holds no lock of its own.
class NumberHistory
{
public:
    // The numbers of one data line of the file.
    using Splitter = std::function<QStringList(const QString &line)>;
    // Splits at white space (blanks, tabs) and at any of the separators: splitter() for
    // one serial number per line, splitter("/") for IMEIs joined by "/".
    static Splitter splitter(const QString &separators = QString());

    // Whether a data line is one the program understands (a line of numbers as it
    // writes them, a comment); empty: every line is.
    using LineCheck = std::function<bool(const QString &line)>;
    // Lines of serial numbers: every word 1..64 ASCII letters and digits.
    static bool isSerialNumberLine(const QString &line);

    // The texts of the boxes (critical, titled "Error") of a file that cannot be read
    // or cannot be updated; given already translated.
    struct Texts
    {
        QString readFailed;
        QString updateFailed;
    };

    NumberHistory(const QString &path, const QString &header, Splitter split, const Texts &texts,
                  LineCheck understood = {});
    NumberHistory(const NumberHistory &) = delete;
    NumberHistory &operator=(const NumberHistory &) = delete;

    const QString &path() const { return path_; }
    const QString &header() const { return header_; }
    const Texts &texts() const { return texts_; }

    // Reads the file, replacing what the object held. A missing file is created (with
    // its folder) holding only the header, without a line end. False, with a message,
    // when the file exists but cannot be read (unreadable() is then true) or cannot be
    // created. When lines were not understood, one warning box says how many (the file
    // is left as it is).
    bool load(QList<UserMessage> *messages = nullptr);

    // Whether the last load found a file it could not read.
    bool unreadable() const;
    // Whether the last load succeeded (the file read, or created when missing): only then
    // are the numbers of the history known and can lines be added.
    bool loaded() const;

    // Whether the number is one of the history (of a complete line in the file now, or
    // of one known before). Exact text, letter case included; a hash lookup after
    // reading what the file gained.
    bool contains(const QString &number) const;

    // Records one line (no line end in it) unless a number of it is used already: under
    // the file's lock, reads what the file gained, and when no number of the line is in
    // the history appends the line in the file's own form (the header first when the
    // file is empty, a line end first when its last line has none), on the disk. The
    // last line without a line end is taken as complete here (no program writes without
    // the lock, so it is nobody's line in progress): its numbers count as used for the
    // check, since the line end written before ours completes it.
    //   Recorded: the line is on the disk; its numbers count as used from now on.
    //   Used:     a number of the line is in the history already; nothing appended.
    //   Failed:   the line could not be recorded (the file cannot be opened, locked or
    //             read, or the write or sync failed); the file is cut back to the length
    //             it had before. `why` (when given) receives the cause, translated, for a
    //             line of its own under the caller's failure line: the system's reason
    //             ("The history file cannot be written: No space left on device"), or
    //             that another program holds the lock.
    // No message: the caller reports a failure where the handset is.
    enum class Claim { Recorded, Used, Failed };
    Claim claim(const QString &line, QString *why = nullptr);

    // The data lines known to be in the file, in file order (lines appended by this
    // object included); and every number of them in the same order (repeats kept).
    QStringList lines() const;
    QStringList numbers() const;

    // How many data lines read so far were not understood.
    int notUnderstoodLines() const;

private:
    // What a read of the file from the remembered offset brought.
    struct Gain
    {
        bool ok = false;
        QString failure; // not ok: why, translated
        QByteArray tail; // the last line without its line end (not read as a line)
        qint64 size = 0; // the file's size at the read
    };
    // Reads what the file gained (all of it when it shrank, was replaced or changed at
    // the same size) through an open file; complete lines only.
    Gain readGain(QFile &file) const;
    // Reads what the file gained, when it changed since the last read.
    void refresh() const;
    void takeLine(const QByteArray &raw, bool firstOfFile) const;
    void forgetFile() const;

    const QString path_;
    const QString header_;
    const QString headerMark_;
    const Splitter split_;
    const Texts texts_;
    const LineCheck understood_;

    mutable QMutex lock_;
    mutable QStringList lines_;  // data lines of the file as they are, in file order
    mutable QSet<QString> used_; // every number known
    mutable int notUnderstood_ = 0;
    // Where the reads stand: the file they read (device and inode), the offset just past
    // the last complete line taken, the size the file had at the last read.
    mutable quint64 device_ = 0;
    mutable quint64 inode_ = 0;
    mutable bool fileKnown_ = false;
    mutable qint64 offset_ = 0;
    mutable qint64 seenSize_ = -1;
    mutable qint64 seenMtimeNs_ = 0;
    mutable QByteArray knownBytes_; // the last bytes before offset_, found again by the next read
    bool unreadable_ = false;
    bool loaded_ = false;
    // Set when a failed append could not be cut back: why the file is no longer written.
    QString refusal_;
};

// How an appended line is forced to the disk once it is written: true when it is on the
// disk; false (errno set, EIO when it is not) when it is not. Empty (the default): fsync.
// Shared by every history of the process; set only while no append runs. Tests use it to
// see that every append reaches the disk, and to make the sync fail.
using HistorySync = std::function<bool(QFile &file)>;
void setSerialHistorySync(const HistorySync &sync);

// Stand-ins for the other system calls of a claim, for tests (a disk that fills up in
// the middle of a line, a cut-back that fails, a file system without flock). Each takes
// the place of the call and answers as it does (-1 with errno set on failure); an empty
// one is the system's own call. Shared by every history of the process; set only while
// no claim runs.
struct HistoryCalls
{
    std::function<qint64(int fd, const char *data, qint64 size, qint64 offset)> write; // pwrite
    std::function<int(int fd, qint64 size)> truncate;                                  // ftruncate
    std::function<int(int fd, int operation)> lock;                                    // flock
};
void setHistoryCalls(const HistoryCalls &calls);

// How long claim() waits for another program's lock on a history before it gives up
// (Failed): 10 s by default, in real time; tests shorten it.
void setHistoryLockBudget(int ms);

// The box of a history failure: critical, titled "Error".
UserMessage historyErrorMessage(const QString &text);

// Hands the messages to the sink (nothing when it is empty).
void sendMessages(const MessageSink &sink, const QList<UserMessage> &messages);
