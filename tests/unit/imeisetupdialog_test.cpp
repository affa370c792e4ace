/*
 * Tests the writer setup dialog by building it over a local settings record and driving its form.
 * SetUp swaps the process-wide flash list, the COM port prober and the open-file handler for
 * fakes, and TearDown puts them back. With these fakes, every test sees three flash types, ports
 * 12, 1 and 3, and a scripted Browse. open() takes a dump() of the record before it builds a
 * QImeiSetupDialog over an ImeiSetupEdition. Tests then compare the record after Cancel or a
 * refused OK against that snapshot, and read the result, focus and messages captured by
 * MessageRecorder. The last test plugs in its own WriterSetupEdition to show that the dialog takes
 * its form, filters, checks and storage from the edition.
 */
#include "dialogs/dialogmessages.h"
#include "dialogs/messagebox.h"
#include "dialogs/qcolordelegate.h"
#include "dlconfig/flashlist.h"
#include "writer/imeisetupedition.h"
#include "writer/imeiwritersettings.h"
#include "writer/qimeisetupdialog.h"
#include "writer/writerflashtype.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Folds a flag into dump's strings as one character, so false gives "0" and true gives "1".
QString flag(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// Every field of the record, for comparing two states of it.
QStringList dump(const ImeiWriterSettings &s)
{
    // Groups the fields into seven labelled strings. A failed comparison of two dumps then names
    // the group that changed instead of one long line. Numbers pass through arg() in decimal, so
    // flashBase 0x02000000 appears as 33554432.
    return {"port=" + s.com + "|" + s.baud + "|" + flag(s.useUsb),
            "flash=" + s.flashType + "|" + s.selectedFlashType + "|" + s.hstRamrunFile + "|" + s.usbRamrunFile,
            QStringLiteral("geometry=%1,%2,%3,%4,%5")
                .arg(s.flashBase)
                .arg(s.calibAddr)
                .arg(s.calibSize)
                .arg(s.factAddr)
                .arg(s.factSize),
            QStringLiteral("source=%1,%2,%3,").arg(s.sourceType).arg(s.maxNum).arg(s.imeiNum) + s.excelFile,
            "custom=" + s.activeInitNum + "|" + s.activeMaskNum + "|" + s.initNum14 + "|" + s.maskNum14 + "|"
                + s.initNum + "|" + s.maskNum + "|" + flag(s.nextImei) + flag(s.imei14),
            "flags=" + flag(s.isGet) + s.preBitFlag + flag(s.isSet) + s.setBitFlag + flag(s.isFun) + s.setModeFlag
                + flag(s.isCanCfg),
            "more=" + flag(s.verifyRead) + flag(s.validate) + s.password + flag(s.settingsUsable) + s.settingsFault};
}

// Every entry shares the calibration offset and size, and its programmer names come from its name.
// For example, "flsh_spi16m" gives host_flsh_spi16m.lod and usb_flsh_spi16m.lod, which
// OkStoresEveryField later expects under "ramrun/".
FlashTypeRecord flashEntry(const QString &name, const QString &factAddr, const QString &factSize)
{
    FlashTypeRecord r;
    r.name = name;
    r.factAddr = factAddr;
    r.factSize = factSize;
    r.calibAddr = "0x3FC000";
    r.calibSize = "0x2000";
    r.hstRamrun = "host_" + name + ".lod";
    r.usbRamrun = "usb_" + name + ".lod";
    return r;
}

// Text of the refusal shown when no listed flash type is selected; both the dialog's own check and
// SnLikeEdition::commit are expected to produce it.
const QString kNotListed = QStringLiteral("The flash you had selected was not existed in our flash list");

class ImeiSetupDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The list is saved so TearDown can restore it. The three entries below are what
        // comboFlashType offers in this order: index 1 is flsh_spi16m and index 2 is flsh_big.
        savedFlash = flashList;
        flashList = {flashEntry("flsh_spi32m", "0x3FE000", "0x1000"), flashEntry("flsh_spi16m", "0x1FE000", "0x800"),
                     flashEntry("flsh_big", "0x1FE000", "0x1004")};
        // The prober hands the ports out of order. FormShowsTheRecord expects COM12 at index 2 of
        // three, so the combo lists them by number and not in probe order.
        previousProber = setComPortProber([] { return QList<int>{12, 1, 3}; });
        // Stands in for the file dialog: each call records its caption, start folder and filters,
        // then returns nextChosenFile. An empty nextChosenFile acts as a cancelled dialog.
        previousOpen = setOpenFileHandler(
            [this](QWidget *, const QString &caption, const QString &folder, const QStringList &filters) {
                browseCaptions << caption;
                browseFolders << folder;
                browseFilters << filters;
                return nextChosenFile;
            });

        // The record as a settings file with the custom source in use leaves it,
        // its flash type selected.
        ImeiWriterSettings &s = settings;
        // The values FormShowsTheRecord reads back, and the base that the table tests copy and
        // vary per case.
        s.com = "COM3";
        s.baud = "921600";
        s.useUsb = false;
        s.flashType = "flsh_spi32m";
        s.flashBase = 0x02000000;
        s.selectedFlashType = "flsh_spi32m";
        s.hstRamrunFile = "ramrun/host_flsh_spi32m.lod";
        s.usbRamrunFile = "ramrun/usb_flsh_spi32m.lod";
        // The factory and calibration addresses are flashBase plus the list entry's offsets:
        // 0x02000000 + 0x3FE000 = 0x023FE000, and 0x02000000 + 0x3FC000 = 0x023FC000.
        s.factAddr = 0x023FE000;
        s.factSize = 0x1000;
        s.calibAddr = 0x023FC000;
        s.calibSize = 0x2000;
        // Source type 2 checks radioCustom, and imeiNum 2 checks radioBtnTwo;
        // SourceEnablesItsOwnControls shows 0 as manual and 1 as the Excel file.
        s.sourceType = 2;
        s.maxNum = 500;
        s.imeiNum = 2;
        s.excelFile = "/line/imei.xls";
        s.imei14 = true;
        // With imei14 set, the active pair is the 14-digit pair, so the number lines show it and
        // accept at most 14 characters.
        s.initNum14 = s.activeInitNum = "35123456000000";
        s.maskNum14 = s.activeMaskNum = "35123456******";
        s.initNum = "351234560000000";
        s.maskNum = "***************";
        s.nextImei = true;
        s.isGet = true;
        s.preBitFlag = "0x04";
        s.isSet = false;
        s.setBitFlag = "0x08";
        s.isFun = true;
        s.setModeFlag = "1";
        s.isCanCfg = true;
        s.verifyRead = true;
        s.password = "hash";
        s.validate = true;
        s.settingsUsable = true;
    }

    void TearDown() override
    {
        // The dialog is destroyed first, while the fakes and the flash list it was built against
        // are still in place.
        dlg.reset();
        setComPortProber(previousProber);
        setOpenFileHandler(previousOpen);
        presentComPorts.clear();
        flashList = savedFlash;
    }

    // The snapshot is retaken on every call. A second open() in a test therefore compares against
    // the record as the previous dialog left it, and the new dialog replaces the old one.
    Ui_imeiSetupDlg &open()
    {
        before = dump(settings);
        // OK stores through the edition into the fixture's settings, which is where the tests read
        // their results. "/program" is the folder that Browse falls back to in
        // BrowseStartsInTheFileFolderOrTheProgramFolder.
        dlg = std::make_unique<QImeiSetupDialog>(std::make_unique<ImeiSetupEdition>(settings), nullptr,
                                                 "/program");
        // Showing and activating the dialog lets focusName() and isVisible() report real state
        // after OK.
        dlg->show();
        dlg->activateWindow();
        return dlg->form();
    }

    // Returns the object name of the focused widget, or an empty string when nothing has focus.
    // The refusal tests use it to see which line OK sends the user back to.
    QString focusName() const { return dlg->focusWidget() ? dlg->focusWidget()->objectName() : QString(); }

    ImeiWriterSettings settings;
    std::unique_ptr<QImeiSetupDialog> dlg;
    // The messages the dialog raises are read back from here: their count and texts, and for each
    // entry the icon, title, buttons and parent.
    MessageRecorder boxes;
    QStringList before;
    QStringList browseCaptions, browseFolders;
    QList<QStringList> browseFilters;
    QString nextChosenFile;

