/*
 * Supplies the serial-number parts of the setup dialog over a SnWriterSettings record held by
 * reference. These are the captions per edition kind, the line length, and the characters the
 * initial-number and mask lines keep. They also include the check of a custom initial number
 * against its mask. values copies from the record into the dialog. commit writes back only after
 * the flash type proves usable, so a refused commit leaves the record unchanged.
 */
#include "snwriter/snsetupedition.h"

#include "snwriter/sncodec.h"

#include <QCheckBox>
#include <QGroupBox>

namespace snwriter {

namespace {

QString trSetup(const char *text)
{
    return QCoreApplication::translate("QImeiSetupDialog", text);
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

SnSetupEdition::SnSetupEdition(const SnEdition &edition, SnWriterSettings &settings, int length)
    : m_edition(edition), m_settings(settings), m_length(length)
{
}

WriterSetupFormKind SnSetupEdition::formKind() const
{
    return WriterSetupFormKind::SerialNumber;
}

void SnSetupEdition::retitle(Ui_imeiSetupDlg &form) const
{
    // Only the mainboard kind gets the motherboard captions; any other kind gets the phone
    // captions.
    if (m_edition.kind == MainboardSerial) {
        form.groupBoxSurce->setTitle(trSetup("Motherboard SN source"));
        form.checkBoxRead->setText(trSetup("Verify the mothor board SN"));
    } else {
        form.groupBoxSurce->setTitle(trSetup("Phone SN source"));
        form.checkBoxRead->setText(trSetup("Verify the phone SN"));
    }
}

int SnSetupEdition::numberLength() const
{
    // Without a length in force nothing typed is cut: OK says what is wrong.
    return m_length > 0 ? m_length : m_edition.maxLength;
}

bool SnSetupEdition::keepsInitChar(QChar c) const
{
    // '#' and '%' are kept only in editions with date placeholders; the mask line also keeps '*'
    // on top of these.
    return isSnChar(c) || (m_edition.datePlaceholders && (c == u'#' || c == u'%'));
}

bool SnSetupEdition::keepsMaskChar(QChar c) const
{
    return keepsInitChar(c) || c == u'*';
}

WriterSetupValues SnSetupEdition::values() const
{
    WriterSetupValues v = writerSetupValues(m_settings);
    v.initNum = m_settings.initNum;
    v.maskNum = m_settings.maskNum;
    return v;
}

WriterSetupRefusal SnSetupEdition::checkCustomNumber(const QString &initNum, const QString &maskNum) const
{
    const bool mainboard = m_edition.kind == MainboardSerial;
    // The checks run in this order and the first failure is returned; the initial number is
    // checked against m_length before the mask is looked at.
    if (!checkSnInitNumber(m_edition, initNum, m_length))
        return {WriterSetupRefusal::InitNumber,
                trSetup("Initial number must be digits or letters and consist of %1 characters.").arg(m_length)};
    // One run of '*' that ends the mask (an empty mask has none).
    if (!maskNum.endsWith(QLatin1Char('*')))
        return {WriterSetupRefusal::Mask, trSetup("Mask is invalid.")};
    // Walks leftwards from the second-to-last character; once a non-'*' is seen, any further '*'
    // starts a second run. '12**' passes, but for '1*2*', i=2 finds '2' and i=1 then finds '*', so
    // it is refused.
    bool runEnded = false;
    for (qsizetype i = maskNum.size() - 2; i >= 0; --i) {
        if (maskNum[i] != QLatin1Char('*'))
            runEnded = true;
        else if (runEnded)
            return {WriterSetupRefusal::Mask, trSetup("Mask is invalid.")};
    }
    if (maskNum.size() != initNum.size())
        return {WriterSetupRefusal::InitNumber, trSetup("Initial number and Mask should match")};
    // The generator counts with 64 bits: twenty '*' or more cannot be counted through.
    if (maskNum.count(QLatin1Char('*')) > kMaxCounterDigits)
        return {WriterSetupRefusal::InitNumber, trSetup("MBSN mask invalid")};
    // Both must also equal the record's snLen, which is checked apart from m_length.
    if (maskNum.size() != m_settings.snLen || initNum.size() != m_settings.snLen)
        return {WriterSetupRefusal::InitNumber,
                mainboard
                    ? trSetup("The length of mask and init code must be equal to the max limited length of the MBSN!")
                    : trSetup("The length of mask and init code must be equal to the max limited length of the PSN!")};
    // Each '*' position of the initial number must be a digit, and every other position must equal
    // the mask. With mask 'AB****', 'AB0123' passes, while 'AB01X3' is refused at the 'X'.
    for (qsizetype i = 0; i < maskNum.size(); ++i) {
        if (maskNum[i] == QLatin1Char('*')) {
            if (!isDigit(initNum[i]))
                return {WriterSetupRefusal::InitNumber, trSetup("The custom-made characters must be digitals")};
        } else if (maskNum[i] != initNum[i]) {
            return {WriterSetupRefusal::InitNumber, trSetup("Initial number and Mask should match")};
        }
    }
    // An empty refusal means the custom number is accepted.
    return {};
}

bool SnSetupEdition::commit(const WriterSetupValues &v, const MessageSink &sink)
{
    // The edits go onto a copy so that a failed flash-type lookup leaves m_settings as it was.
    SnWriterSettings next = m_settings;
    takeWriterSetupValues(v, next);
    next.initNum = v.initNum;
    next.maskNum = v.maskNum;
    if (!selectWriterFlashType(m_edition, next.flashType, next, sink))
        return false;
    m_settings = next;
    return true;
}

} // namespace snwriter
