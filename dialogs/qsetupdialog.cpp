/*
 * Edits the process-wide download settings on five tab pages: ports, download files, flash,
 * worksite flags and serial-number sources. The constructor takes a snapshot into m_before of the
 * settings, the job flags and the four erase images under programDir/tmperase, and copies it into
 * m_working; the pages are filled from m_working, and choosing a new program file changes it. On
 * OK all checks run first, then m_working is put into force and the pages are written into
 * downloadSettings. If the flash or download page is refused, m_before is put back.
 */
#include "dialogs/qsetupdialog.h"

#include "common/factoryblock.h"
#include "dialogs/dialogmessages.h"
#include "download/downloadsettings.h"
#include "dlconfig/flashlist.h"
#include "download/jobstate.h"
#include "download/lodheader.h"
#include "download/serialpool.h"
#include "platform/fileutil.h"
#include "platform/profile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

#include <optional>

namespace {

// Both port tables have as many rows as there are port records.
constexpr int kRows = kPortRows;
constexpr int kMaxLimitedNumber = 100000;

// Tab indices of tabSetup, used to show the page whose check failed.
enum Page { PortPage = 0, DownloadPage = 1, FlashPage = 2, SetFlagPage = 3, WriteSnPage = 4 };

// Indexed in the same order as RecordState::eraseImages and eraseImagePath.
const char *const kEraseImageNames[4] = {kEraseAllName, kEraseCalibName, kEraseFactName, kEraseUserName};

// nullopt stands for a missing or unreadable file, so an existing empty file (an empty array)
// differs from a missing one when snapshots are compared.
std::optional<QByteArray> readFileBytes(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Case-insensitive, so "A.LOD" counts as a lod file.
bool endsWithSuffix(const QString &path, const char *suffix)
{
    return path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// A missing item counts as not ticked.
bool isTicked(const QTableWidgetItem *item)
{
    return item && item->checkState() == Qt::Checked;
}

QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

// A path from the open-file dialog as the tools keep it: passed through the
// local 8-bit encoding, so a character the locale cannot hold shows at once.
QString throughLocal8Bit(const QString &path)
{
    return QString::fromLocal8Bit(path.toLocal8Bit());
}

// "Max limited number": a whole number written with the digits 0-9; an empty
// line counts as 0. False for anything else and for values above 100000.
enum class LimitCheck { Ok, NotDigits, TooLarge };

// Leading zeros are stripped before the length test, so "000123" reads as 123. More than six
// remaining digits is refused before conversion, which keeps toInt from overflowing; "100001"
// passes the length test and then fails the value test.
LimitCheck checkLimit(const QString &text, int *value)
{
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return LimitCheck::NotDigits;
    QString digits = text;
    // Keeps one zero, so "000" becomes "0".
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    if (digits.size() > 6)
        return LimitCheck::TooLarge;
    const int v = digits.isEmpty() ? 0 : digits.toInt();
    if (v > kMaxLimitedNumber)
        return LimitCheck::TooLarge;
    // The value is written only when the check passes, so a caller's old value survives a refusal.
    if (value)
        *value = v;
    return LimitCheck::Ok;
}

} // namespace

// A snapshot of everything the dialog may change: the settings, the job flags, whether tmperase
// existed, and the bytes of each erase image (nullopt when the file was absent).
struct QSetupDialog::RecordState
{
    DownloadSettings settings;
    DownloadJobFlags job;
    bool eraseFolderExisted = false;
    std::optional<QByteArray> eraseImages[4];
};

// Message texts for checkSnSource, one set per serial-number kind; badInit takes the configured
// length as %1.
struct QSetupDialog::SnSourceTexts
{
    QString notDigits;
    QString tooLarge;
    QString badInit;
    QString badMask;
    QString noMatch;
    QString notDigitals;
    // Set only for the phone serial number, which also refuses a mask of twenty '*'.
    bool refuseAllStarMask = false;
};

// ---------------------------------------------------------------- construction

QSetupDialog::QSetupDialog(QWidget *parent, int tab, const QString &programDir)
    : QDialog(parent),
      m_programDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir),
      m_withUsb(toolProfile().withUsb)
{
    // The snapshot is taken before any widget exists, so m_before holds the state as it was when
    // the dialog opened; m_working starts as a copy of it.
    m_before = std::make_unique<RecordState>(captureState());
    m_working = std::make_unique<RecordState>(*m_before);

    // The widgets must exist before the init functions below fill them.
    m_ui.setupUi(this);

    initHostPortTable();
    if (m_withUsb)
        initUsbPortTable();
    // Refills presentComPorts each time a dialog is built, so ports plugged in since the last
    // setup are offered.
    probeComPorts();

    // Only one of the two tables is visible, matching the stored useUsb.
    if (m_withUsb) {
        const bool usb = m_working->settings.useUsb;
        m_ui.radioHst->setChecked(!usb);
        m_ui.radioUSB->setChecked(usb);
        m_ui.tableUWidget->setVisible(usb);
        m_ui.tableHWidget->setVisible(!usb);
    } else {
        m_ui.tableHWidget->show();
    }

    initDownloadPage();
    initFlagPage();
    initFlashPage();
    initSnPage();

    // tab is the page index to show first; see Page.
    m_ui.tabSetup->setCurrentIndex(tab);

    connect(m_ui.pushButtonOk, &QPushButton::clicked, this, &QSetupDialog::setModifyOk);
    if (m_withUsb) {
        // The slots keep the two radio buttons opposite and show the matching table. Setting a
        // button to the state it already has emits no toggled, so the two slots do not keep
        // calling each other.
        connect(m_ui.radioHst, &QRadioButton::toggled, this, &QSetupDialog::slotHst);
        connect(m_ui.radioUSB, &QRadioButton::toggled, this, &QSetupDialog::slotUsb);
    }
}

QSetupDialog::~QSetupDialog()
{
    // The table goes with the dialog's children, after the delegate member.
    m_ui.tableHWidget->setItemDelegate(nullptr);
}

// ---------------------------------------------------------------- port tables

void QSetupDialog::initHostPortTable()
{
    // QT_TR_NOOP only marks the names for translation; tr translates each one when its row is
    // built.
    static const char *const rowNames[kRows] = {
        QT_TR_NOOP("Port 1"),  QT_TR_NOOP("Port 2"),  QT_TR_NOOP("Port 3"),  QT_TR_NOOP("Port 4"),
        QT_TR_NOOP("Port 5"),  QT_TR_NOOP("Port 6"),  QT_TR_NOOP("Port 7"),  QT_TR_NOOP("Port 8"),
        QT_TR_NOOP("Port 9"),  QT_TR_NOOP("Port 10"), QT_TR_NOOP("Port 11"), QT_TR_NOOP("Port 12"),
        QT_TR_NOOP("Port 13"), QT_TR_NOOP("Port 14"), QT_TR_NOOP("Port 15"), QT_TR_NOOP("Port 16")};

    QTableWidget *table = m_ui.tableHWidget;
    table->setColumnCount(3);
    table->setRowCount(kRows);
    table->setHorizontalHeaderItem(0, new QTableWidgetItem(tr("Port number")));
    table->setHorizontalHeaderItem(1, new QTableWidgetItem(tr("Serial port")));
    table->setHorizontalHeaderItem(2, new QTableWidgetItem(tr("Baud rate(bps)")));
    for (int c = 0; c < 3; ++c)
        table->setColumnWidth(c, 150);
    // Installs the combo-box editors of columns 1 and 2 for every cell of this table.
    table->setItemDelegate(&m_delegate);

    const QList<PortRecord> &ports = m_working->settings.portList;
    for (int r = 0; r < kRows; ++r) {
        // Rows beyond the stored port list are shown not ticked and with empty cells.
        const bool known = r < ports.size();
        auto *name = new QTableWidgetItem(tr(rowNames[r]));
        name->setCheckState(known && ports[r].used ? Qt::Checked : Qt::Unchecked);
        table->setItem(r, 0, name);
        table->setItem(r, 1, new QTableWidgetItem(known ? ports[r].com : QString()));
        table->setItem(r, 2, new QTableWidgetItem(known ? ports[r].baud : QString()));
    }
}

// A table of names only: stored device names in their rows, and "None" in every row without a
// stored device.
void QSetupDialog::initUsbPortTable()
{
    static const char *const rowNames[kRows] = {
        QT_TR_NOOP("USB device 1"),  QT_TR_NOOP("USB device 2"),  QT_TR_NOOP("USB device 3"),
        QT_TR_NOOP("USB device 4"),  QT_TR_NOOP("USB device 5"),  QT_TR_NOOP("USB device 6"),
        QT_TR_NOOP("USB device 7"),  QT_TR_NOOP("USB device 8"),  QT_TR_NOOP("USB device 9"),
        QT_TR_NOOP("USB device 10"), QT_TR_NOOP("USB device 11"), QT_TR_NOOP("USB device 12"),
        QT_TR_NOOP("USB device 13"), QT_TR_NOOP("USB device 14"), QT_TR_NOOP("USB device 15"),
        QT_TR_NOOP("USB device 16")};

    QTableWidget *table = m_ui.tableUWidget;
    table->setColumnCount(2);
    table->setRowCount(kRows);
    table->setHorizontalHeaderItem(0, new QTableWidgetItem(tr("Port status")));
    table->setHorizontalHeaderItem(1, new QTableWidgetItem(tr("File name")));
    table->setColumnWidth(0, 150);
    table->setColumnWidth(1, 500);

    const QList<UsbPortRecord> &devices = m_working->settings.usbPortList;
    for (int r = 0; r < kRows; ++r) {
        table->setItem(r, 0, new QTableWidgetItem(tr(rowNames[r])));
        table->setItem(r, 1, new QTableWidgetItem(r < devices.size() ? devices[r].deviceName
                                                                     : QStringLiteral("None")));
    }
}

// ---------------------------------------------------------------- download page

void QSetupDialog::initDownloadPage()
{
    const DownloadSettings &s = m_working->settings;
    Ui_SetupDialog &ui = m_ui;

    ui.lineLodPath->setText(s.downloadFile);
    ui.checkUpdate->setChecked(s.isUpdate);
    ui.lineUpdPath->setText(s.updateFile);

    // A first setting only; the suffix branch and the last two settings of this function overwrite
    // it.
    ui.groupBoxUCfp->setEnabled(s.isUpdate && s.isCfgCanCfg);

    // Audio-only builds lock RF, GPADC and All in both cfp groups.
    if (s.isAudOnly) {
        for (QCheckBox *c : {ui.chkRF, ui.chkGPADC, ui.chkAll, ui.chkRF2, ui.chkGPADC2, ui.chkAll2})
            c->setEnabled(false);
    } else {
        for (QCheckBox *c : {ui.chkRF, ui.chkAll, ui.chkRF2, ui.chkAll2})
            c->setEnabled(true);
    }
    // "GPADC" follows "All" only.
    ui.chkGPADC->setEnabled(false);
    ui.chkGPADC2->setEnabled(false);

    // A cfp program shows its content group; any other program file hides it.
    const bool programIsCfp = endsWithSuffix(s.downloadFile, ".cfp");
    ui.groupBoxCfp->setEnabled(programIsCfp && s.isCfgCanCfg);
    ui.groupBoxCfp->setVisible(programIsCfp);

    // Stays -1 when no LCD type has the stored id, which leaves the combo with no current item;
    // storeDownloadPage refuses that when the LCD is configurable.
    int lcdIndex = -1;
    for (const LcdTypeRecord &lcd : std::as_const(lcdList)) {
        // Shows each LCD type's id and keeps its value as item data, which is what gets stored.
        ui.comboBoxLCDType->addItem(lcd.id, lcd.value);
        if (lcd.value == s.lcdId)
            lcdIndex = ui.comboBoxLCDType->count() - 1;
    }
    ui.comboBoxLCDType->setCurrentIndex(lcdIndex);

    ui.groupBoxLCD->setChecked(s.selLcd);
    ui.groupBoxLCD->setVisible(s.isLcdCanCfg);
    ui.comboBoxLCDType->setVisible(s.isLcdCanCfg);
    ui.label_11->setVisible(s.isLcdCanCfg);

    ui.chkAudio->setChecked(s.cfpAudio);
    ui.chkRF->setChecked(s.cfpRf);
    ui.chkGPADC->setChecked(s.cfpGpadc);
    ui.chkAll->setChecked(s.cfpAll);

    // An accessional file goes only with a lod program; any other program file disables and hides
    // the whole accessional part.
    if (endsWithSuffix(s.downloadFile, ".lod")) {
        ui.checkUpdate->setEnabled(true);
        ui.pushUpdPath->setEnabled(s.isUpdate);
        const bool updateIsCfp = endsWithSuffix(s.updateFile, ".cfp");
        ui.groupBoxUCfp->setEnabled(updateIsCfp && s.isUpdate && s.isCfgCanCfg);
        ui.groupBoxUCfp->setVisible(updateIsCfp);
    } else {
        ui.checkUpdate->setEnabled(false);
        ui.pushUpdPath->setEnabled(false);
        ui.groupBoxUCfp->setEnabled(false);
        ui.groupBoxUCfp->hide();
    }

    ui.chkAudio2->setChecked(s.updCfpAudio);
    ui.chkRF2->setChecked(s.updCfpRf);
    ui.chkGPADC2->setChecked(s.updCfpGpadc);
    ui.chkAll2->setChecked(s.updCfpAll);

    // These two settings decide the groups' final enabled state from the configuration and the
    // accessional box alone; visibility stays as set above.
    ui.groupBoxCfp->setEnabled(s.isCfgCanCfg);
    ui.groupBoxUCfp->setEnabled(s.isUpdate && s.isCfgCanCfg);

    // stateChanged keeps m_working's isUpdate in step with the box. The cfp boxes use clicked,
    // which setChecked does not emit, so the dependent boxes the slots change do not call further
    // slots.
    connect(ui.checkUpdate, &QCheckBox::stateChanged, this, &QSetupDialog::updateChkFunc);
    connect(ui.pushLodPath, &QPushButton::clicked, this, &QSetupDialog::browseLodPath);
    connect(ui.pushUpdPath, &QPushButton::clicked, this, &QSetupDialog::browseUpdPath);
    connect(ui.chkAudio, &QCheckBox::clicked, this, &QSetupDialog::updateChkAudio);
    connect(ui.chkRF, &QCheckBox::clicked, this, &QSetupDialog::updateChkRF);
    connect(ui.chkGPADC, &QCheckBox::clicked, this, &QSetupDialog::updateChkGPADC);
    connect(ui.chkAll, &QCheckBox::clicked, this, &QSetupDialog::updateChkAll);
    connect(ui.chkAudio2, &QCheckBox::clicked, this, &QSetupDialog::updateChkAudio2);
    connect(ui.chkRF2, &QCheckBox::clicked, this, &QSetupDialog::updateChkRF2);
    connect(ui.chkGPADC2, &QCheckBox::clicked, this, &QSetupDialog::updateChkGPADC2);
    connect(ui.chkAll2, &QCheckBox::clicked, this, &QSetupDialog::updateChkAll2);
}

// ---------------------------------------------------------------- set-flag page

void QSetupDialog::fillWorksiteCombo(QComboBox *combo)
{
    // Each worksite is one bit of the flag byte, kept as hex text in the item data: the nth
    // worksite is 1 << (n-1), e.g. the 5th is 0x10.
    combo->addItem(tr("The 1st worksite"), QStringLiteral("0x01"));
    combo->addItem(tr("The 2nd worksite"), QStringLiteral("0x02"));
    combo->addItem(tr("The 3rd worksite"), QStringLiteral("0x04"));
    combo->addItem(tr("The 4th worksite"), QStringLiteral("0x08"));
    combo->addItem(tr("The 5th worksite"), QStringLiteral("0x10"));
    combo->addItem(tr("The 6th worksite"), QStringLiteral("0x20"));
}

void QSetupDialog::fillPowerOnCombo(QComboBox *combo)
{
    // The item index is the power-on mode number; powerOnModeIndex and powerOnModeText convert
    // between the index and the stored text.
    combo->addItem(tr("Normal mode"));
    combo->addItem(tr("Auto dial mode"));
    combo->addItem(tr("Auto reply mode"));
    combo->addItem(tr("Auto test mode"));
}

void QSetupDialog::selectWorksite(QComboBox *combo, const QString &flag)
{
    // The match is exact and case-sensitive, so a stored "0x1" or "0x03" matches no item and
    // leaves the combo with no current item.
    combo->setCurrentIndex(combo->findData(flag, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

int QSetupDialog::powerOnModeIndex(const QString &text)
{
    // Read as the workers read it for the handset: unreadable text is mode 0, "Normal mode".
    const uint32_t mode = factoryFlagValue(text);
    // Modes 0 to 3 map to the four combo items; a value of 4 or more gives -1, which leaves no
    // current item.
    return mode <= 3 ? int(mode) : -1;
}

QString QSetupDialog::powerOnModeText(int index)
{
    // Two hex digits with a 0x prefix, e.g. index 3 gives "0x03".
    return QStringLiteral("0x%1").arg(index, 2, 16, QLatin1Char('0'));
}

void QSetupDialog::initFlagPage()
{
    const DownloadSettings &s = m_working->settings;
    Ui_SetupDialog &ui = m_ui;

    fillWorksiteCombo(ui.comboBoxPreBit);
    fillWorksiteCombo(ui.comboBoxSetBit);
    fillPowerOnCombo(ui.comboBoxSetFun);

    ui.checkBoxPreWorkSite->setChecked(s.isGet);
    selectWorksite(ui.comboBoxPreBit, s.preBitFlag);
    // Each combo is enabled only while its check box is ticked; the stateChanged slots keep them
    // in step afterwards.
    ui.comboBoxPreBit->setEnabled(s.isGet);

    ui.checkBoxCurWorkSite->setChecked(s.isSet);
    selectWorksite(ui.comboBoxSetBit, s.setBitFlag);
    ui.comboBoxSetBit->setEnabled(s.isSet);

    ui.checkBoxSetFlag->setChecked(s.isFun);
    ui.comboBoxSetFun->setCurrentIndex(powerOnModeIndex(s.setFunFlag));
    ui.comboBoxSetFun->setEnabled(s.isFun);

    ui.checkBoxCalibration->setChecked(s.isRfChk);

    connect(ui.checkBoxPreWorkSite, &QCheckBox::stateChanged, this, &QSetupDialog::preBitChkFunc);
    connect(ui.checkBoxCurWorkSite, &QCheckBox::stateChanged, this, &QSetupDialog::curBitChkFunc);
    connect(ui.checkBoxSetFlag, &QCheckBox::stateChanged, this, &QSetupDialog::funBitChkFunc);
}

// ---------------------------------------------------------------- flash page

void QSetupDialog::initFlashPage()
{
    const DownloadSettings &s = m_working->settings;
    Ui_SetupDialog &ui = m_ui;

    // The flash type can be chosen only when the flash layout comes from the list and not from the
    // lod header.
    ui.groupBox_3->setEnabled(m_working->job.flashFromList);
    for (const FlashTypeRecord &flash : std::as_const(flashList))
        ui.comboFlashType->addItem(flash.name);
    // A stored type that is not in flashList leaves no current item.
    ui.comboFlashType->setCurrentIndex(
        ui.comboFlashType->findText(s.flashType, Qt::MatchExactly | Qt::MatchCaseSensitive));

    ui.checkEraseFact->setChecked(s.eraseFact);
    ui.checkEraseCalib->setChecked(s.eraseCalib);
    ui.checkEraseUsr->setChecked(s.eraseUser);
    ui.checkEraseAll->setChecked(s.eraseAll);
    // The erase choices stay locked unless the configuration allows them.
    ui.groupBox->setEnabled(s.isEraseCanCfg);
}

// ---------------------------------------------------------------- write-SN page

void QSetupDialog::initSnPage()
{
    const DownloadSettings &s = m_working->settings;
    Ui_SetupDialog &ui = m_ui;

    // The form's maximum length gives way to the configured length, but never
    // cuts a stored number that is longer (the checks report it instead).
    const auto setSnLine = [](QLineEdit *line, int length, const QString &text) {
        // e.g. a length of 12 with a stored 14-character number gives a maximum of 14; a length of
        // 0 or less keeps the form's maximum.
        if (length > 0)
            line->setMaxLength(qMax(length, int(text.size())));
        line->setText(text);
    };
    // A checkable group disables its children only when its check changes.
    const auto setGroupChecked = [](QGroupBox *group, bool checked) {
        group->setChecked(!checked);
        group->setChecked(checked);
    };

    // Binds each serial-number kind to its widgets and stored values; the references stay valid
    // because s outlives the loop.
    struct Group
    {
        int sourceType;
        QRadioButton *excel, *custom;
        QLineEdit *path, *init, *mask, *limited;
        QGroupBox *box;
        const QString &excelFile, &initNum, &maskNum;
        int maxNum, length;
        bool use;
    };
    const Group groups[2] = {
        {s.mbsnSourceType, ui.radioButtonMBExcel, ui.radioButtonMBCustom, ui.lineEditMBPath, ui.lineEditMBInit,
         ui.lineEditMBMask, ui.lineEditMBLimited, ui.groupBoxMBSN, s.mbsnExcelFile, s.mbsnInitNum, s.mbsnMaskNum,
         s.mbsnMaxNum, downloadJobState.mbsnLength, s.useMbsn},
        {s.psnSourceType, ui.radioButtonPExcel, ui.radioButtonPCustom, ui.lineEditPPath, ui.lineEditPInit,
         ui.lineEditPMask, ui.lineEditPLimited, ui.groupBoxPSN, s.psnExcelFile, s.psnInitNum, s.psnMaskNum,
         s.psnMaxNum, downloadJobState.psnLength, s.usePsn},
    };
    for (const Group &g : groups) {
        // Source type 1 is the Excel file and 3 the custom initial number with its mask; the
        // inputs of the other source are disabled. Any other value leaves both radio buttons as
        // the form sets them.
        if (g.sourceType == 1) {
            g.excel->setChecked(true);
            g.init->setEnabled(false);
            g.mask->setEnabled(false);
        } else if (g.sourceType == 3) {
            g.custom->setChecked(true);
            g.path->setEnabled(false);
        }
        g.path->setText(g.excelFile);
        // The mask is set before the initial number, each limited to the configured length.
        setSnLine(g.mask, g.length, g.maskNum);
        setSnLine(g.init, g.length, g.initNum);
        // The stored limit is shown as a number, so checkLimit accepts it unless the user changes
        // it.
        g.limited->setText(QString::number(g.maxNum));
        setGroupChecked(g.box, g.use);
    }

    connect(ui.pushButtonMBBrowse, &QPushButton::clicked, this, &QSetupDialog::browseMBSNPath);
    connect(ui.pushButtonPBrowse, &QPushButton::clicked, this, &QSetupDialog::browsePSNPath);
}

// ---------------------------------------------------------------- slots

void QSetupDialog::updateChkAudio(bool checked)
{
    // Clearing Audio or RF also clears All and GPADC, since GPADC is on only together with All.
    if (!checked) {
        m_ui.chkAll->setChecked(false);
        m_ui.chkGPADC->setChecked(false);
    }
}

void QSetupDialog::updateChkRF(bool checked)
{
    if (!checked) {
        m_ui.chkAll->setChecked(false);
        m_ui.chkGPADC->setChecked(false);
    }
}

void QSetupDialog::updateChkGPADC(bool checked)
{
    if (!checked)
        m_ui.chkAll->setChecked(false);
}

// Ticking All ticks every part; clearing it clears only GPADC, so Audio and RF keep their state.
void QSetupDialog::updateChkAll(bool checked)
{
    if (checked) {
        m_ui.chkAudio->setChecked(true);
        m_ui.chkRF->setChecked(true);
        m_ui.chkGPADC->setChecked(true);
    } else {
        m_ui.chkGPADC->setChecked(false);
    }
}

// The same rules apply to the accessional file's cfp boxes.
void QSetupDialog::updateChkAudio2(bool checked)
{
    if (!checked) {
        m_ui.chkAll2->setChecked(false);
        m_ui.chkGPADC2->setChecked(false);
    }
}

void QSetupDialog::updateChkRF2(bool checked)
{
    if (!checked) {
        m_ui.chkAll2->setChecked(false);
        m_ui.chkGPADC2->setChecked(false);
    }
}

void QSetupDialog::updateChkGPADC2(bool checked)
{
    if (!checked)
        m_ui.chkAll2->setChecked(false);
}

void QSetupDialog::updateChkAll2(bool checked)
{
    if (checked) {
        m_ui.chkAudio2->setChecked(true);
        m_ui.chkRF2->setChecked(true);
        m_ui.chkGPADC2->setChecked(true);
    } else {
        m_ui.chkGPADC2->setChecked(false);
    }
}

void QSetupDialog::setModifyOk() {}

// Writes isUpdate into m_working, not into downloadSettings; storeDownloadPage later reads the box
// itself.
void QSetupDialog::updateChkFunc(int state)
{
    DownloadSettings &s = m_working->settings;
    if (state == Qt::Checked) {
        m_ui.pushUpdPath->setEnabled(true);
        s.isUpdate = true;
        // The accessional file's cfp group is enabled only when the configuration allows cfp
        // choices.
        if (s.isCfgCanCfg)
            m_ui.groupBoxUCfp->setEnabled(true);
    } else {
        m_ui.pushUpdPath->setEnabled(false);
        m_ui.groupBoxUCfp->setEnabled(false);
        s.isUpdate = false;
    }
}

void QSetupDialog::preBitChkFunc(int state)
{
    m_ui.comboBoxPreBit->setEnabled(state == Qt::Checked);
}

void QSetupDialog::curBitChkFunc(int state)
{
    m_ui.comboBoxSetBit->setEnabled(state == Qt::Checked);
}

void QSetupDialog::funBitChkFunc(int state)
{
    m_ui.comboBoxSetFun->setEnabled(state == Qt::Checked);
}

// Takes the folder part of the line's path: the text before the last '/', or before the last '\\'
// when there is no '/'. An empty text, "Undefined" or a bare file name starts in the program
// folder; e.g. "D:\\lod\\a.lod" gives "D:\\lod".
QString QSetupDialog::browseStartFolder(const QString &text) const
{
    if (text.isEmpty() || text == QLatin1String("Undefined"))
        return m_programDir;
    qsizetype cut = text.lastIndexOf(u'/');
    if (cut < 0)
        cut = text.lastIndexOf(u'\\');
    if (cut < 0)
        return m_programDir;
    return text.left(cut);
}

void QSetupDialog::browseLodPath(bool)
{
    Ui_SetupDialog &ui = m_ui;
    // The first filter is preselected, so lod files are listed first.
    QString path = dialogOpenFileName(this, QString(), browseStartFolder(ui.lineLodPath->text()),
                                      {tr("Lod files (*.lod)"), tr("Cfp files (*.cfp)")});
    // A cancelled dialog changes nothing.
    if (path.isEmpty())
        return;
    path = throughLocal8Bit(path);
    ui.lineLodPath->setText(path);

    DownloadSettings &s = m_working->settings;
    DownloadJobFlags &job = m_working->job;
    // A lod program enables the accessional part and is read at once to learn its flash layout.
    if (endsWithSuffix(path, ".lod")) {
        ui.checkUpdate->setEnabled(true);
        ui.lineUpdPath->setEnabled(true);
        ui.pushUpdPath->setEnabled(s.isUpdate);
        ui.groupBoxUCfp->setEnabled(s.isUpdate && s.isCfgCanCfg);
        // readLodHeader keeps its results in m_working; when it fails, the flash type must be
        // chosen from the list by hand.
        if (!readLodHeader(path)) {
            warn(MessageIcon::Warning, tr("Warning"),
                 tr("Failed to get flash info from lod file,you must set the flash parameters manual!"));
            job.flashFromList = true;
            ui.groupBox_3->setEnabled(true);
        } else {
            job.flashFromList = false;
            ui.groupBox_3->setEnabled(false);
            // s is m_working's settings, which now hold the flash type that the header parse
            // selected.
            ui.comboFlashType->setCurrentIndex(
                ui.comboFlashType->findText(s.flashType, Qt::MatchExactly | Qt::MatchCaseSensitive));
        }
        // The accessional file as the page shows it, which may be newly chosen.
        ui.groupBoxUCfp->setVisible(endsWithSuffix(ui.lineUpdPath->text(), ".cfp"));
    } else {
        ui.checkUpdate->setEnabled(false);
        ui.lineUpdPath->setEnabled(false);
        ui.pushUpdPath->setEnabled(false);
        ui.groupBoxUCfp->setEnabled(false);
        ui.groupBoxUCfp->hide();
    }

    // A cfp program has no header to read, so its flash type always comes from the list.
    if (endsWithSuffix(path, ".cfp")) {
        ui.groupBoxCfp->setEnabled(s.isCfgCanCfg);
        ui.groupBoxCfp->show();
        job.flashFromList = true;
        ui.groupBox_3->setEnabled(true);
    } else {
        ui.groupBoxCfp->setEnabled(false);
        ui.groupBoxCfp->hide();
    }
}

void QSetupDialog::browseUpdPath(bool)
{
    Ui_SetupDialog &ui = m_ui;
    QString path = dialogOpenFileName(this, QString(), browseStartFolder(ui.lineUpdPath->text()),
                                      {tr("Cfp files (*.cfp)"), tr("Lod files (*.lod)")});
    if (path.isEmpty())
        return;
    path = throughLocal8Bit(path);
    ui.lineUpdPath->setText(path);
    const DownloadSettings &s = m_working->settings;
    if (endsWithSuffix(path, ".cfp")) {
        // Enabled only while the accessional box is ticked and cfp choices are allowed; an
        // accessional file that is not cfp hides the group.
        ui.groupBoxUCfp->setEnabled(s.isUpdate && s.isCfgCanCfg);
        ui.groupBoxUCfp->show();
    } else {
        ui.groupBoxUCfp->setEnabled(false);
        ui.groupBoxUCfp->hide();
    }
}

void QSetupDialog::browseMBSNPath(bool)
{
    const QString path = dialogOpenFileName(this, QString(), browseStartFolder(m_ui.lineEditMBPath->text()),
                                            {tr("Excel files (*.xls)")});
    // Excel paths are stored as the dialog returns them, without the local 8-bit round trip used
    // for program files.
    if (!path.isEmpty())
        m_ui.lineEditMBPath->setText(path);
}

void QSetupDialog::browsePSNPath(bool)
{
    const QString path = dialogOpenFileName(this, QString(), browseStartFolder(m_ui.lineEditPPath->text()),
                                            {tr("Excel files (*.xls)")});
    if (!path.isEmpty())
        m_ui.lineEditPPath->setText(path);
}

void QSetupDialog::slotHst(bool checked)
{
    // Without USB the USB table is never set up, so the slot does nothing.
    if (!m_withUsb)
        return;
    m_ui.radioUSB->setChecked(!checked);
    m_ui.tableHWidget->setVisible(checked);
    m_ui.tableUWidget->setVisible(!checked);
}

void QSetupDialog::slotUsb(bool checked)
{
    if (!m_withUsb)
        return;
    m_ui.radioHst->setChecked(!checked);
    m_ui.tableUWidget->setVisible(checked);
    m_ui.tableHWidget->setVisible(!checked);
}

// ---------------------------------------------------------------- acceptance

void QSetupDialog::warn(MessageIcon icon, const QString &title, const QString &text)
{
    dialogMessage(this, icon, title, text);
}

// Shows the page of the refused entry and moves the focus to its widget; focus may be null.
void QSetupDialog::failOnPage(int page, QWidget *focus)
{
    m_ui.tabSetup->setCurrentIndex(page);
    if (focus)
        focus->setFocus();
}

void QSetupDialog::accept()
{
    // The checks change no records, so a refusal here leaves everything as it was. They run in
    // page order and stop at the first failure.
    if (!checkPortPage() || !checkFilePaths() || !checkFlagPage() || !checkMbsnSource() || !checkPsnSource())
        return;

    // The choices made while the dialog was open (flash layout and erase images
    // of a new program file, the accessional-file switch) go into force with the
    // pages, and leave again when a page is refused.
    applyState(*m_working);
    // These two may still refuse after writing into downloadSettings; putting m_before back
    // restores the settings, the job flags and the erase images together.
    if (!storeFlashPage() || !storeDownloadPage()) {
        applyState(*m_before);
        return;
    }
    // The remaining pages cannot fail, so they are written only after the pages that can refuse
    // have passed.
    storePortPage();
    storeFlagPage();
    storeSnPage();
    QDialog::accept();
}

bool QSetupDialog::checkPortPage()
{
    QTableWidget *table = m_ui.tableHWidget;
    QStringList taken;
    // Only ticked rows count. Two ticked rows with the same port text, including two empty cells,
    // are refused; e.g. if rows 1 and 4 both hold COM3, row 4's port cell becomes current.
    for (int r = 0; r < kRows; ++r) {
        if (!isTicked(table->item(r, 0)))
            continue;
        const QString com = cellText(table, r, 1);
        if (taken.contains(com)) {
            warn(MessageIcon::Warning, tr("Warning"), tr("Serial Port can not repeat."));
            m_ui.tabSetup->setCurrentIndex(PortPage);
            table->clearSelection();
            table->setCurrentCell(r, 1);
            return false;
        }
        taken << com;
    }
    return true;
}

bool QSetupDialog::checkFilePaths()
{
    if (m_ui.lineLodPath->text().isEmpty()) {
        warn(MessageIcon::Warning, tr("Warning"), tr("Program file can not be empty."));
        failOnPage(DownloadPage, m_ui.pushLodPath);
        return false;
    }
    // The accessional file is required only while its box is ticked.
    if (m_ui.checkUpdate->isChecked() && m_ui.lineUpdPath->text().isEmpty()) {
        warn(MessageIcon::Warning, tr("Warning"), tr("Accessional file can not be empty."));
        failOnPage(DownloadPage, m_ui.pushUpdPath);
        return false;
    }
    return true;
}

bool QSetupDialog::checkFlagPage()
{
    const Ui_SetupDialog &ui = m_ui;
    // A ticked flag whose combo has no current item has empty text and is refused.
    if (ui.checkBoxPreWorkSite->isChecked() && ui.comboBoxPreBit->currentText().isEmpty()) {
        warn(MessageIcon::Warning, tr("Warning"), tr("Check last worksite flag can not be empty."));
        failOnPage(SetFlagPage, ui.comboBoxPreBit);
        return false;
    }
    if (ui.checkBoxCurWorkSite->isChecked() && ui.comboBoxSetBit->currentText().isEmpty()) {
        warn(MessageIcon::Warning, tr("Warning"), tr("Set current worksite flag can not be empty."));
        failOnPage(SetFlagPage, ui.comboBoxSetBit);
        return false;
    }
    if (ui.checkBoxSetFlag->isChecked() && ui.comboBoxSetFun->currentText().isEmpty()) {
        warn(MessageIcon::Warning, tr("Warning"), tr("Set check flag can not be empty."));
        failOnPage(SetFlagPage, ui.comboBoxSetFun);
        return false;
    }
    return true;
}

// Checks one serial-number source: the limit always, and for a custom source also the initial
// number, the mask and how the two match.
bool QSetupDialog::checkSnSource(QLineEdit *limited, QRadioButton *custom, QLineEdit *initLine, QLineEdit *maskLine,
                                 int kind, int length, const SnSourceTexts &texts)
{
    const auto fail = [this](const QString &text, QWidget *focus) {
        warn(MessageIcon::Critical, tr("Warning"), text);
        failOnPage(WriteSnPage, focus);
        return false;
    };

    switch (checkLimit(limited->text(), nullptr)) {
    case LimitCheck::NotDigits:
        return fail(texts.notDigits, limited);
    case LimitCheck::TooLarge:
        return fail(texts.tooLarge, limited);
    case LimitCheck::Ok:
        break;
    }
    // An Excel source needs only a valid limit.
    if (!custom->isChecked())
        return true;

    const QString init = initLine->text();
    const QString mask = maskLine->text();
    // kind selects the serial-number rules to apply; length only fills in the message.
    if (!checkSerialNumber(init, kind))
        return fail(texts.badInit.arg(length), initLine);
    // The mask must end in '*', the place of the counting digits.
    if (mask.isEmpty() || mask.back() != u'*')
        return fail(texts.badMask, maskLine);
    if (texts.refuseAllStarMask && mask == QString(20, u'*'))
        return fail(texts.badMask, maskLine);
    bool fixedSeen = false;
    // Scanning leftward from the next-to-last character, no '*' may appear once a fixed character
    // has been seen, so the stars form one block at the end: "AB12****" passes, "A*B1****" fails.
    for (qsizetype i = mask.size() - 2; i >= 0; --i) {
        if (mask[i] != u'*')
            fixedSeen = true;
        else if (fixedSeen)
            return fail(texts.badMask, maskLine);
    }
    // Mask and initial number must have equal length; then every fixed mask character must equal
    // the initial number's character at that place, and every '*' place must hold a digit. e.g.
    // mask "AB12****" with "AB120001" passes, while "AB130001" fails as no match.
    if (mask.size() != init.size())
        return fail(texts.noMatch, initLine);
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (mask[i] == u'*') {
            if (!init[i].isNumber())
                return fail(texts.notDigitals, initLine);
        } else if (init[i] != mask[i]) {
            return fail(texts.noMatch, initLine);
        }
    }
    return true;
}

bool QSetupDialog::checkMbsnSource()
{
    if (!m_ui.groupBoxMBSN->isChecked())
        return true;
    SnSourceTexts texts;
    texts.notDigits = tr("MBSN's max limited number must be digits.");
    texts.tooLarge = tr("MBSN's max limited number can't exceed 100000");
    texts.badInit = tr("MBSN's initial number must be digits or letters and consist of %1 characters.");
    texts.badMask = tr("MBSN's mask is invalid.");
    texts.noMatch = tr("MBSN's initial number and Mask should match");
    texts.notDigitals = tr("MBSN's custom-made characters must be digitals");
    return checkSnSource(m_ui.lineEditMBLimited, m_ui.radioButtonMBCustom, m_ui.lineEditMBInit, m_ui.lineEditMBMask,
                         MainboardSerial, downloadJobState.mbsnLength, texts);
}

bool QSetupDialog::checkPsnSource()
{
    if (!m_ui.groupBoxPSN->isChecked())
        return true;
    SnSourceTexts texts;
    texts.notDigits = tr("PSN's max limited number must be digits.");
    texts.tooLarge = tr("PSN's max limited number can't exceed 100000");
    texts.badInit = tr("PSN's initial number must be digits or letters and consist of %1 characters.");
    texts.badMask = tr("PSN's mask is invalid.");
    texts.noMatch = tr("PSN's initial number and Mask should match");
    texts.notDigitals = tr("PSN's custom-made characters must be digitals");
    // Only the phone serial source refuses a mask of twenty '*'.
    texts.refuseAllStarMask = true;
    return checkSnSource(m_ui.lineEditPLimited, m_ui.radioButtonPCustom, m_ui.lineEditPInit, m_ui.lineEditPMask,
                         PhoneSerial, downloadJobState.psnLength, texts);
}

bool QSetupDialog::storeFlashPage()
{
    // Writes into downloadSettings directly; accept has already put m_working in force, so
    // flashFromList is the dialog's current value.
    DownloadSettings &s = downloadSettings;
    s.eraseUser = m_ui.checkEraseUsr->isChecked();
    s.eraseFact = m_ui.checkEraseFact->isChecked();
    s.eraseCalib = m_ui.checkEraseCalib->isChecked();
    s.eraseAll = m_ui.checkEraseAll->isChecked();
    // When the layout comes from the lod header, the flash type stays as the parse set it.
    if (!downloadJobState.flashFromList)
        return true;
    s.flashType = m_ui.comboFlashType->currentText();
    // selectFlashType reports its own messages through the sink; false makes accept put m_before
    // back.
    return selectFlashType(s.flashType, [this](const UserMessage &m) { warn(m.icon, m.title, m.text); }, m_withUsb);
}

bool QSetupDialog::storeDownloadPage()
{
    const Ui_SetupDialog &ui = m_ui;
    DownloadSettings &s = downloadSettings;
    s.downloadFile = ui.lineLodPath->text();
    s.updateFile = ui.lineUpdPath->text();
    s.isUpdate = ui.checkUpdate->isChecked();
    s.selLcd = ui.groupBoxLCD->isChecked();

    // A missing file is refused here, after the fields above were written; the restore in accept
    // undoes them.
    if (!fileExists(s.downloadFile)) {
        warn(MessageIcon::Critical, tr("Error"), tr("[%1] is not exist!").arg(s.downloadFile));
        return false;
    }
    if (s.isUpdate && !fileExists(s.updateFile)) {
        warn(MessageIcon::Critical, tr("Error"), tr("[%1] is not exist!").arg(s.updateFile));
        return false;
    }
    // At least one part must be chosen for the cfp being downloaded: the program file when it is
    // cfp, otherwise the accessional file when it is used and is cfp.
    bool partChosen = true;
    if (endsWithSuffix(s.downloadFile, ".cfp"))
        partChosen = ui.chkAudio->isChecked() || ui.chkRF->isChecked() || ui.chkGPADC->isChecked()
                     || ui.chkAll->isChecked();
    else if (s.isUpdate && endsWithSuffix(s.updateFile, ".cfp"))
        partChosen = ui.chkAudio2->isChecked() || ui.chkRF2->isChecked() || ui.chkGPADC2->isChecked()
                     || ui.chkAll2->isChecked();
    if (!partChosen) {
        warn(MessageIcon::Critical, tr("Error"), tr("You must select at least on content to be updated!"));
        return false;
    }
    if (s.isLcdCanCfg) {
        if (ui.comboBoxLCDType->currentIndex() < 0) {
            warn(MessageIcon::Critical, tr("Error"), tr("You must select a LCD ID!"));
            return false;
        }
        // The LCD id stored is the item data, not the text shown.
        s.lcdId = ui.comboBoxLCDType->currentData().toString();
    }
    s.cfpAudio = ui.chkAudio->isChecked();
    s.cfpRf = ui.chkRF->isChecked();
    s.cfpGpadc = ui.chkGPADC->isChecked();
    s.cfpAll = ui.chkAll->isChecked();
    s.updCfpAudio = ui.chkAudio2->isChecked();
    s.updCfpRf = ui.chkRF2->isChecked();
    s.updCfpGpadc = ui.chkGPADC2->isChecked();
    s.updCfpAll = ui.chkAll2->isChecked();
    return true;
}

void QSetupDialog::storePortPage()
{
    DownloadSettings &s = downloadSettings;
    // Grows a short port list to the table's row count, so every table row has a record to write
    // into.
    while (s.portList.size() < kRows)
        s.portList.append(PortRecord{});
    const QTableWidget *table = m_ui.tableHWidget;
    for (int r = 0; r < kRows; ++r) {
        PortRecord &port = s.portList[r];
        port.used = isTicked(table->item(r, 0));
        port.com = cellText(table, r, 1);
        port.baud = cellText(table, r, 2);
    }
    // Only USB builds have a radio-button choice to store.
    if (m_withUsb)
        s.useUsb = m_ui.radioUSB->isChecked();
}

void QSetupDialog::storeFlagPage()
{
    const Ui_SetupDialog &ui = m_ui;
    DownloadSettings &s = downloadSettings;
    s.isGet = ui.checkBoxPreWorkSite->isChecked();
    s.isSet = ui.checkBoxCurWorkSite->isChecked();
    s.isFun = ui.checkBoxSetFlag->isChecked();
    // A combo without a current item (its check box is off, or the check above
    // would have refused) keeps the stored value.
    if (ui.comboBoxPreBit->currentIndex() >= 0)
        s.preBitFlag = ui.comboBoxPreBit->currentData().toString();
    if (ui.comboBoxSetBit->currentIndex() >= 0)
        s.setBitFlag = ui.comboBoxSetBit->currentData().toString();
    if (ui.comboBoxSetFun->currentIndex() >= 0)
        s.setFunFlag = powerOnModeText(ui.comboBoxSetFun->currentIndex());
    s.isRfChk = ui.checkBoxCalibration->isChecked();
}

void QSetupDialog::storeSnPage()
{
    const Ui_SetupDialog &ui = m_ui;
    DownloadSettings &s = downloadSettings;
    s.useMbsn = ui.groupBoxMBSN->isChecked();
    s.usePsn = ui.groupBoxPSN->isChecked();

    // With neither button checked the stored source type is kept.
    if (ui.radioButtonMBCustom->isChecked())
        s.mbsnSourceType = 3;
    else if (ui.radioButtonMBExcel->isChecked())
        s.mbsnSourceType = 1;
    if (ui.radioButtonPCustom->isChecked())
        s.psnSourceType = 3;
    else if (ui.radioButtonPExcel->isChecked())
        s.psnSourceType = 1;

    s.mbsnExcelFile = ui.lineEditMBPath->text();
    s.psnExcelFile = ui.lineEditPPath->text();
    s.mbsnInitNum = ui.lineEditMBInit->text();
    s.psnInitNum = ui.lineEditPInit->text();
    s.mbsnMaskNum = ui.lineEditMBMask->text();
    s.psnMaskNum = ui.lineEditPMask->text();
    // The limit of an unused source is not checked: one that is no number
    // keeps the stored limit.
    checkLimit(ui.lineEditMBLimited->text(), &s.mbsnMaxNum);
    checkLimit(ui.lineEditPLimited->text(), &s.psnMaxNum);

    // These checks only warn; the settings are already stored, and the dialog still closes.
    if (s.useMbsn && (s.mbsnInitNum.size() != s.bsnLen || s.mbsnMaskNum.size() != s.bsnLen))
        warn(MessageIcon::Critical, tr("Warning"), tr("The length of Init or Mask code of MBSN error!"));
    if (s.usePsn && (s.psnInitNum.size() != s.psnLen || s.psnMaskNum.size() != s.psnLen))
        warn(MessageIcon::Critical, tr("Warning"), tr("The length of Init or Mask code of PSN error!"));
}

// ---------------------------------------------------------------- records

QString QSetupDialog::eraseImagePath(int which) const
{
    // e.g. which 0 gives programDir + "/tmperase" + kEraseAllName.
    return m_programDir + QLatin1String("/tmperase") + QLatin1String(kEraseImageNames[which]);
}

// Reads the records as they are now, together with the erase folder and the erase images on disk.
QSetupDialog::RecordState QSetupDialog::captureState() const
{
    RecordState state;
    state.settings = downloadSettings;
    state.job = downloadJobState.flags();
    state.eraseFolderExisted = QDir(m_programDir + QLatin1String("/tmperase")).exists();
    // Each absent or unreadable image is recorded as nullopt.
    for (int i = 0; i < 4; ++i)
        state.eraseImages[i] = readFileBytes(eraseImagePath(i));
    return state;
}

// Puts a snapshot back into the process-wide records and onto disk, writing only the images whose
// bytes differ.
void QSetupDialog::applyState(const RecordState &state)
{
    DownloadSettings next = state.settings;
    // The rows' running flags and the USB device table are the workers' and the scan's.
    next.usbPortList = downloadSettings.usbPortList;
    // Rows present in both lists take over the current running flag; load() reads the flag's
    // value, which is then assigned into the copy.
    for (qsizetype r = 0; r < next.portList.size() && r < downloadSettings.portList.size(); ++r)
        next.portList[r].running = downloadSettings.portList[r].running.load();
    downloadSettings = next;
    downloadJobState.flags() = state.job;

    for (int i = 0; i < 4; ++i) {
        const QString path = eraseImagePath(i);
        const std::optional<QByteArray> &wanted = state.eraseImages[i];
        // Equal bytes, or both absent, need no write.
        if (readFileBytes(path) == wanted)
            continue;
        if (!wanted) {
            if (!QFile::remove(path))
                warn(MessageIcon::Critical, tr("Error"), tr("Cannot remove [%1]!").arg(path));
            continue;
        }
        QString reason;
        // A failed write is reported, and the loop goes on with the other images.
        if (!saveFileAtomically(path, *wanted, &reason))
            warn(MessageIcon::Critical, tr("Error"), tr("Cannot write [%1]: %2").arg(path, reason));
    }
    if (!state.eraseFolderExisted)
        QDir(m_programDir).rmdir(QStringLiteral("tmperase")); // only when left empty
}

// Returns the parse result; the dialog's records stay as they were apart from m_working.
bool QSetupDialog::readLodHeader(const QString &path)
{
    // The header parser works on the process-wide records and the erase images:
    // let it work on the dialog's state, keep what it made, and put the records
    // back as they were.
    applyState(*m_working);
    const MessageSink sink = [this](const UserMessage &m) { warn(m.icon, m.title, m.text); };
    const LodHeaderResult result = parseLodHeader(
        path, m_programDir,
        [&sink, this](const QString &flashType) { return selectFlashType(flashType, sink, m_withUsb); },
        checksumDigitsFor(m_withUsb));
    *m_working = captureState();
    applyState(*m_before);
    // A missing checksum line only warns; the return value does not depend on it.
    if (!result.checksumLinePresent)
        warn(MessageIcon::Warning, tr("Warning"),
             tr("The lod file has no checksum line; it cannot be checked.") + QLatin1Char('\n') + path);
    return bool(result);
}
