#include "dlconfig/numberhistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
const QByteArray kLineEnd("\r\n");
#else
const QByteArray kLineEnd("\n");
#endif

enum class ReadResult { Missing, Read, Unreadable };

// The data lines of a history file: every line but a leading header and blank lines,
// as it stands (line ends removed).
ReadResult readDataLines(const QString &path, const QString &headerMark, QStringList *lines)
{
    lines->clear();
    QFileInfo info(path);
    if (!info.exists())
        return ReadResult::Missing;
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return ReadResult::Unreadable;
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return ReadResult::Unreadable;
    const QList<QByteArray> raw = content.split('\n');
    for (int i = 0; i < raw.size(); ++i) {
        QByteArray bytes = raw.at(i);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        const QString line = QString::fromUtf8(bytes);
        if (i == 0 && !headerMark.isEmpty() && line.startsWith(headerMark))
            continue;
        if (line.trimmed().isEmpty())
            continue;
        *lines << line;
    }
    return ReadResult::Read;
}

// The header's first word: a first line beginning with it is a header.
QString headerMarkOf(const QString &header)
{
    const QString trimmed = header.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && !trimmed.at(end).isSpace())
        ++end;
    return trimmed.left(end);
}

bool systemSync(QFile &file)
{
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#else
    Q_UNUSED(file);
    return true;
#endif
}

HistorySync &syncFunction()
{
    static HistorySync sync;
    return sync;
}

// Appends a line to the file in its own form (the header first when the file is empty,
// a line end first when its last line has none) and forces it to the disk. On failure
// the file is cut back to what it held before, as far as it can be.
bool appendLine(const QString &path, const QString &header, const QString &line)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = file.size();
    QByteArray out;
    if (size == 0) {
        out += header.toUtf8() + kLineEnd;
    } else {
        char last = 0;
        if (!file.seek(size - 1) || !file.getChar(&last))
            return false;
        if (last != '\n')
            out += kLineEnd;
    }
    out += line.toUtf8() + kLineEnd;
    const HistorySync &sync = syncFunction();
    if (file.seek(size) && file.write(out) == out.size() && file.flush() && (sync ? sync(file) : systemSync(file)))
        return true;
    file.resize(size);
    return false;
}

void report(QList<UserMessage> *messages, const QString &text)
{
    if (messages)
        *messages << historyErrorMessage(text);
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

NumberHistory::NumberHistory(const QString &path, const QString &header, Splitter split, const Texts &texts)
    : path_(path), header_(header), split_(split ? std::move(split) : splitter()), texts_(texts)
{
}

QStringList NumberHistory::numbersOf(const QStringList &lines) const
{
    QStringList numbers;
    for (const QString &line : lines)
        numbers << split_(line);
    return numbers;
}

bool NumberHistory::load(QList<UserMessage> *messages)
{
    QMutexLocker locker(&lock_);
    lines_.clear();
    used_.clear();
    unreadable_ = false;
    loaded_ = false;

    QDir().mkpath(QFileInfo(path_).absolutePath());
    switch (readDataLines(path_, headerMarkOf(header_), &lines_)) {
    case ReadResult::Read:
        for (const QString &n : numbersOf(lines_))
            used_.insert(n);
        loaded_ = true;
        return true;
    case ReadResult::Unreadable:
        unreadable_ = true;
        report(messages, texts_.readFailed);
        return false;
    case ReadResult::Missing:
        break;
    }
    QFile file(path_);
    const QByteArray header = header_.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size() || !file.flush()) {
        report(messages, texts_.updateFailed);
        return false;
    }
    loaded_ = true;
    return true;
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
    return used_.contains(number);
}

bool NumberHistory::append(const QString &line)
{
    QMutexLocker locker(&lock_);
    if (!appendLine(path_, header_, line))
        return false;
    lines_ << line;
    for (const QString &n : split_(line))
        used_.insert(n);
    return true;
}

QStringList NumberHistory::lines() const
{
    QMutexLocker locker(&lock_);
    return lines_;
}

QStringList NumberHistory::numbers() const
{
    QMutexLocker locker(&lock_);
    return numbersOf(lines_);
}

bool NumberHistory::save(QList<UserMessage> *messages)
{
    QMutexLocker locker(&lock_);
    QStringList onDisk;
    if (readDataLines(path_, headerMarkOf(header_), &onDisk) == ReadResult::Unreadable) {
        // Replacing a file that cannot be read would lose the numbers in it.
        report(messages, texts_.updateFailed);
        return false;
    }
    // The lines the file holds now (whoever appended them), then what only memory knows.
    QStringList merged = onDisk;
    QSet<QString> present(onDisk.cbegin(), onDisk.cend());
    for (const QString &line : std::as_const(lines_)) {
        if (!present.contains(line)) {
            merged << line;
            present.insert(line);
        }
    }

    QByteArray out = header_.toUtf8() + kLineEnd;
    for (const QString &line : std::as_const(merged))
        out += line.toUtf8() + kLineEnd;

    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        report(messages, texts_.updateFailed);
        return false;
    }
    lines_ = merged;
    for (const QString &n : numbersOf(merged))
        used_.insert(n);
    return true;
}

void setSerialHistorySync(const HistorySync &sync)
{
    syncFunction() = sync;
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
