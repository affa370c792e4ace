#include "dlconfig/snsource.h"

#include "download/downloadsettings.h"
#include "dlconfig/snhistory.h"
#include "download/jobstate.h"
#include "platform/xlsreader.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSet>

namespace {

struct SourceConfig
{
    bool use = false;
    int sourceType = 0;
    int maxNum = 0;
    int length = 0;
    QString excelFile;
    QString initNum;
    QString maskNum;
};

SourceConfig configOf(int kind)
{
    const DownloadSettings &s = downloadSettings;
    SourceConfig c;
    if (kind == PhoneSerial) {
        c = {s.usePsn, s.psnSourceType, s.psnMaxNum, s.psnLen, s.psnExcelFile, s.psnInitNum, s.psnMaskNum};
    } else {
        c = {s.useMbsn,       s.mbsnSourceType, s.mbsnMaxNum, s.bsnLen,
             s.mbsnExcelFile, s.mbsnInitNum,    s.mbsnMaskNum};
    }
    return c;
}

UserMessage message(MessageIcon icon, const QString &title, const QString &text)
{
    return UserMessage{icon, title, text};
}

UserMessage errorBox(MessageIcon icon, const QString &text)
{
    return message(icon, QCoreApplication::translate("MainWindow", "Error"), text);
}

void send(const MessageSink &sink, const QList<UserMessage> &messages)
{
    if (!sink)
        return;
    for (const UserMessage &m : messages)
        sink(m);
}

QString kindName(int kind)
{
    return kind == PhoneSerial ? QStringLiteral("PSN") : QStringLiteral("MBSN");
}

bool isAsciiAlnum(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// Offers numbers to a pool whose lock the caller holds.
class PoolFiller
{
public:
    PoolFiller(int kind, int maxNum, SerialFillReport *report)
        : kind_(kind), pool_(serialPool(kind)), report_(report)
    {
        const int capacity = int(pool_.entries.size());
        limitIsCapacity_ = maxNum <= 0 || maxNum > capacity;
        limit_ = limitIsCapacity_ ? capacity : maxNum;
        for (int i = 0; i < pool_.totalCount && i < capacity; ++i)
            inPool_.insert(pool_.entries[i].serial);
    }

    bool atLimit() const { return pool_.totalCount >= limit_; }

    // Called when the source still had numbers when the limit was reached.
    void stoppedWithMore()
    {
        if (limitIsCapacity_)
            report_->poolFull = true;
    }

    // False when the number is not a valid serial number.
    bool offer(const QString &serial)
    {
        if (!checkSerialNumber(serial, kind_)) {
            report_->invalid << serial;
            return false;
        }
        if (isInSerialHistoryLocked(kind_, serial)) {
            report_->inHistory << serial;
        } else if (inPool_.contains(serial)) {
            report_->repeated << serial;
        } else if (appendToSerialPool(pool_, serial)) {
            inPool_.insert(serial);
            report_->filled += 1;
        } else {
            report_->poolFull = true;
        }
        return true;
    }

private:
    int kind_;
    SerialPool &pool_;
    SerialFillReport *report_;
    int limit_ = 0;
    bool limitIsCapacity_ = true;
    QSet<QString> inPool_;
};

QString examples(const QStringList &numbers)
{
    constexpr int kShown = 10;
    QStringList shown = numbers.mid(0, kShown);
    for (QString &s : shown)
        s = QLatin1Char('"') + s + QLatin1Char('"');
    QString text = QString::number(numbers.size()) + QLatin1String(" (") + shown.join(QLatin1String(", "));
    if (numbers.size() > kShown)
        text += QLatin1String(", ...");
    return text + QLatin1Char(')');
}

// One message for every number a fill left out, and one when the pool ran full.
void reportFill(int kind, const SerialFillReport &r, QList<UserMessage> *messages)
{
    const int skipped = int(r.invalid.size() + r.inHistory.size() + r.repeated.size());
    if (skipped > 0) {
        QStringList lines;
        lines << QCoreApplication::translate("MainWindow",
                                             "%1 numbers of the %2 source were not added to the list:")
                     .arg(skipped)
                     .arg(kindName(kind));
        if (!r.invalid.isEmpty())
            lines << QCoreApplication::translate("MainWindow", "not a valid serial number: %1")
                         .arg(examples(r.invalid));
        if (!r.inHistory.isEmpty())
            lines << QCoreApplication::translate("MainWindow", "already written (in the history): %1")
                         .arg(examples(r.inHistory));
        if (!r.repeated.isEmpty())
            lines << QCoreApplication::translate("MainWindow", "repeated in the source: %1")
                         .arg(examples(r.repeated));
        const bool onlyHistory = r.invalid.isEmpty() && r.repeated.isEmpty();
        *messages << message(onlyHistory ? MessageIcon::Information : MessageIcon::Warning,
                             QCoreApplication::translate("MainWindow", "Warning"),
                             lines.join(QLatin1Char('\n')));
    }
    if (r.poolFull) {
        *messages << message(MessageIcon::Warning, QCoreApplication::translate("MainWindow", "Warning"),
                             QCoreApplication::translate(
                                 "MainWindow", "The %1 list is full: only the first %2 numbers were taken.")
                                 .arg(kindName(kind))
                                 .arg(kSerialPoolCapacity));
    }
}

// A history that exists but could not be read hides which numbers are used:
// nothing may be handed out then.
bool historyUnknown(int kind, QList<UserMessage> *messages)
{
    QMutexLocker locker(&serialPoolLock(kind));
    if (!serialHistoryUnreadableLocked(kind))
        return false;
    *messages << errorBox(MessageIcon::Critical, serialHistoryReadFailedText(kind));
    return true;
}

// Counts a run of decimal digits up by one; false when it was all nines.
bool increment(QByteArray &digits)
{
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != '9') {
            digits[i] = char(digits[i] + 1);
            return true;
        }
        digits[i] = '0';
    }
    return false;
}

} // namespace

