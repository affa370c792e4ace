// The serial-number writers' setup dialog, window and start-up on the offscreen platform,
// both editions (mbsnwriter, psnwriter) in one binary: the setup edition's filters, enabled
// states, refusals and stores; the input line, the summary, Enter, the refusals of a run,
// setup accept and cancel, help and about, closing during a run; and a handset written from
// the window into the simulated handset on the far end of a real pseudo-terminal.

#include "guitest.h"
#include "writerrig.h"
#include "writerwindow.h"

#include "dialogs/appstartup.h"
#include "dialogs/dialogmessages.h"
#include "dialogs/dialogrunner.h"
#include "dialogs/messagebox.h"
#include "dialogs/qcolordelegate.h"
#include "dlconfig/flashlist.h"
#include "dlconfig/snhistory.h"
#include "snwriter/sncodec.h"
#include "snwriter/snmainwindow.h"
#include "snwriter/snsetupedition.h"
#include "snwriter/snsource.h"
#include "snwriter/snstartup.h"
#include "snwriter/snwritersettings.h"
#include "writer/qcolorgraphicsview.h"
#include "writer/qimeisetupdialog.h"
#include "writer/writerflashtype.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLockFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <functional>

using namespace fastpfsim;
using namespace guitest;
using snwriter::SnEdition;
using snwriter::SnWriterSettings;

