#include "dlconfig/numberhistory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
const QByteArray kLineEnd("\r\n");
#else
const QByteArray kLineEnd("\n");
#endif

// The bytes before the read offset that a later read finds again, to tell a file that
// was cut back and grew anew from one that only grew.
constexpr qsizetype kKnownBytes = 64;
// A serial number of a history line: letters and digits, at most this long.
constexpr qsizetype kMaxSerialWord = 64;
constexpr int kLockPollMs = 5;
// A file replaced while its lock was awaited is locked again, a few times at most.
constexpr int kLockAttempts = 8;

// The header's first word: a first line beginning with it is a header.
QString headerMarkOf(const QString &header)
{
    const QString trimmed = header.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && !trimmed.at(end).isSpace())
        ++end;
    return trimmed.left(end);
}

HistorySync &syncFunction()
{
    static HistorySync sync;
    return sync;
}

HistoryCalls &calls()
{
    static HistoryCalls c;
    return c;
}

int &lockBudgetMs()
{
    static int ms = 10000;
    return ms;
}

// What identifies the file a path or a descriptor stands for, and what shows it changed.
struct FileStamp
{
    bool ok = false;
    bool regular = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
};

#ifdef Q_OS_UNIX
FileStamp stampOf(const struct stat &st)
{
    FileStamp s;
    s.ok = true;
    s.regular = S_ISREG(st.st_mode);
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    return s;
}
#endif

FileStamp stampOfPath(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return stampOf(st);
#else
    const QFileInfo info(path);
    FileStamp s;
    s.ok = info.exists();
    s.regular = info.isFile();
    s.size = info.size();
    s.mtimeNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    return s;
#endif
}

FileStamp stampOfFile(QFile &file)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::fstat(file.handle(), &st) != 0)
        return {};
    return stampOf(st);
#else
    return stampOfPath(file.fileName());
#endif
}

// The causes of a failed claim, each a line of its own under the caller's failure line.
QString historyText(const char *text)
{
    return QCoreApplication::translate("NumberHistory", text);
}

QString cannotOpenText(const QString &reason)
{
    return historyText(QT_TRANSLATE_NOOP("NumberHistory", "The history file cannot be opened: %1")).arg(reason);
}

QString notPlainText()
{
    return historyText(QT_TRANSLATE_NOOP("NumberHistory", "The history file is not a plain file."));
}

QString cannotReadText(const QString &reason)
{
    return historyText(QT_TRANSLATE_NOOP("NumberHistory", "The history file cannot be read: %1")).arg(reason);
}

QString cannotWriteText(int error)
{
    return historyText(QT_TRANSLATE_NOOP("NumberHistory", "The history file cannot be written: %1"))
        .arg(qt_error_string(error));
}

// errno after a failed call, or EIO when the call left none.
int lastError()
{
    return errno ? errno : EIO;
}

// Takes the file's exclusive lock, waiting for another holder up to the budget (in real
// time: it is a budget of I/O, not a pause of the program). False, with the cause.
bool lockFile(QFile &file, QString &why)
{
#ifdef Q_OS_UNIX
    const HistoryCalls &c = calls();
    QDeadlineTimer deadline(lockBudgetMs());
    for (;;) {
        errno = 0;
        const int fd = file.handle();
        if ((c.lock ? c.lock(fd, LOCK_EX | LOCK_NB) : ::flock(fd, LOCK_EX | LOCK_NB)) == 0)
            return true;
        const int error = lastError();
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK) {
            // ENOLCK, EINVAL, EOPNOTSUPP: a file system that has no such locks.
            why = historyText(QT_TRANSLATE_NOOP("NumberHistory",
                                                "The history file cannot be locked on its file system: %1"))
                      .arg(qt_error_string(error));
            return false;
        }
        if (deadline.hasExpired()) {
            why = historyText(QT_TRANSLATE_NOOP("NumberHistory", "The history file is locked by another program."));
            return false;
        }
        QThread::msleep(kLockPollMs);
    }
#else
    Q_UNUSED(file);
    Q_UNUSED(why);
    return true;
#endif
}

