/*
 * Turns each serial kind's download settings into a fill of its pool. configOf copies the kind's
 * settings into one SourceConfig. loadSerialSource empties the pool and then, by source type,
 * calls importSerialsFromExcel or generateSerials, and each of these hands its source to fillPool.
 * fillPool holds the pool's lock for the whole run and builds the NumberFill with the kind's
 * check, history, pool sink and MAX_NUM limit. It sends the collected messages only after
 * unlocking. Emptying and filling take the lock separately, one after the other.
 */
#include "dlconfig/snsource.h"

#include "download/downloadsettings.h"
#include "dlconfig/snhistory.h"

#include <QCoreApplication>
#include <QMutexLocker>

namespace {

// The settings one fill needs, gathered under common names so the rest of the file does not branch
// on the kind for each field.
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

// Any kind other than PhoneSerial reads the mainboard settings; the mainboard length comes from
// the bsnLen field.
SourceConfig configOf(int kind)
{
    const DownloadSettings &s = downloadSettings;
    SourceConfig c;
    if (kind == PhoneSerial) {
        c = {s.usePsn, s.psnSourceType, s.psnMaxNum, s.psnLen, s.psnExcelFile, s.psnInitNum, s.psnMaskNum};
    } else {
        // The initialiser follows the member order of SourceConfig: use, source type, MAX_NUM,
        // length, Excel file, initial number, mask.
        c = {s.useMbsn,       s.mbsnSourceType, s.mbsnMaxNum, s.bsnLen,
             s.mbsnExcelFile, s.mbsnInitNum,    s.mbsnMaskNum};
    }
    return c;
}

UserMessage errorBox(MessageIcon icon, const QString &text)
{
    return UserMessage{icon, QCoreApplication::translate("MainWindow", "Error"), text};
}

QString kindName(int kind)
{
    return kind == PhoneSerial ? QStringLiteral("PSN") : QStringLiteral("MBSN");
}

// Runs one source of a kind on its pool, under the pool's lock, with the kind's check,
// history and MAX_NUM; the messages are shown once the lock is let go.
template<typename Source>
bool fillPool(int kind, const MessageSink &sink, Source &&source)
{
    QList<UserMessage> messages;
    bool ok;
    {
        QMutexLocker locker(&serialPoolLock(kind));
        // The pointer copy is held for the whole fill, so the history outlives the fill even if
        // the slot is replaced; it is null before a load.
        const std::shared_ptr<NumberHistory> history = serialHistoryLocked(kind);
        // Wraps the pool so the source appends through fill.sink; it lives only inside the locked
        // block, as does the raw pointer given to fill.
        SerialPoolSink pool(serialPool(kind));
        NumberFill fill;
        fill.listName = kindName(kind);
        fill.check = [kind](const QString &number) { return checkSerialNumber(number, kind); };
        fill.history = history.get();
        fill.sink = &pool;
        // The download tools' MAX_NUM of 0 (or less) leaves the capacity as the only limit.
        const int maxNum = configOf(kind).maxNum;
        // A MAX_NUM of 500 gives 500; a MAX_NUM of 0 or -3 gives NumberFill::kNoLimit.
        fill.maxNum = maxNum > 0 ? maxNum : NumberFill::kNoLimit;
        ok = source(fill, &messages);
    }
    sendMessages(sink, messages);
    return ok;
}

} // namespace

bool importSerialsFromExcel(int kind, const MessageSink &sink, SerialFillReport *report)
{
    const QString path = configOf(kind).excelFile;
    // The lambda captures path, kind and report by reference, which stays valid because fillPool
    // runs it before returning.
    return fillPool(kind, sink, [&](const NumberFill &fill, QList<UserMessage> *messages) {
        return importNumbersFromExcel(path, kindName(kind), fill, messages, report);
    });
}

bool generateSerials(int kind, const MessageSink &sink, const QDate &today, SerialFillReport *report)
{
    const SourceConfig c = configOf(kind);
    NumberGenerator generator;
    generator.initNum = c.initNum;
    generator.maskNum = c.maskNum;
    // Only mainboard numbers get their month and day placeholders filled in; phone numbers keep
    // those characters as they are.
    generator.datePlaceholders = kind == MainboardSerial;
    // The date comes from the caller (the header defaults it to the current date), so the
    // placeholders follow that value and not the clock at fill time.
    generator.today = today;
    generator.badCounterText =
        kind == PhoneSerial
            ? QCoreApplication::translate("MainWindow", "The custom part of PSN must be digits or letters!")
            : QCoreApplication::translate("MainWindow", "The custom part of MBSN must be digits or letters!");
    return fillPool(kind, sink, [&](const NumberFill &fill, QList<UserMessage> *messages) {
        return generateNumbers(generator, fill, messages, report);
    });
}

void loadSerialSource(int kind, const MessageSink &sink, const QDate &today)
{
    const SourceConfig c = configOf(kind);
    // A kind that is not in use keeps its pool as it was; it is not even emptied.
    if (!c.use)
        return;
    {
        QMutexLocker locker(&serialPoolLock(kind));
        // Emptied under its own short lock before the fill. A source that fails therefore leaves
        // the pool empty, or holding only the numbers taken before the failure.
        resetSerialPool(serialPool(kind));
    }
    // Source types other than 1 and 3 return with the pool left empty and no message.
    if (c.sourceType == 1) {
        // The import has already sent its own messages; this box is added on top of them, and only
        // when a sink is set.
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
