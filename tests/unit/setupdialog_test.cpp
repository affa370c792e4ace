/*
 * Drives the setup dialog through OK, Cancel, browse and keyboard paths, and checks what it leaves
 * in the global download settings, the job state and the erase images on disk. The fixture saves
 * every global it touches and installs message, open-file and COM-port hooks that record each call
 * instead of showing anything. It also builds a program folder holding two of the four erase
 * images and fills the settings with a known 32M flash layout. open() snapshots the records with
 * dump() and eraseImages() before creating the dialog, so expectRecordsUnchanged() can show that a
 * refused OK or a Cancel left everything as it was. Tests that pick a program file set
 * nextChosenFile before clicking browse, because the open-file hook returns it.
 */
#include "dialogs/dialogmessages.h"
#include "dialogs/messagebox.h"
#include "dialogs/qcolordelegate.h"
#include "dialogs/qsetupdialog.h"
#include "download/downloadsettings.h"
#include "dlconfig/flashlist.h"
#include "dlconfig/settingsfile.h"
#include "download/jobstate.h"
#include "platform/profile.h"
#include "testscopes.h"

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Erase image names in the order eraseImages() reports them: index 0 is the all image, 1 calib, 2
// fact and 3 usr, which is why the tests check images[2] for the fact image.
const char *const kEraseNames[] = {"erase_all.lod", "erase_calib.lod", "erase_fact.lod", "erase_usr.lod"};

