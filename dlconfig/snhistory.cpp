#include "dlconfig/snhistory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
const QByteArray kLineEnd("\r\n");
#else
const QByteArray kLineEnd("\n");
#endif

struct HistoryState
{
    QString path;
    QStringList lines;       // data lines as they are, then the numbers committed since
    QSet<QString> used;      // every word of those lines
    bool unreadable = false; // the file exists but could not be read at the load
};

HistoryState &state(int kind)
{
    // Never destroyed: a worker may still commit while the process exits.
    static HistoryState *mbsn = new HistoryState;
    static HistoryState *psn = new HistoryState;
    return kind == PhoneSerial ? *psn : *mbsn;
}

QString updateFailedText(int kind)
{
    return kind == PhoneSerial
               ? QCoreApplication::translate("MainWindow", "Can't update the History phone SN file!")
               : QCoreApplication::translate("MainWindow", "Can't update the History MBSN file!");
}

QString readFailedText(int kind)
{
    return kind == PhoneSerial
               ? QCoreApplication::translate("MainWindow", "Can't read the History phone SN file!")
               : QCoreApplication::translate("MainWindow", "Can't read the History MBSN file!");
}

UserMessage errorMessage(const QString &text)
{
    return UserMessage{MessageIcon::Critical, QCoreApplication::translate("MainWindow", "Error"), text};
}

void send(const MessageSink &sink, const QList<UserMessage> &messages)
{
    if (!sink)
        return;
    for (const UserMessage &m : messages)
        sink(m);
}

QStringList wordsOf(const QString &line)
{
    QStringList words;
    int start = -1;
    for (int i = 0; i <= line.size(); ++i) {
        const bool space = i == line.size() || line.at(i).isSpace();
        if (!space && start < 0)
            start = i;
        else if (space && start >= 0) {
            words << line.mid(start, i - start);
            start = -1;
        }
    }
    return words;
}

bool isHeaderLine(const QString &line)
{
    return line.startsWith(QLatin1String("#History"));
}

enum class ReadResult { Missing, Read, Unreadable };

// The data lines of a history file: every line but a leading header and blank
// lines, as it stands (line ends removed).
ReadResult readDataLines(const QString &path, QStringList *lines)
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
        if (i == 0 && isHeaderLine(line))
            continue;
        if (line.trimmed().isEmpty())
            continue;
        *lines << line;
    }
    return ReadResult::Read;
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

// Appends a number to the file in its own form (the header first when the file is
// empty, a line end first when its last line has none) and forces it to the disk.
// On failure the file is cut back to what it held before, as far as it can be.
bool appendNumber(const QString &path, const QString &header, const QString &number)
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
    out += number.toUtf8() + kLineEnd;
    const HistorySync &sync = syncFunction();
    if (file.seek(size) && file.write(out) == out.size() && file.flush() && (sync ? sync(file) : systemSync(file)))
        return true;
    file.resize(size);
    return false;
}

// Runs under the pool's lock, on the committing worker's thread, before the number
// counts as written: true once its line is on the disk.
bool recordCommit(int kind, const QString &serial)
{
    HistoryState &st = state(kind);
    if (!appendNumber(st.path, serialHistoryHeader(kind), serial))
        return false;
    st.lines << serial;
    st.used.insert(serial);
    return true;
}

bool saveLocked(int kind, QList<UserMessage> *messages)
{
    HistoryState &st = state(kind);
    if (st.path.isEmpty())
        return false; // nothing loaded: no file to write

    QStringList onDisk;
    if (readDataLines(st.path, &onDisk) == ReadResult::Unreadable) {
        // Replacing a file that cannot be read would lose the numbers in it.
        *messages << errorMessage(updateFailedText(kind));
        return false;
    }
    // The lines the file holds now (whoever appended them), then what only memory knows.
    QStringList merged = onDisk;
    QSet<QString> present(onDisk.cbegin(), onDisk.cend());
    for (const QString &line : std::as_const(st.lines)) {
        if (!present.contains(line)) {
            merged << line;
            present.insert(line);
        }
    }

    QByteArray out = serialHistoryHeader(kind).toUtf8() + kLineEnd;
    for (const QString &line : std::as_const(merged))
        out += line.toUtf8() + kLineEnd;

    QDir().mkpath(QFileInfo(st.path).absolutePath());
    QSaveFile file(st.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        *messages << errorMessage(updateFailedText(kind));
        return false;
    }
    st.lines = merged;
    for (const QString &line : std::as_const(merged))
        for (const QString &w : wordsOf(line))
            st.used.insert(w);
    return true;
}

} // namespace

