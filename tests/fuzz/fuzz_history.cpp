// The serial-number history loader and the lookup it feeds. The first byte of
// the input chooses the kind and the number lengths, and with its bit 0x40 the
// format of the IMEI history (numbers joined by "/") on the same file; the rest is
// the file.

#include "fuzzsupport.h"

#include "dlconfig/snhistory.h"
#include "download/jobstate.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int kind = (data[0] & 0x80) ? PhoneSerial : MainboardSerial;
    const int length = 1 + (data[0] & 0x3F);
    downloadJobState.mbsnLength = length;
    downloadJobState.psnLength = length;
    const QByteArray file = fuzz::bytes(data + 1, size - 1);
    const QString path = serialHistoryPath(fuzz::workDir(), kind);
    fuzz::writeInput(path.mid(fuzz::workDir().size() + 1), file);

    loadSerialHistory(kind, fuzz::workDir(), fuzz::ignoreMessages());
    const QList<QByteArray> words = file.simplified().split(' ');
    for (qsizetype i = 0; i < qMin<qsizetype>(words.size(), 4); ++i)
        isInSerialHistory(kind, QString::fromLatin1(words.at(i)));
    serialHistoryLines(kind);
    unloadSerialHistory(kind);

    if (data[0] & 0x40) {
        NumberHistory history(path, QStringLiteral("#Date and time\t\t\tHistory IMEI"),
                              NumberHistory::splitter(QStringLiteral("/")), NumberHistory::Texts{});
        history.load();
        for (const QString &n : history.numbers().mid(0, 4))
            history.contains(n);
        history.lines();
        // A claim reads on from where the load stopped, behind whatever the file holds.
        history.claim(QStringLiteral("2024-03-05 10:00:00\t\t356938035643809"));
        history.numbers();
    }
    return 0;
}