QString flag(bool b)
{
    // Booleans become "1" or "0" so that several flags can be joined into one compact dump line.
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// Every field of the settings record, for comparing two states of it.
QStringList dump(const DownloadSettings &s)
{
    // Each field is written as "name=value" text, so a failed EXPECT_EQ between two dumps prints
    // the field that differs instead of an opaque struct comparison.
    QStringList out;
    out << "useUsb=" + flag(s.useUsb);
    // One line per port row, so a change to any row's used, running, COM or baud value shows up in
    // the comparison.
    for (const PortRecord &p : s.portList)
        out << QStringLiteral("port=%1,%2,%3,%4").arg(flag(p.used), flag(p.running), p.com, p.baud);
    for (const UsbPortRecord &u : s.usbPortList)
        out << QStringLiteral("usb=%1,%2,%3").arg(flag(u.used), flag(u.running), u.deviceName);
    out << "flashType=" + s.flashType << QStringLiteral("flashBase=%1").arg(s.flashBase)
        << "erase=" + flag(s.eraseFact) + flag(s.eraseUser) + flag(s.eraseCalib) + flag(s.eraseAll)
        << "switches=" + flag(s.isEraseCanCfg) + flag(s.isUpdate) + flag(s.isWait)
        << "ramrun=" + s.hstRamrunFile + "|" + s.usbRamrunFile
        << "eraseFiles=" + s.eraseCalibFile + "|" + s.eraseFactFile + "|" + s.eraseUserFile + "|" + s.eraseAllFile
        << QStringLiteral("geometry=%1,%2,%3,%4").arg(s.factAddr).arg(s.factSize).arg(s.calibAddr).arg(s.calibSize)
        << "files=" + s.downloadFile + "|" + s.updateFile
        << "cfp=" + flag(s.cfpAudio) + flag(s.cfpRf) + flag(s.cfpGpadc) + flag(s.cfpAll) + flag(s.updCfpAudio)
               + flag(s.updCfpRf) + flag(s.updCfpGpadc) + flag(s.updCfpAll)
        << "cfg=" + flag(s.isCfgCanCfg) + flag(s.isAudOnly) + flag(s.isLcdCanCfg) + flag(s.selLcd) + s.lcdId
        << "flags=" + flag(s.isGet) + s.preBitFlag + flag(s.isSet) + s.setBitFlag + flag(s.isFun) + s.setFunFlag
        << "more=" + flag(s.isCanCfg) + flag(s.isSetUid) + flag(s.isRfCrc) + flag(s.isRfChk)
        << QStringLiteral("mbsn=%1,%2,%3,%4,%5,%6")
               .arg(flag(s.useMbsn))
               .arg(s.mbsnSourceType)
               .arg(s.mbsnMaxNum)
               .arg(s.mbsnExcelFile, s.mbsnInitNum, s.mbsnMaskNum)
        << QStringLiteral("psn=%1,%2,%3,%4,%5,%6")
               .arg(flag(s.usePsn))
               .arg(s.psnSourceType)
               .arg(s.psnMaxNum)
               .arg(s.psnExcelFile, s.psnInitNum, s.psnMaskNum)
        << QStringLiteral("len=%1,%2").arg(s.psnLen).arg(s.bsnLen) << "password=" + s.password;
    // The list's order is fixed by this function, so two dumps of equal records compare equal
    // element by element.
    return out;
}

QStringList dump(const DownloadJobState &j)
{
    // Two strings cover every job-state field: the lengths and delay with three flags, then the
    // remaining six flags joined.
    return {QStringLiteral("%1 %2 %3 %4 %5 %6").arg(j.mbsnLength).arg(j.psnLength).arg(j.startDelayMs)
                .arg(flag(j.lodFailed), flag(j.flashFromList), flag(j.cfpFailed)),
            flag(j.lodChecksumOk) + flag(j.eraseFailed) + flag(j.downloadIsCfp) + flag(j.flashBaseHigh)
                + flag(j.programmerFailed) + flag(j.eraseImageLoaded)};
}

FlashTypeRecord flashEntry(const QString &name, const QString &factAddr, const QString &suffix)
{
    // Builds a flash list entry in which only the name and the factory offset vary. The size and
    // calibration values are shared by all entries, and each image name is a prefix plus the
    // suffix, e.g. suffix "16m.lod" gives hstRamrun "host_16m.lod".
    FlashTypeRecord r;
    r.name = name;
    r.factAddr = factAddr;
    r.factSize = "0x1000";
    r.calibAddr = "0x3FC000";
    r.calibSize = "0x2000";
    r.eraseFact = "fact_" + suffix;
    r.eraseCalib = "calib_" + suffix;
    r.eraseUser = "user_" + suffix;
    r.eraseAll = "all_" + suffix;
    r.hstRamrun = "host_" + suffix;
    r.usbRamrun = "usb_" + suffix;
    return r;
}

// Each test runs against process-wide records (downloadSettings, downloadJobState, flashList,
// lcdList, toolProfile and the hooks). SetUp copies them and TearDown writes the copies back, so
// no test leaks state into the next.
class SetupDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every path below lives inside this temporary folder, so a failed creation would make the
        // rest of SetUp meaningless.
        ASSERT_TRUE(dir.isValid());
        savedSettings = downloadSettings;
        savedJob = downloadJobState;
        savedFlash = flashList;
        savedLcd = lcdList;
        savedProfile = toolProfile();
        // With USB on, the dialog builds both the host and the USB port tables.
        // BuildWithoutUsbHasOnlyTheComPortTable turns this off again.
        toolProfile().withUsb = true;
        // The message hook records every message and answers Ok, so a test can count the messages
        // an action produced and read their icon, title and text without a box ever blocking.
        previousMessages = setMessageHandler([this](QWidget *, const UserMessage &m, QMessageBox::StandardButtons,
                                                    QMessageBox::StandardButton) {
            messages.push_back(m);
            return int(QMessageBox::Ok);
        });
        // The open-file hook records the start folder and the filters, then returns
        // nextChosenFile. That string is empty until a test sets it before clicking a browse
        // button.
        previousOpen = setOpenFileHandler([this](QWidget *, const QString &, const QString &folder,
                                                 const QStringList &filters) {
            browseFolders << folder;
            browseFilters << filters;
            return nextChosenFile;
        });
        // The list is deliberately unsorted. PortTablesShowTheRecords expects presentComPorts to
        // come out as 1, 3, 12 after the dialog opens.
        previousProber = setComPortProber([] { return QList<int>{12, 1, 3}; });

        // The program folder is where the dialog looks for tmperase images.
        // BrowseStartsInTheFileFolderOrTheProgramFolder also expects it as the browse start for
        // files with no folder.
        programDir = dir.filePath("program");
        ASSERT_TRUE(QDir().mkpath(programDir + "/tmperase"));
        // The erase images of the layout in force: two of them exist, two do not.
        writeFile(programDir + "/tmperase/erase_all.lod", "@02000000\n@02001000\n");
        writeFile(programDir + "/tmperase/erase_fact.lod", "@02003000\n");

        // flsh_spi32m is the layout in force below. flsh_test16m matches the mode named in the
        // header of writeOtherLod's file.
        flashList = {flashEntry("flsh_spi32m", "0x3FE000", "32m.lod"), flashEntry("flsh_test16m", "0x3000", "16m.lod"),
                     flashEntry("flsh_spi64m", "0x7FE000", "64m.lod")};
        // An LCD choice is stored as its id text: index 1 comes back as "0x0000753500000000" in
        // OkStoresEveryPage.
        lcdList = {{"LCD 9163", "0x0000916300000000"}, {"LCD 7535", "0x0000753500000000"}};

        programFile = dir.filePath("firmware.lod");
        // A real lod file from the test data, so the program file named in the settings exists and
        // the "is not exist" check passes by default.
        ASSERT_TRUE(QFile::copy(TEST_DATA_DIR "/lod/firmware.lod", programFile));
        updateFile = dir.filePath("update.cfp");
        // A .cfp file, which makes the dialog show the calibration parts when it is used as the
        // download file.
        writeFile(updateFile, "@02000000\n00000001\n");

        DownloadSettings &s = downloadSettings;
        // Reset to a default-constructed record before applying defaults, so nothing from a
        // previous test or the saved copy survives.
        s = DownloadSettings();
        applyDefaultSettings(s, programDir);
        s.usbPortList.clear();
        // Sixteen empty USB rows, one for each of the 16 host rows; an empty device name is shown
        // as "None".
        for (int r = 0; r < 16; ++r)
            s.usbPortList.append(UsbPortRecord{});
        s.downloadFile = programFile;
        // The addresses below match flsh_spi32m placed at this base: 0x02000000 + 0x3FE000 =
        // 0x023FE000 for the factory area and 0x02000000 + 0x3FC000 = 0x023FC000 for calibration.
        s.flashBase = 0x02000000;
        s.flashType = "flsh_spi32m";
        s.factAddr = 0x023FE000;
        s.factSize = 0x1000;
        s.calibAddr = 0x023FC000;
        s.calibSize = 0x2000;
        // Ramrun names are stored with a "ramrun/" prefix on the entry's name.
        // OkAfterAFailedOkStillTakesTheNewProgramFilesLayout expects "ramrun/host_16m.lod" in the
        // same form.
        s.hstRamrunFile = "ramrun/host_32m.lod";
        s.usbRamrunFile = "ramrun/usb_32m.lod";
        s.eraseAllFile = programDir + "/tmperase/erase_all.lod";
        s.eraseFactFile = programDir + "/tmperase/erase_fact.lod";
        // Power-on mode 0x03 is offered by the combo (index 3), so this check passes unless a case
        // changes it.
        s.isFun = true;
        s.setFunFlag = "0x03";
        downloadJobState.mbsnLength = 16;
        downloadJobState.psnLength = 20;
        // Not from the flash list, so by default the flash type is not checked against flashList;
        // the "not in the flash list" case sets it to true.
        downloadJobState.flashFromList = false;
        downloadJobState.lodChecksumOk = true;
    }

    void TearDown() override
    {
        // The dialog is destroyed first, while this test's hooks are still installed, and only
        // then are the previous hooks and the saved records put back.
        dlg.reset();
        setMessageHandler(previousMessages);
        setOpenFileHandler(previousOpen);
        setComPortProber(previousProber);
        // Opening a dialog fills presentComPorts from the probe, so it is cleared rather than left
        // for the next test.
        presentComPorts.clear();
        downloadSettings = savedSettings;
        downloadJobState = savedJob;
        flashList = savedFlash;
        lcdList = savedLcd;
        toolProfile() = savedProfile;
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The write result is not checked; callers only write short fixed strings into the
        // temporary folder.
        f.write(bytes);
    }

    // "other.lod": a program file whose header gives another flash layout (and so new
    // erase images), with the body and the checksum line given.
    void writeOtherLod(const QByteArray &body)
    {
        // The header names flsh_test16m with base 0x02000000 and factory settings at 0x3000, so
        // taking this file should give factAddr 0x02003000 and the 16m image names. The sector map
        // (four 4k sectors, then two 64k) shapes the regenerated erase images.
        writeFile(dir.filePath("other.lod"), "#$mode=flsh_test16m\n#$sectormap=(4x4k,2x64k)\n#$base=0x02000000\n"
                                             "#$CALIB_BASE=0x2000\n#$FACT_SETTINGS_BASE=0x3000\n"
                                             "#$USER_DATA_BASE=0x10000\n#$USER_DATA_SIZE=0x8000\n@02000000\n"
                                             + body);
    }

    // Reads the four erase images in kEraseNames order. A missing file is nullopt rather than
    // empty bytes, so creating an empty image counts as a change.
    std::vector<std::optional<QByteArray>> eraseImages() const
    {
        std::vector<std::optional<QByteArray>> out;
        for (const char *name : kEraseNames) {
            QFile f(programDir + "/tmperase/" + name);
            // A file that cannot be opened is reported as absent; in this fixture that means
            // erase_calib.lod and erase_usr.lod before any OK.
            out.push_back(f.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(f.readAll()) : std::nullopt);
        }
        return out;
    }

    // Opens the dialog on the Flash page, remembering the records as they were.
    Ui_SetupDialog &open(int tab = 2)
    {
        // Snapshots are taken before the dialog exists, so anything the dialog writes while
        // opening or editing shows up as a difference.
        before = dump(downloadSettings);
        beforeJob = dump(downloadJobState);
        beforeErase = eraseImages();
        // Replacing dlg destroys any dialog a previous loop iteration left open, so each call
        // starts from a fresh dialog reading the current records.
        dlg = std::make_unique<QSetupDialog>(nullptr, tab, programDir);
        dlg->show();
        // Activation lets focus checks and key events reach the dialog's widgets.
        dlg->activateWindow();
        return dlg->form();
    }

    void expectRecordsUnchanged()
    {
        // Checks all three records against the last open(), which is what a refused OK and a
        // Cancel are required to preserve.
        EXPECT_EQ(dump(downloadSettings), before);
        EXPECT_EQ(dump(downloadJobState), beforeJob);
        EXPECT_EQ(eraseImages(), beforeErase);
    }

    QTemporaryDir dir;
    QString programDir, programFile, updateFile;
    std::unique_ptr<QSetupDialog> dlg;
    std::vector<UserMessage> messages;
    QStringList browseFolders;
    QList<QStringList> browseFilters;
    // Empty by default, so a browse click picks nothing unless the test sets this first.
    QString nextChosenFile;
    // Filled by open(): the dumps of the settings and job state as the dialog found them.
    QStringList before, beforeJob;
    // The erase images as they were at open(), with nullopt for those that did not exist.
    std::vector<std::optional<QByteArray>> beforeErase;

    DownloadSettings savedSettings;
    DownloadJobState savedJob;
    QList<FlashTypeRecord> savedFlash;
    QList<LcdTypeRecord> savedLcd;
    ToolProfile savedProfile;
    // Hooks that were installed before SetUp, reinstalled in TearDown.
    MessageHandler previousMessages;
    OpenFileHandler previousOpen;
    ComPortProber previousProber;
};

