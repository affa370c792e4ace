#include "writer/writerflashtype.h"

#include "dlconfig/flashlist.h"
#include "link/lodimage.h"
#include "writer/imeiwritersettings.h"

#include <QCoreApplication>

QString writerFactSizeFault(const QString &flashType, uint32_t size, const WriterFactSizeRule &rule)
{
    if (rule.max == 0)
        return QCoreApplication::translate(
                   "QObject",
                   "The flash type %1 in the flash list has a factory setting sector of %2 bytes; "
                   "the writer needs a multiple of 4 of at least %3 bytes!")
            .arg(flashType)
            .arg(size)
            .arg(rule.min);
    return QCoreApplication::translate(
               "QObject",
               "The flash type %1 in the flash list has a factory setting sector of %2 bytes; "
               "the writer needs a multiple of 4 from %3 to %4 bytes!")
        .arg(flashType)
        .arg(size)
        .arg(rule.min)
        .arg(rule.max);
}

std::optional<WriterFlashLayout> writerFlashLayout(const QString &name, uint32_t flashBase,
                                                   const WriterFactSizeRule &rule, const MessageSink &sink)
{
    const std::optional<FlashGeometry> g = flashGeometry(name, sink);
    if (!g)
        return std::nullopt;
    if (!rule.usable(g->factSize)) {
        if (sink)
            sink(UserMessage{MessageIcon::Critical, QCoreApplication::translate("QObject", "Error"),
                             writerFactSizeFault(name, g->factSize, rule)});
        return std::nullopt;
    }
    WriterFlashLayout layout;
    layout.calibAddr = FlashBase::rebase(g->calibAddr, flashBase);
    layout.calibSize = g->calibSize;
    layout.factAddr = FlashBase::rebase(g->factAddr, flashBase);
    layout.factSize = g->factSize;
    layout.hstRamrunFile = QStringLiteral("ramrun/") + g->entry->hstRamrun;
    layout.usbRamrunFile = QStringLiteral("ramrun/") + g->entry->usbRamrun;
    return layout;
}

bool selectWriterFlashType(const QString &name, WriterSettings &s, const MessageSink &sink)
{
    return applyWriterFlashType(name, s, kImeiWriterFactSizeRule, sink);
}
