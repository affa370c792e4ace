// The flash list and LCD list readers (the same input as both files), and the
// flash-type lookup that converts the texts of the entries read.

#include "fuzzsupport.h"

#include "download/downloadsettings.h"
#include "dlconfig/flashlist.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    fuzz::writeInput(QStringLiteral("cfg/flashlist.cfg"), input);
    fuzz::writeInput(QStringLiteral("cfg/lcdlist.cfg"), input);
    flashList.clear();
    lcdList.clear();
    const MessageSink sink = fuzz::ignoreMessages();
    readFlashList(fuzz::workDir(), sink, FlashListFields{});
    readFlashList(fuzz::workDir(), sink, FlashListFields{false, false});
    readLcdList(fuzz::workDir(), sink);
    const qsizetype lookups = qMin<qsizetype>(flashList.size(), 8);
    for (qsizetype i = 0; i < lookups; ++i)
        selectFlashType(flashList.at(i).name, sink, true);
    return 0;
}