// ------------------------------------------------------------------ acceptance checks

struct CheckCase
{
    // Label for SCOPED_TRACE, so a failure names the case it came from.
    const char *name;
    std::function<void(DownloadSettings &, DownloadJobState &)> prepare; // before the dialog opens
    std::function<void(Ui_SetupDialog &)> edit;                         // in the open dialog
    // Icon, title and text expected of the single message the refused OK produces.
    MessageIcon icon;
    QString title;
    QString text;
    int page;          // current page afterwards (the dialog opens on page 2)
    const char *focus; // object name of the focused widget, or nullptr
};

// Enables the MBSN group and picks the custom source; OkStoresEveryPage expects this to be stored
// as mbsnSourceType 3.
void tickMbsnCustom(Ui_SetupDialog &ui)
{
    ui.groupBoxMBSN->setChecked(true);
    ui.radioButtonMBCustom->setChecked(true);
}

void tickPsnCustom(Ui_SetupDialog &ui)
{
    ui.groupBoxPSN->setChecked(true);
    ui.radioButtonPCustom->setChecked(true);
}

// Position is 1-based: replaced(kMask, 16, '1') changes the last character and gives
// "T10MZZZ20101***1". Position 0 or past the end is not handled.
QString replaced(const QString &text, int position, QChar c)
{
    QString out = text;
    out[position - 1] = c;
    return out;
}

// Sixteen characters, twelve fixed ones followed by the counter "0001". These are the MBSN initial
// number and mask the dialog shows in this fixture, as
// StoredSerialNumbersAreNotCutToTheConfiguredLength checks.
const QString kInit = QStringLiteral("T10MZZZ201010001");
// The twelve fixed characters of kInit followed by four '*' for the counter positions 13 to 16.
const QString kMask = QStringLiteral("T10MZZZ20101****");