bool importSerialsFromExcel(int kind, const MessageSink &sink, SerialFillReport *report)
{
    SerialFillReport ownReport;
    SerialFillReport &r = report ? *report : ownReport;
    r = SerialFillReport();
    const SourceConfig c = configOf(kind);
    const QString sheet = kindName(kind);
    QList<UserMessage> messages;
    const auto fail = [&](MessageIcon icon, const QString &text) {
        messages << errorBox(icon, text);
        send(sink, messages);
        return false;
    };

    if (historyUnknown(kind, &messages)) {
        send(sink, messages);
        return false;
    }
    if (!fileExists(c.excelFile)) {
        QString text = QCoreApplication::translate("MainWindow", "The source file does not exist!");
        if (!c.excelFile.isEmpty())
            text += QLatin1Char('\n') + c.excelFile;
        return fail(MessageIcon::Critical, text);
    }

    const XlsList list = readXlsList(c.excelFile, sheet);
    switch (list.status) {
    case XlsList::Status::NotWorkbook:
        return fail(MessageIcon::Warning, QCoreApplication::translate("MainWindow", "Read excel file error!")
                                              + QLatin1Char('\n') + xlsListStopText(list, sheet, c.excelFile));
    case XlsList::Status::NoSheet:
        return fail(MessageIcon::Warning, QCoreApplication::translate(
                                              "MainWindow", "Not find the string sheet in the excel file!"));
    case XlsList::Status::EmptyHead:
        return fail(MessageIcon::Warning,
                    QCoreApplication::translate("MainWindow", "Empty file or the format of file is error!")
                        + QLatin1Char('\n') + xlsListStopText(list, sheet, c.excelFile));
    case XlsList::Status::Complete:
    case XlsList::Status::BadCell:
    case XlsList::Status::Gap:
        break;
    }

    bool limitReached = false;
    {
        QMutexLocker locker(&serialPoolLock(kind));
        PoolFiller filler(kind, c.maxNum, &r);
        qsizetype used = 0;
        for (; used < list.rows.size() && !filler.atLimit(); ++used)
            filler.offer(list.rows.at(used).value(0));
        // Reading ends with the number that reaches the limit; what follows is never looked at.
        limitReached = filler.atLimit();
        if (limitReached && used < list.rows.size())
            filler.stoppedWithMore();
    }
    reportFill(kind, r, &messages);
    // A list cut short keeps the numbers above the cut; the user learns where it was cut.
    const QString taken =
        QCoreApplication::translate("MainWindow", "Numbers taken from the rows above it: %1.").arg(r.filled);
    if (!limitReached && list.status == XlsList::Status::BadCell)
        return fail(MessageIcon::Warning, QCoreApplication::translate("MainWindow", "Read excel file error!")
                                              + QLatin1Char('\n') + xlsListStopText(list, sheet, c.excelFile)
                                              + QLatin1Char('\n') + taken);
    if (!limitReached && list.status == XlsList::Status::Gap) {
        messages << message(MessageIcon::Warning, QCoreApplication::translate("MainWindow", "Warning"),
                            xlsListStopText(list, sheet, c.excelFile) + QLatin1Char('\n') + taken);
    }
    send(sink, messages);
    return true;
}