private:
    QList<FlashTypeRecord> savedFlash;
    ComPortProber previousProber;
    OpenFileHandler previousOpen;
};

// ------------------------------------------------------------------ the form

TEST_F(ImeiSetupDialogTest, FormShowsTheRecord)
{
    Ui_imeiSetupDlg &ui = open();
    EXPECT_EQ(dlg->windowTitle(), "Setup");
    EXPECT_EQ(dlg->font().family(), "Verdana");
    EXPECT_GE(dlg->width(), 774);
    EXPECT_GE(dlg->height(), 626);
    EXPECT_EQ(ui.groupBox_2->objectName(), "groupBox_2");
    EXPECT_EQ(ui.groupBox_2->title(), "Port setting");
    EXPECT_EQ(ui.groupBoxSurce->title(), "IMEI source");
    EXPECT_EQ(ui.checkBoxRead->text(), "Verify the IMEI Number");
    EXPECT_EQ(ui.pushButtonCancel->text(), "Canecl");
    EXPECT_EQ(ui.labelMaxNum->text(), "Max limited number");

    // Ports from the same listing as the download tools' editor, in order, with their numbers.
    ASSERT_EQ(ui.comboCom->count(), 3);
    EXPECT_EQ(ui.comboCom->itemText(2), "COM12");
    EXPECT_EQ(ui.comboCom->itemData(2).toInt(), 12);
    EXPECT_EQ(ui.comboCom->currentText(), "COM3");
    EXPECT_EQ(ui.comboBaud->currentText(), "921600");
    EXPECT_FALSE(ui.checkBoxUSB->isChecked());
    EXPECT_TRUE(ui.groupBoxPortHst->isChecked());
    EXPECT_EQ(ui.comboFlashType->count(), 3);
    EXPECT_EQ(ui.comboFlashType->currentText(), "flsh_spi32m");

    // The count of 2 selects radioBtnTwo, and source type 2 selects radioCustom.
    EXPECT_TRUE(ui.radioBtnTwo->isChecked());
    EXPECT_FALSE(ui.radioBtnOne->isChecked());
    EXPECT_TRUE(ui.radioCustom->isChecked());
    EXPECT_EQ(ui.lineExcelPath->text(), "/line/imei.xls");
    EXPECT_EQ(ui.lineInitNumber->text(), "35123456000000");
    EXPECT_EQ(ui.lineMaskNumber->text(), "35123456******");
    EXPECT_EQ(ui.lineInitNumber->maxLength(), 14);
    EXPECT_EQ(ui.lineMaskNumber->maxLength(), 14);
    EXPECT_EQ(ui.lineMaxNum->text(), "500");
    EXPECT_TRUE(ui.checkBoxAddOrEqual->isChecked());
    EXPECT_TRUE(ui.checkBoxRead->isChecked());

    EXPECT_TRUE(ui.groupBoxWR->isEnabled());
    EXPECT_TRUE(ui.checkPreBit->isChecked());
    // A preBitFlag of "0x04" is shown as "The 3rd worksite". The set-bit combo is checked through
    // its item data, which is the string OK stores.
    EXPECT_EQ(ui.comboPreBit->currentText(), "The 3rd worksite");
    EXPECT_TRUE(ui.comboPreBit->isEnabled());
    EXPECT_FALSE(ui.checkSetbit->isChecked());
    EXPECT_EQ(ui.comboSetBit->currentData().toString(), "0x08");
    EXPECT_FALSE(ui.comboSetBit->isEnabled());
    // A setModeFlag of "1" is shown as "Auto dial mode"; the unchecked set-bit box leaves its
    // combo disabled.
    EXPECT_EQ(ui.comboModeBit->currentText(), "Auto dial mode");
    EXPECT_TRUE(ui.comboModeBit->isEnabled());

    // The check boxes enable their combos.
    ui.checkSetbit->click();
    EXPECT_TRUE(ui.comboSetBit->isEnabled());
    ui.checkPreBit->click();
    EXPECT_FALSE(ui.comboPreBit->isEnabled());
    ui.checkSetMode->click();
    EXPECT_FALSE(ui.comboModeBit->isEnabled());
}