namespace {

// Writes a bool as "1" or "0" so that dump() can join it with the text fields of the record.
QString flag(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// Every field of the record, for comparing two states of it.
QString dump(const SnWriterSettings &s)
{
    // The fields are joined with '|' in a fixed order, so two dumps are equal only when every
    // listed field is equal; members left out of the list, such as snLen, flashBase and
    // lengthValid, play no part in the comparison.
    return QStringList{s.com, s.baud, flag(s.useUsb), s.flashType, s.selectedFlashType, s.hstRamrunFile,
                       s.usbRamrunFile, QString::number(s.factAddr), QString::number(s.factSize),
                       QString::number(s.sourceType), QString::number(s.maxNum), QString::number(s.snLen),
                       s.excelFile, s.initNum, s.maskNum, flag(s.isGet), s.preBitFlag, flag(s.isSet), s.setBitFlag,
                       flag(s.isFun), s.setModeFlag, flag(s.isCanCfg), flag(s.verifyRead), s.password,
                       flag(s.settingsUsable)}
        .join(QLatin1Char('|'));
}

// Both editions, the parameter of every suite below: each test of a suite runs once with the
// mainboard edition and once with the phone edition.
const SnEdition *const kEditions[] = {&snwriter::kMbsnEdition, &snwriter::kPsnEdition};

// Names each instantiation after the edition's program string, so a failure report shows which
// edition failed; gtest accepts only letters, digits and underscores in such names, so the program
// strings must keep to those.
std::string editionName(const ::testing::TestParamInfo<const SnEdition *> &info)
{
    return info.param->program;
}

// A number of the edition's default length.
QString number(const SnEdition &e, int k)
{
    // Pads k with zeros to fill the length after the two-letter prefix: with a default length of
    // 10, number(e, 42) is "SN" + "00000042". rightJustified does not truncate, so a k with too
    // many digits gives a longer number.
    return QStringLiteral("SN") + QString::number(k).rightJustified(e.defaultLength - 2, QLatin1Char('0'));
}

// The tests treat every edition that is not the mainboard kind as the phone edition when choosing
// an expected caption or filter result.
bool mainboard(const SnEdition &e)
{
    return e.kind == MainboardSerial;
}

// ================================================================== the setup dialog's edition

FlashTypeRecord flashEntry(const QString &name, const QString &factSize)
{
    // The factory and calibration addresses are fixed and the programmer names follow the flash
    // name; only the factory size is chosen by the caller, so a small size such as 0x31C (796
    // bytes) can make an entry that the size rule refuses.
    FlashTypeRecord r;
    r.name = name;
    r.factAddr = "0x3FE000";
    r.factSize = factSize;
    r.calibAddr = "0x3FC000";
    r.calibSize = "0x2000";
    r.hstRamrun = "host_" + name + ".lod";
    r.usbRamrun = "usb_" + name + ".lod";
    return r;
}

// Runs the setup dialog alone over an in-memory record, with a substitute flash list and COM
// probe, and checks what the dialog shows, refuses and stores.
class SnSetupDialogTest : public ::testing::TestWithParam<const SnEdition *>
{
protected:
    const SnEdition &ed() const { return *GetParam(); }

    void SetUp() override
    {
        // The flash list is process-wide; it is saved here and put back in TearDown so this
        // suite's two entries never reach another test.
        savedFlash = flashList;
        // Index 0 is a usable flash type; index 1, with its 796-byte factory sector, is there for
        // the refusal of a sector that is too small.
        flashList = {flashEntry("flsh_spi32m", "0x1000"), flashEntry("flsh_tiny", "0x31C")};
        // The probe reports ports 1, 3 and 5, so the COM combo lists COM1, COM3 and COM5, and
        // index 2 selects COM5, which the accept test expects to be stored.
        previousProber = setComPortProber([] { return QList<int>{1, 3, 5}; });
        // A record that passes every check of the dialog: the custom source (sourceType 2) with
        // the edition's own initial number, mask and length, so each refusal case below needs to
        // break only one thing.
        SnWriterSettings &s = settings;
        s.com = "COM3";
        s.baud = "921600";
        s.flashType = s.selectedFlashType = "flsh_spi32m";
        s.flashBase = 0x02000000;
        s.hstRamrunFile = "ramrun/host_flsh_spi32m.lod";
        s.usbRamrunFile = "ramrun/usb_flsh_spi32m.lod";
        s.factAddr = 0x023FE000;
        s.factSize = 0x1000;
        s.sourceType = 2;
        s.maxNum = 500;
        s.snLen = ed().defaultLength;
        s.lengthValid = true;
        s.excelFile = "/line/sn.xls";
        s.initNum = QLatin1String(ed().defaultInitNum);
        s.maskNum = QLatin1String(ed().defaultMaskNum);
        s.isGet = true;
        s.preBitFlag = "0x04";
        s.setBitFlag = "0x08";
        s.isFun = true;
        s.setModeFlag = "1";
        s.isCanCfg = true;
        s.password = "hash";
        s.settingsUsable = true;
    }

    void TearDown() override
    {
        // The dialog is destroyed first, while the probe it was built with is still installed; the
        // previous probe is restored only after that.
        dlg.reset();
        setComPortProber(previousProber);
        presentComPorts.clear();
        flashList = savedFlash;
    }

    Ui_imeiSetupDlg &open(int length = 0)
    {
        // The state of the record before the dialog opens; tests compare against it to show that a
        // cancel or a refused OK left every listed field as it was.
        before = dump(settings);
        // Each call replaces the previous dialog and destroys it. A length of 0 means the
        // edition's default. The edition works on `settings` by reference, so a passed OK writes
        // straight into the fixture's record.
        dlg = std::make_unique<QImeiSetupDialog>(
            std::make_unique<snwriter::SnSetupEdition>(ed(), settings, length ? length : ed().defaultLength), nullptr,
            "/program");
        // The dialog is shown and activated so that it has a focus widget, which the refusal test
        // reads to find the line that each refusal names.
        dlg->show();
        dlg->activateWindow();
        return dlg->form();
    }

    // Returns an empty name when no widget in the dialog has focus.
    QString focusName() const { return dlg->focusWidget() ? dlg->focusWidget()->objectName() : QString(); }

    SnWriterSettings settings;
    std::unique_ptr<QImeiSetupDialog> dlg;
    // Collects every message box the code under test shows instead of displaying it; tests clear
    // it before the click whose boxes they count.
    MessageRecorder boxes;
    QString before;

private:
    QList<FlashTypeRecord> savedFlash;
    ComPortProber previousProber;
};

TEST_P(SnSetupDialogTest, FormCaptionsLengthsAndFilters)
{
    Ui_imeiSetupDlg &ui = open();
    EXPECT_EQ(ui.kind, WriterSetupFormKind::SerialNumber);
    // The serial-number form has no radio button, no validate box and no add-or-equal box; the
    // form leaves those pointers null.
    EXPECT_EQ(ui.radioBtnOne, nullptr);
    EXPECT_EQ(ui.checkBoxValidate, nullptr);
    EXPECT_EQ(ui.checkBoxAddOrEqual, nullptr);
    EXPECT_EQ(ui.groupBoxSurce->title(), mainboard(ed()) ? "Motherboard SN source" : "Phone SN source");
    EXPECT_EQ(ui.checkBoxRead->text(), mainboard(ed()) ? "Verify the mothor board SN" : "Verify the phone SN");
    EXPECT_EQ(ui.lineInitNumber->maxLength(), ed().defaultLength);
    EXPECT_EQ(ui.lineMaskNumber->maxLength(), ed().defaultLength);
    EXPECT_EQ(ui.lineInitNumber->text(), QLatin1String(ed().defaultInitNum));

    // Typed or pasted: what each line keeps in each edition.
    struct Case
    {
        const char *text;
        const char *mbsnInit, *mbsnMask, *psnInit, *psnMask;
    };
    // Each row gives the text that is typed or pasted, then what the initial-number and mask lines
    // keep in each edition. In the first row the mainboard initial number keeps '#' and '%' but
    // drops '*', the mainboard mask keeps all three, the phone initial number drops all three and
    // the phone mask keeps only '*'. In the last row nothing is left of the phone initial number.
    const Case cases[] = {
        {"0T-10 M#%*z", "0T10M#%z", "0T10M#%*z", "0T10Mz", "0T10M*z"},
        {"ab\xc3\xa9" "9", "ab9", "ab9", "ab9", "ab9"}, // a letter outside ASCII is no serial-number letter
        {"**##", "##", "**##", "", "**"},
    };
    // Each text goes in twice, typed key by key and set in one piece as a paste would be, and both
    // ways must give the same result, so the filter has to act on the whole text and not only on
    // key presses.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        ui.lineInitNumber->clear();
        keyClicks(ui.lineInitNumber, text);
        EXPECT_EQ(ui.lineInitNumber->text(), mainboard(ed()) ? c.mbsnInit : c.psnInit);
        ui.lineInitNumber->setText(text);
        EXPECT_EQ(ui.lineInitNumber->text(), mainboard(ed()) ? c.mbsnInit : c.psnInit);
        ui.lineMaskNumber->setText(text);
        EXPECT_EQ(ui.lineMaskNumber->text(), mainboard(ed()) ? c.mbsnMask : c.psnMask);
    }
}

TEST_P(SnSetupDialogTest, EachSourceEnablesItsOwnControls)
{
    Ui_imeiSetupDlg &ui = open();
    struct Case
    {
        QRadioButton *button;
        bool excel, custom, limit;
    };
    // The sequence ends back at Manual so that the check also covers disabling the controls that
    // Excel and Custom had enabled, and not only enabling them.
    const Case cases[] = {
        {ui.radioManual, false, false, false},
        {ui.radioExcel, true, false, true},
        {ui.radioCustom, false, true, true},
        {ui.radioManual, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        c.button->click();
        for (QRadioButton *other : {ui.radioManual, ui.radioExcel, ui.radioCustom})
            EXPECT_EQ(other->isChecked(), other == c.button);
        EXPECT_EQ(ui.lineExcelPath->isEnabled(), c.excel);
        EXPECT_EQ(ui.pushBrowse->isEnabled(), c.excel);
        EXPECT_EQ(ui.lineInitNumber->isEnabled(), c.custom);
        EXPECT_EQ(ui.lineMaskNumber->isEnabled(), c.custom);
        EXPECT_EQ(ui.lineMaxNum->isEnabled(), c.limit);
    }
    // Clicking the source buttons changes only the form; the record is untouched until OK passes
    // its checks.
    EXPECT_EQ(dump(settings), before);
}

TEST_P(SnSetupDialogTest, EveryRefusalNamesItsLineAndStoresNothing)
{
    const int L = ed().defaultLength;
    const QString init = QLatin1String(ed().defaultInitNum);
    // The length message names the edition's number, so its expected text depends on the edition.
    const QString lengthText = mainboard(ed())
        ? QStringLiteral("The length of mask and init code must be equal to the max limited length of the MBSN!")
        : QStringLiteral("The length of mask and init code must be equal to the max limited length of the PSN!");
    const QString badInit = QStringLiteral("Initial number must be digits or letters and consist of %1 characters.");
    const QString badMask = QStringLiteral("Mask is invalid.");
    const QString noMatch = QStringLiteral("Initial number and Mask should match");
    struct Case
    {
        const char *name;
        std::function<void(Ui_imeiSetupDlg &)> edit;
        QString title;
        QString text;
        const char *focus;
        int length = 0; // the length in force, when not the edition's default
    };
    // Twenty '*' are used with a length of 20, where the whole number would be generated.
    const QString twenty(20, QLatin1Char('*'));
    // Each case breaks one check on a form that is otherwise valid. Cases give the dialog title,
    // the exact text, and the widget that should hold focus afterwards. The flash-type cases name
    // no widget, and their title is "Error" rather than "Warning".
    const Case cases[] = {
        {"limit above 100000", [](Ui_imeiSetupDlg &ui) { ui.lineMaxNum->setText("100001"); }, "Warning",
         "Max limited number can't exceed 100000", "lineMaxNum"},
        {"limit not digits, data file",
         [](Ui_imeiSetupDlg &ui) {
             // Excel is selected first to show that the digits check on the limit also applies to
             // the data-file source and not only to the custom one.
             ui.radioExcel->click();
             ui.lineMaxNum->setText("1e3");
         },
         "Warning", "Max limited number must be digits.", "lineMaxNum"},
        {"initial number one short", [init](Ui_imeiSetupDlg &ui) { ui.lineInitNumber->setText(init.chopped(1)); },
         "Warning", badInit.arg(L), "lineInitNumber"},
        {"empty mask", [](Ui_imeiSetupDlg &ui) { ui.lineMaskNumber->clear(); }, "Warning", badMask,
         "lineMaskNumber"},
        {"'*' apart",
         [init](Ui_imeiSetupDlg &ui) { ui.lineMaskNumber->setText(init.left(init.size() - 3) + "*0*"); },
         "Warning", badMask, "lineMaskNumber"},
        {"mask one short",
         [init](Ui_imeiSetupDlg &ui) { ui.lineMaskNumber->setText(init.left(init.size() - 2) + "*"); },
         "Warning", noMatch, "lineInitNumber"},
        {"fixed character differs",
         [init](Ui_imeiSetupDlg &ui) {
             // The mask has the full length but its first fixed character differs from the initial
             // number, so the pair do not match.
             ui.lineMaskNumber->setText(QStringLiteral("X") + init.mid(1, init.size() - 2) + "*");
         },
         "Warning", noMatch, "lineInitNumber"},
        {"letter under a '*'",
         [init](Ui_imeiSetupDlg &ui) {
             // The last place of the initial number holds a letter where the mask has '*', so that
             // place would be generated from a letter.
             ui.lineInitNumber->setText(init.chopped(1) + "A");
             ui.lineMaskNumber->setText(init.chopped(1) + "*");
         },
         "Warning", "The custom-made characters must be digitals", "lineInitNumber"},
        {"twenty '*'",
         [twenty](Ui_imeiSetupDlg &ui) {
             ui.lineInitNumber->setText(QString(20, QLatin1Char('0')));
             ui.lineMaskNumber->setText(twenty);
         },
         "Warning", "MBSN mask invalid", "lineInitNumber", 20},
        {"flash type not listed", [](Ui_imeiSetupDlg &ui) { ui.comboFlashType->setCurrentIndex(-1); }, "Error",
         "The flash you had selected was not existed in our flash list", nullptr},
        {"factory sector too small", [](Ui_imeiSetupDlg &ui) { ui.comboFlashType->setCurrentIndex(1); }, "Error",
         writerFactSizeFault("flsh_tiny", 0x31C, snwriter::snFactSizeRule(ed(), L)), nullptr},
    };
    // Every case starts from the same valid record.
    const SnWriterSettings base = settings;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings = base;
        // Only the twenty-'*' case sets a length; the record and the dialog must agree on it or
        // the length check would refuse first.
        if (c.length)
            settings.snLen = c.length;
        Ui_imeiSetupDlg &ui = open(c.length);
        // Changes a refused OK must not leave behind.
        ui.checkBoxUSB->click();
        // Index 2 of the probed ports is COM5.
        ui.comboCom->setCurrentIndex(2);
        ui.checkSetbit->click();
        c.edit(ui);
        boxes.clear();
        ui.pushButtonOK->click();
        // Exactly one box is expected: a second box would mean that another check also fired, or
        // that the refusal was reported twice.
        ASSERT_EQ(boxes.count(), 1);
        const MessageRecorder::Entry box = boxes.entries()[0];
        EXPECT_EQ(box.message.icon, MessageIcon::Critical);
        EXPECT_EQ(box.message.title, c.title);
        EXPECT_EQ(box.message.text, c.text);
        // The flash-type refusals are not tied to one line, so focus is checked only where a case
        // names a widget.
        if (c.focus) {
            EXPECT_EQ(focusName(), QString::fromLatin1(c.focus));
        }
        // A refused OK leaves the dialog open and not accepted, and the dump shows that none of
        // the changes made above, the port mode included, reached the record.
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_NE(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(dump(settings), before);
    }
}

TEST_P(SnSetupDialogTest, CancelKeepsTheRecordAndOkStoresEveryField)
{
    // Cancel after changing everything, the port mode included.
    Ui_imeiSetupDlg &ui = open();
    ui.checkBoxUSB->click();
    ui.radioExcel->click();
    ui.lineMaxNum->setText("7");
    ui.checkBoxRead->click();
    ui.pushButtonCancel->click();
    // Cancel must give Rejected, and the record must be unchanged even though USB, the source, the
    // limit and the verify box had all been changed.
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(dump(settings), before);

    // An initial number with the date placeholders (mainboard) or a plain one, accepted.
    const QString init = mainboard(ed()) ? QStringLiteral("0T10M##%%10010001") : QStringLiteral("PX00000000000000123");
    const QString mask = mainboard(ed()) ? QStringLiteral("0T10M##%%1001****") : QStringLiteral("PX00000000000000***");
    // The phone initial number used here has 19 characters, so the record's length and the
    // dialog's length are set to 19 to match it.
    if (!mainboard(ed()))
        settings.snLen = 19;
    Ui_imeiSetupDlg &ui2 = open(settings.snLen);
    ui2.checkBoxUSB->click();
    ui2.radioCustom->click();
    ui2.lineInitNumber->setText(init);
    ui2.lineMaskNumber->setText(mask);
    ui2.lineMaxNum->setText("100000");
    ui2.checkBoxRead->click();
    ui2.checkPreBit->click(); // off
    ui2.checkSetbit->click(); // on
    // Index 5 of the set-bit combo is stored as the flag "0x20".
    ui2.comboSetBit->setCurrentIndex(5);
    // Index 3 of the mode combo is stored as "3".
    ui2.comboModeBit->setCurrentIndex(3);
    ui2.comboCom->setCurrentIndex(2);
    boxes.clear();
    ui2.pushButtonOK->click();
    // A passed OK shows no box at all; if any box was shown, its text is printed.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('\n').toStdString();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(settings.useUsb);
    EXPECT_EQ(settings.com, "COM5");
    EXPECT_EQ(settings.sourceType, 2);
    EXPECT_EQ(settings.initNum, init);
    EXPECT_EQ(settings.maskNum, mask);
    EXPECT_EQ(settings.maxNum, 100000);
    EXPECT_TRUE(settings.verifyRead);
    EXPECT_FALSE(settings.isGet);
    EXPECT_TRUE(settings.isSet);
    EXPECT_EQ(settings.setBitFlag, "0x20");
    EXPECT_EQ(settings.setModeFlag, "3");
    // The flash type that was already selected is stored again unchanged.
    EXPECT_EQ(settings.selectedFlashType, "flsh_spi32m");
    // The setup dialog never touches the password hash.
    EXPECT_EQ(settings.password, "hash");
}

// Runs the setup dialog tests once for each of the two editions.
INSTANTIATE_TEST_SUITE_P(Editions, SnSetupDialogTest, ::testing::ValuesIn(kEditions), editionName);

// ================================================================== the window

// A program folder that is also the working directory: the flash list, the programmer
// under "ramrun" and the edition's settings file; the window of the test and what it
// changed of the process go when the test ends.
class SnWindowTest : public ::testing::TestWithParam<const SnEdition *>
{
public:
    const SnEdition &ed() const { return *GetParam(); }

    void SetUp() override
    {
        // The temporary folder must exist before it is made the working directory, so that
        // relative paths such as ramrun/... and cfg/... resolve inside it.
        ASSERT_TRUE(dir.isValid());
        m_savedCwd = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        // The flash list, the settings record and the length are process-wide and loading fills
        // them, so they are saved here and restored in TearDown.
        m_savedFlash = flashList;
        m_savedSettings = snwriter::snWriterSettings;
        m_savedLength = snwriter::snLength;
        writeFlashList();
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("ramrun")));
        // The programmer image that every usable flash type in the list points to; it is written
        // before any window loads the list.
        writeProgrammer();
    }

