// The serial-number history loader and the lookup it feeds. The first byte of
// the input chooses the kind and the number lengths; the rest is the file.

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
    return 0;
}