// Each case makes exactly one check fail, then presses OK. It expects one message with the given
// icon, title and text, the named page and focused widget, a dialog still open and not accepted,
// and no change to any record or erase image.
TEST_F(SetupDialogTest, EveryRefusedCheckNamesItsFieldAndChangesNothing)
{
    // Used for cases where the fixture's records already pass everything except what the edit
    // breaks.
    const auto none = [](DownloadSettings &, DownloadJobState &) {};
    const MessageIcon W = MessageIcon::Warning, C = MessageIcon::Critical;
    const QString missingFile = dir.filePath("gone.lod");
    // Cases with an empty edit break a check through prepare alone, before the dialog reads the
    // records.
    const CheckCase cases[] = {
        {"duplicate COM port in ticked rows", none,
         [](Ui_SetupDialog &ui) {
             // Rows 1 and 4 are both ticked by default, so giving them the same COM text makes
             // them collide.
             ui.tableHWidget->item(1, 1)->setText("COM20");
             ui.tableHWidget->item(4, 1)->setText("COM20");
         },
         W, "Warning", "Serial Port can not repeat.", 0, nullptr},
        {"empty program file", none, [](Ui_SetupDialog &ui) { ui.lineLodPath->clear(); }, W, "Warning",
         "Program file can not be empty.", 1, "pushLodPath"},
        {"empty accessional file",
         none,
         [](Ui_SetupDialog &ui) {
             ui.checkUpdate->setChecked(true);
             ui.lineUpdPath->clear();
         },
         W, "Warning", "Accessional file can not be empty.", 1, "pushUpdPath"},
        {"last worksite without a bit",
         [](DownloadSettings &s, DownloadJobState &) {
             // 0x40 is a flag text the worksite combo does not offer, so the combo opens with no
             // choice and the ticked check has no bit.
             s.isGet = true;
             s.preBitFlag = "0x40";
         },
         {}, W, "Warning", "Check last worksite flag can not be empty.", 3, "comboBoxPreBit"},
        {"current worksite without a bit", none,
         [](Ui_SetupDialog &ui) { ui.comboBoxSetBit->setCurrentIndex(-1); }, W, "Warning",
         "Set current worksite flag can not be empty.", 3, "comboBoxSetBit"},
        {"power-on mode the list does not offer",
         [](DownloadSettings &s, DownloadJobState &) { s.setFunFlag = "0x07"; },
         {}, W, "Warning", "Set check flag can not be empty.", 3, "comboBoxSetFun"},
        {"MBSN limit with a letter", none,
         [](Ui_SetupDialog &ui) {
             ui.groupBoxMBSN->setChecked(true);
             ui.lineEditMBLimited->setText("10a0");
         },
         C, "Warning", "MBSN's max limited number must be digits.", 4, "lineEditMBLimited"},
        {"MBSN limit in other digits than 0-9", none,
         [](Ui_SetupDialog &ui) {
             ui.groupBoxMBSN->setChecked(true);
             // Arabic-Indic one and two: digits to Unicode, but only 0-9 are accepted here.
             ui.lineEditMBLimited->setText(QString::fromUtf8("\u0661\u0662"));
         },
         C, "Warning", "MBSN's max limited number must be digits.", 4, "lineEditMBLimited"},
        {"MBSN limit one above 100000", none,
         [](Ui_SetupDialog &ui) {
             ui.groupBoxMBSN->setChecked(true);
             ui.lineEditMBLimited->setText("100001");
         },
         C, "Warning", "MBSN's max limited number can't exceed 100000", 4, "lineEditMBLimited"},
        {"MBSN limit of eleven nines", none,
         [](Ui_SetupDialog &ui) {
             ui.groupBoxMBSN->setChecked(true);
             // 99,999,999,999 is far beyond 2,147,483,647, yet the expected message is the range
             // one, not the digits one.
             ui.lineEditMBLimited->setText("99999999999");
         },
         C, "Warning", "MBSN's max limited number can't exceed 100000", 4, "lineEditMBLimited"},
        {"MBSN initial number too short", none,
         [](Ui_SetupDialog &ui) {
             tickMbsnCustom(ui);
             // Fifteen characters, one short of the required 16.
             ui.lineEditMBInit->setText("T10MZZZ20101000");
         },
         C, "Warning", "MBSN's initial number must be digits or letters and consist of 16 characters.", 4,
         "lineEditMBInit"},
        {"MBSN mask not ending in '*'", none,
         [](Ui_SetupDialog &ui) {
             tickMbsnCustom(ui);
             // The mask's last character is no longer '*'.
             ui.lineEditMBMask->setText(replaced(kMask, 16, u'1'));
         },
         C, "Warning", "MBSN's mask is invalid.", 4, "lineEditMBMask"},
        {"MBSN mask with a '*' before a fixed character", none,
         [](Ui_SetupDialog &ui) {
             tickMbsnCustom(ui);
             // Position 11 becomes '*' while position 12 stays fixed, so a '*' comes before a
             // fixed character.
             ui.lineEditMBMask->setText(replaced(kMask, 11, u'*'));
         },
         C, "Warning", "MBSN's mask is invalid.", 4, "lineEditMBMask"},
        {"MBSN counter position holds a letter", none,
         [](Ui_SetupDialog &ui) {
             tickMbsnCustom(ui);
             // Position 13 is the first counter position under the mask's '*', and it must hold a
             // digit.
             ui.lineEditMBInit->setText(replaced(kInit, 13, u'A'));
         },
         C, "Warning", "MBSN's custom-made characters must be digitals", 4, "lineEditMBInit"},
        {"MBSN fixed position differs from the mask", none,
         [](Ui_SetupDialog &ui) {
             tickMbsnCustom(ui);
             // Position 12 is fixed to '1' in kMask; a '7' there no longer matches the mask.
             ui.lineEditMBInit->setText(replaced(kInit, 12, u'7'));
         },
         C, "Warning", "MBSN's initial number and Mask should match", 4, "lineEditMBInit"},
        {"MBSN mask shorter than the initial number", none,
         [](Ui_SetupDialog &ui) {
             tickMbsnCustom(ui);
             // Fifteen characters against the 16 of the initial number. The focus goes to the
             // initial number, not to the mask.
             ui.lineEditMBMask->setText("T10MZZZ2010****");
         },
         C, "Warning", "MBSN's initial number and Mask should match", 4, "lineEditMBInit"},
        {"PSN limit with a letter", none,
         [](Ui_SetupDialog &ui) {
             ui.groupBoxPSN->setChecked(true);
             ui.lineEditPLimited->setText("x");
         },
         C, "Warning", "PSN's max limited number must be digits.", 4, "lineEditPLimited"},
        {"PSN mask of twenty '*'", none,
         [](Ui_SetupDialog &ui) {
             tickPsnCustom(ui);
             // Twenty characters, the PSN length set in SetUp, but with no fixed part at all.
             ui.lineEditPMask->setText(QString(20, u'*'));
         },
         C, "Warning", "PSN's mask is invalid.", 4, "lineEditPMask"},
        {"PSN counter position holds a letter", none,
         [](Ui_SetupDialog &ui) {
             tickPsnCustom(ui);
             // Twenty characters whose last counter position is a letter.
             ui.lineEditPInit->setText("0000000000000000000A");
         },
         C, "Warning", "PSN's custom-made characters must be digitals", 4, "lineEditPInit"},
        {"flash type not in the flash list",
         [](DownloadSettings &s, DownloadJobState &j) {
             s.flashType = "flsh_unknown";
             // With flashFromList on, the stored flash type must be one of flashList's names.
             j.flashFromList = true;
         },
         {}, C, "Error", "The flash you had selected was not existed in our flash list", 2, nullptr},
        {"program file missing",
         none, [missingFile](Ui_SetupDialog &ui) { ui.lineLodPath->setText(missingFile); }, C, "Error",
         QStringLiteral("[%1] is not exist!").arg(missingFile), 2, nullptr},
        {"accessional file missing",
         none,
         [missingFile](Ui_SetupDialog &ui) {
             ui.checkUpdate->setChecked(true);
             ui.lineUpdPath->setText(missingFile);
         },
         C, "Error", QStringLiteral("[%1] is not exist!").arg(missingFile), 2, nullptr},
        {"calibration image without a part to update",
         [this](DownloadSettings &s, DownloadJobState &) {
             // Download file becomes a .cfp with one update part flag set. The test expects that
             // flag alone not to count as a selected content.
             s.downloadFile = updateFile;
             s.updCfpAudio = true;
         },
         {}, C, "Error", "You must select at least on content to be updated!", 2, nullptr},
        {"LCD setting without an LCD id",
         [](DownloadSettings &s, DownloadJobState &) {
             s.isLcdCanCfg = true;
             // "0x1" is not an id in lcdList, so no LCD entry matches it.
             s.lcdId = "0x1";
         },
         {}, C, "Error", "You must select a LCD ID!", 2, nullptr},
    };

    // Every case starts from the fixture's records; a case's prepare must not leak into the next
    // one.
    const DownloadSettings baseSettings = downloadSettings;
    const DownloadJobState baseJob = downloadJobState;
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.name);
        downloadSettings = baseSettings;
        downloadJobState = baseJob;
        if (c.prepare)
            c.prepare(downloadSettings, downloadJobState);
        Ui_SetupDialog &ui = open();
        // Changes that a failing OK must not leave behind.
        ui.checkEraseAll->setChecked(true);
        ui.tableHWidget->item(7, 0)->setCheckState(Qt::Unchecked);
        if (c.edit)
            c.edit(ui);
        // Only messages from the OK itself are counted, not any raised while opening or editing.
        messages.clear();

        dlg->accept();

        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].icon, c.icon);
        EXPECT_EQ(messages[0].title, c.title);
        EXPECT_EQ(messages[0].text, c.text);
        EXPECT_EQ(ui.tabSetup->currentIndex(), c.page);
        if (c.focus) {
            ASSERT_NE(dlg->focusWidget(), nullptr);
            EXPECT_EQ(dlg->focusWidget()->objectName(), QString::fromLatin1(c.focus));
        }
        EXPECT_TRUE(dlg->isVisible());
        // A refused OK neither closes the dialog nor sets an Accepted result.
        EXPECT_NE(dlg->result(), QDialog::Accepted);
        expectRecordsUnchanged();
    }
}