// Opens the history for reading and writing (created when missing) and locks it. The
// lock is held until the file is closed; the file locked is the one the path names once
// the lock is held (one replaced meanwhile is opened and locked again). Unbuffered: what
// is read is the file's, and lines are written on the descriptor. False, with the cause.
bool openLocked(const QString &path, QFile &file, QString &why)
{
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        file.close();
        file.setFileName(path);
        if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            why = cannotOpenText(file.errorString());
            return false;
        }
        if (!lockFile(file, why))
            return false;
        const FileStamp held = stampOfFile(file);
        const FileStamp named = stampOfPath(path);
        if (held.ok && named.ok && held.device == named.device && held.inode == named.inode) {
            if (!held.regular)
                why = notPlainText();
            return held.regular;
        }
    }
    file.close();
    why = historyText(QT_TRANSLATE_NOOP("NumberHistory",
                                        "The history file was replaced again and again while its lock was awaited."));
    return false;
}

// Writes the bytes at the offset, straight on the descriptor, and forces them to the
// disk. False, with errno's reason, when a write (a short one that cannot go on
// included) or the sync fails: part of the bytes may be in the file then.
bool writeThrough(QFile &file, qint64 at, const QByteArray &bytes, int &error)
{
#ifdef Q_OS_UNIX
    const HistoryCalls &c = calls();
    const int fd = file.handle();
    qint64 done = 0;
    while (done < bytes.size()) {
        errno = 0;
        const char *data = bytes.constData() + done;
        const qint64 left = bytes.size() - done;
        const qint64 n = c.write ? c.write(fd, data, left, at + done)
                                 : qint64(::pwrite(fd, data, size_t(left), off_t(at + done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? lastError() : EIO;
            return false;
        }
        done += n;
    }
    errno = 0;
    const HistorySync &sync = syncFunction();
    if (!(sync ? sync(file) : ::fsync(fd) == 0)) {
        error = lastError();
        return false;
    }
    return true;
#else
    const HistorySync &sync = syncFunction();
    if (file.seek(at) && file.write(bytes) == bytes.size() && file.flush() && (!sync || sync(file)))
        return true;
    error = EIO;
    return false;
#endif
}

// Cuts the file back to the size; false, with errno's reason, when it cannot.
bool cutBack(QFile &file, qint64 size, int &error)
{
#ifdef Q_OS_UNIX
    const HistoryCalls &c = calls();
    const int fd = file.handle();
    for (;;) {
        errno = 0;
        if ((c.truncate ? c.truncate(fd, size) : ::ftruncate(fd, off_t(size))) == 0)
            return true;
        if (errno != EINTR) {
            error = lastError();
            return false;
        }
    }
#else
    if (file.resize(size))
        return true;
    error = EIO;
    return false;
#endif
}

void report(QList<UserMessage> *messages, const UserMessage &message)
{
    if (messages)
        *messages << message;
}

bool isAsciiAlnum(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

} // namespace

NumberHistory::Splitter NumberHistory::splitter(const QString &separators)
{
    return [separators](const QString &line) {
        QStringList numbers;
        qsizetype start = -1;
        for (qsizetype i = 0; i <= line.size(); ++i) {
            const bool gap = i == line.size() || line.at(i).isSpace() || separators.contains(line.at(i));
            if (!gap && start < 0)
                start = i;
            else if (gap && start >= 0) {
                numbers << line.mid(start, i - start);
                start = -1;
            }
        }
        return numbers;
    };
}

bool NumberHistory::isSerialNumberLine(const QString &line)
{
    qsizetype word = 0;
    qsizetype words = 0;
    for (const QChar c : line) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            word = 0;
            continue;
        }
        if (!isAsciiAlnum(c) || ++word > kMaxSerialWord)
            return false;
        if (word == 1)
            ++words;
    }
    return words > 0;
}

NumberHistory::NumberHistory(const QString &path, const QString &header, Splitter split, const Texts &texts,
                             LineCheck understood)
    : path_(path),
      header_(header),
      headerMark_(headerMarkOf(header)),
      split_(split ? std::move(split) : splitter()),
      texts_(texts),
      understood_(std::move(understood))
{
}

void NumberHistory::forgetFile() const
{
    lines_.clear();
    notUnderstood_ = 0;
    fileKnown_ = false;
    offset_ = 0;
    seenSize_ = -1;
    knownBytes_.clear();
}

