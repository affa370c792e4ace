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
    WriterSetupValues v;
    v.useUsb = s.useUsb;
    v.com = s.com;
    v.baud = s.baud;
    v.flashType = s.flashType;
    v.sourceType = s.sourceType;
    v.excelFile = s.excelFile;
    v.initNum = s.activeInitNum;
    v.maskNum = s.activeMaskNum;
    v.maxNum = s.maxNum;
    v.validate = s.validate;
    v.nextImei = s.nextImei;
    v.verifyRead = s.verifyRead;
    v.isGet = s.isGet;
    v.preBitFlag = s.preBitFlag;
    v.isSet = s.isSet;
    v.setBitFlag = s.setBitFlag;
    v.isFun = s.isFun;
    v.setModeFlag = s.setModeFlag;
    v.isCanCfg = s.isCanCfg;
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
    next.useUsb = v.useUsb;
    next.com = v.com;
    next.baud = v.baud;
    next.sourceType = v.sourceType;
    next.verifyRead = v.verifyRead;
    next.validate = v.validate;
    next.nextImei = v.nextImei;
    next.excelFile = v.excelFile;
    next.activeInitNum = v.initNum;
    next.activeMaskNum = v.maskNum;
    next.maxNum = v.maxNum;
    next.flashType = v.flashType;
    if (!selectWriterFlashType(next.flashType, next, sink))
        return false;
    next.isGet = v.isGet;
    next.preBitFlag = v.preBitFlag;
    next.isSet = v.isSet;
    next.setBitFlag = v.setBitFlag;
    next.isFun = v.isFun;
    next.setModeFlag = v.setModeFlag;
    next.imeiNum = v.imeiNum;
    m_settings = next;
    return true;
}
