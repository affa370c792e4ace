#pragma once

#include "platform/messages.h"
#include "writer/imeisetupdlgform.h"

#include <QChar>
#include <QCoreApplication>
#include <QString>

struct WriterSettings;

// What the writers' setup dialog shows and edits, in the form's terms. Each
// writer maps its own settings record to these values and back (its edition).
struct WriterSetupValues
{
    bool useUsb = false;
    QString com;
    QString baud;
    QString flashType;
    int sourceType = 0; // 0 manual input, 1 data file, 2 custom number
    QString excelFile;
    QString initNum; // the custom source's initial number and mask
    QString maskNum;
    int maxNum = 0;
    bool validate = false; // IMEI writer only
    bool nextImei = false; // IMEI writer only
    bool verifyRead = false;
    bool isGet = false;
    QString preBitFlag; // "0x01" .. "0x20"
    bool isSet = false;
    QString setBitFlag;
    bool isFun = false;
    QString setModeFlag; // power-on mode 0..3
    bool isCanCfg = false; // shown, never changed by the dialog
    int imeiNum = 1;       // IMEI writer only
};

// The values every writer's record holds, as the dialog shows them (the IMEI writer's
// own ones at their defaults).
WriterSetupValues writerSetupValues(const WriterSettings &settings);
// Puts the values every writer's record holds into settings; the flash type by its name
// alone (the edition selects its geometry).
void takeWriterSetupValues(const WriterSetupValues &values, WriterSettings &settings);

// The result of an edition's check of the custom source's initial number and
// mask: the line to correct and the text of the box.
struct WriterSetupRefusal
{
    enum Field { None, InitNumber, Mask };
    Field field = None;
    QString message;
    bool ok() const { return field == None; }
};

// One writer's part of the setup dialog (QImeiSetupDialog): which form it shows,
// its own texts, the input filters and the checks of the custom source, and the
// settings record it edits. The dialog asks the edition for the values once, when
// it is built, and hands the edited values back only on an OK that passed every
// check of the dialog; commit() then puts them into the record, or refuses and
// leaves the record exactly as it was.
//
// Texts of an edition are translated in the dialog's context ("QImeiSetupDialog").
class WriterSetupEdition
{
    Q_DECLARE_TR_FUNCTIONS(QImeiSetupDialog)

public:
    virtual ~WriterSetupEdition() = default;

    virtual WriterSetupFormKind formKind() const = 0;
    // Called right after the form is built: the edition's own captions.
    virtual void retitle(Ui_imeiSetupDlg &form) const { (void)form; }
    // Maximum length of the initial-number and mask lines.
    virtual int numberLength() const = 0;
    // Input filters of the two number lines: whether a typed or pasted character stays.
    virtual bool keepsInitChar(QChar c) const = 0;
    virtual bool keepsMaskChar(QChar c) const = 0;

    // The values of the record, as the dialog opens.
    virtual WriterSetupValues values() const = 0;
    // The custom source's initial number and mask, checked on OK.
    virtual WriterSetupRefusal checkCustomNumber(const QString &initNum, const QString &maskNum) const = 0;
    // Puts the accepted values into the record. The flash type is looked up before
    // anything is stored: when it cannot be used (the message goes through the
    // sink), false, and the record is as it was.
    virtual bool commit(const WriterSetupValues &values, const MessageSink &sink) = 0;
};