void NumberHistory::takeLine(const QByteArray &raw, bool firstOfFile) const
{
    QByteArray bytes = raw;
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    const QString line = QString::fromUtf8(bytes);
    if (firstOfFile && !headerMark_.isEmpty() && line.startsWith(headerMark_))
        return;
    if (line.trimmed().isEmpty())
        return;
    lines_ << line;
    for (const QString &n : split_(line))
        used_.insert(n);
    if (understood_ && !understood_(line))
        ++notUnderstood_;
}

NumberHistory::Gain NumberHistory::readGain(QFile &file) const
{
    Gain gain;
    const FileStamp stamp = stampOfFile(file);
    if (!stamp.ok || !stamp.regular) {
        gain.failure = stamp.ok ? notPlainText() : cannotReadText(qt_error_string(lastError()));
        return gain;
    }
    const auto readFailed = [&file, &gain] {
        gain.failure = cannotReadText(file.errorString());
        return gain;
    };
    // The same file, grown behind what was read: read on from there, once the bytes
    // before that point are found again. The same file at the same size: unchanged
    // unless its time of change moved (edited in place). Anything else: all of it anew.
    const bool same = fileKnown_ && stamp.device == device_ && stamp.inode == inode_ && stamp.size >= offset_
        && (stamp.size != seenSize_ || stamp.mtimeNs == seenMtimeNs_);
    if (!same)
        forgetFile();
    qint64 from = offset_ - knownBytes_.size();
    if (!file.seek(from))
        return readFailed();
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return readFailed();
    if (!data.startsWith(knownBytes_)) {
        forgetFile();
        from = 0;
        if (!file.seek(0))
            return readFailed();
        data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return readFailed();
    } else {
        data.remove(0, knownBytes_.size());
    }
    fileKnown_ = true;
    device_ = stamp.device;
    inode_ = stamp.inode;

    // Complete lines only: the last one without its line end may still be in writing.
    const qsizetype end = data.lastIndexOf('\n') + 1;
    qsizetype start = 0;
    while (start < end) {
        const qsizetype nl = data.indexOf('\n', start);
        takeLine(data.mid(start, nl - start), offset_ + start == 0);
        start = nl + 1;
    }
    if (end > 0) {
        const QByteArray known = knownBytes_ + data.left(end);
        knownBytes_ = known.right(kKnownBytes);
        offset_ += end;
    }
    gain.tail = data.mid(end);
    gain.size = offset_ + gain.tail.size();
    seenSize_ = gain.size;
    seenMtimeNs_ = stamp.mtimeNs;
    gain.ok = true;
    return gain;
}

void NumberHistory::refresh() const
{
    const FileStamp stamp = stampOfPath(path_);
    // Gone, or no file: what is known stays as it is.
    if (!stamp.ok || !stamp.regular)
        return;
    if (fileKnown_ && stamp.device == device_ && stamp.inode == inode_ && stamp.size == seenSize_ &&
        stamp.mtimeNs == seenMtimeNs_)
        return;
    QFile file(path_);
    if (file.open(QIODevice::ReadOnly))
        readGain(file);
}

bool NumberHistory::load(QList<UserMessage> *messages)
{
    QMutexLocker locker(&lock_);
    forgetFile();
    used_.clear();
    unreadable_ = false;
    loaded_ = false;

    QDir().mkpath(QFileInfo(path_).absolutePath());
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QFileInfo info(path_);
        if (info.exists() || info.isSymLink()) {
            QFile file(path_);
            if (info.isDir() || !file.open(QIODevice::ReadOnly) || !readGain(file).ok) {
                forgetFile();
                used_.clear();
                unreadable_ = true;
                report(messages, historyErrorMessage(texts_.readFailed));
                return false;
            }
            loaded_ = true;
            if (notUnderstood_ > 0) {
                // Said once, here; the lines stay in the file as they are.
                report(messages,
                       UserMessage{MessageIcon::Warning, QCoreApplication::translate("MainWindow", "Warning"),
                                   QCoreApplication::translate(
                                       "MainWindow",
                                       "The history file %1 holds %2 lines that are not numbers as this tool "
                                       "writes them. They are kept in the file as they are, and every word in "
                                       "them counts as a number already used.")
                                       .arg(QDir::toNativeSeparators(path_))
                                       .arg(notUnderstood_)});
            }
            return true;
        }
        // Missing: made with the header only. Never over a file another program made
        // meanwhile: that one is read instead.
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path_))
                continue;
            break;
        }
        const QByteArray header = header_.toUtf8();
        if (file.write(header) != header.size() || !file.flush())
            break;
        loaded_ = true;
        return true;
    }
    report(messages, historyErrorMessage(texts_.updateFailed));
    return false;
}

