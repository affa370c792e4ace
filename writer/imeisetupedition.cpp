#include "writer/imeisetupedition.h"

#include "writer/writerflashtype.h"
#include "writer/writersettingsfile.h"

ImeiSetupEdition::ImeiSetupEdition(ImeiWriterSettings &settings) : m_settings(settings) {}

WriterSetupFormKind ImeiSetupEdition::formKind() const
{
    return WriterSetupFormKind::Imei;
}

int ImeiSetupEdition::numberLength() const
{
    return m_settings.imei14 ? 14 : 15;
}

bool ImeiSetupEdition::keepsInitChar(QChar c) const
{
    return c >= u'0' && c <= u'9';
}

bool ImeiSetupEdition::keepsMaskChar(QChar c) const
{
    return (c >= u'0' && c <= u'9') || c == u'*';
}

WriterSetupValues ImeiSetupEdition::values() const
{
    const ImeiWriterSettings &s = m_settings;
    WriterSetupValues v = writerSetupValues(s);
    v.initNum = s.activeInitNum;
    v.maskNum = s.activeMaskNum;
    v.validate = s.validate;
    v.nextImei = s.nextImei;
    v.imeiNum = s.imeiNum;
    return v;
}

WriterSetupRefusal ImeiSetupEdition::checkCustomNumber(const QString &initNum, const QString &maskNum) const
{
    const CustomNumberCheck check = ::checkCustomNumber(initNum, maskNum, m_settings.imei14);
    switch (check.field) {
    case CustomNumberCheck::None:
        return {};
    case CustomNumberCheck::InitNumber:
        return {WriterSetupRefusal::InitNumber, check.message};
    case CustomNumberCheck::Mask:
        return {WriterSetupRefusal::Mask, check.message};
    }
    return {};
}

bool ImeiSetupEdition::commit(const WriterSetupValues &v, const MessageSink &sink)
{
    ImeiWriterSettings next = m_settings;
    takeWriterSetupValues(v, next);
    next.validate = v.validate;
    next.nextImei = v.nextImei;
    next.activeInitNum = v.initNum;
    next.activeMaskNum = v.maskNum;
    next.imeiNum = v.imeiNum;
    if (!selectWriterFlashType(next.flashType, next, sink))
        return false;
    m_settings = next;
    return true;
}