TEST_F(ImeiSetupDialogTest, FormFollowsLengthCountAndFlagSwitch)
{
    // With the 15-digit pair active, the limit rises to 15 characters. A count of 7 matches no
    // radio and shows as radioBtnOne, and isCanCfg false disables the whole flag group.
    settings.imei14 = false;
    settings.activeInitNum = settings.initNum;
    settings.activeMaskNum = settings.maskNum;
    settings.imeiNum = 7;
    settings.isCanCfg = false;
    settings.setModeFlag = "0x03"; // as an older file may hold it
    Ui_imeiSetupDlg &ui = open();
    EXPECT_EQ(ui.lineInitNumber->maxLength(), 15);
    EXPECT_TRUE(ui.radioBtnOne->isChecked());
    EXPECT_FALSE(ui.groupBoxWR->isEnabled());
    // "0x03" lands on index 3, the same item a plain "3" would select.
    EXPECT_EQ(ui.comboModeBit->currentIndex(), 3);
}

// ------------------------------------------------------------------ input filters

TEST_F(ImeiSetupDialogTest, NumberLinesKeepOnlyTheirCharacters)
{
    // Initial-number lines keep only ASCII digits. Mask lines keep only digits and '*'. For
    // example, "3512*a*-*" keeps "3512***", and Arabic-Indic digits are dropped entirely.
    const struct
    {
        bool mask;
        const char *input;
        const char *kept;
    } table[] = {
        {false, "3512-3456a0000", "351234560000"},
        {false, "12*34", "1234"},
        {false, "\u0661\u0662", ""}, // digits of another script
        {true, "3512*a*-*", "3512***"},
        {true, "#12%*", "12*"},
        {true, "0123456789*", "0123456789*"},
    };
    Ui_imeiSetupDlg &ui = open();
    for (const auto &c : table) {
        SCOPED_TRACE(c.input);
        QLineEdit *line = c.mask ? ui.lineMaskNumber : ui.lineInitNumber;
        line->clear();
        // insert puts the whole string in at once, as a paste would, so the filter sees several
        // characters in one edit.
        line->insert(QString::fromUtf8(c.input)); // as typed or pasted
        EXPECT_EQ(line->text(), QString::fromUtf8(c.kept));
    }
    // A typed letter goes at once.
    ui.lineInitNumber->setText("123");
    ui.lineInitNumber->insert("x");
    EXPECT_EQ(ui.lineInitNumber->text(), "123");
}

