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
// no number is given out twice, across runs as well: a header line, then one line per
// handset holding its number or numbers. Every program keeps one object per file.
//
// A number counts as written only once its line is on the disk: append() writes the
// line, flushes it and forces it to the disk before it returns true, and cuts the file
// back when it cannot, so the file is complete whether or not the program closes
// normally. Lines are kept as they are: a line that does not look like today's number
// stays in the file and its numbers still count as used.
//
// Reading: CR-LF and bare LF line ends, blank lines skipped, a first line that begins
// with the header's first word ("#History" of "#History MBSN") is the header, not
// numbers. A file that exists but cannot be read is flagged as unreadable and never
// taken as empty: its numbers are unknown, so no source may fill a list, and save()
// never replaces it.
//
// Thread safety: every member takes the object's own lock, so any thread may call any
// member; none calls out while holding it except the sync function (see
// setSerialHistorySync). Failure messages are handed back in a list, for the caller to
// show once it holds no lock of its own.
class NumberHistory
{
public:
    // The numbers of one data line of the file.
    using Splitter = std::function<QStringList(const QString &line)>;
    // Splits at white space (blanks, tabs) and at any of the separators: splitter() for
    // one serial number per line, splitter("/") for IMEIs joined by "/".
    static Splitter splitter(const QString &separators = QString());

    // The texts of the boxes (critical, titled "Error") of a file that cannot be read
    // or cannot be updated; given already translated.
    struct Texts
    {
        QString readFailed;
        QString updateFailed;
    };

    NumberHistory(const QString &path, const QString &header, Splitter split, const Texts &texts);
    NumberHistory(const NumberHistory &) = delete;
    NumberHistory &operator=(const NumberHistory &) = delete;

    const QString &path() const { return path_; }
    const QString &header() const { return header_; }
    const Texts &texts() const { return texts_; }

    // Reads the file, replacing what the object held. A missing file is created (with
    // its folder) holding only the header, without a line end. False, with a message,
    // when the file exists but cannot be read (unreadable() is then true) or cannot be
    // created.
    bool load(QList<UserMessage> *messages = nullptr);

    // Whether the last load found a file it could not read.
    bool unreadable() const;
    // Whether the last load succeeded (the file read, or created when missing): only then
    // are the numbers of the history known and can lines be added.
    bool loaded() const;

    // Whether the number is one of the history (of a line read, appended or saved).
    // Exact text, letter case included; a hash lookup.
    bool contains(const QString &number) const;

    // Appends one line (no line end in it) to the file in its own form: the header
    // first when the file is empty, a line end first when its last line has none. True
    // once the line is flushed and on the disk; its numbers then count as used. False
    // when that fails: the file is cut back to what it held before, as far as it can be.
    // No message: the caller reports it where the handset is.
    bool append(const QString &line);

    // The data lines known to be in the file, in file order, then the lines appended
    // since; and every number of them in the same order (repeats kept).
    QStringList lines() const;
    QStringList numbers() const;

    // Rewrites the file at once (a half-written file never replaces the old one): the
    // header, the lines the file holds now, then any line only this object knows (the
    // file lost it meanwhile). False, with a message, when the file cannot be written or
    // exists but cannot be read (it is then left as it is).
    bool save(QList<UserMessage> *messages = nullptr);

private:
    QStringList numbersOf(const QStringList &lines) const;

    const QString path_;
    const QString header_;
    const Splitter split_;
    const Texts texts_;

    mutable QMutex lock_;
    QStringList lines_;      // data lines as they are, then the lines appended since
    QSet<QString> used_;     // every number of those lines
    bool unreadable_ = false;
    bool loaded_ = false;
};

// How an appended line is forced to the disk once it is written and flushed: true when
// it is on the disk. Empty (the default): fsync. Shared by every history of the process;
// set only while no append runs. Tests use it to see that every append reaches the disk.
using HistorySync = std::function<bool(QFile &file)>;
void setSerialHistorySync(const HistorySync &sync);

// The box of a history failure: critical, titled "Error".
UserMessage historyErrorMessage(const QString &text);

// Hands the messages to the sink (nothing when it is empty).
void sendMessages(const MessageSink &sink, const QList<UserMessage> &messages);
