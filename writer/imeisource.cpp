#include "writer/imeisource.h"

#include "writer/imeicodec.h"
#include "writer/writersettingsfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMutexLocker>

#include <algorithm>

ImeiPool imeiPool;

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

UserMessage errorBox(MessageIcon icon, const QString &text)
{
    return UserMessage{icon, tr("Error"), text};
}

constexpr int kPlaces = int(ImeiFields::kCount);

// The single IMEIs of a history line: the text after its last tab, split at "/".
// A line holding "#" is a comment.
QStringList imeisOfLine(const QString &line)
{
    if (line.contains(QLatin1Char('#')))
        return {};
    static const NumberHistory::Splitter split = NumberHistory::splitter(QStringLiteral("/"));
    return split(line.mid(line.lastIndexOf(QLatin1Char('\t')) + 1));
}

// The pool as the workbook import's sink: column A is IMEI 1, B..D the others.
class ImeiPoolSink : public NumberSink
{
public:
    ImeiPoolSink(ImeiPool &pool, const NumberHistory &history) : pool_(pool), history_(history) {}
    int size() const override { return pool_.count(); }
    int capacity() const override { return ImeiPool::kCapacity; }
    bool contains(const QString &number) const override { return pool_.holds(number); }
    bool add(const QString &number) override { return addRow({number}); }
    bool addRow(const QStringList &row) override
    {
        // An empty cell stands for IMEI 1.
        QStringList entry = row.mid(0, kPlaces);
        while (entry.size() < kPlaces)
            entry.append(QString());
        for (QString &imei : entry) {
            if (imei.isEmpty())
                imei = entry.at(0);
        }
        return pool_.add(entry);
    }
    RowFault checkRow(const QStringList &row) const override
    {
        for (int k = 1; k < std::min(int(row.size()), kPlaces); ++k) {
            const QString &imei = row.at(k);
            if (imei.isEmpty())
                continue;
            if (!isImeiText(imei))
                return {RowFault::Invalid, imei};
            if (history_.contains(imei))
                return {RowFault::InHistory, imei};
            if (pool_.holds(imei))
                return {RowFault::Repeated, imei};
        }
        return {};
    }

private:
    ImeiPool &pool_;
    const NumberHistory &history_;
};

NumberFill imeiFill(NumberSink &sink, const NumberHistory &history, int maxNum)
{
    NumberFill fill;
    fill.listName = QStringLiteral("IMEI");
    fill.check = [](const QString &imei) { return isImeiText(imei); };
    fill.history = &history;
    fill.sink = &sink;
    fill.maxNum = maxNum;
    fill.invalidLabel = tr("not an IMEI of 15 digits: %1");
    return fill;
}

int entryLimit(const ImeiWriterSettings &s)
{
    return std::clamp(int(s.maxNum), 0, ImeiPool::kCapacity);
}

} // namespace

// ---- pool -----------------------------------------------------------------------------------------------

void ImeiPool::reset()
{
    QMutexLocker locker(&lock_);
    entries_.clear();
    held_.clear();
    next_ = 0;
    remaining_ = 0;
}

int ImeiPool::count() const
{
    QMutexLocker locker(&lock_);
    return int(entries_.size());
}

int ImeiPool::nextIndex() const
{
    QMutexLocker locker(&lock_);
    return next_;
}

int ImeiPool::remaining() const
{
    QMutexLocker locker(&lock_);
    return remaining_;
}

QList<QStringList> ImeiPool::entries() const
{
    QMutexLocker locker(&lock_);
    return entries_;
}

bool ImeiPool::peek(QStringList &entry) const
{
    QMutexLocker locker(&lock_);
    if (remaining_ <= 0 || next_ >= entries_.size())
        return false;
    entry = entries_.at(next_);
    return true;
}

void ImeiPool::commit()
{
    QMutexLocker locker(&lock_);
    if (next_ < entries_.size()) {
        ++next_;
        remaining_ = std::max(0, remaining_ - 1);
    }
}

bool ImeiPool::add(const QStringList &entry)
{
    QMutexLocker locker(&lock_);
    if (entries_.size() >= kCapacity)
        return false;
    entries_.append(entry);
    for (const QString &imei : entry) {
        if (!imei.isEmpty())
            held_.insert(imei);
    }
    ++remaining_;
    return true;
}

bool ImeiPool::holds(const QString &imei) const
{
    QMutexLocker locker(&lock_);
    return held_.contains(imei);
}

// ---- history -------------------------------------------------------------------------------------------

QString imeiHistoryPath(const QString &programFolder)
{
    return QDir::fromNativeSeparators(programFolder) + QStringLiteral("/cfg/imei_history.data");
}