// ------------------------------------------------------------------ enabling per source

TEST_F(ImeiSetupDialogTest, SourceEnablesItsOwnControls)
{
    // The radio states and the enabling expected for each source.
    struct Expect
    {
        bool manual, excel, custom; // radio buttons
        bool path, numbers, maxNum, addOne, validate;
    };
    // Only the manual source enables Validate, and only the custom source enables the number lines
    // and the add-one box. The Excel and custom sources both enable the limit. asBuilt is the
    // state for an unknown source type: no radio is checked and everything is enabled.
    const Expect manual{true, false, false, false, false, false, false, true};
    const Expect excel{false, true, false, true, false, true, false, false};
    const Expect custom{false, false, true, false, true, true, true, false};
    const Expect asBuilt{false, false, false, true, true, true, true, true};

    const auto check = [](const Ui_imeiSetupDlg &ui, const Expect &e) {
        EXPECT_EQ(ui.radioManual->isChecked(), e.manual);
        EXPECT_EQ(ui.radioExcel->isChecked(), e.excel);
        EXPECT_EQ(ui.radioCustom->isChecked(), e.custom);
        EXPECT_EQ(ui.lineExcelPath->isEnabled(), e.path);
        EXPECT_EQ(ui.pushBrowse->isEnabled(), e.path);
        EXPECT_EQ(ui.lineInitNumber->isEnabled(), e.numbers);
        EXPECT_EQ(ui.lineMaskNumber->isEnabled(), e.numbers);
        EXPECT_EQ(ui.lineMaxNum->isEnabled(), e.maxNum);
        EXPECT_EQ(ui.checkBoxAddOrEqual->isEnabled(), e.addOne);
        EXPECT_EQ(ui.checkBoxValidate->isEnabled(), e.validate);
    };

    const struct
    {
        int sourceType;
        Expect expect;
    } opening[] = {{0, manual}, {1, excel}, {2, custom}, {7, asBuilt}};
    for (const auto &c : opening) {
        SCOPED_TRACE(c.sourceType);
        settings.sourceType = c.sourceType;
        check(open(), c.expect);
        // Validate shows the record whatever the source.
        EXPECT_TRUE(dlg->form().checkBoxValidate->isChecked());
    }

    // Starting from manual, each click must switch the enabling at once, with no reopening.
    settings.sourceType = 0;
    Ui_imeiSetupDlg &ui = open();
    ui.radioCustom->click();
    check(ui, custom);
    ui.radioExcel->click();
    check(ui, excel);
    ui.radioManual->click();
    check(ui, manual);
}

// ------------------------------------------------------------------ port mode

TEST_F(ImeiSetupDialogTest, PortControlsFollowEachOtherAndCancelKeepsTheMode)
{
    Ui_imeiSetupDlg &ui = open();
    // USB and the host group exclude each other: checking USB unchecks the group and disables the
    // COM combo, while the record keeps useUsb false until OK.
    ui.checkBoxUSB->click();
    EXPECT_FALSE(ui.groupBoxPortHst->isChecked());
    EXPECT_FALSE(ui.comboCom->isEnabled());
    EXPECT_FALSE(settings.useUsb);
    // setChecked does not emit clicked, so the slot is called by hand to get the same effect as a
    // click.
    ui.groupBoxPortHst->setChecked(true);
    dlg->chkSelHst(true); // as a click on the group's check box
    EXPECT_FALSE(ui.checkBoxUSB->isChecked());
    ui.checkBoxUSB->click();

    // Everything else changed too; Cancel leaves the record as it was.
    ui.comboCom->setCurrentIndex(2);
    ui.comboFlashType->setCurrentIndex(1);
    ui.radioExcel->click();
    ui.lineExcelPath->setText("/other.xls");
    ui.lineMaxNum->setText("7");
    ui.radioBtnFour->click();
    ui.checkSetbit->click();
    ui.checkBoxRead->click();
    ui.pushButtonCancel->click();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(dump(settings), before);
    EXPECT_EQ(boxes.count(), 0);

    // OK takes the mode.
    open().checkBoxUSB->click();
    dlg->form().pushButtonOK->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(settings.useUsb);
}

// ------------------------------------------------------------------ OK