    void TearDown() override
    {
        // The window goes first, so its writer thread has stopped before the globals it reads are
        // restored.
        window.reset();
        // An empty runner puts dialogs back to normal execution, so a runner installed by one test
        // cannot answer another test's dialogs.
        setDialogRunner({});
        QDir::setCurrent(m_savedCwd);
        flashList = m_savedFlash;
        snwriter::snWriterSettings = m_savedSettings;
        snwriter::snLength = m_savedLength;
        // The pool is emptied and unhooked from a history file inside the temporary folder, which
        // is removed when the test ends.
        snwriter::snPool.reset();
        snwriter::snPool.setHistory(nullptr);
        // The F1 test sets the Chinese flag to choose the Chinese manual; it is cleared here so
        // later tests start with the English texts.
        chineseUiLoaded = false;
    }

    void writeFlashList()
    {
        // One TYPE element of the list; the host and USB programmer names are the same file.
        auto type = [](const char *name, const char *factSize, const char *programmer) {
            return QStringLiteral("<TYPE><NAME>%1</NAME><FACTADDR>0x3FE000</FACTADDR><FACTSIZE>%2</FACTSIZE>"
                                  "<CALIBADDR>0x3F0000</CALIBADDR><CALIBSIZE>0x2000</CALIBSIZE>"
                                  "<HSTRAMRUN>%3</HSTRAMRUN><USBRAMRUN>%3</USBRAMRUN></TYPE>")
                .arg(QLatin1String(name), QLatin1String(factSize), QLatin1String(programmer));
        };
        // Four types: flsh_spi64m is usable, noprog names a programmer that is never written,
        // small has a 796-byte factory sector, and big has 0x2000 bytes, which is more than 4096.
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><FLASH_LIST>")
            + type("flsh_spi64m", "0x1000", "prog_tandelo_.lod") + type("noprog", "0x1000", "missing.lod")
            + type("small", "0x31C", "prog_tandelo_.lod") + type("big", "0x2000", "prog_tandelo_.lod")
            + QStringLiteral("</FLASH_LIST>");
        write(QStringLiteral("cfg/flashlist.cfg"), text.toUtf8());
    }

    void writeProgrammer()
    {
        // Writes a programmer image with one block at the given address; the helper's result must
        // be non-empty for the setup to go on.
        ASSERT_FALSE(writeImageFile(dir, QStringLiteral("ramrun/prog_tandelo_.lod"),
                                    {{0x81C10000u, patternWords(300, 45)}})
                         .isEmpty());
    }

