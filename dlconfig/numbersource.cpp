/*
 * Fills a number list either from column A of a workbook sheet or from a counter stepped through
 * the '*' positions of a mask. Both sources pass every candidate to one Filler, which checks it
 * and either puts it in the sink or records in the report why it was left out, and which stops at
 * a limit. importNumbersFromExcel and generateNumbers each clear the report and refuse to run when
 * the history cannot be read. They then feed the Filler until the source ends or the limit is hit,
 * and finally call reportNumberFill to turn the report into message boxes. Messages are only
 * appended here, never shown.
 */
#include "dlconfig/numbersource.h"

#include "download/jobstate.h"

#include <QCoreApplication>

namespace {

UserMessage message(MessageIcon icon, const QString &title, const QString &text)
{
    return UserMessage{icon, title, text};
}

UserMessage errorBox(MessageIcon icon, const QString &text)
{
    // Every error box carries the same translated "Error" title; only the icon and text vary.
    return message(icon, QCoreApplication::translate("MainWindow", "Error"), text);
}

// Tests the UTF-16 code unit against the three ASCII ranges only, so a letter or digit outside
// ASCII, such as 'é', is refused as a counter position.
bool isAsciiAlnum(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// Offers numbers to the sink of a fill.
class Filler
{
public:
    // A negative maxNum, or one above capacity, becomes the capacity, and limitIsCapacity_ records
    // that case. With capacity 500: maxNum 600 gives limit 500 and true; maxNum 100 gives limit
    // 100 and false; maxNum 0 gives limit 0, so atLimit holds before any number is offered.
    Filler(const NumberFill &fill, SerialFillReport *report) : fill_(fill), report_(report)
    {
        const int capacity = fill.sink->capacity();
        limitIsCapacity_ = fill.maxNum < 0 || fill.maxNum > capacity;
        limit_ = limitIsCapacity_ ? capacity : fill.maxNum;
    }

    // size() includes numbers the sink held before this fill began, so they use up part of the
    // limit.
    bool atLimit() const { return fill_.sink->size() >= limit_; }

    // Called when the source still had numbers when the limit was reached.
    void stoppedWithMore()
    {
        // Stopping at a smaller maxNum the user chose is not reported; only stopping at the sink's
        // capacity counts as a full list.
        if (limitIsCapacity_)
            report_->poolFull = true;
    }

    // False when the number is not valid.
    bool offer(const QString &number) { return offer(QStringList{number}, false); }
    // The same for a workbook row: column A is the number, the sink gets the whole row.
    bool offer(const QStringList &row, bool asRow)
    {
        // An empty row yields an empty number, which still goes through the check.
        const QString number = row.value(0);
        // A failed check is the only case that returns false; generateNumbers relies on this to
        // stop, because every generated number shares its fixed part.
        if (fill_.check && !fill_.check(number)) {
            report_->invalid << number;
            return false;
        }
        // The history is tested before the sink, so a number found in both is reported only as
        // inHistory. checkRow runs only after column A has passed all three tests.
        if (fill_.history && fill_.history->contains(number)) {
            report_->inHistory << number;
        } else if (fill_.sink->contains(number)) {
            report_->repeated << number;
        } else if (const NumberSink::RowFault f = asRow ? fill_.sink->checkRow(row) : NumberSink::RowFault();
                   f.kind != NumberSink::RowFault::None) {
            (f.kind == NumberSink::RowFault::Invalid     ? report_->invalid
             : f.kind == NumberSink::RowFault::InHistory ? report_->inHistory
                                                         : report_->repeated)
                << f.number;
        } else if (asRow ? fill_.sink->addRow(row) : fill_.sink->add(number)) {
            report_->filled += 1;
        } else {
            // The sink refused the number although the limit was not reached, so it is full; this
            // sets poolFull even when the limit came from a smaller maxNum.
            report_->poolFull = true;
        }
        // True also for numbers that were skipped as history, repeats or row faults.
        return true;
    }

private:
    // Held by reference, so a Filler must not outlive the NumberFill it was built from.
    const NumberFill &fill_;
    SerialFillReport *report_;
    int limit_ = 0;
    bool limitIsCapacity_ = true;
};

// Gives the count and then at most ten quoted numbers, e.g. {"A1","B2"} gives 2 ("A1", "B2"); with
// 12 numbers, the first ten are followed by ", ...".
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

} // namespace

// One message for every number a fill left out, and one when the list ran full.
void reportNumberFill(const NumberFill &fill, const SerialFillReport &r, QList<UserMessage> *messages)
{
    // The three lists are summed as they stand, so a number left out twice is counted twice.
    const int skipped = int(r.invalid.size() + r.inHistory.size() + r.repeated.size());
    if (skipped > 0) {
        QStringList lines;
        lines << QCoreApplication::translate("MainWindow",
                                             "%1 numbers of the %2 source were not added to the list:")
                     .arg(skipped)
                     .arg(fill.listName);
        // A custom invalidLabel replaces only this line and receives the same count-and-examples
        // text as its %1.
        if (!r.invalid.isEmpty())
            lines << (fill.invalidLabel.isEmpty()
                          ? QCoreApplication::translate("MainWindow", "not a valid serial number: %1")
                          : fill.invalidLabel)
                         .arg(examples(r.invalid));
        if (!r.inHistory.isEmpty())
            lines << QCoreApplication::translate("MainWindow", "already written (in the history): %1")
                         .arg(examples(r.inHistory));
        if (!r.repeated.isEmpty())
            lines << QCoreApplication::translate("MainWindow", "repeated in the source: %1")
                         .arg(examples(r.repeated));
        // When every skipped number was only in the history, the box uses the Information icon
        // instead of Warning.
        const bool onlyHistory = r.invalid.isEmpty() && r.repeated.isEmpty();
        *messages << message(onlyHistory ? MessageIcon::Information : MessageIcon::Warning,
                             QCoreApplication::translate("MainWindow", "Warning"),
                             lines.join(QLatin1Char('\n')));
    }
    // The full-list box always cites the sink's capacity, not maxNum.
    if (r.poolFull) {
        *messages << message(MessageIcon::Warning, QCoreApplication::translate("MainWindow", "Warning"),
                             QCoreApplication::translate(
                                 "MainWindow", "The %1 list is full: only the first %2 numbers were taken.")
                                 .arg(fill.listName)
                                 .arg(fill.sink->capacity()));
    }
}

namespace {

// A history that exists but could not be read hides which numbers are used:
// nothing may be handed out then.
bool historyUnknown(const NumberFill &fill, QList<UserMessage> *messages)
{
    // No history at all, or a readable one, lets the fill go on.
    if (!fill.history || !fill.history->unreadable())
        return false;
    *messages << errorBox(MessageIcon::Critical, fill.history->texts().readFailed);
    return true;
}


} // namespace

QString withDatePlaceholders(const QString &text, const QDate &today)
{
    QString out = text;
    // Both fields are zero-padded to two digits: on 5 March, "A##%%" becomes "A0305".
    out.replace(QLatin1String("##"), QStringLiteral("%1").arg(today.month(), 2, 10, QLatin1Char('0')));
    out.replace(QLatin1String("%%"), QStringLiteral("%1").arg(today.day(), 2, 10, QLatin1Char('0')));
    return out;
}

// Works from the rightmost character like an odometer: "0199" becomes "0200" and returns true;
// "99" becomes "00" and returns false; an empty array returns false at once.
bool countUp(QByteArray &digits)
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

SerialPoolSink::SerialPoolSink(SerialPool &pool) : pool_(pool)
{
    // Seeds the lookup set from the filled entries, at most as many as the pool has slots, so
    // contains() also sees numbers that were there before the fill.
    for (int i = 0; i < pool_.totalCount && i < capacity(); ++i)
        held_.insert(pool_.entries[size_t(i)].serial);
}

int SerialPoolSink::size() const
{
    // Counts the pool's filled entries, including those added before this sink was built.
    return pool_.totalCount;
}

int SerialPoolSink::capacity() const
{
    // The pool's slot count, which is the most the sink can ever hold.
    return int(pool_.entries.size());
}

bool SerialPoolSink::contains(const QString &number) const
{
    return held_.contains(number);
}

bool SerialPoolSink::add(const QString &number)
{
    // held_ grows only when the pool accepted the number, so contains() keeps matching the pool.
    if (!appendToSerialPool(pool_, number))
        return false;
    held_.insert(number);
    return true;
}

bool importNumbersFromExcel(const QString &path, const QString &sheet, const NumberFill &fill,
                            QList<UserMessage> *messages, SerialFillReport *report, int columns)
{
    // When the caller passes no report, a local one collects the results; either way it starts
    // empty.
    SerialFillReport ownReport;
    SerialFillReport &r = report ? *report : ownReport;
    r = SerialFillReport();
    const auto fail = [&](MessageIcon icon, const QString &text) {
        *messages << errorBox(icon, text);
        return false;
    };

    // The history is checked before the file, so an unreadable history is reported even when the
    // path is wrong.
    if (historyUnknown(fill, messages))
        return false;
    if (!fileExists(path)) {
        QString text = QCoreApplication::translate("MainWindow", "The source file does not exist!");
        if (!path.isEmpty())
            text += QLatin1Char('\n') + path;
        return fail(MessageIcon::Critical, text);
    }

    // These four statuses end the import before any number is taken. Complete, BadCell and Gap
    // carry the rows read before the reader stopped, and those rows are filled.
    const XlsList list = readXlsList(path, sheet, columns);
    switch (list.status) {
    case XlsList::Status::NotWorkbook:
    case XlsList::Status::ReaderFailed:
        return fail(MessageIcon::Warning, QCoreApplication::translate("MainWindow", "Read excel file error!")
                                              + QLatin1Char('\n') + xlsListStopText(list, sheet, path));
    case XlsList::Status::NoSheet:
        return fail(MessageIcon::Warning, QCoreApplication::translate(
                                              "MainWindow", "Not find the string sheet in the excel file!"));
    case XlsList::Status::EmptyHead:
        return fail(MessageIcon::Warning,
                    QCoreApplication::translate("MainWindow", "Empty file or the format of file is error!")
                        + QLatin1Char('\n') + xlsListStopText(list, sheet, path));
    case XlsList::Status::Complete:
    case XlsList::Status::BadCell:
    case XlsList::Status::Gap:
        break;
    }

    Filler filler(fill, &r);
    qsizetype used = 0;
    // used ends as the number of rows offered to the Filler, whether or not each was taken.
    for (; used < list.rows.size() && !filler.atLimit(); ++used)
        filler.offer(list.rows.at(used), true);
    // Reading ends with the number that reaches the limit; what follows is never looked at.
    const bool limitReached = filler.atLimit();
    // poolFull needs rows left unread: with capacity 3, five valid rows stop at used 3 and report
    // a full list, while exactly three rows end with used equal to the row count and report
    // nothing.
    if (limitReached && used < list.rows.size())
        filler.stoppedWithMore();
    reportNumberFill(fill, r, messages);
    // A list cut short keeps the numbers above the cut; the user learns where it was cut.
    const QString taken =
        QCoreApplication::translate("MainWindow", "Numbers taken from the rows above it: %1.").arg(r.filled);
    // The bad cell lies after the last row read, so it matters only when the limit did not stop
    // reading first. The result is false even though the rows above it stay in the sink.
    if (!limitReached && list.status == XlsList::Status::BadCell)
        return fail(MessageIcon::Warning, QCoreApplication::translate("MainWindow", "Read excel file error!")
                                              + QLatin1Char('\n') + xlsListStopText(list, sheet, path)
                                              + QLatin1Char('\n') + taken);
    // A gap ends the list with a warning only; the import still succeeds.
    if (!limitReached && list.status == XlsList::Status::Gap) {
        *messages << message(MessageIcon::Warning, QCoreApplication::translate("MainWindow", "Warning"),
                             xlsListStopText(list, sheet, path) + QLatin1Char('\n') + taken);
    }
    return true;
}

QString xlsListStopText(const XlsList &list, const QString &sheet, const QString &path)
{
    // Converts the zero-based column into base-26 letters with no zero digit: column 0 gives "A",
    // 25 gives "Z", 26 gives "AA".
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
    case XlsList::Status::ReaderFailed:
        // Crashed, and a fault of None that arrives with ReaderFailed, both fall through to the
        // crash text.
        switch (list.fault) {
        // The reader runs in a child process of its own; what ended it, in words of ours.
        case XlsList::Fault::TimedOut:
            return QCoreApplication::translate(
                       "MainWindow",
                       "%1: reading the workbook took too long and was stopped; the file may be damaged.")
                .arg(path);
        case XlsList::Fault::OutOfMemory:
            return QCoreApplication::translate(
                       "MainWindow",
                       "%1: reading the workbook needed too much memory and was stopped; the file may be damaged.")
                .arg(path);
        case XlsList::Fault::NoReader:
            return QCoreApplication::translate("MainWindow", "%1: the workbook reader %2 could not be started.")
                .arg(path, xlsReaderProgram());
        case XlsList::Fault::BadReply:
            return QCoreApplication::translate(
                       "MainWindow",
                       "%1: the workbook reader gave an answer that cannot be used; the file may be damaged.")
                .arg(path);
        case XlsList::Fault::None:
        case XlsList::Fault::Crashed:
            break;
        }
        return QCoreApplication::translate("MainWindow",
                                           "%1: the workbook reader crashed on it; the file may be damaged.")
            .arg(path);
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
        // A numeric cell here is one that could not be taken as exact text, so the text asks for
        // the numbers to be entered as text.
        if (list.stopCell.type == XlsCell::Type::Integer || list.stopCell.type == XlsCell::Type::Double)
            return QCoreApplication::translate(
                       "MainWindow", "%1 holds a fraction or a number too long to be exact; enter the numbers as text.")
                .arg(where);
        return QCoreApplication::translate("MainWindow", "%1 cannot be read.").arg(where);
    }
    }
    // Complete and NoSheet yield an empty string.
    return QString();
}