TEST_F(ImeiSetupDialogTest, OkStoresEveryField)
{
    Ui_imeiSetupDlg &ui = open();
    ui.checkBoxUSB->click();
    ui.comboCom->setCurrentIndex(2);
    // Index 1 is flsh_spi16m, and radioBtnFour below stores a count of 4.
    ui.comboFlashType->setCurrentIndex(1);
    ui.radioBtnFour->click();
    ui.lineInitNumber->setText("86000000000001");
    ui.lineMaskNumber->setText("860000000*****");
    // The add-one box starts checked because nextImei is true, so this click turns nextImei off.
    ui.checkBoxAddOrEqual->click();
    ui.lineMaxNum->setText("100000");
    ui.lineExcelPath->setText("/new/list.xls");
    ui.checkBoxRead->click();
    // Unchecking pre-bit clears isGet but keeps "0x04" as the stored flag. Set-bit index 5 stores
    // "0x20", and mode index 2 stores "2".
    ui.checkPreBit->click();
    ui.checkSetbit->click();
    ui.comboSetBit->setCurrentIndex(5);
    ui.comboModeBit->setCurrentIndex(2);
    ui.pushButtonOK->click();

    // On failure, the message texts are printed to show which check refused.
    ASSERT_EQ(boxes.count(), 0) << boxes.texts().join('\n').toStdString();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    const ImeiWriterSettings &s = settings;
    EXPECT_TRUE(s.useUsb);
    EXPECT_EQ(s.com, "COM12");
    EXPECT_EQ(s.baud, "921600");
    EXPECT_EQ(s.sourceType, 2);
    EXPECT_EQ(s.imeiNum, 4);
    EXPECT_EQ(s.activeInitNum, "86000000000001");
    EXPECT_EQ(s.activeMaskNum, "860000000*****");
    EXPECT_EQ(s.initNum14, "35123456000000"); // the file's pair is the saver's business
    EXPECT_FALSE(s.nextImei);
    EXPECT_TRUE(s.imei14);
    EXPECT_EQ(s.maxNum, 100000);
    EXPECT_EQ(s.excelFile, "/new/list.xls");
    EXPECT_FALSE(s.verifyRead);
    EXPECT_TRUE(s.validate);
    EXPECT_FALSE(s.isGet);
    EXPECT_EQ(s.preBitFlag, "0x04");
    EXPECT_TRUE(s.isSet);
    EXPECT_EQ(s.setBitFlag, "0x20");
    EXPECT_TRUE(s.isFun);
    EXPECT_EQ(s.setModeFlag, "2");
    // The flash type's geometry and programmers from the flash list.
    EXPECT_EQ(s.flashType, "flsh_spi16m");
    EXPECT_EQ(s.selectedFlashType, "flsh_spi16m");
    // 0x02000000 + 0x1FE000 = 0x021FE000, with the entry's 0x800 as the size.
    EXPECT_EQ(s.factAddr, 0x021FE000u);
    EXPECT_EQ(s.factSize, 0x800u);
    EXPECT_EQ(s.hstRamrunFile, "ramrun/host_flsh_spi16m.lod");
    EXPECT_EQ(s.usbRamrunFile, "ramrun/usb_flsh_spi16m.lod");
    EXPECT_EQ(s.password, "hash");
    EXPECT_TRUE(s.isCanCfg);
}

