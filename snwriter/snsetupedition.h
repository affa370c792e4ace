#pragma once

#include "snwriter/snedition.h"
#include "snwriter/snwritersettings.h"
#include "writer/writersetupedition.h"

namespace snwriter {

// The serial-number writers' edition of the setup dialog (QImeiSetupDialog): the
// serial-number form with the edition's source captions, number lines of the
// serial-number length, the edition's input filters and checks of the custom source,
// over a SnWriterSettings record.
class SnSetupEdition : public WriterSetupEdition
{
public:
    // length: the serial-number length in force (snLength), which the initial number
    // and the mask must have.
    SnSetupEdition(const SnEdition &edition, SnWriterSettings &settings = snWriterSettings, int length = snLength);

    WriterSetupFormKind formKind() const override;
    void retitle(Ui_imeiSetupDlg &form) const override;
    int numberLength() const override;
    // mbsnwriter: letters, digits and the date placeholders '#' and '%' (the mask also
    // '*'); psnwriter: letters and digits (the mask also '*').
    bool keepsInitChar(QChar c) const override;
    bool keepsMaskChar(QChar c) const override;
    WriterSetupValues values() const override;
    WriterSetupRefusal checkCustomNumber(const QString &initNum, const QString &maskNum) const override;
    // Looks the flash type up for the edition on a copy of the record and, when it is
    // usable, replaces the record with that copy.
    bool commit(const WriterSetupValues &values, const MessageSink &sink) override;

private:
    const SnEdition &m_edition;
    SnWriterSettings &m_settings;
    int m_length;
};

} // namespace snwriter