// The later of the two colliding rows is the one selected. After that row is unticked, OK passes
// and stores it unused with its COM text kept.
TEST_F(SetupDialogTest, DuplicatePortSelectsTheLaterRowAndUntickedRowsAreNotCompared)
{
    Ui_SetupDialog &ui = open();
    ui.tableHWidget->item(1, 1)->setText("COM20");
    ui.tableHWidget->item(4, 1)->setText("COM20");
    dlg->accept();
    ASSERT_EQ(messages.size(), 1u);
    const QList<QTableWidgetItem *> selected = ui.tableHWidget->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0], ui.tableHWidget->item(4, 1));

    messages.clear();
    ui.tableHWidget->item(4, 0)->setCheckState(Qt::Unchecked);
    dlg->accept();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // Unticked rows are still stored: COM20 is kept in row 4 even though it is not used.
    EXPECT_FALSE(downloadSettings.portList[4].used);
    EXPECT_EQ(downloadSettings.portList[4].com, "COM20");
}

// Empty text and leading zeros are accepted: "" is stored as 0 and "00042" as 42, and 100000
// itself is allowed.
TEST_F(SetupDialogTest, LimitsThatAreWholeNumbersUpTo100000Pass)
{
    const struct
    {
        const char *text;
        int stored;
    } cases[] = {{"100000", 100000}, {"0", 0}, {"", 0}, {"00042", 42}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Each case opens a new dialog on the settings left by the previous accepted case.
        Ui_SetupDialog &ui = open();
        ui.groupBoxMBSN->setChecked(true);
        ui.lineEditMBLimited->setText(c.text);
        messages.clear();
        dlg->accept();
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(downloadSettings.mbsnMaxNum, c.stored);
    }
}

// ------------------------------------------------------------------ cancel and failed OK

TEST_F(SetupDialogTest, CancelAfterChoosingANewProgramFileChangesNothing)
{
    // The header names flsh_test16m, and the body and checksum line make the file pass the
    // checksum check, so picking it raises no message.
    writeOtherLod("00000001\n#checksum=00000001\n");
    downloadJobState.flashFromList = true;
    Ui_SetupDialog &ui = open();
    nextChosenFile = dir.filePath("other.lod");
    ui.pushLodPath->click();
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    // With a readable header the flash parameters come from the file, so the manual flash group is
    // disabled.
    EXPECT_FALSE(ui.groupBox_3->isEnabled());
    EXPECT_EQ(ui.comboFlashType->currentText(), "flsh_test16m");
    ui.checkUpdate->setChecked(true);
    ui.lineUpdPath->setText(dir.filePath("missing.cfp"));
    ui.checkEraseUsr->setChecked(true);
    ui.comboBoxSetFun->setCurrentIndex(1);
    // Browsing and editing write nothing yet; the records change only on a successful OK.
    expectRecordsUnchanged();

    // OK refused by the download page, after the flash page was stored.
    dlg->accept();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("[%1] is not exist!").arg(dir.filePath("missing.cfp")));
    // The flash page passes its checks first, yet a later page's refusal leaves the new flash
    // layout and erase images unstored.
    expectRecordsUnchanged();

    // Cancel after a refused OK still changes nothing.
    dlg->reject();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    expectRecordsUnchanged();
}

// A first OK refused by the port check must not lose the layout read from the chosen program file.
// The second OK stores it, regenerates the erase images and turns flashFromList off.
TEST_F(SetupDialogTest, OkAfterAFailedOkStillTakesTheNewProgramFilesLayout)
{
    writeOtherLod("#checksum=00000000\n");
    downloadJobState.flashFromList = true;
    Ui_SetupDialog &ui = open();
    nextChosenFile = dir.filePath("other.lod");
    ui.pushLodPath->click();
    // The duplicate makes the first OK fail after the file was chosen.
    ui.tableHWidget->item(0, 1)->setText("COM2"); // row 1 holds COM2 as well
    dlg->accept();
    ASSERT_EQ(messages.size(), 1u);
    expectRecordsUnchanged();

    messages.clear();
    ui.tableHWidget->item(0, 1)->setText("COM1");
    dlg->accept();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    const DownloadSettings &s = downloadSettings;
    EXPECT_EQ(s.downloadFile, dir.filePath("other.lod"));
    EXPECT_EQ(s.flashType, "flsh_test16m");
    // 0x02000000 base + 0x3000 FACT_SETTINGS_BASE from the file's header.
    EXPECT_EQ(s.factAddr, 0x02003000u);
    EXPECT_EQ(s.hstRamrunFile, "ramrun/host_16m.lod");
    EXPECT_EQ(s.eraseUserFile, programDir + "/tmperase/erase_usr.lod");
    EXPECT_FALSE(downloadJobState.flashFromList);
    const auto images = eraseImages();
    ASSERT_TRUE(images[0].has_value());
    // Only the prefix is checked: the four 4k sectors from 0x02000000 to 0x02003000, then
    // 0x02004000 where the 64k sectors begin.
    EXPECT_TRUE(images[0]->startsWith("@02000000\n@02001000\n@02002000\n@02003000\n@02004000\n"));
    EXPECT_NE(images[0], beforeErase[0]);
    // The fact image comes out with the same bytes it had before, while the usr image, absent at
    // open(), now exists.
    EXPECT_EQ(images[2], QByteArray("@02003000\n"));
    EXPECT_TRUE(images[3].has_value());
}