TEST_F(ImeiSetupDialogTest, EveryRefusalNamesItsLineAndStoresNothing)
{
    // Expected refusal texts. The flash refusals use the title "Error", while the line checks use
    // "Warning".
    const QString digits = QStringLiteral("Max limited number must be digits.");
    const QString exceed = QStringLiteral("Max limited number can't exceed 100000");
    const QString badInit = QStringLiteral("Initial number must be digits and consist of 14 characters.");
    const QString badMask = QStringLiteral("Mask is invalid.");
    const QString noMatch = QStringLiteral("Initial number and Mask should match");
    const MessageIcon C = MessageIcon::Critical;
    // Each case makes one bad edit over a valid record and names the line whose focus OK should
    // set, or nullptr when no line applies. A limit of "99999999999" gets the exceed text and not
    // the digits text, even though it is beyond any int. A mask that is only shorter than the
    // number is reported on the initial-number line.
    const struct
    {
        const char *name;
        bool imei14;
        std::function<void(Ui_imeiSetupDlg &)> edit;
        MessageIcon icon;
        QString title;
        QString text;
        const char *focus; // nullptr: no line named
    } cases[] = {
        {"limit with a letter", true, [](Ui_imeiSetupDlg &ui) { ui.lineMaxNum->setText("10a0"); }, C, "Warning",
         digits, "lineMaxNum"},
        {"limit with a sign", true, [](Ui_imeiSetupDlg &ui) { ui.lineMaxNum->setText("-1"); }, C, "Warning",
         digits, "lineMaxNum"},
        {"limit in digits of another script", true,
         [](Ui_imeiSetupDlg &ui) { ui.lineMaxNum->setText(QString::fromUtf8("\u0661\u0662")); }, C, "Warning",
         digits, "lineMaxNum"},
        {"limit one above 100000, data file", true,
         [](Ui_imeiSetupDlg &ui) {
             ui.radioExcel->click();
             ui.lineMaxNum->setText("100001");
         },
         C, "Warning", exceed, "lineMaxNum"},
        {"limit beyond any int", true, [](Ui_imeiSetupDlg &ui) { ui.lineMaxNum->setText("99999999999"); }, C,
         "Warning", exceed, "lineMaxNum"},
        {"14 digits where 15 are wanted", false, [](Ui_imeiSetupDlg &ui) { ui.lineInitNumber->setText("35123456000000"); },
         C, "Warning", badInit, "lineInitNumber"},
        {"initial number too short", true, [](Ui_imeiSetupDlg &ui) { ui.lineInitNumber->setText("3512345600000"); },
         C, "Warning", badInit, "lineInitNumber"},
        {"empty mask", true, [](Ui_imeiSetupDlg &ui) { ui.lineMaskNumber->clear(); }, C, "Warning", badMask,
         "lineMaskNumber"},
        {"mask not ending in '*'", true, [](Ui_imeiSetupDlg &ui) { ui.lineMaskNumber->setText("35123456*****0"); },
         C, "Warning", badMask, "lineMaskNumber"},
        {"digit between two '*'", true, [](Ui_imeiSetupDlg &ui) { ui.lineMaskNumber->setText("3512345*6*****"); },
         C, "Warning", badMask, "lineMaskNumber"},
        {"mask shorter than the number", true,
         [](Ui_imeiSetupDlg &ui) { ui.lineMaskNumber->setText("3512345******"); }, C, "Warning", noMatch,
         "lineInitNumber"},
        {"fixed digit that differs", true, [](Ui_imeiSetupDlg &ui) { ui.lineMaskNumber->setText("35123457******"); },
         C, "Warning", noMatch, "lineInitNumber"},
        {"flash type not listed", true, [](Ui_imeiSetupDlg &ui) { ui.comboFlashType->setCurrentIndex(-1); }, C,
         "Error", kNotListed, nullptr},
        {"flash type whose factory sector the writer cannot use", true,
         [](Ui_imeiSetupDlg &ui) { ui.comboFlashType->setCurrentIndex(2); }, C, "Error",
         writerFactSizeFault("flsh_big", 0x1004), nullptr},
    };

    // Each case starts from this copy, so an earlier case's changes cannot leak into the next.
    const ImeiWriterSettings base = settings;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings = base;
        settings.imei14 = c.imei14;
        // For the 15-digit case, the active pair is set to a matching 15-character mask, so the
        // typed 14-digit number is the only fault.
        if (!c.imei14) {
            settings.activeInitNum = settings.initNum;
            settings.activeMaskNum = "351234560******";
        }
        Ui_imeiSetupDlg &ui = open();
        // Changes that a refused OK must not leave behind.
        ui.checkBoxUSB->click();
        ui.comboCom->setCurrentIndex(0);
        ui.radioBtnThree->click();
        c.edit(ui);
        // Clearing here leaves only the boxes that OK raises to be counted.
        boxes.clear();

        ui.pushButtonOK->click();

        // Exactly one box appears: OK stops at the first refusal, parents the box on the dialog,
        // keeps the dialog open and does not accept.
        ASSERT_EQ(boxes.count(), 1);
        const MessageRecorder::Entry box = boxes.entries()[0];
        EXPECT_EQ(box.message.icon, c.icon);
        EXPECT_EQ(box.message.title, c.title);
        EXPECT_EQ(box.message.text, c.text);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_EQ(box.parent, dlg.get());
        if (c.focus) {
            EXPECT_EQ(focusName(), QString::fromLatin1(c.focus));
        }
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_NE(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(dump(settings), before);
    }
}

TEST_F(ImeiSetupDialogTest, AcceptedSourcesAndLimits)
{
    // Cases that OK must accept, each with an optional change to the record before opening and an
    // edit before OK.
    const struct
    {
        const char *name;
        std::function<void(ImeiWriterSettings &)> prepare;
        std::function<void(Ui_imeiSetupDlg &)> edit;
        int maxNum;
    } cases[] = {
        {"manual input does not look at the limit", {},
         [](Ui_imeiSetupDlg &ui) {
             ui.radioManual->click();
             ui.lineMaxNum->setText("12ab");
         },
         500},
        {"limit of 100000 with leading zeros", {}, [](Ui_imeiSetupDlg &ui) { ui.lineMaxNum->setText("000100000"); },
         100000},
        {"empty limit", {}, [](Ui_imeiSetupDlg &ui) { ui.lineMaxNum->clear(); }, 0},
        {"15 digits, mask of eleven digits and four '*'",
         [](ImeiWriterSettings &s) {
             s.imei14 = false;
             s.activeInitNum = s.initNum;
             s.activeMaskNum = s.maskNum;
         },
         [](Ui_imeiSetupDlg &ui) {
             ui.lineInitNumber->setText("351234567890123");
             ui.lineMaskNumber->setText("35123456789****");
         },
         500},
        {"mask of '*' only", {}, [](Ui_imeiSetupDlg &ui) { ui.lineMaskNumber->setText("**************"); }, 500},
    };
    const ImeiWriterSettings base = settings;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings = base;
        if (c.prepare)
            c.prepare(settings);
        Ui_imeiSetupDlg &ui = open();
        c.edit(ui);
        ui.pushButtonOK->click();
        ASSERT_EQ(boxes.count(), 0) << boxes.texts().join('\n').toStdString();
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(settings.maxNum, c.maxNum);
        // What is stored is exactly what the lines hold after filtering.
        EXPECT_EQ(settings.activeInitNum, ui.lineInitNumber->text());
        EXPECT_EQ(settings.activeMaskNum, ui.lineMaskNumber->text());
    }
}

