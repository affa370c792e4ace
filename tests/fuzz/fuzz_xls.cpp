// The workbook import as the programs run it: the input, written as a workbook, is
// read by the reader program in its child process (freexl there, within its limits)
// and its answer taken back by the parent, whose handling of a crash, a time-out or a
// bad answer is fuzzed with it. The same bytes also go straight to the parent's parser
// of answers, as a child gone wrong could write them.

#include "fuzzsupport.h"

#include "dlconfig/numbersource.h"
#include "platform/xlsreader.h"
#include "platform/xlsanswer.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    XlsList answer;
    xlsanswer::decode(bytes, 1, &answer);
    xlsanswer::decode(bytes, 2, &answer);

    const QString path = fuzz::writeInput(QStringLiteral("book.xls"), bytes);
    // Tighter than the programs' limits, so that a declared giant sheet or a reader that
    // spins ends well within the fuzzer's time-out; the reader and its answer are theirs.
    XlsReadOptions options;
    options.memoryBytes = qint64(160) << 20;
    options.cpuSeconds = 2;
    options.wallMs = 4000;
    const XlsList list = readXlsList(path, QStringLiteral("MBSN"), 2, options);
    xlsListStopText(list, QStringLiteral("MBSN"), path);
    return 0;
}