// OK puts the new program file's erase images in place; one the disk does not take is
// named with the system's reason and keeps its old bytes.
TEST_F(SetupDialogTest, AnEraseImageTheDiskDoesNotTakeIsNamedWithTheReason)
{
    writeOtherLod("#checksum=00000000\n");
    downloadJobState.flashFromList = true;
    Ui_SetupDialog &ui = open();
    nextChosenFile = dir.filePath("other.lod");
    ui.pushLodPath->click();
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    {
        // While the scope is alive, accept() is expected to meet exactly one failed write of
        // erase_all.lod with ENOSPC.
        SaveFaultScope fault(SaveStep::Write, ENOSPC, QStringLiteral("erase_all.lod"));
        dlg->accept();
        EXPECT_EQ(fault.failures, 1);
    }
    ASSERT_EQ(messages.size(), 1u);
    // The message names the full image path and the system's text for the error code.
    EXPECT_EQ(messages[0].text, "Cannot write [" + programDir + "/tmperase/erase_all.lod]: " + qt_error_string(ENOSPC));
    // The image that failed keeps its old bytes, while the fact image still holds its expected
    // content.
    EXPECT_EQ(eraseImages()[0], beforeErase[0]);
    EXPECT_EQ(eraseImages()[2], QByteArray("@02003000\n"));
}

TEST_F(SetupDialogTest, UnreadableHeaderWarnsAndLeavesTheRecordsAloneUntilOk)
{
    // No "#$" header lines, so no flash layout can be read from it; the checksum line is present,
    // so only the header warning is raised.
    writeFile(dir.filePath("bare.lod"), "@02000000\n00000001\n#checksum=00000001\n");
    Ui_SetupDialog &ui = open();
    nextChosenFile = dir.filePath("bare.lod");
    ui.pushLodPath->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(messages[0].title, "Warning");
    EXPECT_EQ(messages[0].text, "Failed to get flash info from lod file,you must set the flash parameters manual!");
    // The flash group stays enabled so the parameters can be entered by hand.
    EXPECT_TRUE(ui.groupBox_3->isEnabled());
    expectRecordsUnchanged();
    dlg->reject();
    expectRecordsUnchanged();
    // flashFromList was false from SetUp and a Cancel does not change it.
    EXPECT_FALSE(downloadJobState.flashFromList);
}

TEST_F(SetupDialogTest, ProgramFileWithoutChecksumLineWarnsOnceAndIsTaken)
{
    // The same header as writeOtherLod's file, but here written without any checksum line.
    const QByteArray header = "#$mode=flsh_test16m\n#$sectormap=(4x4k,2x64k)\n#$base=0x02000000\n"
                              "#$CALIB_BASE=0x2000\n#$FACT_SETTINGS_BASE=0x3000\n"
                              "#$USER_DATA_BASE=0x10000\n#$USER_DATA_SIZE=0x8000\n";
    writeFile(dir.filePath("old.lod"), header + "@02000000\n00000001\n");
    writeFile(dir.filePath("bare.lod"), "@02000000\n00000001\n");
    Ui_SetupDialog &ui = open();
    // The file's path is appended to this text in the message.
    const QString warning = QStringLiteral("The lod file has no checksum line; it cannot be checked.\n");

    nextChosenFile = dir.filePath("old.lod");
    ui.pushLodPath->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(messages[0].title, "Warning");
    EXPECT_EQ(messages[0].text, warning + dir.filePath("old.lod"));
    EXPECT_FALSE(ui.groupBox_3->isEnabled()); // the header itself was read
    EXPECT_EQ(ui.lineLodPath->text(), dir.filePath("old.lod"));

    // Without a header either: both warnings, each once.
    messages.clear();
    nextChosenFile = dir.filePath("bare.lod");
    ui.pushLodPath->click();
    // The checksum warning comes first, then the header warning, each exactly once.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, warning + dir.filePath("bare.lod"));
    EXPECT_EQ(messages[1].text, "Failed to get flash info from lod file,you must set the flash parameters manual!");
    dlg->reject();
}

// ------------------------------------------------------------------ successful OK

TEST_F(SetupDialogTest, OkStoresEveryPage)
{
    // Both turned on before opening, so the erase and LCD controls are offered; mbsnMaxNum 500 is
    // then replaced by the edit below.
    downloadSettings.isEraseCanCfg = true;
    downloadSettings.isLcdCanCfg = true;
    downloadSettings.mbsnMaxNum = 500;
    Ui_SetupDialog &ui = open();
    // The power-on mode is read as hexadecimal.
    EXPECT_EQ(ui.comboBoxSetFun->currentIndex(), 3);

    // Row 2 is unticked and row 3 stays ticked; row 5 gets a new COM text while its baud keeps the
    // only value the baud editor offers.
    ui.tableHWidget->item(2, 0)->setCheckState(Qt::Unchecked);
    ui.tableHWidget->item(5, 1)->setText("COM17");
    ui.radioUSB->setChecked(true);
    EXPECT_TRUE(ui.radioUSB->isChecked());
    EXPECT_FALSE(ui.radioHst->isChecked());
    EXPECT_FALSE(ui.tableUWidget->isHidden());
    EXPECT_TRUE(ui.tableHWidget->isHidden());
    ui.checkEraseAll->setChecked(true);
    ui.checkEraseFact->setChecked(true);
    ui.comboBoxSetFun->setCurrentIndex(2);
    // Worksite bit index 3 comes back as the text "0x08" and turns isSet on.
    ui.comboBoxSetBit->setCurrentIndex(3);
    ui.checkBoxCalibration->setChecked(true);
    ui.groupBoxLCD->setChecked(true);
    ui.comboBoxLCDType->setCurrentIndex(1);
    tickMbsnCustom(ui);
    ui.lineEditMBLimited->setText("2000");
    // Invalid text in a disabled group is not checked, and the stored PSN limit stays 10000.
    ui.lineEditPLimited->setText("abc"); // the phone group is off: its limit is kept
    ui.lineEditPPath->setText("/data/psn.xls");

    dlg->accept();
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    const DownloadSettings &s = downloadSettings;
    EXPECT_FALSE(s.portList[2].used);
    EXPECT_TRUE(s.portList[3].used);
    EXPECT_EQ(s.portList[5].com, "COM17");
    EXPECT_EQ(s.portList[5].baud, "921600");
    EXPECT_TRUE(s.useUsb);
    EXPECT_TRUE(s.eraseAll);
    EXPECT_TRUE(s.eraseFact);
    EXPECT_FALSE(s.eraseUser);
    EXPECT_EQ(s.setFunFlag, "0x02");
    EXPECT_TRUE(s.isFun);
    EXPECT_EQ(s.setBitFlag, "0x08");
    EXPECT_TRUE(s.isSet);
    EXPECT_FALSE(s.isGet);
    EXPECT_EQ(s.preBitFlag, "0x00"); // no worksite chosen: the stored text stays
    EXPECT_TRUE(s.isRfChk);
    EXPECT_TRUE(s.selLcd);
    EXPECT_EQ(s.lcdId, "0x0000753500000000");
    EXPECT_TRUE(s.useMbsn);
    EXPECT_EQ(s.mbsnSourceType, 3);
    EXPECT_EQ(s.mbsnMaxNum, 2000);
    EXPECT_EQ(s.mbsnInitNum, kInit);
    EXPECT_FALSE(s.usePsn);
    EXPECT_EQ(s.psnMaxNum, 10000);
    EXPECT_EQ(s.psnExcelFile, "/data/psn.xls");
    EXPECT_EQ(s.flashType, "flsh_spi32m");
    // No new program file was chosen, so the erase images are left as they were.
    EXPECT_EQ(eraseImages(), beforeErase);
}