std::unique_ptr<NumberHistory> newImeiHistory(const QString &programFolder)
{
    const NumberHistory::Texts texts{tr("Can't read the IMEI history file!"),
                                     tr("Can't update the IMEI history file!")};
    // A line is a comment or the IMEIs of one handset, each of 15 digits.
    const NumberHistory::LineCheck understood = [](const QString &line) {
        if (line.contains(QLatin1Char('#')))
            return true;
        const QStringList imeis = imeisOfLine(line);
        return !imeis.isEmpty() && std::all_of(imeis.cbegin(), imeis.cend(), [](const QString &i) { return isImeiText(i); });
    };
    return std::make_unique<NumberHistory>(imeiHistoryPath(programFolder),
                                           QStringLiteral("#Date and time\t\t\tHistory IMEI"), imeisOfLine, texts,
                                           understood);
}

QString imeiHistoryLine(const QString &when, const QString &imeiText)
{
    return when + QStringLiteral("\t\t") + imeiText;
}

QString imeiHistoryNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// ---- sources -------------------------------------------------------------------------------------------

bool importImeisFromExcel(const ImeiWriterSettings &s, const NumberHistory &history, ImeiPool &pool,
                          QList<UserMessage> *messages, ImeiFillReport *report)
{
    ImeiFillReport own;
    ImeiFillReport &r = report ? *report : own;
    r = ImeiFillReport();
    const int limit = entryLimit(s);
    if (limit == 0)
        return true; // MAX_NUM 0: nothing is taken
    ImeiPoolSink sink(pool, history);
    return importNumbersFromExcel(s.excelFile, QStringLiteral("IMEI"), imeiFill(sink, history, limit), messages, &r,
                                  kPlaces);
}

bool generateImeis(const ImeiWriterSettings &s, const NumberHistory &history, ImeiPool &pool,
                   QList<UserMessage> *messages, ImeiFillReport *report)
{
    ImeiFillReport own;
    ImeiFillReport &r = report ? *report : own;
    r = ImeiFillReport();
    ImeiPoolSink sink(pool, history);
    const NumberFill fill = imeiFill(sink, history, entryLimit(s));
    if (history.unreadable()) {
        *messages << errorBox(MessageIcon::Critical, history.texts().readFailed);
        return false;
    }

    const QString &init = s.activeInitNum;
    const QString &mask = s.activeMaskNum;
    QList<qsizetype> positions;
    QByteArray start;
    for (qsizetype j = 0; j < init.size() && j < mask.size(); ++j) {
        if (mask.at(j) != QLatin1Char('*'))
            continue;
        const QChar c = init.at(j);
        if (c.unicode() < '0' || c.unicode() > '9') {
            *messages << errorBox(MessageIcon::Critical, tr("The custom part of IMEI must be digits!"));
            return false;
        }
        positions << j;
        start += char(c.unicode());
    }
    // The same rules as the setup dialog's: a number of the right length, the mask one
    // run of '*' at its end and as long as the number.
    const CustomNumberCheck check = checkCustomNumber(init, mask, s.imei14);
    if (!check.ok()) {
        *messages << errorBox(MessageIcon::Critical, check.message);
        return false;
    }

    const int places = std::clamp(int(s.imeiNum), 1, kPlaces);
    const int candidates = entryLimit(s);
    QStringList entry;
    QByteArray counter = start;
    for (int n = 0; n < candidates; ++n) {
        QString number = init;
        for (qsizetype k = 0; k < positions.size(); ++k)
            number[positions.at(k)] = QLatin1Char(counter.at(k));
        const QString imei = s.imei14 ? completeImei(number) : number;
        if (!isImeiText(imei)) {
            r.invalid << imei;
        } else if (history.contains(imei)) {
            r.inHistory << imei;
        } else if (pool.holds(imei) || entry.contains(imei)) {
            r.repeated << imei;
        } else if (!s.nextImei) {
            QStringList e(kPlaces, QString());
            for (int k = 0; k < places; ++k)
                e[k] = imei;
            if (!pool.add(e)) {
                r.poolFull = true;
                break;
            }
            r.filled += 1;
        } else {
            entry << imei;
            if (entry.size() == places) {
                while (entry.size() < kPlaces)
                    entry << QString();
                if (!pool.add(entry)) {
                    r.poolFull = true;
                    break;
                }
                r.filled += 1;
                entry.clear();
            }
        }
        // Count on; all nines is the last candidate.
        if (!countUp(counter))
            break;
    }
    reportNumberFill(fill, r, messages);
    return true;
}

bool loadImeiSource(const ImeiWriterSettings &s, const NumberHistory &history, ImeiPool &pool,
                    QList<UserMessage> *messages, ImeiFillReport *report)
{
    pool.reset();
    switch (s.sourceType) {
    case 1:
        if (!importImeisFromExcel(s, history, pool, messages, report)) {
            *messages << UserMessage{MessageIcon::Warning, tr("Error"), tr("Import IMEI from excel file failed!")};
            return false;
        }
        return true;
    case 2:
        if (!generateImeis(s, history, pool, messages, report)) {
            *messages << UserMessage{MessageIcon::Warning, tr("Error"), tr("Custom IMEI failed!")};
            return false;
        }
        return true;
    default:
        return true;
    }
}