// A port that is not plugged in now, or a baud rate the list does not offer,
// leaves its combo empty; OK keeps what the record held.
TEST_F(ImeiSetupDialogTest, PortOrBaudNotOfferedKeepsTheStoredOne)
{
    // COM7 is not among the probed ports 1, 3 and 12, and none of these four stored values has an
    // item in its combo.
    settings.com = "COM7";
    settings.baud = "115200";
    settings.preBitFlag = "0x00"; // as the default file has it
    settings.setModeFlag = "9";
    Ui_imeiSetupDlg &ui = open();
    EXPECT_EQ(ui.comboCom->currentIndex(), -1);
    EXPECT_EQ(ui.comboBaud->currentIndex(), -1);
    EXPECT_EQ(ui.comboPreBit->currentIndex(), -1);
    EXPECT_EQ(ui.comboModeBit->currentIndex(), -1);
    // OK with no selection keeps the stored strings and does not blank them.
    ui.pushButtonOK->click();
    ASSERT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(settings.com, "COM7");
    EXPECT_EQ(settings.baud, "115200");
    EXPECT_EQ(settings.preBitFlag, "0x00");
    EXPECT_EQ(settings.setModeFlag, "9");
}

// Enter in a line finishes the dialog through OK's checks (never opens Browse).
TEST_F(ImeiSetupDialogTest, EnterInALinePressesOk)
{
    // The Excel source makes OK check the limit, so the Enter below has a refusal to show.
    settings.sourceType = 1;
    Ui_imeiSetupDlg &ui = open();
    // Focus sits in the path line, next to Browse; Enter must run OK's checks and never open the
    // file dialog, so browseFolders stays empty.
    ui.lineExcelPath->setFocus();
    ui.lineMaxNum->setText("100001");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(ui.lineExcelPath, &press);
    EXPECT_EQ(boxes.texts(), QStringList({"Max limited number can't exceed 100000"}));
    EXPECT_TRUE(browseFolders.isEmpty());

    // With a valid limit, Enter from another line accepts and closes the dialog.
    ui.lineMaxNum->setText("300");
    QApplication::sendEvent(ui.lineMaxNum, &press);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(settings.maxNum, 300);
}

// ------------------------------------------------------------------ browse