    void write(const QString &name, const QByteArray &data)
    {
        const QString path = dir.filePath(name);
        // Parent folders are created first, so a name such as cfg/x or bin/x can be written even
        // when its folder does not exist yet.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }

    QString settingsPath() const { return snwriter::snWriterSettingsPath(ed(), dir.path()); }
    QString historyPath() const { return serialHistoryPath(dir.path(), ed().kind); }

    // The numbers of the history file, in file order.
    QStringList historyNumbers() const
    {
        QStringList out;
        // Blank lines and '#' lines, such as the "#History ..." header, are skipped, and each
        // number is trimmed of whitespace.
        for (const QByteArray &line : readFile(historyPath()).split('\n')) {
            if (!line.trimmed().isEmpty() && !line.startsWith('#'))
                out << QString::fromLatin1(line.trimmed());
        }
        return out;
    }

    // The default file for the simulated handset on COM5, manual input, then the test's changes.
    void writeSettings(const std::function<void(SnWriterSettings &)> &edit = {})
    {
        // The default file is created and loaded first, so `state` holds what the save needs. COM5
        // matches the simulated handset on port 5, and setBitFlag 0x10 matches the worksite flag
        // that expected() sets.
        ASSERT_TRUE(snwriter::createSnWriterSettingsFile(ed(), settingsPath(), dir.path(), {}));
        SnWriterSettings s;
        int length = 0;
        const SettingsFileState state = snwriter::loadSnWriterSettings(ed(), dir.path(), s, {}, &length);
        s.com = QStringLiteral("COM5");
        s.flashType = QStringLiteral("flsh_spi64m");
        s.sourceType = 0;
        s.verifyRead = true;
        s.isSet = true;
        s.setBitFlag = QStringLiteral("0x10");
        // The test's own changes are made after the defaults of this fixture, so they can override
        // any of them.
        if (edit)
            edit(s);
        ASSERT_TRUE(snwriter::saveSnWriterSettings(ed(), state, s, {}));
    }

    // The custom source: `count` numbers counted up from number 1 in the last three places.
    void generatedList(SnWriterSettings &s, int count) const
    {
        // With the prefix and the padding of number(), the initial number ends "...001" and the
        // mask ends "...***", so count numbers are generated starting from number 1.
        s.sourceType = 2;
        s.initNum = number(ed(), 1);
        s.maskNum = number(ed(), 1).chopped(3) + "***";
        s.maxNum = count;
    }

protected:
    snwriter::MainWindow &open()
    {
        // Assigning to the pointer destroys any window the test had open before.
        window = std::make_unique<snwriter::MainWindow>(ed(), dir.path());
        window->show();
        // Settings are applied after show(), and queued events are then processed, so the summary,
        // the pool and the refusal reason are in place before the test reads them.
        window->applySettings();
        QCoreApplication::processEvents();
        // The counter is reset after loading, so it counts only runs that the test starts; a
        // direct connection makes the slot run in the writer thread itself, which is why the
        // counter is atomic.
        m_started = 0;
        QObject::connect(&window->writerThread(), &QThread::started, &window->writerThread(),
                         [this] { ++m_started; }, Qt::DirectConnection);
        return *window;
    }

    // Sends Return with the "\r" text that a real Enter key produces.
    void press(QLineEdit *line) { keyClick(line, Qt::Key_Return, QStringLiteral("\r")); }

    bool runsStarted(int count, int ms = 30000)
    {
        // The wait ends at the first moment count runs have started; the check afterwards then
        // fails if more runs than that have started.
        return waitUntil([this, count] { return m_started.load() >= count; }, ms) && m_started.load() == count;
    }
    bool runEnded(int ms = 30000)
    {
        // A run has ended only when the thread is idle and finished and both Start and Setup are
        // enabled again; waiting for the thread alone could return before the window has caught
        // up.
        return waitUntil([this] {
            return !window->writerThread().runActive() && window->writerThread().isFinished()
                && window->form().pushButtonStart->isEnabled() && window->form().pushButtonSetup->isEnabled();
        }, ms);
    }
    QString statusText() const { return window->form().textEditStatus->toPlainText(); }

    QTemporaryDir dir;
    MessageRecorder recorder;
    std::unique_ptr<snwriter::MainWindow> window;
    std::atomic<int> m_started{0};

private:
    QString m_savedCwd;
    QList<FlashTypeRecord> m_savedFlash;
    SnWriterSettings m_savedSettings;
    int m_savedLength = 0;
};

TEST_P(SnWindowTest, FormAndInputLineKeepLettersAndDigitsOfTheLength)
{
    writeSettings();
    snwriter::MainWindow &w = open();
    auto &ui = w.form();
    // The caption, the three labels and the context-menu policy all depend on the edition.
    EXPECT_EQ(w.windowTitle(), mainboard(ed()) ? "Tarvix write mother board SN tool version 9.00.02"
                                               : "Tarvix write phone SN tool version 9.00.02");
    EXPECT_EQ(ui.labelInputImei->text(), mainboard(ed()) ? "Next MBSN input" : "Next PSN input");
    EXPECT_EQ(ui.labelWriteImei->text(), mainboard(ed()) ? "Current MBSN write" : "Current PSN write");
    EXPECT_EQ(ui.labelReadImei->text(), mainboard(ed()) ? "Read MBSN input" : "Read Phone SN");
    EXPECT_EQ(w.contextMenuPolicy(), mainboard(ed()) ? Qt::DefaultContextMenu : Qt::PreventContextMenu);
    for (QLineEdit *line : {ui.lineEditInputImei, ui.lineEditWriteImei, ui.lineEditReadImei})
        EXPECT_EQ(line->maxLength(), ed().defaultLength);
    EXPECT_TRUE(ui.lineEditWriteImei->isReadOnly());
    EXPECT_TRUE(ui.lineEditReadImei->isReadOnly());
    // The read-back line is read-only and also disabled; it is filled only from what is read off
    // the handset.
    EXPECT_FALSE(ui.lineEditReadImei->isEnabled());
    EXPECT_EQ(ui.graphicsViewStatus->caption(), "Unmount");

    // The window's input line keeps letters and digits only, so '#', '%' and letters outside ASCII
    // go in both editions, unlike the mainboard's setup initial number, which keeps '#' and '%'.
    const std::pair<const char *, const char *> cases[] = {
        {"ab-1 2", "ab12"},
        {"0T10M##%%A", "0T10MA"},
        {"x\xc3\xa9y", "xy"},
    };
    for (const auto &[typed, kept] : cases) {
        ui.lineEditInputImei->clear();
        keyClicks(ui.lineEditInputImei, QString::fromUtf8(typed));
        EXPECT_EQ(ui.lineEditInputImei->text(), kept) << typed;
        ui.lineEditInputImei->setText(QString::fromUtf8(typed));
        EXPECT_EQ(ui.lineEditInputImei->text(), kept) << typed;
    }
    // None of the typed or pasted input shows a message box.
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join('\n').toStdString();
}

TEST_P(SnWindowTest, SummaryAndEnabledStatesPerSource)
{
    // The custom summary shows the initial number and mask with their date placeholders filled in
    // from today's date, so the expected lines are built from the same date.
    const QDate today = QDate::currentDate();
    const QString init = mainboard(ed()) ? QStringLiteral("0T10M##%%10010001")
                                         : QString::fromLatin1(ed().defaultInitNum);
    const QString mask =
        mainboard(ed()) ? QStringLiteral("0T10M##%%1001****") : QString::fromLatin1(ed().defaultMaskNum);
    struct Case
    {
        const char *name;
        std::function<void(SnWriterSettings &)> edit;
        bool inputEnabled;
        QStringList summary;
        int poolCount;
    };
    // Manual input enables the input line and takes no numbers. The custom source over USB
    // generates four numbers and disables the line. The Excel source, pointed at a workbook that
    // does not exist, fills nothing. Summary lines are compared whole, with their leading spaces
    // and tabs.
    const Case cases[] = {
        {"manual", {}, true,
         {"Port type: Serial port", "  Port:COM5", "\tBaud rate:921600", "Flash type:flsh_spi64m",
          "SN source:Manual input", "Check the former worksite flag: No", "Set this worksite flag: Yes",
          "\tSite flag:The 5th worksite", "Set power on mode: No"},
         0},
        {"custom over USB",
         [&](SnWriterSettings &s) {
             s.useUsb = true;
             s.sourceType = 2;
             s.initNum = init;
             s.maskNum = mask;
             s.maxNum = 4;
             s.isFun = true;
             s.setModeFlag = "2";
         },
         false,
         {"Port type: USB port", "SN source:Custom", "  Initial number:" + snwriter::withDate(ed(), init, today),
          "  Mask:" + snwriter::withDate(ed(), mask, today), "  Max limited number:4", "Set power on mode: Yes",
          "\tPower on mode: Auto reply mode"},
         4},
        {"workbook missing",
         [](SnWriterSettings &s) {
             s.sourceType = 1;
             s.excelFile = "absent.xls";
             s.maxNum = 10;
         },
         false, {"SN source:From excel file", "\tPath:absent.xls", "\tMax limited number:10"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own settings file and opens a new window on it.
        writeSettings(c.edit);
        recorder.clear();
        snwriter::MainWindow &w = open();
        auto &ui = w.form();
        const QStringList summary = ui.textEditCfgStatus->toPlainText().split(QLatin1Char('\n'));
        for (const QString &line : c.summary)
            EXPECT_TRUE(summary.contains(line)) << line.toStdString() << "\n" << summary.join('\n').toStdString();
        EXPECT_EQ(ui.lineEditInputImei->isEnabled(), c.inputEnabled);
        // Focus goes to the input line only when that line is enabled.
        if (c.inputEnabled) {
            EXPECT_EQ(w.focusWidget(), ui.lineEditInputImei);
        }
        EXPECT_EQ(snwriter::snPool.count(), c.poolCount);
        // An empty pool from a missing workbook is not a refusal to run.
        EXPECT_TRUE(w.runRefusal().isEmpty()) << w.runRefusal().toStdString();
        window.reset();
    }
    // Checked after the loop because the recorder is cleared at the start of each case; the
    // missing workbook is the last case, so its box is still recorded.
    EXPECT_TRUE(recorder.texts().contains(ed().importFailed())) << recorder.texts().join('\n').toStdString();
}

// Enter in the input line is Start: one run per Enter, however often Setup was accepted.
TEST_P(SnWindowTest, EnterStartsOneRunAndARefusedNumberIsSelected)
{
    const QTemporaryDir ports; // COM5 is nowhere: a run fails at once and ends
    SerialPortDirScope portDir(ports.path());
    writeSettings();
    snwriter::MainWindow &w = open();
    auto &ui = w.form();
    // Setup is accepted twice with nothing changed; if each acceptance added a connection, one
    // Enter would then start several runs.
    setDialogRunner([](QDialog &dialog) {
        dialog.accept();
        return dialog.result();
    });
    ui.pushButtonSetup->click();
    ui.pushButtonSetup->click();
    setDialogRunner({});

    // One character short: the run refuses it and selects it; no port is opened.
    const QString shortNumber = number(ed(), 3).chopped(1);
    ui.lineEditInputImei->setText(shortNumber);
    press(ui.lineEditInputImei);
    EXPECT_TRUE(runsStarted(1));
    ASSERT_TRUE(runEnded());
    QCoreApplication::processEvents();
    // The refusal is the only red text: the reason and the two lengths, one short of the default
    // and the default itself.
    EXPECT_EQ(redLines(ui.textEditStatus),
              (QStringList{"Invalid SN", QStringLiteral("It has %1 characters; %2 are wanted.")
                                             .arg(ed().defaultLength - 1)
                                             .arg(ed().defaultLength)}));
    EXPECT_EQ(ui.lineEditInputImei->selectedText(), shortNumber);
    EXPECT_FALSE(statusText().contains("Open the serial port...")) << statusText().toStdString();

    // A number of the full length passes the checks, and the run then tries COM5, which is absent
    // from the empty ports folder.
    ui.lineEditInputImei->setText(number(ed(), 3));
    press(ui.lineEditInputImei);
    EXPECT_TRUE(runsStarted(2));
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(m_started.load(), 2);
    // The failure line is looked up among the status lines, whatever their colour.
    EXPECT_TRUE(statusLines(ui.textEditStatus).contains("Open uart port failed!")) << statusText().toStdString();
    // The red line after it names the port.
    EXPECT_TRUE(redLineAfter(ui.textEditStatus, "Open uart port failed!").contains("COM5"))
        << statusText().toStdString();
    EXPECT_TRUE(historyNumbers().isEmpty()); // nothing was written
    // The run failed: the typed number stays in its line for the retry.
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.lineEditInputImei->text(), number(ed(), 3));
}

TEST_P(SnWindowTest, NoRunStartsUntilSettingsFlashTypeHistoryAndProgrammerAreUsable)
{
    const SnEdition &e = ed();
    struct Case
    {
        const char *name;
        std::function<void(SnWindowTest &)> prepare;
        QString reasonStart;
    };
    // Each case leaves the tool unable to run for one reason, and the reason is given by the start
    // of its text. The length cases edit the LEN element of a valid file. The programmer case
    // names a file that does not exist.
    const Case cases[] = {
        {"settings file not well-formed",
         [&e](SnWindowTest &t) { t.write(QStringLiteral("cfg/") + e.settingsFileName, "<WBSN_TOOL><PORT>"); },
         QStringLiteral("Error configure file!")},
        {"settings file of the other writer",
         [&e](SnWindowTest &t) {
             // Each writer is given the root tag of the other writer's file, which is well-formed
             // but belongs to the wrong tool.
             const QByteArray other = e.kind == MainboardSerial ? "<ZUVE_TOOL/>" : "<WBSN_TOOL/>";
             t.write(QStringLiteral("cfg/") + e.settingsFileName, other);
         },
         QStringLiteral("Error configure file!")},
        {"length out of range",
         [&e](SnWindowTest &t) {
             t.writeSettings();
             QByteArray text = readFile(t.settingsPath());
             text.replace("<LEN>" + QByteArray::number(e.defaultLength) + "</LEN>", "<LEN>2</LEN>");
             t.write(QStringLiteral("cfg/") + e.settingsFileName, text);
         },
         e.settingsLengthRange().arg(2).arg(e.minLength).arg(e.maxLength)},
        {"length too large to be read",
         [&e](SnWindowTest &t) {
             t.writeSettings();
             QByteArray text = readFile(t.settingsPath());
             // 99999999999 does not fit in a 32-bit int, and the reason repeats the value as it
             // was written in the file.
             text.replace("<LEN>" + QByteArray::number(e.defaultLength) + "</LEN>", "<LEN>99999999999</LEN>");
             t.write(QStringLiteral("cfg/") + e.settingsFileName, text);
         },
         e.settingsLengthRange().arg(QStringLiteral("99999999999")).arg(e.minLength).arg(e.maxLength)},
        {"flash type not in the list",
         [](SnWindowTest &t) { t.writeSettings([](SnWriterSettings &s) { s.flashType = "flsh_none"; }); },
         QStringLiteral("The flash you had selected was not existed in our flash list")},
        {"factory sector too small",
         [](SnWindowTest &t) { t.writeSettings([](SnWriterSettings &s) { s.flashType = "small"; }); },
         QStringLiteral("The flash type small in the flash list has a factory setting sector of 796 bytes")},
        {"history unreadable",
         [](SnWindowTest &t) {
             t.writeSettings();
             QDir().mkpath(t.historyPath()); // there, but no file
         },
         e.historyReadFailed()},
        {"programmer file missing",
         [](SnWindowTest &t) { t.writeSettings([](SnWriterSettings &s) { s.flashType = "noprog"; }); },
         QStringLiteral("The programmer file ramrun/missing.lod could not be loaded")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A history file or folder left by the previous case is removed, so only the case that
        // wants an unreadable history has one.
        QFile::remove(historyPath());
        QDir(historyPath()).removeRecursively();
        c.prepare(*this);
        // The bytes on disk before the window opens; the close at the end must leave them as they
        // are.
        const QByteArray settingsBefore = readFile(settingsPath());
        snwriter::MainWindow &w = open();
        auto &ui = w.form();
        const QString reason = w.runRefusal();
        // Compared by its start, since a reason may go on to give detail after its opening.
        EXPECT_TRUE(reason.startsWith(c.reasonStart)) << reason.toStdString();
        EXPECT_EQ(redLines(ui.textEditStatus).join('\n'), reason); // said at once, in red

        // Neither Start nor Enter adds a red line: the status still holds the reason exactly once.
        ui.pushButtonStart->click();
        EXPECT_EQ(redLines(ui.textEditStatus).join('\n'), reason);
        ui.lineEditInputImei->setText(number(ed(), 1));
        press(ui.lineEditInputImei);
        EXPECT_EQ(redLines(ui.textEditStatus).join('\n'), reason);
        QCoreApplication::processEvents();
        // No run started and the thread is not running, so neither the button nor the key got past
        // the refusal.
        EXPECT_EQ(m_started.load(), 0);
        EXPECT_FALSE(w.writerThread().isRunning());
        window.reset();
        EXPECT_EQ(readFile(settingsPath()), settingsBefore); // nothing is written at close
    }
}

// Without a backup copy the writer takes a factory sector of any size the flash list gives.
TEST_P(SnWindowTest, AFactorySectorLargerThan4096BytesIsTaken)
{
    writeSettings([](SnWriterSettings &s) { s.flashType = "big"; });
    snwriter::MainWindow &w = open();
    EXPECT_TRUE(w.runRefusal().isEmpty()) << w.runRefusal().toStdString();
    EXPECT_TRUE(redLines(w.form().textEditStatus).isEmpty());
    // The factory size of the "big" entry, 0x2000 or 8192 bytes, is in force as given by the list.
    EXPECT_EQ(snwriter::snWriterSettings.factSize, 0x2000u);
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join('\n').toStdString();
}

// The power-on mode is read one way: the summary shows the mode the run writes and the
// setup dialog selects ("0x02" is the auto reply mode, unreadable text the normal mode).
TEST_P(SnWindowTest, PowerOnModeReadsAlikeInTheSummaryAndTheSetupDialog)
{
    // The cases come from a table shared with the other writer's tests, so both writers read the
    // same flags the same way.
    for (const writerwindow::PowerOnModeCase &c : writerwindow::kPowerOnModes) {
        SCOPED_TRACE(c.flag);
        writeSettings([&c](SnWriterSettings &s) {
            s.isFun = true;
            s.setModeFlag = QString::fromLatin1(c.flag);
        });
        snwriter::MainWindow &w = open();
        const QStringList summary = w.form().textEditCfgStatus->toPlainText().split(QLatin1Char('\n'));
        EXPECT_TRUE(summary.contains(QString::fromLatin1(c.shown))) << summary.join('\n').toStdString();
        EXPECT_EQ(writerwindow::setupModeIndex(w.form().pushButtonSetup), c.dialogIndex);
        window.reset();
    }
}

// MAX_NUM 0 takes no number: the summary says 0, and Start says the list is empty without
// opening the port.
TEST_P(SnWindowTest, MaxNumZeroTakesNoNumberAndStartSaysTheListIsEmpty)
{
    // An empty ports folder, so any attempt to open COM5 would fail and show the port line that is
    // checked below.
    const QTemporaryDir ports;
    SerialPortDirScope portDir(ports.path());
    writeSettings([](SnWriterSettings &s) {
        s.sourceType = 2;
        s.maxNum = 0;
    });
    snwriter::MainWindow &w = open();
    auto &ui = w.form();
    EXPECT_EQ(snwriter::snPool.count(), 0);
    EXPECT_TRUE(ui.textEditCfgStatus->toPlainText().split(QLatin1Char('\n')).contains("  Max limited number:0"));
    // A zero limit is not a refusal; the run starts and then stops on the empty list.
    ASSERT_TRUE(w.runRefusal().isEmpty()) << w.runRefusal().toStdString();
    ui.pushButtonStart->click();
    EXPECT_TRUE(runsStarted(1));
    ASSERT_TRUE(runEnded());
    QCoreApplication::processEvents();
    // "None left" is the only red line, and no port was opened.
    EXPECT_EQ(redLines(ui.textEditStatus), QStringList{ed().noneLeft()});
    EXPECT_FALSE(statusText().contains("Open the serial port...")) << statusText().toStdString();
}

TEST_P(SnWindowTest, SetupCancelChangesNothingAndAcceptAppliesTheNewSettings)
{
    writeSettings();
    snwriter::MainWindow &w = open();
    auto &ui = w.form();
    // Snapshots of the file, the record and the summary, which a cancelled Setup must all leave
    // unchanged.
    const QByteArray fileBefore = readFile(settingsPath());
    const QString recordBefore = dump(snwriter::snWriterSettings);
    const QString summaryBefore = ui.textEditCfgStatus->toPlainText();

    int opened = 0;
    // While the dialog is up, Start, Setup and Password are all disabled; the runner changes the
    // form and then cancels it.
    setDialogRunner([&](QDialog &dialog) {
        ++opened;
        auto *dlg = qobject_cast<QImeiSetupDialog *>(&dialog);
        EXPECT_NE(dlg, nullptr);
        EXPECT_FALSE(ui.pushButtonStart->isEnabled());
        EXPECT_FALSE(ui.pushButtonSetup->isEnabled());
        EXPECT_FALSE(ui.pushButtonPassword->isEnabled());
        dlg->form().checkBoxUSB->setChecked(true);
        dlg->form().radioCustom->click();
        dlg->reject();
        return dlg->result();
    });
    // The typed number must survive a cancelled Setup.
    ui.lineEditInputImei->setText(number(ed(), 5));
    ui.pushButtonSetup->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(readFile(settingsPath()), fileBefore);
    EXPECT_EQ(dump(snwriter::snWriterSettings), recordBefore);
    EXPECT_EQ(ui.textEditCfgStatus->toPlainText(), summaryBefore);
    EXPECT_EQ(ui.lineEditInputImei->text(), number(ed(), 5));
    EXPECT_TRUE(ui.pushButtonStart->isEnabled());
    EXPECT_TRUE(ui.pushButtonSetup->isEnabled());

    // Accept USB and the custom source: stored, shown and in force without a restart.
    setDialogRunner(writerwindow::acceptSetup([](Ui_imeiSetupDlg &dlg) {
        dlg.checkBoxUSB->setChecked(true);
        dlg.radioCustom->click();
        dlg.lineMaxNum->setText("6");
    }));
    ui.pushButtonSetup->click();
    EXPECT_TRUE(snwriter::snWriterSettings.useUsb);
    EXPECT_EQ(snwriter::snWriterSettings.sourceType, 2);
    SnWriterSettings reread;
    int length = 0;
    // Read back from disk, to show that the accepted values were saved to the file and not only
    // put in force in memory.
    snwriter::loadSnWriterSettings(ed(), dir.path(), reread, {}, &length);
    EXPECT_TRUE(reread.useUsb);
    EXPECT_EQ(reread.sourceType, 2);
    EXPECT_EQ(reread.maxNum, 6);
    // Setup does not change the length in the file.
    EXPECT_EQ(length, ed().defaultLength);
    EXPECT_TRUE(ui.textEditCfgStatus->toPlainText().contains("Port type: USB port"));
    // The custom source is in force at once: six numbers in the pool, the input line disabled and
    // emptied, and the status picture reset to 0.
    EXPECT_EQ(snwriter::snPool.count(), 6);
    EXPECT_FALSE(ui.lineEditInputImei->isEnabled());
    EXPECT_TRUE(ui.lineEditInputImei->text().isEmpty());
    EXPECT_EQ(ui.graphicsViewStatus->writeStatus(), 0);
    EXPECT_TRUE(w.runRefusal().isEmpty()) << w.runRefusal().toStdString();
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join('\n').toStdString();
}

// A full or failing disk under the settings file: a new password is not taken and Setup OK
// says its settings were not saved, whichever step of the save fails; the file keeps every
// byte.
TEST_P(SnWindowTest, PasswordAndSetupKeepEveryByteOfTheSettingsFileThroughAFailedSave)
{
    writeSettings();
    snwriter::MainWindow &w = open();
    const QByteArray before = readFile(settingsPath());
    const QString password = snwriter::snWriterSettings.password;
    // Each step of the save fails in turn, and in each the password change and then the Setup
    // acceptance are tried under the same fault.
    for (SaveStep step : kSaveSteps) {
        SCOPED_TRACE(saveStepName(step));
        // Makes the chosen step of saving the settings file fail with ENOSPC, and counts each save
        // that failed.
        SaveFaultScope fault(step, ENOSPC, QFileInfo(settingsPath()).fileName());
        setDialogRunner(passwordChange());
        recorder.clear();
        w.form().pushButtonPassword->click();
        // Exactly one save was attempted and failed; the old password hash stays in force and the
        // file keeps every byte.
        EXPECT_EQ(fault.failures, 1);
        EXPECT_EQ(snwriter::snWriterSettings.password, password);
        EXPECT_EQ(readFile(settingsPath()), before);
        EXPECT_TRUE(recorder.texts().join('\n').contains("Write Configure file failed!"))
            << recorder.texts().join('\n').toStdString();
        // qt_error_string gives the system's text for ENOSPC, which the message must include.
        EXPECT_TRUE(recorder.texts().join('\n').contains(qt_error_string(ENOSPC)));

        w.form().textEditStatus->clear();
        recorder.clear();
        setDialogRunner(writerwindow::acceptSetup([](Ui_imeiSetupDlg &dlg) { dlg.checkBoxUSB->setChecked(true); }));
        w.form().pushButtonSetup->click();
        // The Setup save is the second failure under the same fault.
        EXPECT_EQ(fault.failures, 2);
        EXPECT_TRUE(recorder.texts().join('\n').contains(qt_error_string(ENOSPC)))
            << recorder.texts().join('\n').toStdString();
        // The accepted USB setting is in force in memory although the file was not written; the
        // red line says it lasts only until the tool closes.
        EXPECT_TRUE(snwriter::snWriterSettings.useUsb);
        EXPECT_EQ(readFile(settingsPath()), before);
        EXPECT_TRUE(redLines(w.form().textEditStatus)
                        .contains("The settings could not be saved: they are in force only until the tool closes."))
            << statusText().toStdString();
    }
}

// A workbook that crashes the reader: the window still comes up, says why the list is
// empty, and Setup opens and puts another source in force.
TEST_P(SnWindowTest, WorkbookThatCrashesTheReaderLeavesTheWindowAndSetupUsable)
{
    // A workbook in the test data that makes the workbook reader crash when it opens the file.
    const QString book = QStringLiteral(TEST_DATA_DIR "/xls/segv_at_open.xls");
    writeSettings([&book](SnWriterSettings &s) {
        s.sourceType = 1;
        s.excelFile = book;
        s.maxNum = 10;
    });
    snwriter::MainWindow &w = open();
    auto &ui = w.form();
    EXPECT_TRUE(w.isVisible());
    // Two boxes in this order: the read error naming the file, then the edition's "import failed"
    // text.
    EXPECT_EQ(recorder.texts(),
              QStringList({"Read excel file error!\n" + book
                               + ": the workbook reader crashed on it; the file may be damaged.",
                           ed().importFailed()}));
    EXPECT_EQ(snwriter::snPool.count(), 0);

    int opened = 0;
    setDialogRunner(writerwindow::acceptSetup([&opened](Ui_imeiSetupDlg &dlg) {
        ++opened;
        dlg.radioCustom->click();
        dlg.lineMaxNum->setText("6");
    }));
    // Setup stays usable after the failed import; the new source then fills the pool with six
    // numbers.
    ASSERT_TRUE(ui.pushButtonSetup->isEnabled());
    ui.pushButtonSetup->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(snwriter::snPool.count(), 6);
    EXPECT_TRUE(ui.pushButtonSetup->isEnabled());
    EXPECT_TRUE(ui.pushButtonStart->isEnabled());
}

TEST_P(SnWindowTest, F1OpensTheManualAndF2ShowsTheVersion)
{
    writeSettings();
    snwriter::MainWindow &w = open();
    // F2 pressed in the input line shows the about box with the edition's title and version.
    keyClick(w.form().lineEditInputImei, Qt::Key_F2);
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.entries()[0].message.title,
              mainboard(ed()) ? "About Tarvix VEVUZ tool" : "About Tarvix ZUVE tool");
    EXPECT_EQ(recorder.entries()[0].message.text,
              mainboard(ed()) ? "Tarvix VEVUZ tool v8.00.14" : "Tarvix ZUVE tool v8.00.14");

    const QString en = mainboard(ed()) ? "doc/write_mbsn_tool_manual_en.pdf" : "doc/write_phonesn_tool_manual_en.pdf";
    const QString cn = mainboard(ed()) ? "doc/write_mbsn_tool_manual_cn.pdf" : "doc/write_phonesn_tool_manual_cn.pdf";
    const QByteArray savedPath = qgetenv("PATH");
    // A script named xdg-open that appends each of its arguments, one per line, to opened.txt.
    // With PATH set to its folder alone, any xdg-open started by the window is this script.
    write(QStringLiteral("bin/xdg-open"),
          "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + dir.filePath("opened.txt").toLocal8Bit() + "\"\n");
    QFile::setPermissions(dir.filePath("bin/xdg-open"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PATH", dir.filePath("bin").toLocal8Bit());
    recorder.clear();
    keyClick(&w, Qt::Key_F1);
    EXPECT_EQ(recorder.texts(), QStringList{en}); // missing: its path, with '/'

    // With both manuals present, F1 opens the English one and, once the Chinese flag is set, the
    // Chinese one; neither shows a box.
    write(en, "%PDF");
    write(cn, "%PDF");
    recorder.clear();
    keyClick(&w, Qt::Key_F1);
    chineseUiLoaded = true;
    keyClick(&w, Qt::Key_F1);
    // PATH is restored before the assertions below, so a failing ASSERT cannot leave it changed
    // for later tests.
    qputenv("PATH", savedPath);
    EXPECT_TRUE(recorder.texts().isEmpty());
    // The script runs as a separate process, so the test waits until both F1 presses have each
    // written their line.
    ASSERT_TRUE(waitUntil([&] { return readFile(dir.filePath("opened.txt")).count('\n') == 2; }, 10000));
    EXPECT_EQ(readFile(dir.filePath("opened.txt")), (dir.filePath(en) + "\n" + dir.filePath(cn) + "\n").toLocal8Bit());
}

// Runs the window tests once for each of the two editions.
INSTANTIATE_TEST_SUITE_P(Editions, SnWindowTest, ::testing::ValuesIn(kEditions), editionName);

// ---- runs from the window into the simulated handset ---------------------------------------------------

class SnWindowRunTest : public SnWindowTest
{
protected:
    static constexpr uint32_t kFact = writerrig::kFactory;
    static constexpr uint32_t kFactSize = writerrig::kFactSize;
    // The factory sector that the simulated handset starts with, built once for each test.
    const QByteArray sector = simdata::factorySector(kFactSize, 61, 0xFFF0, 2);

    SimPhoneOptions phoneOptions(bool plugged) const
    {
        SimPhoneOptions o = SimPhoneOptions::forModel(0xB341);
        // 8u << 20 is 8 MiB of flash; the factory sector is placed at kFact.
        o.flashSize = 8u << 20;
        o.bootPatchPointer = 0x81C00200u;
        // An unplugged handset makes a run wait for it to be plugged in.
        o.plugged = plugged;
        o.flashData = {{kFact, sector}};
        return o;
    }

    QByteArray expected(const QString &n) const
    {
        // The bytes a write should leave: the starting sector with worksite flag 0x10 set, as
        // writeSettings configures, and the number stored at the default length; every other byte
        // is kept.
        QByteArray want = sector;
        setWorksiteFlag(0x10, reinterpret_cast<uint8_t *>(want.data()), size_t(want.size()));
        EXPECT_TRUE(snwriter::putSn(ed(), n, ed().defaultLength, want));
        return want;
    }
};

// A technician's handset: the number typed, Enter; the field written with every other byte
// kept, the number read back and shown, the history line on disk before the handset goes.
TEST_P(SnWindowRunTest, AHandsetWrittenFromTheWindowEndToEnd)
{
    // The handset is on port 5 in its own ports folder, which COM5 in the settings resolves to.
    QTemporaryDir ports;
    SerialPortDirScope portDir(ports.path());
    SimSerialPhone phone(5, ports.path(), phoneOptions(true));
    ASSERT_TRUE(phone.isOpen()) << phone.errorString().toStdString();
    writeSettings();
    snwriter::MainWindow &w = open();
    auto &ui = w.form();
    ASSERT_TRUE(w.runRefusal().isEmpty()) << w.runRefusal().toStdString();

    const QString n = number(ed(), 42);
    // The first two letters are typed in lower case and the line keeps them as typed; setText then
    // puts the number exactly before Enter.
    keyClicks(ui.lineEditInputImei, n.toLower().left(2) + n.mid(2));
    ASSERT_EQ(ui.lineEditInputImei->text(), n.toLower().left(2) + n.mid(2));
    ui.lineEditInputImei->setText(n);
    keyClick(ui.lineEditInputImei, Qt::Key_Return);
    EXPECT_TRUE(runsStarted(1));

    // The number read back off the handset appears in the read line only once the write has
    // succeeded.
    ASSERT_TRUE(waitUntil([&] { return ui.lineEditReadImei->text() == n; })) << statusText().toStdString();
    EXPECT_TRUE(statusText().contains(ed().writeOk())) << statusText().toStdString();
    EXPECT_EQ(ui.lineEditWriteImei->text(), n);
    // Status 3 is shown while the written handset stays plugged in; it goes back to 0 once the
    // handset is unplugged.
    EXPECT_EQ(ui.graphicsViewStatus->writeStatus(), 3);
    EXPECT_FALSE(ui.pushButtonStart->isEnabled());
    EXPECT_FALSE(ui.pushButtonSetup->isEnabled());
    EXPECT_EQ(historyNumbers(), QStringList{n}); // on the disk while the handset is plugged in

    // Unplugging ends the manual run, after which the input line is emptied for the next number.
    phone.unplug();
    ASSERT_TRUE(runEnded());
    QCoreApplication::processEvents();
    EXPECT_TRUE(redLines(ui.textEditStatus).isEmpty()) << statusText().toStdString();
    EXPECT_EQ(ui.graphicsViewStatus->writeStatus(), 0);
    EXPECT_TRUE(ui.lineEditInputImei->text().isEmpty());
    EXPECT_EQ(phone.readFlash(kFact, kFactSize), expected(n));

    // Closing rewrites nothing; the number is still used after a restart: typing it again is refused.
    const QByteArray history = readFile(historyPath());
    window.reset();
    EXPECT_EQ(readFile(historyPath()), history);
    snwriter::MainWindow &again = open();
    again.form().lineEditInputImei->setText(n);
    press(again.form().lineEditInputImei);
    ASSERT_TRUE(runEnded());
    QCoreApplication::processEvents();
    // After a restart the same number is refused as already in the history, before any port is
    // opened.
    EXPECT_EQ(redLines(again.form().textEditStatus),
              (QStringList{"Invalid SN", n + QStringLiteral(" was written before: it is in the history.")}));
    // The simulated handset saw nothing that broke its protocol.
    EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
}

// A list run from the generator: the input line shows each number only once Start is
// pressed; each number is in the history before its handset is unplugged, handset after
// handset; the number shown when Stop is pressed counts as used.
TEST_P(SnWindowRunTest, AListRunWritesTheGeneratedNumbersHandsetAfterHandset)
{
    QTemporaryDir ports;
    SerialPortDirScope portDir(ports.path());
    SimSerialPhone phone(5, ports.path(), phoneOptions(true));
    ASSERT_TRUE(phone.isOpen()) << phone.errorString().toStdString();
    // Numbers 10, 11 and 12: the last two places vary under "**", and the limit of three keeps the
    // list to those.
    writeSettings([&](SnWriterSettings &s) {
        s.sourceType = 2;
        s.initNum = number(ed(), 10);
        s.maskNum = number(ed(), 10).chopped(2) + "**";
        s.maxNum = 3;
    });
    snwriter::MainWindow &w = open();
    auto &ui = w.form();
    // The generated numbers are in the pool, but the input line stays disabled and empty until
    // Start shows the first one.
    ASSERT_EQ(snwriter::snPool.count(), 3);
    EXPECT_FALSE(ui.lineEditInputImei->isEnabled());
    EXPECT_TRUE(ui.lineEditInputImei->text().isEmpty());

    ui.pushButtonStart->click();
    for (int k : {10, 11}) {
        SCOPED_TRACE(k);
        const QString n = number(ed(), k);
        ASSERT_TRUE(waitUntil([&] { return ui.lineEditReadImei->text() == n; })) << statusText().toStdString();
        EXPECT_EQ(ui.lineEditWriteImei->text(), n);
        EXPECT_EQ(phone.readFlash(kFact, kFactSize), expected(n));
        EXPECT_EQ(historyNumbers().last(), n); // on the disk while the handset is plugged in
        phone.unplug();
        ASSERT_TRUE(waitUntil([&] {
            // After an unplug the next number is shown and the run waits for the next handset, all
            // within the same run.
            return ui.lineEditInputImei->text() == number(ed(), k + 1) && statusText().contains(writerrig::kWaiting);
        })) << statusText().toStdString();
        if (k == 10)
            phone.plugIn(); // the second handset; a third never comes
    }
    // All the handsets went through a single run started once by Start.
    EXPECT_EQ(m_started.load(), 1);
    ui.pushButtonStop->click();
    ASSERT_TRUE(runEnded());
    // Number 12 was shown when Stop was pressed, so it is recorded as used even though no handset
    // was written with it.
    EXPECT_EQ(historyNumbers(), (QStringList{number(ed(), 10), number(ed(), 11), number(ed(), 12)}));
    EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
}

// Setup switches the port mode to USB: the next handset (plain, no adapter) is written over
// USB without a restart.
TEST_P(SnWindowRunTest, SwitchingToUsbInSetupNeedsNoRestart)
{
    SimUsbScope usb;
    // A USB handset and no serial port, so a run that still tried the serial port could not reach
    // this handset.
    SimUsbPhone phone(usb.backend, phoneOptions(true));
    writeSettings();
    snwriter::MainWindow &w = open();
    // Only the port mode is changed; the run that follows must use USB without the window being
    // reopened.
    setDialogRunner(writerwindow::acceptSetup([](Ui_imeiSetupDlg &dlg) { dlg.checkBoxUSB->setChecked(true); }));
    w.form().pushButtonSetup->click();
    ASSERT_TRUE(snwriter::snWriterSettings.useUsb);
    ASSERT_TRUE(w.runRefusal().isEmpty()) << w.runRefusal().toStdString();

    const QString n = number(ed(), 77);
    w.form().lineEditInputImei->setText(n);
    press(w.form().lineEditInputImei);
    ASSERT_TRUE(waitUntil([&] { return w.form().lineEditReadImei->text() == n; })) << statusText().toStdString();
    phone.unplug();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(redLines(w.form().textEditStatus).isEmpty()) << statusText().toStdString();
    EXPECT_EQ(phone.readFlash(kFact, kFactSize), expected(n));
    EXPECT_EQ(historyNumbers(), QStringList{n});
}

// Closing the window while a list run waits for its handset stops the run and waits for it.
// The number shown when the run stopped counts as used (the thread recorded it); nothing else
// is written at close.
TEST_P(SnWindowRunTest, CloseDuringARunStopsTheThreadAndRewritesNothing)
{
    QTemporaryDir ports;
    SerialPortDirScope portDir(ports.path());
    // The handset is not plugged in, so the run stays waiting for it.
    SimSerialPhone phone(5, ports.path(), phoneOptions(false));
    ASSERT_TRUE(phone.isOpen()) << phone.errorString().toStdString();
    const QString used = number(ed(), 1);
    // The history already holds number 1 under the edition's header, so the generated list leaves
    // it out and the run shows number 2.
    write(QFileInfo(historyPath()).fileName().prepend("cfg/"),
          (QByteArray(mainboard(ed()) ? "#History MBSN" : "#History phone SN") + "\n" + used.toLatin1() + "\n"));
    writeSettings([&](SnWriterSettings &s) { generatedList(s, 5); });
    snwriter::MainWindow &w = open();
    ASSERT_GT(snwriter::snPool.count(), 0);
    EXPECT_FALSE(snwriter::snPool.numbers().contains(used)); // in the history: left out
    w.form().pushButtonStart->click();
    ASSERT_TRUE(waitUntil([&] { return statusText().contains(writerrig::kWaiting); })) << statusText().toStdString();
    const QString shown = w.form().lineEditInputImei->text();
    EXPECT_EQ(shown, number(ed(), 2));

    const QByteArray settingsBefore = readFile(settingsPath());
    // close() returns only after the thread has stopped; the thread is neither running nor in a
    // run afterwards.
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.writerThread().isRunning());
    EXPECT_FALSE(w.writerThread().runActive());
    // The shown number was recorded by the thread; the close adds no line to the history and does
    // not rewrite the settings file.
    EXPECT_EQ(historyNumbers(), (QStringList{used, shown}));
    EXPECT_EQ(readFile(settingsPath()), settingsBefore);
    window.reset();
    // Destroying the window writes nothing more to the history.
    EXPECT_EQ(historyNumbers(), (QStringList{used, shown}));
    EXPECT_EQ(m_started.load(), 1);
}

// A list run whose handset failed waits for the next one; Stop then ends the run, and the
// window shows that it ended: the status picture back at "Unmount", the lines of the wait
// gone, the failure's red line kept. The number shown counts as used.
TEST_P(SnWindowRunTest, StopAfterAFailedHandsetShowsThatTheRunEnded)
{
    QTemporaryDir ports;
    SerialPortDirScope portDir(ports.path());
    SimSerialPhone phone(5, ports.path(), phoneOptions(true));
    ASSERT_TRUE(phone.isOpen()) << phone.errorString().toStdString();
    writeSettings([&](SnWriterSettings &s) {
        generatedList(s, 5);
        // The settings are set up so that the worksite check fails on the handset.
        writerwindow::failTheWorksiteCheck(s);
    });
    snwriter::MainWindow &w = open();
    auto &ui = w.form();
    // The failed handset is taken away while its line is up.
    writerwindow::onFailedHandset(w.writerThread(), [&phone] { phone.unplug(); });
    ui.pushButtonStart->click();
    // Waits until the failure line is up and the run is waiting for the next handset.
    ASSERT_TRUE(writerwindow::waitingAfterFailure(ui, writerwindow::kWorksiteCheckFailed))
        << statusText().toStdString();

    ui.pushButtonStop->click();
    ASSERT_TRUE(runEnded());
    QCoreApplication::processEvents();
    writerwindow::expectEndedAfterFailure(ui, writerwindow::kWorksiteCheckFailed);
    // Number 1 was shown when the run stopped, so it is used; the sector is unchanged because the
    // check failed before anything was written.
    EXPECT_EQ(historyNumbers(), QStringList{number(ed(), 1)});
    EXPECT_EQ(phone.readFlash(kFact, kFactSize), sector); // nothing written
}

// Closing the window in the pause after a failed handset ends the run at once: from the
// failure on, every fixed pause lasts for days (the test clock), so the close returns only
// because the stop cuts each one.
TEST_P(SnWindowRunTest, CloseInThePauseAfterAFailedHandsetCutsEveryPause)
{
    QTemporaryDir ports;
    SerialPortDirScope portDir(ports.path());
    SimSerialPhone phone(5, ports.path(), phoneOptions(true));
    ASSERT_TRUE(phone.isOpen()) << phone.errorString().toStdString();
    writeSettings([&](SnWriterSettings &s) {
        generatedList(s, 5);
        writerwindow::failTheWorksiteCheck(s);
    });
    snwriter::MainWindow &w = open();
    // From begin() on, each fixed pause lasts for days, so only a stop that cuts the pauses lets
    // the close return.
    writerrig::EndlessPauses clock;
    writerwindow::onFailedHandset(w.writerThread(), [&clock] { clock.begin(); });
    w.form().pushButtonStart->click();
    ASSERT_TRUE(waitUntil([&] { return clock.begun(); })) << statusText().toStdString();
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.writerThread().isRunning());
    // fired() would mean that a pause ran to its end instead of being cut.
    EXPECT_FALSE(clock.fired()) << "a pause was not cut by the stop";
    EXPECT_EQ(historyNumbers(), QStringList{number(ed(), 1)}); // shown when the run stopped
}

INSTANTIATE_TEST_SUITE_P(Editions, SnWindowRunTest, ::testing::ValuesIn(kEditions), editionName);

// ---- start-up -------------------------------------------------------------------------------------------

class SnStartupTest : public SnWindowTest
{
protected:
    // A fresh lock name for each test, so the test's lock never meets that of another test or of a
    // running tool.
    static QString uniqueLockName() { return "snwriter-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces); }

    // Starts the writer the way the program does and, once its window is up, runs onWindow on it,
    // closes it and quits, returning runSnWriter's exit code.
    int runWriter(snwriter::SnWriterBuild build, const std::function<void(snwriter::MainWindow &)> &onWindow = {})
    {
        build.edition = &ed();
        build.programDir = dir.path();
        // The timer is parented to the application and polls every 5 ms, from inside the event
        // loop that runSnWriter runs.
        auto *poll = new QTimer(qApp);
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, qApp, [poll, onWindow] {
            snwriter::MainWindow *w = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *m = qobject_cast<snwriter::MainWindow *>(top))
                    w = m;
            }
            // The poll waits both for a visible main window and for an event loop running in this
            // thread, so the quit queued below reaches the loop that runSnWriter is running.
            if (!w || !w->isVisible() || QThread::currentThread()->loopLevel() == 0)
                return;
            // The timer stops at once and deletes itself later, so the callback runs only once.
            poll->stop();
            poll->deleteLater();
            if (onWindow)
                onWindow(*w);
            w->close();
            // The quit is queued, so the close is handled before the loop ends.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        });
        poll->start();
        return snwriter::runSnWriter(*qApp, build);
    }
};

TEST_P(SnStartupTest, SecondInstanceShowsTheBoxAndEndsWithMinusOne)
{
    snwriter::SnWriterBuild build;
    build.edition = &ed();
    build.programDir = dir.path();
    build.lockName = uniqueLockName();
    // Holding the lock makes the writer the second instance.
    const auto held = acquireSingleInstance(build.lockName);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(snwriter::runSnWriter(*qApp, build), -1);
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.entries()[0].message.title, "Error");
    EXPECT_EQ(recorder.entries()[0].message.text, "You have already run an application.");
    // The second instance stops before it reads or creates the settings file.
    EXPECT_FALSE(QFile::exists(settingsPath())); // nothing was read or created
}

TEST_P(SnStartupTest, FirstStartWritesTheDefaultFileAndShowsTheWindowMaximized)
{
    snwriter::SnWriterBuild build;
    build.lockName = uniqueLockName();
    bool looked = false;
    EXPECT_EQ(runWriter(build,
                        [&](snwriter::MainWindow &w) {
                            looked = true;
                            EXPECT_TRUE(w.isMaximized() || w.isFullScreen());
                            EXPECT_TRUE(w.form().lineEditInputImei->isEnabled());
                            EXPECT_EQ(snwriter::snLength, ed().defaultLength);
                        }),
              0);
    EXPECT_TRUE(looked);
    // With no settings file, the writer reports the missing file, writes the default file with the
    // edition's root tag, and still shows a usable window.
    EXPECT_TRUE(recorder.texts().contains(ed().settingsMissing())) << recorder.texts().join('\n').toStdString();
    EXPECT_TRUE(readFile(settingsPath()).contains(ed().rootTag));
    // The lock can be taken again after the writer returns, so the writer gives it up when it
    // exits.
    EXPECT_NE(acquireSingleInstance(build.lockName), nullptr);
}

TEST_P(SnStartupTest, ChineseBuildShowsChineseTextsWhenItsTranslationLoads)
{
    const QString file = QString::fromLatin1(ed().translationFile) + ".qm";
    // The translation built next to the test binary is copied into the program folder's tr folder,
    // where the writer loads it from.
    const QString built = QCoreApplication::applicationDirPath() + "/tr/" + file;
    ASSERT_TRUE(QFile::exists(built)) << built.toStdString();
    QDir().mkpath(dir.filePath("tr"));
    ASSERT_TRUE(QFile::copy(built, dir.filePath("tr/" + file)));
    writeSettings();
    snwriter::SnWriterBuild build;
    build.chinese = true;
    build.lockName = uniqueLockName();
    QStringList seen;
    EXPECT_EQ(runWriter(build,
                        [&](snwriter::MainWindow &w) {
                            seen << w.windowTitle() << w.form().labelInputImei->text()
                                 << w.form().pushButtonStart->text()
                                 << w.form().textEditCfgStatus->toPlainText().split('\n').first();
                            // The setup dialog is opened and cancelled only to read its source
                            // caption and the text of its Manual button.
                            setDialogRunner([&](QDialog &dialog) {
                                auto *dlg = qobject_cast<QImeiSetupDialog *>(&dialog);
                                seen << dlg->form().groupBoxSurce->title() << dlg->form().radioManual->text();
                                dlg->reject();
                                return dlg->result();
                            });
                            w.form().pushButtonSetup->click();
                        }),
              0);
    // The translation was loaded, and the texts read from the window and the dialog are the
    // Chinese ones of this edition.
    EXPECT_TRUE(chineseUiLoaded);
    if (mainboard(ed()))
        EXPECT_EQ(seen, (QStringList{"Tarvix 写主板 SN 工具 版本 9.00.02", "下一个主板 SN 输入", "开始",
                                     "端口类型：串口", "主板 SN 来源", "手动输入"}));
    else
        EXPECT_EQ(seen, (QStringList{"Tarvix 写手机 SN 工具 版本 9.00.02", "下一个手机 SN 输入", "开始",
                                     "端口类型：串口", "手机 SN 来源", "手动输入"}));
}

INSTANTIATE_TEST_SUITE_P(Editions, SnStartupTest, ::testing::ValuesIn(kEditions), editionName);

} // namespace