QString xlsListStopText(const XlsList &list, const QString &sheet, const QString &path)
{
    const auto cellName = [&list] {
        QString letters; // A .. Z, AA ..
        for (unsigned n = list.stopColumn + 1; n > 0; n = (n - 1) / 26)
            letters.prepend(QChar(char16_t(u'A' + (n - 1) % 26)));
        return letters + QString::number(list.stopRow);
    };
    switch (list.status) {
    case XlsList::Status::Complete:
    case XlsList::Status::NoSheet:
        break;
    case XlsList::Status::NotWorkbook:
        return QCoreApplication::translate("MainWindow", "%1 cannot be read as an .xls workbook.").arg(path);
    case XlsList::Status::EmptyHead:
        return QCoreApplication::translate(
                   "MainWindow", "A1 to A3 of sheet %1 are empty or hold formulas; save the sheet as values.")
            .arg(sheet);
    case XlsList::Status::Gap:
        return QCoreApplication::translate(
                   "MainWindow", "Row %1 of sheet %2 is empty or holds a formula; save the sheet as values.")
            .arg(list.stopRow)
            .arg(sheet);
    case XlsList::Status::BadCell: {
        // Column A names the row; another column names its cell.
        const QString where =
            list.stopColumn == 0
                ? QCoreApplication::translate("MainWindow", "Row %1 of sheet %2").arg(list.stopRow).arg(sheet)
                : QCoreApplication::translate("MainWindow", "Cell %1 of sheet %2").arg(cellName(), sheet);
        if (list.stopCell.type == XlsCell::Type::Integer || list.stopCell.type == XlsCell::Type::Double)
            return QCoreApplication::translate(
                       "MainWindow", "%1 holds a fraction or a number too long to be exact; enter the numbers as text.")
                .arg(where);
        return QCoreApplication::translate("MainWindow", "%1 cannot be read.").arg(where);
    }
    }
    return QString();
}

bool generateSerials(int kind, const MessageSink &sink, const QDate &today, SerialFillReport *report)
{
    SerialFillReport ownReport;
    SerialFillReport &r = report ? *report : ownReport;
    r = SerialFillReport();
    const SourceConfig c = configOf(kind);
    QList<UserMessage> messages;
    if (historyUnknown(kind, &messages)) {
        send(sink, messages);
        return false;
    }

    // The counter: the characters of the initial number under the mask's '*'.
    QList<qsizetype> positions;
    QString startText;
    for (qsizetype i = 0; i < c.initNum.size(); ++i) {
        if (i >= c.maskNum.size() || c.maskNum.at(i) != QLatin1Char('*'))
            continue;
        if (!isAsciiAlnum(c.initNum.at(i))) {
            messages << errorBox(
                MessageIcon::Critical,
                kind == PhoneSerial
                    ? QCoreApplication::translate("MainWindow",
                                                  "The custom part of PSN must be digits or letters!")
                    : QCoreApplication::translate("MainWindow",
                                                  "The custom part of MBSN must be digits or letters!"));
            send(sink, messages);
            return false;
        }
        positions << i;
        startText += c.initNum.at(i);
    }
    QByteArray counter(positions.size(), '0');
    bool digitsOnly = true;
    for (QChar ch : std::as_const(startText))
        digitsOnly = digitsOnly && ch.isDigit() && ch.unicode() < 128;
    if (digitsOnly)
        counter = startText.toLatin1(); // a counter with letters starts from 0

    const QString month = QStringLiteral("%1").arg(today.month(), 2, 10, QLatin1Char('0'));
    const QString day = QStringLiteral("%1").arg(today.day(), 2, 10, QLatin1Char('0'));

    bool valid = true;
    {
        QMutexLocker locker(&serialPoolLock(kind));
        PoolFiller filler(kind, c.maxNum, &r);
        for (bool more = true; more;) {
            if (filler.atLimit()) {
                filler.stoppedWithMore();
                break;
            }
            QString serial = c.initNum;
            for (qsizetype k = 0; k < positions.size(); ++k)
                serial[positions.at(k)] = QLatin1Char(counter.at(k));
            if (kind == MainboardSerial) {
                serial.replace(QLatin1String("##"), month);
                serial.replace(QLatin1String("%%"), day);
            }
            // Every number shares its fixed part, so when one is not valid none is.
            if (!filler.offer(serial)) {
                valid = false;
                break;
            }
            more = increment(counter);
        }
    }
    reportFill(kind, r, &messages);
    send(sink, messages);
    return valid;
}

void loadSerialSource(int kind, const MessageSink &sink, const QDate &today)
{
    const SourceConfig c = configOf(kind);
    if (!c.use)
        return;
    {
        QMutexLocker locker(&serialPoolLock(kind));
        resetSerialPool(serialPool(kind));
    }
    if (c.sourceType == 1) {
        if (!importSerialsFromExcel(kind, sink) && sink) {
            sink(errorBox(
                MessageIcon::Warning,
                kind == PhoneSerial
                    ? QCoreApplication::translate("MainWindow", "Import PSN from excel file failed!")
                    : QCoreApplication::translate("MainWindow", "Import MBSN from excel file failed!")));
        }
    } else if (c.sourceType == 3) {
        // Initial number and mask of another length than the serial number: nothing to generate.
        if (c.initNum.size() != c.length || c.maskNum.size() != c.length)
            return;
        if (!generateSerials(kind, sink, today) && sink)
            sink(errorBox(MessageIcon::Warning,
                          kind == PhoneSerial
                              ? QCoreApplication::translate("MainWindow", "Custom PSN failed!")
                              : QCoreApplication::translate("MainWindow", "Custom MBSN failed!")));
    }
}
