#include "writer/imeiwritersettings.h"

#include "writer/writerflashtype.h"

#include <QCoreApplication>

ImeiWriterSettings imeiWriterSettings;

QString writerRunRefusal(const WriterSettings &s)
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
    if (!writerFactSizeUsable(s.factSize))
        return writerFactSizeFault(s.flashType, s.factSize);
    return QString();
}