bool generateNumbers(const NumberGenerator &generator, const NumberFill &fill, QList<UserMessage> *messages,
                     SerialFillReport *report)
{
    SerialFillReport ownReport;
    SerialFillReport &r = report ? *report : ownReport;
    r = SerialFillReport();
    if (historyUnknown(fill, messages))
        return false;

    const QString &init = generator.initNum;
    const QString &mask = generator.maskNum;
    // The counter: the characters of the initial number under the mask's '*'.
    QList<qsizetype> positions;
    QString startText;
    // Only positions present in both strings count: a mask shorter than the initial number leaves
    // the rest fixed, and extra mask characters are ignored.
    for (qsizetype i = 0; i < init.size(); ++i) {
        if (i >= mask.size() || mask.at(i) != QLatin1Char('*'))
            continue;
        if (!isAsciiAlnum(init.at(i))) {
            *messages << errorBox(MessageIcon::Critical, generator.badCounterText);
            return false;
        }
        positions << i;
        startText += init.at(i);
    }
    // With no '*' positions the counter is empty, so exactly one number, the initial one, is
    // offered.
    QByteArray counter(positions.size(), '0');
    bool digitsOnly = true;
    for (QChar ch : std::as_const(startText))
        digitsOnly = digitsOnly && ch.isDigit() && ch.unicode() < 128;
    // Init "AB0712" with mask "..**.." takes positions 2 and 3, so the counter starts at "07" and
    // yields AB0712, AB0812, ..., AB9912.
    if (digitsOnly)
        counter = startText.toLatin1(); // a counter with letters starts from 0


    bool valid = true;
    Filler filler(fill, &r);
    for (bool more = true; more;) {
        // Checked before each number, so reaching the limit right after the last number the
        // counter can give stops the loop through countUp instead, and no full list is reported.
        if (filler.atLimit()) {
            filler.stoppedWithMore();
            break;
        }
        QString number = init;
        for (qsizetype k = 0; k < positions.size(); ++k)
            number[positions.at(k)] = QLatin1Char(counter.at(k));
        // Placeholders are replaced after the counter digits are written, so they come from the
        // fixed part of the initial number.
        if (generator.datePlaceholders)
            number = withDatePlaceholders(number, generator.today);
        // Every number shares its fixed part, so when one is not valid none is.
        if (!filler.offer(number)) {
            valid = false;
            break;
        }
        // Stops after the all-nines number, because countUp then wraps to zeros and returns false.
        more = countUp(counter);
    }
    reportNumberFill(fill, r, messages);
    // Numbers skipped for the history or as repeats leave the result true.
    return valid;
}