QString serialHistoryPath(const QString &programFolder, int kind)
{
    return programFolder + (kind == PhoneSerial ? QLatin1String("/cfg/psn_history.data")
                                                : QLatin1String("/cfg/mbsn_history.data"));
}

QString serialHistoryHeader(int kind)
{
    return kind == PhoneSerial ? QStringLiteral("#History phone SN") : QStringLiteral("#History MBSN");
}

bool loadSerialHistory(int kind, const QString &programFolder, const MessageSink &sink)
{
    QList<UserMessage> messages;
    bool ok = true;
    {
        QMutexLocker locker(&serialPoolLock(kind));
        HistoryState &st = state(kind);
        SerialPool &pool = serialPool(kind);
        st.path = serialHistoryPath(programFolder, kind);
        st.lines.clear();
        st.used.clear();
        st.unreadable = false;
        pool.writtenList.clear();

        QDir().mkpath(programFolder + QLatin1String("/cfg"));
        switch (readDataLines(st.path, &st.lines)) {
        case ReadResult::Read:
            for (const QString &line : std::as_const(st.lines)) {
                for (const QString &w : wordsOf(line)) {
                    st.used.insert(w);
                    pool.writtenList << w;
                }
            }
            break;
        case ReadResult::Unreadable:
            messages << errorMessage(readFailedText(kind));
            st.unreadable = true;
            ok = false;
            break;
        case ReadResult::Missing: {
            QFile file(st.path);
            const QByteArray header = serialHistoryHeader(kind).toUtf8();
            if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size() || !file.flush()) {
                messages << errorMessage(updateFailedText(kind));
                ok = false;
            }
            break;
        }
        }
        pool.commitHook = [kind](const QString &serial) { return recordCommit(kind, serial); };
    }
    send(sink, messages);
    return ok;
}

bool saveSerialHistoryLocked(int kind, const MessageSink &sink)
{
    QList<UserMessage> messages;
    const bool ok = saveLocked(kind, &messages);
    send(sink, messages);
    return ok;
}

bool saveSerialHistory(int kind, const MessageSink &sink)
{
    QList<UserMessage> messages;
    bool ok;
    {
        QMutexLocker locker(&serialPoolLock(kind));
        ok = saveLocked(kind, &messages);
    }
    send(sink, messages);
    return ok;
}

bool isInSerialHistoryLocked(int kind, const QString &serial)
{
    return state(kind).used.contains(serial);
}

bool isInSerialHistory(int kind, const QString &serial)
{
    QMutexLocker locker(&serialPoolLock(kind));
    return isInSerialHistoryLocked(kind, serial);
}

bool serialHistoryUnreadableLocked(int kind)
{
    return state(kind).unreadable;
}

QString serialHistoryReadFailedText(int kind)
{
    return readFailedText(kind);
}

QString serialHistoryFile(int kind)
{
    QMutexLocker locker(&serialPoolLock(kind));
    return state(kind).path;
}

QStringList serialHistoryLines(int kind)
{
    QMutexLocker locker(&serialPoolLock(kind));
    return state(kind).lines;
}

void setSerialHistorySync(const HistorySync &sync)
{
    syncFunction() = sync;
}

void unloadSerialHistory(int kind)
{
    QMutexLocker locker(&serialPoolLock(kind));
    HistoryState &st = state(kind);
    st.path.clear();
    st.lines.clear();
    st.used.clear();
    st.unreadable = false;
    serialPool(kind).commitHook = nullptr;
}