TEST_F(ImeiSetupDialogTest, BrowseStartsInTheFileFolderOrTheProgramFolder)
{
    // A missing path, "Undefined", an empty path or a bare file name starts Browse in the program
    // folder. A path with a folder starts in that folder, whether it uses '/' or '\'.
    const struct
    {
        QString path;
        QString folder;
    } cases[] = {{"Undefined", "/program"}, {"", "/program"}, {"imei.xls", "/program"},
                 {"/data/lists/imei.xls", "/data/lists"}, {"C:\\lists\\imei.xls", "C:\\lists"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        settings.excelFile = c.path;
        settings.sourceType = 1;
        Ui_imeiSetupDlg &ui = open();
        browseFolders.clear();
        nextChosenFile.clear(); // cancelled: the line stays
        ui.pushBrowse->click();
        ASSERT_EQ(browseFolders.size(), 1);
        EXPECT_EQ(browseFolders[0], c.folder);
        EXPECT_EQ(browseCaptions.last(), "Select Excel File");
        EXPECT_EQ(browseFilters.last(), QStringList({"Excel files (*.xls)"}));
        EXPECT_EQ(ui.lineExcelPath->text(), c.path);
    }
    // The loop's last dialog stays open; a chosen file replaces the path line.
    nextChosenFile = "/picked/new.xls";
    dlg->form().pushBrowse->click();
    EXPECT_EQ(dlg->form().lineExcelPath->text(), "/picked/new.xls");
}

// ------------------------------------------------------------------ the process-wide record

TEST_F(ImeiSetupDialogTest, PlainConstructorEditsTheProcessRecord)
{
    // The plain constructor works on the process-wide record, so that record is saved, seeded and
    // restored around the test.
    const ImeiWriterSettings saved = imeiWriterSettings;
    imeiWriterSettings = settings;
    {
        // The block ends the dialog before the check; the record already holds the value from OK.
        QImeiSetupDialog plain;
        plain.form().radioBtnThree->click();
        plain.form().pushButtonOK->click();
        EXPECT_EQ(plain.result(), QDialog::Accepted);
    }
    EXPECT_EQ(imeiWriterSettings.imeiNum, 3);
    imeiWriterSettings = saved;
}

// ------------------------------------------------------------------ another edition

// A serial-number edition in miniature: its form, texts, filters, check and record.
class SnLikeEdition : public WriterSetupEdition
{
public:
    // Holds a reference to the caller's record. values() returns a copy, and commit() writes back
    // only when it accepts.
    explicit SnLikeEdition(WriterSetupValues &record) : m_record(record) {}
    // The serial-number form lacks the count radios, the add-one box and Validate, and renames
    // groupBox_2 to "groupBox", as the test below checks.
    WriterSetupFormKind formKind() const override { return WriterSetupFormKind::SerialNumber; }
    void retitle(Ui_imeiSetupDlg &form) const override { form.groupBoxSurce->setTitle("Phone SN source"); }
    int numberLength() const override { return 17; }
    // Initial numbers keep letters, digits and '#'. For example, "0T10-MZZZ#" keeps "0T10MZZZ#".
    bool keepsInitChar(QChar c) const override { return c.isLetterOrNumber() || c == u'#'; }
    bool keepsMaskChar(QChar c) const override { return c.isLetterOrNumber() || c == u'*'; }
    WriterSetupValues values() const override { return m_record; }
    // Refuses any initial number whose length is not 17 and ignores the mask.
    WriterSetupRefusal checkCustomNumber(const QString &init, const QString &) const override
    {
        if (init.size() != 17)
            return {WriterSetupRefusal::InitNumber, "seventeen"};
        return {};
    }
    // With comboFlashType at index -1, the values reach here with an empty flashType. This refusal
    // is the box the test expects, and the record is left untouched.
    bool commit(const WriterSetupValues &values, const MessageSink &sink) override
    {
        if (values.flashType.isEmpty()) {
            sink(UserMessage{MessageIcon::Critical, "Error", kNotListed});
            return false;
        }
        m_record = values;
        return true;
    }

private:
    WriterSetupValues &m_record;
};

TEST_F(ImeiSetupDialogTest, AnotherEditionBringsItsFormFiltersChecksAndRecord)
{
    WriterSetupValues record;
    record.sourceType = 2;
    record.com = "COM1";
    record.baud = "921600";
    record.flashType = "flsh_spi32m";
    record.initNum = "0T10MZZZ201010001";
    record.maskNum = "0T10MZZZ20101****";
    record.maxNum = 10;
    record.isCanCfg = true;
    // The edition is created over the test's own record, not the fixture's.
    QImeiSetupDialog sn(std::make_unique<SnLikeEdition>(record));
    Ui_imeiSetupDlg &ui = sn.form();
    EXPECT_EQ(ui.groupBox, nullptr);
    EXPECT_EQ(ui.radioBtnOne, nullptr);
    EXPECT_EQ(ui.checkBoxValidate, nullptr);
    EXPECT_EQ(ui.checkBoxAddOrEqual, nullptr);
    EXPECT_EQ(ui.groupBox_2->objectName(), "groupBox");
    EXPECT_TRUE(ui.groupBox_2->title().isEmpty());
    EXPECT_EQ(ui.groupBoxSurce->title(), "Phone SN source");
    // The verify text follows the form kind; the limit line is enabled because source type 2 uses
    // it.
    EXPECT_EQ(ui.checkBoxRead->text(), "Verify the SN Number");
    EXPECT_EQ(ui.lineInitNumber->maxLength(), 17);
    EXPECT_TRUE(ui.lineMaxNum->isEnabled());

    ui.lineInitNumber->setText("0T10-MZZZ#");
    EXPECT_EQ(ui.lineInitNumber->text(), "0T10MZZZ#");
    // Nine characters fail the edition's length check, so the record keeps its old number.
    ui.pushButtonOK->click();
    EXPECT_EQ(boxes.texts(), QStringList({"seventeen"}));
    EXPECT_EQ(record.initNum, "0T10MZZZ201010001");

    boxes.clear();
    ui.lineInitNumber->setText("0T10MZZZ201010002");
    ui.comboFlashType->setCurrentIndex(-1);
    // Seventeen characters pass the check, but commit refuses the empty flash type.
    ui.pushButtonOK->click();
    EXPECT_EQ(boxes.texts(), QStringList({kNotListed}));
    EXPECT_NE(sn.result(), QDialog::Accepted);
    EXPECT_EQ(record.initNum, "0T10MZZZ201010001");

    boxes.clear();
    // With flsh_spi16m selected, OK is accepted. With no count radios in this form, the record
    // ends with a count of 1.
    ui.comboFlashType->setCurrentIndex(1);
    ui.pushButtonOK->click();
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(sn.result(), QDialog::Accepted);
    EXPECT_EQ(record.initNum, "0T10MZZZ201010002");
    EXPECT_EQ(record.flashType, "flsh_spi16m");
    EXPECT_EQ(record.imeiNum, 1);
}

} // namespace
