/*
 * Copies the settings fields that every writer's record shares into the setup dialog's values, and
 * copies them back after editing.
 */
#include "writer/writersetupedition.h"

#include "writer/imeiwritersettings.h"

// Fields not copied here keep the struct's defaults, so initNum, maskNum, validate, nextImei and
// imeiNum come out empty, false or 1.
WriterSetupValues writerSetupValues(const WriterSettings &s)
{
    WriterSetupValues v;
    v.useUsb = s.useUsb;
    v.com = s.com;
    v.baud = s.baud;
    v.flashType = s.flashType;
    v.sourceType = s.sourceType;
    v.excelFile = s.excelFile;
    v.maxNum = s.maxNum;
    v.verifyRead = s.verifyRead;
    v.isGet = s.isGet;
    v.preBitFlag = s.preBitFlag;
    v.isSet = s.isSet;
    v.setBitFlag = s.setBitFlag;
    v.isFun = s.isFun;
    v.setModeFlag = s.setModeFlag;
    v.isCanCfg = s.isCanCfg;
    return v;
}

// isCanCfg is not written back, so the record keeps its own value.
void takeWriterSetupValues(const WriterSetupValues &v, WriterSettings &s)
{
    s.useUsb = v.useUsb;
    s.com = v.com;
    s.baud = v.baud;
    s.sourceType = v.sourceType;
    s.verifyRead = v.verifyRead;
    s.excelFile = v.excelFile;
    s.maxNum = v.maxNum;
    s.flashType = v.flashType;
    s.isGet = v.isGet;
    s.preBitFlag = v.preBitFlag;
    s.isSet = v.isSet;
    s.setBitFlag = v.setBitFlag;
    s.isFun = v.isFun;
    s.setModeFlag = v.setModeFlag;
}
