#include "writer/imeiwritersettings.h"

#include "writer/writerflashtype.h"

#include <QCoreApplication>

ImeiWriterSettings imeiWriterSettings;

QString writerRunRefusal(const WriterSettings &s)
{
    return writerRunRefusal(s, kImeiWriterFactSizeRule);
}

QString writerRunRefusal(const WriterSettings &s, const WriterFactSizeRule &rule)
{
    if (!s.settingsUsable)
        return s.settingsFault.isEmpty()
                   ? QCoreApplication::translate("QWIMEIThread", "The settings have not been read!")
                   : s.settingsFault;
    if (s.selectedFlashType.isEmpty() && !s.flashTypeFault.isEmpty())
        return s.flashTypeFault;
    if (s.selectedFlashType.isEmpty() || s.selectedFlashType != s.flashType)
        return QCoreApplication::translate("QWIMEIThread",
                                           "The flash you had selected was not existed in our flash list");
    if (!rule.usable(s.factSize))
        return writerFactSizeFault(s.flashType, s.factSize, rule);
    return QString();
}