// With the Excel source a wrong length is only a warning: OK still closes, and the short text
// "T10" is stored.
TEST_F(SetupDialogTest, ExcelSourceWithAWrongLengthWarnsButCloses)
{
    Ui_SetupDialog &ui = open();
    ui.groupBoxMBSN->setChecked(true);
    ui.radioButtonMBExcel->setChecked(true);
    ui.lineEditMBInit->setText("T10");
    dlg->accept();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
    EXPECT_EQ(messages[0].title, "Warning");
    EXPECT_EQ(messages[0].text, "The length of Init or Mask code of MBSN error!");
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(downloadSettings.mbsnInitNum, "T10");
}

// Both port choices stay open to the user in both directions: each click shows its
// table, and OK stores the mode that was chosen last.
TEST_F(SetupDialogTest, HostAndUsbPortAreBothSelectableBothWays)
{
    // Run once from each starting mode, so switching is checked in both directions.
    for (const bool startUsb : {true, false}) {
        SCOPED_TRACE(startUsb ? "opened in USB mode" : "opened in host mode");
        downloadSettings.useUsb = startUsb;
        Ui_SetupDialog &ui = open(0);
        EXPECT_TRUE(ui.radioHst->isEnabled());
        EXPECT_TRUE(ui.radioUSB->isEnabled());
        QRadioButton *other = startUsb ? ui.radioHst : ui.radioUSB;
        QRadioButton *first = startUsb ? ui.radioUSB : ui.radioHst;
        other->click();
        EXPECT_TRUE(other->isChecked());
        EXPECT_FALSE(first->isChecked());
        EXPECT_EQ(ui.tableUWidget->isHidden(), startUsb);
        EXPECT_EQ(ui.tableHWidget->isHidden(), !startUsb);
        first->click(); // and back
        EXPECT_TRUE(first->isChecked());
        EXPECT_EQ(ui.tableUWidget->isHidden(), !startUsb);
        other->click();
        dlg->accept();
        ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(downloadSettings.useUsb, !startUsb);
        // Closes this iteration's dialog before the next one changes useUsb.
        dlg.reset();
    }
}

// Setup can be finished from the keyboard: Enter in a field presses OK.
TEST_F(SetupDialogTest, EnterInAFieldPressesOk)
{
    Ui_SetupDialog &ui = open(4);
    // OK is the default button, which is what lets Return in a line edit press it.
    EXPECT_TRUE(ui.pushButtonOk->isDefault());
    EXPECT_FALSE(ui.pushButtonCancel->isDefault());
    ui.lineEditMBLimited->setFocus();
    ui.lineEditMBLimited->setText("300");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key at once, so the dialog's result can be read right after.
    QApplication::sendEvent(ui.lineEditMBLimited, &press);
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(downloadSettings.mbsnMaxNum, 300);
}

// Text is parsed as hexadecimal with or without the 0x/0X prefix. Values the combo does not offer
// give -1, and text that is not a number gives 0, the first entry.
TEST_F(SetupDialogTest, PowerOnModeIsHexadecimalText)
{
    const struct
    {
        const char *text;
        int index;
    } cases[] = {{"0x00", 0}, {"0x02", 2}, {"0X03", 3}, {"2", 2}, {"0x07", -1}, {"0x10", -1}, {"zz", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QSetupDialog::powerOnModeIndex(c.text), c.index);
    }
    // Index back to text: two hex digits after "0x".
    EXPECT_EQ(QSetupDialog::powerOnModeText(0), "0x00");
    EXPECT_EQ(QSetupDialog::powerOnModeText(3), "0x03");
}

// mbsnLength 12 is shorter than the 16-character stored values, yet the fields show them whole.
TEST_F(SetupDialogTest, StoredSerialNumbersAreNotCutToTheConfiguredLength)
{
    downloadJobState.mbsnLength = 12;
    Ui_SetupDialog &ui = open();
    EXPECT_EQ(ui.lineEditMBInit->text(), kInit);
    EXPECT_EQ(ui.lineEditMBMask->text(), kMask);
}

// ------------------------------------------------------------------ download page rules

TEST_F(SetupDialogTest, CalibrationPartRules)
{
    // A .cfp download file makes the calibration parts group appear and disables the accessional
    // file check.
    downloadSettings.downloadFile = updateFile;
    downloadSettings.isCfgCanCfg = true;
    downloadSettings.isAudOnly = false;
    Ui_SetupDialog &ui = open(1);
    EXPECT_TRUE(ui.groupBoxCfp->isVisible());
    EXPECT_TRUE(ui.chkRF->isEnabled());
    EXPECT_FALSE(ui.chkGPADC->isEnabled());
    EXPECT_FALSE(ui.checkUpdate->isEnabled());

    // All ticks every part. Clicking it again unticks only GPADC, which is disabled, and leaves
    // Audio and RF ticked.
    ui.chkAll->click();
    EXPECT_TRUE(ui.chkAudio->isChecked() && ui.chkRF->isChecked() && ui.chkGPADC->isChecked());
    ui.chkAll->click();
    EXPECT_FALSE(ui.chkGPADC->isChecked());
    EXPECT_TRUE(ui.chkAudio->isChecked() && ui.chkRF->isChecked());
    ui.chkAll->click();
    // Unticking one part unticks All, while RF stays as it was.
    ui.chkAudio->click();
    EXPECT_FALSE(ui.chkAll->isChecked() || ui.chkGPADC->isChecked());
    EXPECT_TRUE(ui.chkRF->isChecked());
}

