#include "writer/writerflashtype.h"

#include "dlconfig/flashlist.h"
#include "link/lodimage.h"
#include "writer/imeiwritersettings.h"

#include <QCoreApplication>

#include <optional>

QString writerFactSizeFault(const QString &flashType, uint32_t size)
{
    return QCoreApplication::translate(
               "QObject",
               "The flash type %1 in the flash list has a factory setting sector of %2 bytes; "
               "the writer needs a multiple of 4 from %3 to %4 bytes!")
        .arg(flashType)
        .arg(size)
        .arg(kWriterMinFactSize)
        .arg(kWriterMaxFactSize);
}

bool selectWriterFlashType(const QString &name, WriterSettings &s, const MessageSink &sink)
{
    const std::optional<FlashGeometry> g = flashGeometry(name, sink);
    if (!g) {
        s.selectedFlashType.clear();
        return false;
    }
    if (!writerFactSizeUsable(g->factSize)) {
        if (sink)
            sink(UserMessage{MessageIcon::Critical, QCoreApplication::translate("QObject", "Error"),
                             writerFactSizeFault(name, g->factSize)});
        s.selectedFlashType.clear();
        return false;
    }
    s.calibAddr = FlashBase::rebase(g->calibAddr, s.flashBase);
    s.calibSize = g->calibSize;
    s.factAddr = FlashBase::rebase(g->factAddr, s.flashBase);
    s.factSize = g->factSize;
    s.hstRamrunFile = QStringLiteral("ramrun/") + g->entry->hstRamrun;
    s.usbRamrunFile = QStringLiteral("ramrun/") + g->entry->usbRamrun;
    s.selectedFlashType = name;
    return true;
}