bool NumberHistory::unreadable() const
{
    QMutexLocker locker(&lock_);
    return unreadable_;
}

bool NumberHistory::loaded() const
{
    QMutexLocker locker(&lock_);
    return loaded_;
}

bool NumberHistory::contains(const QString &number) const
{
    QMutexLocker locker(&lock_);
    refresh();
    return used_.contains(number);
}

NumberHistory::Claim NumberHistory::claim(const QString &line, QString *why)
{
    QMutexLocker locker(&lock_);
    const auto failed = [why](const QString &cause) {
        if (why)
            *why = cause;
        return Claim::Failed;
    };
    if (!refusal_.isEmpty())
        return failed(refusal_);
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QFile file;
    QString cause;
    if (!openLocked(path_, file, cause))
        return failed(cause);
    const Gain gain = readGain(file);
    if (!gain.ok)
        return failed(gain.failure);

    // The last line without its line end is complete as far as anyone writes it: the
    // line end written before this line would make it a line of the file.
    QStringList tailNumbers;
    if (!gain.tail.isEmpty()) {
        QByteArray tail = gain.tail;
        if (tail.endsWith('\r'))
            tail.chop(1);
        const QString tailLine = QString::fromUtf8(tail);
        if (offset_ != 0 || headerMark_.isEmpty() || !tailLine.startsWith(headerMark_))
            tailNumbers = split_(tailLine);
    }
    for (const QString &n : split_(line)) {
        if (used_.contains(n) || tailNumbers.contains(n))
            return Claim::Used;
    }

    const qint64 size = gain.size;
    QByteArray out;
    if (size == 0)
        out += header_.toUtf8() + kLineEnd;
    else if (!gain.tail.isEmpty())
        out += kLineEnd;
    out += line.toUtf8() + kLineEnd;
    int error = 0;
    if (writeThrough(file, size, out, error)) {
        // Takes in what was written (a last line completed, then this one).
        readGain(file);
        // A number of this line counts as used even if the file cannot be read back.
        for (const QString &n : split_(line))
            used_.insert(n);
        return Claim::Recorded;
    }
    // Whatever part of the line reached the file is taken out again: a part of a line
    // would be completed by the next append into a line of its own.
    int cutError = 0;
    if (!cutBack(file, size, cutError)) {
        refusal_ = historyText(QT_TRANSLATE_NOOP("NumberHistory",
                                                 "A failed write (%1) left a part of a line in the history file, and "
                                                 "it could not be cut back (%2). The file is not written again until "
                                                 "the program is started anew; check its last line."))
                       .arg(qt_error_string(error), qt_error_string(cutError));
        return failed(refusal_);
    }
    return failed(cannotWriteText(error));
}

QStringList NumberHistory::lines() const
{
    QMutexLocker locker(&lock_);
    refresh();
    return lines_;
}

QStringList NumberHistory::numbers() const
{
    QMutexLocker locker(&lock_);
    refresh();
    QStringList numbers;
    for (const QString &line : std::as_const(lines_))
        numbers << split_(line);
    return numbers;
}

int NumberHistory::notUnderstoodLines() const
{
    QMutexLocker locker(&lock_);
    return notUnderstood_;
}

void setSerialHistorySync(const HistorySync &sync)
{
    syncFunction() = sync;
}

void setHistoryCalls(const HistoryCalls &c)
{
    calls() = c;
}

void setHistoryLockBudget(int ms)
{
    lockBudgetMs() = ms;
}

UserMessage historyErrorMessage(const QString &text)
{
    return UserMessage{MessageIcon::Critical, QCoreApplication::translate("MainWindow", "Error"), text};
}

void sendMessages(const MessageSink &sink, const QList<UserMessage> &messages)
{
    if (!sink)
        return;
    for (const UserMessage &m : messages)
        sink(m);
}