TEST_F(SetupDialogTest, BrowseStartsInTheFileFolderOrTheProgramFolder)
{
    const struct
    {
        QString file;
        QString folder;
    } cases[] = {{"Undefined", programDir}, {"", programDir}, {"bare.lod", programDir},
                 {"/data/fw/x.lod", "/data/fw"}, {"C:\\fw\\x.lod", "C:\\fw"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        downloadSettings.downloadFile = c.file;
        open();
        browseFolders.clear();
        // browseLodPath is called directly; nextChosenFile is empty here, so nothing is picked.
        dlg->browseLodPath();
        ASSERT_EQ(browseFolders.size(), 1);
        EXPECT_EQ(browseFolders[0], c.folder);
        EXPECT_EQ(browseFilters.last(), QStringList({"Lod files (*.lod)", "Cfp files (*.cfp)"}));
    }
}

TEST_F(SetupDialogTest, BuildWithoutUsbHasOnlyTheComPortTable)
{
    toolProfile().withUsb = false;
    // useUsb is not forced off when the dialog is built without USB, and OK stores it unchanged.
    downloadSettings.useUsb = true; // a stray USE_USB is left as it is
    Ui_SetupDialog &ui = open(0);
    // Without USB the form holds no host/USB radio and no USB table at all.
    EXPECT_EQ(ui.radioHst, nullptr);
    EXPECT_EQ(ui.tableUWidget, nullptr);
    EXPECT_TRUE(ui.tableHWidget->isVisible());
    dlg->accept();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(downloadSettings.useUsb);
}

// ------------------------------------------------------------------ port tables

TEST_F(SetupDialogTest, PortTablesShowTheRecords)
{
    // Row 3 is made unused with a baud other than the default, to show both reach the table.
    downloadSettings.portList[3].used = false;
    downloadSettings.portList[3].baud = "115200";
    downloadSettings.usbPortList[2].deviceName = "003-007";
    Ui_SetupDialog &ui = open(0);
    QTableWidget *h = ui.tableHWidget;
    EXPECT_EQ(h->horizontalHeaderItem(0)->text(), "Port number");
    EXPECT_EQ(h->horizontalHeaderItem(1)->text(), "Serial port");
    EXPECT_EQ(h->horizontalHeaderItem(2)->text(), "Baud rate(bps)");
    EXPECT_EQ(h->item(15, 0)->text(), "Port 16");
    EXPECT_EQ(h->item(3, 0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(h->item(4, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(h->item(4, 1)->text(), "COM5");
    EXPECT_EQ(h->item(3, 2)->text(), "115200");
    QTableWidget *u = ui.tableUWidget;
    EXPECT_EQ(u->horizontalHeaderItem(1)->text(), "File name");
    EXPECT_EQ(u->item(0, 0)->text(), "USB device 1");
    EXPECT_EQ(u->item(2, 1)->text(), "003-007");
    EXPECT_EQ(u->item(3, 1)->text(), "None");
    EXPECT_TRUE(h->isVisible());
    EXPECT_FALSE(u->isVisible());
    // The prober's 12, 1, 3 come out sorted once the dialog has opened.
    EXPECT_EQ(presentComPorts, QList<int>({1, 3, 12}));
}

TEST(ColorDelegate, EditorOffersPresentPortsAndKeepsTheCellWhenLeftWithoutAChoice)
{
    // The probe fills presentComPorts once, and the previous prober is put back right away, so
    // only the list it left is used below. Port 300 is not offered.
    const ComPortProber previous = setComPortProber([] { return QList<int>{12, 1, 3, 300}; });
    probeComPorts();
    setComPortProber(previous);

    QStandardItemModel model(1, 3);
    model.setData(model.index(0, 0), "Port 1");
    model.setData(model.index(0, 1), "COM7"); // not plugged in
    model.setData(model.index(0, 2), "115200");
    QColorDelegate delegate;
    QWidget parent;
    QStyleOptionViewItem option;

    // Column 0 holds the port label and gets no editor.
    EXPECT_EQ(delegate.createEditor(&parent, option, model.index(0, 0)), nullptr);

    std::unique_ptr<QWidget> comEditor(delegate.createEditor(&parent, option, model.index(0, 1)));
    auto *com = qobject_cast<QComboBox *>(comEditor.get());
    ASSERT_NE(com, nullptr);
    ASSERT_EQ(com->count(), 3);
    EXPECT_EQ(com->itemText(0), "COM1");
    EXPECT_EQ(com->itemText(1), "COM3");
    EXPECT_EQ(com->itemText(2), "COM12");
    // Each item carries the port number as its data, e.g. 12 for COM12.
    EXPECT_EQ(com->itemData(2).toInt(), 12);

    delegate.setEditorData(com, model.index(0, 1));
    // COM7 was not among the present ports, so no item is chosen.
    EXPECT_EQ(com->currentIndex(), -1);
    delegate.setModelData(com, &model, model.index(0, 1));
    // Leaving the editor with no choice keeps the cell's old text.
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "COM7");
    com->setCurrentIndex(1);
    delegate.setModelData(com, &model, model.index(0, 1));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "COM3");
    delegate.setEditorData(com, model.index(0, 1));
    EXPECT_EQ(com->currentIndex(), 1);

    std::unique_ptr<QWidget> baudEditor(delegate.createEditor(&parent, option, model.index(0, 2)));
    auto *baud = qobject_cast<QComboBox *>(baudEditor.get());
    ASSERT_NE(baud, nullptr);
    ASSERT_EQ(baud->count(), 1);
    EXPECT_EQ(baud->itemText(0), "921600");
    // One baud rate is offered, with 3 as its item data; a cell holding 115200 matches nothing and
    // keeps its text.
    EXPECT_EQ(baud->itemData(0).toInt(), 3);
    delegate.setEditorData(baud, model.index(0, 2));
    EXPECT_EQ(baud->currentIndex(), -1);
    delegate.setModelData(baud, &model, model.index(0, 2));
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), "115200");

    // presentComPorts is a global that no fixture restores here, so this test clears it itself.
    presentComPorts.clear();
}

} // namespace
