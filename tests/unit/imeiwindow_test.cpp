// The IMEI writer's window on the offscreen platform: the input lines, the settings summary,
// Enter from line to line, the setup and password dialogs, the refusals of a run, help and
// about, closing during a run, the start-up, and one handset written from the window into
// the simulated handset on the far end of a real pseudo-terminal.

#include "guitest.h"
#include "writerrig.h"
#include "writerwindow.h"

#include "dialogs/appstartup.h"
#include "dialogs/dialogrunner.h"
#include "dialogs/messagebox.h"
#include "dlconfig/flashlist.h"
#include "writer/imeimainwindow.h"
#include "writer/imeisource.h"
#include "writer/imeistartup.h"
#include "writer/imeiwritersettings.h"
#include "writer/qcolorgraphicsview.h"
#include "writer/qimeisetupdialog.h"
#include "writer/writersettingsfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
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
using imeiwriter::MainWindow;

namespace {

const QString kImeiA = QStringLiteral("490154203237518");
const QString kImeiB = QStringLiteral("356938035643809");
const QString kImeiC = QStringLiteral("352099001761481");
const QString kInvalid = QStringLiteral("Invalid IMEI or has repeated with prev IMEI");

// Every field of the settings record, for comparing two states of it.
QString dump(const ImeiWriterSettings &s)
{
    return QStringList{s.com, s.baud, QString::number(s.useUsb), s.flashType, s.selectedFlashType, s.hstRamrunFile,
                       s.usbRamrunFile, QString::number(s.factAddr), QString::number(s.factSize),
                       QString::number(s.sourceType), QString::number(s.maxNum), QString::number(s.imeiNum),
                       s.excelFile, s.activeInitNum, s.activeMaskNum, QString::number(s.nextImei),
                       QString::number(s.isGet), s.preBitFlag, QString::number(s.isSet), s.setBitFlag,
                       QString::number(s.isFun), s.setModeFlag, QString::number(s.verifyRead), s.password,
                       QString::number(s.validate), QString::number(s.settingsUsable)}
        .join(QLatin1Char('|'));
}

// A program folder that is also the working directory: the flash list, the programmer files
// under "ramrun" and cfg/zarov.cfg; the window of the test and what it changed of the
// process go when the test ends.
class ImeiWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The working directory is saved before switching into the temporary folder so TearDown
        // can return to it, and relative names such as "ramrun/prog_tandelo_.lod" or
        // "cfg/flashlist.cfg" resolve inside that folder for the whole test.
        m_savedCwd = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        // The flash list and the settings record are process-wide globals that the window loads
        // into; copies taken here are put back in TearDown so one test's choices do not leak into
        // the next.
        m_savedFlash = flashList;
        m_savedSettings = imeiWriterSettings;
        // Every test starts with a flash list and a working programmer in place; cases that need
        // them missing or broken overwrite them afterwards.
        writeFlashList();
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("ramrun")));
        writeProgrammer(QStringLiteral("ramrun/prog_tandelo_.lod"));
    }

    void TearDown() override
    {
        // The window goes first, so its writer thread and any dialog are gone before the globals
        // it reads are restored under it.
        window.reset();
        // An empty runner drops the test's dialog hook, which may capture locals of a test that
        // has already returned.
        setDialogRunner({});
        // Switching back before the QTemporaryDir member is destroyed means the folder being
        // removed is no longer the working directory.
        QDir::setCurrent(m_savedCwd);
        flashList = m_savedFlash;
        imeiWriterSettings = m_savedSettings;
        // The IMEI pool and the Chinese-UI flag are globals too; they are cleared rather than
        // restored from a copy.
        imeiPool.reset();
        chineseUiLoaded = false;
    }

public:
    // flsh_spi64m: the simulated handset's 8 MB flash with its factory sector at 0x3FE000;
    // also types whose programmer is missing or whose factory sector does not suit the writer.
    void writeFlashList()
    {
        // Every record shares the factory address 0x3FE000 and the calibration area; only the
        // factory size and the programmer file differ, and one file serves as both the host and
        // the USB programmer.
        auto type = [](const char *name, const char *factSize, const char *programmer) {
            return QStringLiteral("<TYPE><NAME>%1</NAME><FACTADDR>0x3FE000</FACTADDR><FACTSIZE>%2</FACTSIZE>"
                                  "<CALIBADDR>0x3F0000</CALIBADDR><CALIBSIZE>0x2000</CALIBSIZE>"
                                  "<HSTRAMRUN>%3</HSTRAMRUN><USBRAMRUN>%3</USBRAMRUN></TYPE>")
                .arg(QLatin1String(name), QLatin1String(factSize), QLatin1String(programmer));
        };
        // Worked sizes: flsh_spi64m has 0x1000 = 4096 bytes and the real programmer; noprog names
        // a programmer never written; small has 0x31C = 796 bytes, under 800; big has 0x2000 =
        // 8192 bytes, above 4096.
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><FLASH_LIST>")
            + type("flsh_spi64m", "0x1000", "prog_tandelo_.lod") + type("noprog", "0x1000", "missing.lod")
            + type("small", "0x31C", "prog_tandelo_.lod") + type("big", "0x2000", "prog_tandelo_.lod")
            + QStringLiteral("</FLASH_LIST>");
        // write() creates cfg/ on the way, since the temporary folder starts empty.
        write(QStringLiteral("cfg/flashlist.cfg"), text.toUtf8());
    }

    void writeProgrammer(const QString &name)
    {
        // A non-empty path back from writeImageFile means the image was written; the programmer
        // holds one block of 300 pattern words at one load address.
        ASSERT_FALSE(writeImageFile(dir, name, {{0x81C10000u, patternWords(300, 45)}}).isEmpty());
    }

    void write(const QString &name, const QByteArray &data)
    {
        const QString path = dir.filePath(name);
        // Creating the parent first lets callers pass nested names such as "bin/xdg-open" or
        // "doc/..." without making folders themselves.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // Truncate makes a shorter write replace the whole file, as when the programmer is
        // overwritten with one line of plain text.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }

    QString programDir() const { return dir.path(); }
    // The path comes from the same helper the writer code uses with the program folder, so tests
    // read, replace and delete the very file the window loads and saves.
    QString settingsPath() const { return imeiWriterSettingsPath(dir.path()); }

    // cfg/zarov.cfg: the default file for the simulated handset on COM5, manual input of
    // NUMBER IMEIs, then the test's own changes.
    void writeSettings(int number, const std::function<void(ImeiWriterSettings &)> &edit = {})
    {
        // The defaults are written and loaded back first because saveImeiWriterSettings takes the
        // SettingsFileState of that load together with the edited record.
        ASSERT_TRUE(createImeiWriterSettingsFile(settingsPath(), dir.path(), {}));
        ImeiWriterSettings s;
        const SettingsFileState state = loadImeiWriterSettings(dir.path(), s, {});
        // These fields make the baseline every test relies on: port COM5, manual input, VALIDATE
        // and read-back on, no check of the former worksite, worksite flag 0x10 set, no power-on
        // mode.
        s.com = QStringLiteral("COM5");
        s.flashType = QStringLiteral("flsh_spi64m");
        s.sourceType = 0;
        s.imeiNum = number;
        s.validate = true;
        s.verifyRead = true;
        s.isGet = false;
        s.isSet = true;
        s.setBitFlag = QStringLiteral("0x10");
        s.isFun = false;
        // The edit runs after the baseline, so a case can override any of it, imeiNum included.
        if (edit)
            edit(s);
        ASSERT_TRUE(saveImeiWriterSettings(state, s, {}));
    }

    // The custom source: `count` IMEIs counted up from the 14-digit body 35209900176100, each
    // completed with its check digit.
    static void generatedList(ImeiWriterSettings &s, int count)
    {
        // sourceType 2 is the custom source, the one the summary test shows as "SN source:Custom"
        // for the same fields.
        s.sourceType = 2;
        s.imei14 = true;
        s.activeInitNum = QStringLiteral("35209900176100");
        // The mask's fixed part is the first twelve digits of the initial number.
        s.activeMaskNum = QStringLiteral("352099001761**");
        // MAX_NUM caps how many IMEIs the list holds; with 0 the pool stays empty, as the
        // MaxNumZero test checks.
        s.maxNum = count;
    }

protected:
    // The window as main shows it: constructed, shown, its settings applied.
    MainWindow &open()
    {
        // The window is given the program folder, which in these tests is also the working
        // directory.
        window = std::make_unique<MainWindow>(dir.path());
        window->show();
        // Tests read the summary, the visible columns, the run refusal and the pool straight after
        // open returns, so the settings are applied before it does.
        window->applySettings();
        // Pending events are handled so focus and visibility have settled before the test looks at
        // them.
        QCoreApplication::processEvents();
        // The counter is reset per window, since some tests open several windows in turn.
        m_started = 0;
        // QThread::started is emitted on the new thread; DirectConnection runs the lambda there,
        // and m_started is atomic because the test thread reads it at the same time.
        QObject::connect(&window->writerThread(), &QThread::started, &window->writerThread(),
                         [this] { ++m_started; }, Qt::DirectConnection);
        return *window;
    }

    // Return is sent with its carriage-return text; every Enter step below goes through this
    // helper or keyClick directly.
    void press(QLineEdit *line) { keyClick(line, Qt::Key_Return, QStringLiteral("\r")); }

    // Waits until the number of runs started is `count` (a run's thread reports its start
    // on its own thread).
    bool runsStarted(int count, int ms = 30000)
    {
        // Waiting for at least `count` and then demanding equality makes an extra run fail the
        // check: with count 1 and two runs started, the wait succeeds but the equality does not.
        return waitUntil([this, count] { return m_started.load() >= count; }, ms) && m_started.load() == count;
    }
    // Waits until the run the window started has ended and the window shows its end.
    bool runEnded(int ms = 30000)
    {
        // All four must hold together, the thread neither in a run nor running and both Start and
        // Setup on again, so the form already shows the end when the test checks it.
        return waitUntil([this] {
            return !window->writerThread().runActive() && window->writerThread().isFinished()
                && window->form().pushButtonStart->isEnabled() && window->form().pushButtonSetup->isEnabled();
        }, ms);
    }

    // Declared before window, so the window is destroyed first and the folder it uses still exists
    // while it goes.
    QTemporaryDir dir;
    // Message boxes are recorded instead of shown; tests compare its texts with what the user must
    // be told.
    MessageRecorder recorder;
    std::unique_ptr<MainWindow> window;
    std::atomic<int> m_started{0};

private:
    QString m_savedCwd;
    QList<FlashTypeRecord> m_savedFlash;
    ImeiWriterSettings m_savedSettings;
};

// ---- the form --------------------------------------------------------------------------------------------

TEST_F(ImeiWindowTest, InputLinesKeepDigitsOnlyAndTheOtherLinesCannotBeTyped)
{
    // Four columns, so every input line is visible and can be typed into.
    writeSettings(4);
    MainWindow &w = open();
    auto &ui = w.form();
    EXPECT_EQ(w.windowTitle(), "Tarvix write IMEI tool version 9.00.02");

    struct Case
    {
        const char *typed;
        const char *kept;
    };
    // Each case pairs text typed key by key with what a line keeps: anything but ASCII digits is
    // dropped and typing stops at 15 digits.
    const Case cases[] = {
        {"12a4", "124"},
        {"4901-5420 3237518", "490154203237518"},
        {"x", ""},
        {"\xd9\xa3\xd9\xa4" "12", "12"}, // Arabic-Indic digits are no IMEI digits
        {"4901542032375189999", "490154203237518"}, // 15 at most
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        for (QLineEdit *in : ui.inputLines()) {
            in->clear();
            // Typed: "4901-5420 3237518" keeps all 15 digits, since the dash and the space never
            // enter the line and so never count toward the limit.
            keyClicks(in, QString::fromUtf8(c.typed));
            EXPECT_EQ(in->text(), c.kept);
            // Pasted: cut at 15 characters, then the digits kept.
            in->setText(QString::fromUtf8(c.typed));
            // setText puts the whole string in at once, the way a paste arrives, so the line's
            // length limit cuts before the filter drops non-digits.
            QString pasted;
            // Worked: "4901-5420 3237518" cut at 15 characters is "4901-5420 32375", which leaves
            // 13 digits "4901542032375", two fewer than the typed version keeps.
            for (QChar ch : QString::fromUtf8(c.typed).left(15)) {
                if (ch >= u'0' && ch <= u'9')
                    pasted += ch;
            }
            EXPECT_EQ(in->text(), pasted);
        }
    }
    // maxLength 15 is the cut pasted text meets before its non-digits are removed.
    for (QLineEdit *in : ui.inputLines())
        EXPECT_EQ(in->maxLength(), 15);
    for (QLineEdit *written : ui.writtenLines())
        EXPECT_TRUE(written->isReadOnly());
    // Read-back lines are also disabled, so they can be neither typed into nor focused.
    for (QLineEdit *read : ui.readLines()) {
        EXPECT_TRUE(read->isReadOnly());
        EXPECT_FALSE(read->isEnabled());
    }
    // A fresh window shows state 0 with the caption "Unmount" before any run.
    EXPECT_EQ(ui.graphicsViewStatus->writeStatus(), 0);
    EXPECT_EQ(ui.graphicsViewStatus->caption(), "Unmount");
}

TEST(QColorGraphicsView, EachStateItsColourAndCaption)
{
    struct Case
    {
        int state;
        QColor colour;
        const char *caption;
    };
    // States 2 and 4 share one colour and differ only in their caption; -1 is the error state.
    const Case cases[] = {
        {0, QColor(210, 210, 210), "Unmount"},   {1, QColor(255, 255, 255), "Idle..."},
        {2, QColor(142, 156, 22), "Writting..."}, {3, QColor(0, 255, 0), "Finished!"},
        {4, QColor(142, 156, 22), "Setting..."},  {-1, QColor(255, 0, 0), "Error!!"},
    };
    QColorGraphicsView view;
    for (const Case &c : cases) {
        view.setWriteStatus(c.state);
        EXPECT_EQ(view.writeStatus(), c.state);
        EXPECT_EQ(view.background(), c.colour) << c.state;
        EXPECT_EQ(view.caption(), c.caption);
        // Exactly one scene item after each call, so a new state replaces the caption rather than
        // stacking another.
        EXPECT_EQ(view.scene()->items().size(), 1);
    }
    // Another state only takes the caption away.
    view.setWriteStatus(7);
    EXPECT_TRUE(view.caption().isEmpty());
    // Any state outside the table leaves the scene empty.
    EXPECT_TRUE(view.scene()->items().isEmpty());
}

TEST(ImeiWindowWorksite, Names)
{
    // The six one-bit flags 0x01 to 0x20 name worksites 1 to 6; 0x40 has no name, and "0x1", the
    // same value as "0x01" written shorter, is unknown too, so the name follows the exact text of
    // the flag.
    const std::pair<const char *, const char *> cases[] = {
        {"0x01", "The 1st worksite"}, {"0x02", "The 2nd worksite"}, {"0x04", "The 3rd worksite"},
        {"0x08", "The 4th worksite"}, {"0x10", "The 5th worksite"}, {"0x20", "The 6th worksite"},
        {"0x40", "Unknown worksite"}, {"0x1", "Unknown worksite"},    {"", "Unknown worksite"},
    };
    for (const auto &[flag, name] : cases)
        EXPECT_EQ(imeiwriter::worksiteName(QLatin1String(flag)), name) << flag;
}

// What each source shows: the summary, the enabled input lines, the columns.
TEST_F(ImeiWindowTest, SummaryAndEnabledStatesPerSource)
{
    // Each case gives a settings edit, whether the input lines accept typing, how many columns
    // show, lines the summary must contain and the expected pool size.
    struct Case
    {
        const char *name;
        std::function<void(ImeiWriterSettings &)> edit;
        bool inputEnabled;
        int columns;
        QStringList summary; // lines that must be in the summary
        int poolCount;
    };
    // Worked pool sizes: the custom case has MAX_NUM 6 with two IMEIs per handset and expects 3
    // pool entries; manual input and the missing workbook expect none.
    const Case cases[] = {
        {"manual, 3 IMEIs",
         [](ImeiWriterSettings &s) { s.imeiNum = 3; },
         true,
         3,
         {"Port type: Serial port", "  Port:COM5", "\tBaud rate:921600", "Flash type:flsh_spi64m",
          "SN source: Manual input", "\tValidate the inputed IMEI: Yes", "Check the former worksite flag: No",
          "Set this worksite flag: Yes", "\tSite flag:The 5th worksite", "Set power on mode: No"},
         0},
        {"custom, 2 IMEIs counting on, USB",
         [](ImeiWriterSettings &s) {
             s.imeiNum = 2;
             s.sourceType = 2;
             s.useUsb = true;
             s.imei14 = true;
             s.activeInitNum = QStringLiteral("35209900176100");
             s.activeMaskNum = QStringLiteral("352099001761**");
             s.nextImei = true;
             s.maxNum = 6;
             s.isFun = true;
             s.setModeFlag = QStringLiteral("2");
             s.isGet = true;
             s.preBitFlag = QStringLiteral("0x40");
         },
         false,
         2,
         {"Port type: USB port", "SN source:Custom", "\tInitial number:35209900176100", "\tMask:352099001761**",
          "\tMax limited number:6", "\tThe other IMEIs : Add 1 by the order", "Check the former worksite flag: Yes",
          "\tSite flag:Unknown worksite", "Set power on mode: Yes", "\tPower on mode: Auto reply mode"},
         3},
        {"workbook missing, NUMBER 5 read as 1",
         [](ImeiWriterSettings &s) {
             s.imeiNum = 5;
             s.sourceType = 1;
             s.excelFile = QStringLiteral("absent.xls");
             s.maxNum = 10;
         },
         false,
         1,
         {"SN source:From excel file", "\tPath:absent.xls", "\tMax limited number:10"},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // NUMBER 1 is only the base here; each case's edit sets its own value.
        writeSettings(1, c.edit);
        // Cleared per case, so the messages checked after the loop come from the last case only,
        // the missing workbook with NUMBER 5.
        recorder.clear();
        MainWindow &w = open();
        auto &ui = w.form();
        // Split into lines so each expected line must match a whole line, leading tab or spaces
        // included.
        const QStringList summary = ui.textEditCfgStatus->toPlainText().split(QLatin1Char('\n'));
        for (const QString &line : c.summary)
            EXPECT_TRUE(summary.contains(line)) << line.toStdString() << "\n" << summary.join('\n').toStdString();
        // All four columns are checked: the first `columns` are shown and the rest hidden, and the
        // input lines are enabled only for manual input.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(ui.inputLines()[i]->isEnabled(), c.inputEnabled) << i;
            EXPECT_EQ(ui.inputLines()[i]->isVisible(), i < c.columns) << i;
            EXPECT_EQ(ui.heads()[i]->isVisible(), i < c.columns) << i;
            EXPECT_EQ(ui.writtenLines()[i]->isVisible(), i < c.columns) << i;
            EXPECT_EQ(ui.readLines()[i]->isVisible(), i < c.columns) << i;
        }
        EXPECT_EQ(imeiWriterSettings.imeiNum, c.columns); // clamped when read, not only shown
        if (c.inputEnabled) {
            EXPECT_EQ(w.focusWidget(), ui.lineEditInputImei1);
        }
        EXPECT_EQ(imeiPool.count(), c.poolCount);
        EXPECT_TRUE(w.runRefusal().isEmpty()) << w.runRefusal().toStdString();
        // A new window per case reads the file written for that case.
        window.reset();
    }
    // The workbook's failure and the NUMBER out of range were told.
    const QStringList texts = recorder.texts();
    // Worked: NUMBER 5 is above 4, so 1 is used, which is why the third case expects one column
    // and one clamped imeiNum.
    EXPECT_TRUE(texts.contains("Import IMEI from excel file failed!")) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.contains(
        "The number of IMEIs per handset in the configure file (5) is out of range 1 to 4, 1 is used!"));
}

// The power-on mode is read one way: the summary shows the mode the run writes and the
// setup dialog selects ("0x02" is the auto reply mode, unreadable text the normal mode).
TEST_F(ImeiWindowTest, PowerOnModeReadsAlikeInTheSummaryAndTheSetupDialog)
{
    // Each table entry gives a stored flag, the summary line it must produce and the index the
    // setup dialog must select; both must agree for every entry.
    for (const writerwindow::PowerOnModeCase &c : writerwindow::kPowerOnModes) {
        SCOPED_TRACE(c.flag);
        writeSettings(1, [&c](ImeiWriterSettings &s) {
            s.isFun = true;
            s.setModeFlag = QString::fromLatin1(c.flag);
        });
        MainWindow &w = open();
        const QStringList summary = w.form().textEditCfgStatus->toPlainText().split(QLatin1Char('\n'));
        EXPECT_TRUE(summary.contains(QString::fromLatin1(c.shown))) << summary.join('\n').toStdString();
        EXPECT_EQ(writerwindow::setupModeIndex(w.form().pushButtonSetup), c.dialogIndex);
        window.reset();
    }
}

// MAX_NUM 0 takes no IMEI: the summary says 0, and Start says the list is empty without
// opening the port.
TEST_F(ImeiWindowTest, MaxNumZeroTakesNoImeiAndStartSaysTheListIsEmpty)
{
    // An empty folder of ports: a run that got as far as the port would fail to open it and log
    // the attempt.
    const QTemporaryDir ports;
    SerialPortDirScope portDir(ports.path());
    // The custom source with MAX_NUM 0.
    writeSettings(1, [](ImeiWriterSettings &s) { generatedList(s, 0); });
    MainWindow &w = open();
    auto &ui = w.form();
    EXPECT_EQ(imeiPool.count(), 0);
    EXPECT_TRUE(ui.textEditCfgStatus->toPlainText().split(QLatin1Char('\n')).contains("\tMax limited number:0"));
    // An empty list is not a refusal at open: Start is allowed and the run itself reports the
    // empty list.
    ASSERT_TRUE(w.runRefusal().isEmpty()) << w.runRefusal().toStdString();
    ui.pushButtonStart->click();
    // The run does start once and then ends by itself.
    EXPECT_TRUE(runsStarted(1));
    ASSERT_TRUE(runEnded());
    QCoreApplication::processEvents();
    // Exactly one red line, so the empty list is the only failure reported and no port attempt
    // follows.
    EXPECT_EQ(redLines(ui.textEditStatus), QStringList{"Have not usable IMEI left!"});
    EXPECT_FALSE(statusLines(ui.textEditStatus).contains("Open the serial port..."));
}

// ---- Enter -----------------------------------------------------------------------------------------------

TEST_F(ImeiWindowTest, EnterMovesFromLineToLineAndTheLastLineStartsOneRun)
{
    const QTemporaryDir ports; // COM5 is nowhere: a run fails at once and ends
    SerialPortDirScope portDir(ports.path());
    writeSettings(3);
    MainWindow &w = open();
    auto &ui = w.form();
    // With NUMBER 3 only the first three of these lines are shown; the third is the last line.
    const std::array<QLineEdit *, 4> lines = ui.inputLines();

    // The setup accepted twice changes nothing of how Enter is handled.
    setDialogRunner([](QDialog &dialog) {
        dialog.accept();
        return dialog.result();
    });
    // Two accepted setups reload the settings twice; Enter must still move one line per press and
    // start only one run.
    ui.pushButtonSetup->click();
    ui.pushButtonSetup->click();

    lines[0]->setText(kImeiA);
    // A valid IMEI in a line that is not the last only moves focus on, with no status line.
    press(lines[0]);
    EXPECT_EQ(w.focusWidget(), lines[1]);
    EXPECT_TRUE(statusLines(ui.textEditStatus).isEmpty());

    // A repeat of line 1 in line 3 is refused, once, and line 3 selected.
    lines[1]->setText(kImeiB);
    press(lines[1]);
    EXPECT_EQ(w.focusWidget(), lines[2]);
    lines[2]->setText(kImeiA);
    press(lines[2]);
    // The refusal names the earlier line holding the same IMEI, and both lines are red.
    const QStringList repeated{kInvalid, QStringLiteral("It repeats the IMEI of line 1.")};
    EXPECT_EQ(statusLines(ui.textEditStatus), repeated);
    EXPECT_EQ(redLines(ui.textEditStatus), repeated);
    EXPECT_EQ(w.focusWidget(), lines[2]);
    // The whole refused text is selected, so typing again replaces it.
    EXPECT_EQ(lines[2]->selectedText(), kImeiA);
    EXPECT_EQ(m_started.load(), 0);

    // A wrong check digit (VALIDATE) and a line of the history are refused as well.
    const QString wrongCheck = kImeiC.left(14) + QLatin1Char(kImeiC.back() == u'9' ? '0' : '9');
    // Claiming kImeiC in the window's history makes it count as written before without any run;
    // Recorded confirms the line was new.
    ASSERT_EQ(w.history().claim(imeiHistoryLine(QStringLiteral("2026-12-01 10:00:00"), kImeiC)),
              NumberHistory::Claim::Recorded);
    // Each refused value replaces the red text with kInvalid and its own reason; the 13-digit
    // prefix triggers the length message.
    const std::pair<QString, QString> refusals[] = {
        {wrongCheck, QStringLiteral("Its check digit is wrong: the 15th digit must be %1.").arg(kImeiC.back())},
        {kImeiC, kImeiC + QStringLiteral(" was written before: it is in the history.")},
        {kImeiC.left(13), QStringLiteral("It has 13 characters; 15 are wanted.")},
    };
    for (const auto &[refused, why] : refusals) {
        lines[2]->setText(refused);
        press(lines[2]);
        // The red text equals exactly these two lines, so the previous refusal was cleared rather
        // than kept above it.
        EXPECT_EQ(redLines(ui.textEditStatus), (QStringList{kInvalid, why})) << refused.toStdString();
        EXPECT_EQ(lines[2]->selectedText(), refused);
    }
    EXPECT_EQ(m_started.load(), 0);

    // Enter in the last line with a valid IMEI: exactly one run.
    const QString third = QStringLiteral("861536030196001");
    lines[2]->setText(third);
    press(lines[2]);
    EXPECT_TRUE(runsStarted(1));
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(m_started.load(), 1);
    // The run fails at once because no COM5 exists in the empty ports folder.
    EXPECT_TRUE(statusLines(ui.textEditStatus).contains("Open uart port failed!"))
        << ui.textEditStatus->toPlainText().toStdString();
    // The red line after it names the port.
    EXPECT_TRUE(redLineAfter(ui.textEditStatus, "Open uart port failed!").contains("COM5"))
        << ui.textEditStatus->toPlainText().toStdString();
    EXPECT_TRUE(ui.pushButtonStart->isEnabled());
    EXPECT_TRUE(ui.pushButtonSetup->isEnabled());
    // The run failed: the typed IMEIs stay in their lines for the retry.
    QCoreApplication::processEvents();
    // After a failed run all typed lines keep their text.
    EXPECT_EQ(lines[0]->text(), kImeiA);
    EXPECT_EQ(lines[1]->text(), kImeiB);
    EXPECT_EQ(lines[2]->text(), third);
}

// Lines above NUMBER are hidden; Enter there starts nothing. With NUMBER 1 the one line starts.
TEST_F(ImeiWindowTest, EnterInTheOnlyLineStartsTheRunAndHiddenLinesDoNothing)
{
    const QTemporaryDir ports;
    SerialPortDirScope portDir(ports.path());
    writeSettings(1);
    MainWindow &w = open();
    const std::array<QLineEdit *, 4> lines = w.form().inputLines();
    lines[3]->setText(kImeiA);
    w.slotEnter1_1(); // line 1 still empty
    EXPECT_EQ(statusLines(w.form().textEditStatus),
              (QStringList{kInvalid, QStringLiteral("It has 0 characters; 15 are wanted.")}));
    // Return sent to the hidden line leaves the run counter at 0.
    keyClick(lines[3], Qt::Key_Return);
    EXPECT_EQ(m_started.load(), 0);
    lines[0]->setText(kImeiA);
    press(lines[0]);
    EXPECT_TRUE(runsStarted(1));
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(m_started.load(), 1);
}

// ---- refusals --------------------------------------------------------------------------------------------

TEST_F(ImeiWindowTest, NoRunStartsUntilSettingsFlashTypeAndProgrammerAreUsable)
{
    // Each case breaks one input (settings file, flash type, factory size, history or programmer)
    // and gives how the refusal text must begin.
    struct Case
    {
        const char *name;
        std::function<void(ImeiWindowTest &)> prepare;
        QString reasonStart;
    };
    // Worked limits: small's 796 bytes is a multiple of 4 but under 800, and big's 8192 bytes is
    // over 4096; only a multiple of 4 from 800 to 4096 is accepted.
    const Case cases[] = {
        {"settings file not well-formed",
         [](ImeiWindowTest &t) { t.write(QStringLiteral("cfg/zarov.cfg"), "<ZAROV_TOOL><PORT>"); },
         QStringLiteral("Error configure file!")},
        {"flash type not in the list",
         [](ImeiWindowTest &t) { t.writeSettings(1, [](ImeiWriterSettings &s) { s.flashType = "flsh_none"; }); },
         QStringLiteral("The flash you had selected was not existed in our flash list")},
        {"factory sector the writer cannot use",
         [](ImeiWindowTest &t) { t.writeSettings(1, [](ImeiWriterSettings &s) { s.flashType = "small"; }); },
         QStringLiteral("The flash type small in the flash list has a factory setting sector of 796 bytes")},
        {"factory sector running into its backup copy",
         [](ImeiWindowTest &t) { t.writeSettings(1, [](ImeiWriterSettings &s) { s.flashType = "big"; }); },
         QStringLiteral("The flash type big in the flash list has a factory setting sector of 8192 bytes; the "
                        "writer needs a multiple of 4 from 800 to 4096 bytes!")},
        {"history unreadable",
         [](ImeiWindowTest &t) {
             t.writeSettings(1);
             // A folder at the history file's path exists but cannot be read as a file.
             QDir().mkpath(imeiHistoryPath(t.programDir())); // there, but no file
         },
         QStringLiteral("Can't read the IMEI history file!")},
        {"programmer file missing",
         [](ImeiWindowTest &t) { t.writeSettings(1, [](ImeiWriterSettings &s) { s.flashType = "noprog"; }); },
         QStringLiteral("The programmer file ramrun/missing.lod could not be loaded")},
        {"programmer file not an image",
         [](ImeiWindowTest &t) {
             t.writeSettings(1);
             t.write(QStringLiteral("ramrun/prog_tandelo_.lod"), "not an image\n");
         },
         QStringLiteral("The programmer file ramrun/prog_tandelo_.lod could not be loaded")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Restored each round, because the last case overwrites the programmer with text.
        writeProgrammer(QStringLiteral("ramrun/prog_tandelo_.lod"));
        // Both a file and a folder at the history path are removed, since one case leaves a folder
        // there.
        QFile::remove(imeiHistoryPath(dir.path()));
        QDir(imeiHistoryPath(dir.path())).removeRecursively();
        // prepare runs after the restore, so each case changes only its own input.
        c.prepare(*this);
        // Taken before the window opens, so any rewrite at open or during the attempts below would
        // show.
        const QByteArray settingsBefore = readFile(settingsPath());
        MainWindow &w = open();
        auto &ui = w.form();
        // The refusal is already set at open, before any button is pressed.
        const QString reason = w.runRefusal();
        EXPECT_TRUE(reason.startsWith(c.reasonStart)) << reason.toStdString();
        // Said at once, in red.
        EXPECT_EQ(redLines(ui.textEditStatus).join('\n'), reason);

        // Start and Enter both meet the same refusal, which stays the only red text instead of
        // being logged again.
        ui.pushButtonStart->click();
        EXPECT_EQ(redLines(ui.textEditStatus).join('\n'), reason);
        ui.lineEditInputImei1->setText(kImeiA);
        press(ui.lineEditInputImei1);
        EXPECT_EQ(redLines(ui.textEditStatus).join('\n'), reason);
        QCoreApplication::processEvents();
        // No thread was started by either attempt.
        EXPECT_EQ(m_started.load(), 0);
        EXPECT_FALSE(w.writerThread().isRunning());
        EXPECT_EQ(readFile(settingsPath()), settingsBefore); // a refused file is never written over
        window.reset();
    }
}

// ---- setup and password ---------------------------------------------------------------------------------

TEST_F(ImeiWindowTest, SetupCancelChangesNothingAndAcceptAppliesTheNewSettings)
{
    writeSettings(1);
    MainWindow &w = open();
    auto &ui = w.form();
    // Three views of the settings: the file's bytes, every record field and the summary text; a
    // cancelled setup must leave all three as they are.
    const QByteArray fileBefore = readFile(settingsPath());
    const QString recordBefore = dump(imeiWriterSettings);
    const QString summaryBefore = ui.textEditCfgStatus->toPlainText();

    // Cancel after changing everything the form offers: nothing changes.
    int opened = 0;
    // The runner is called in place of the dialog's modal run, and its return value is taken as
    // the dialog's result.
    setDialogRunner([&](QDialog &dialog) {
        ++opened;
        auto *dlg = qobject_cast<QImeiSetupDialog *>(&dialog);
        EXPECT_NE(dlg, nullptr);
        EXPECT_FALSE(ui.pushButtonStart->isEnabled()); // every button is off while it is open
        EXPECT_FALSE(ui.pushButtonSetup->isEnabled());
        EXPECT_FALSE(ui.pushButtonPassword->isEnabled());
        EXPECT_FALSE(ui.pushButtonStop->isEnabled());
        // Several controls, the source among them, are changed before the dialog is rejected.
        dlg->form().checkBoxUSB->setChecked(true);
        dlg->form().radioBtnFour->setChecked(true);
        dlg->form().radioCustom->click();
        dlg->reject();
        return dlg->result();
    });
    ui.lineEditInputImei1->setText(kImeiA);
    ui.pushButtonSetup->click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(readFile(settingsPath()), fileBefore);
    EXPECT_EQ(dump(imeiWriterSettings), recordBefore);
    EXPECT_EQ(ui.textEditCfgStatus->toPlainText(), summaryBefore);
    EXPECT_EQ(ui.lineEditInputImei1->text(), kImeiA);
    // The buttons turned off during the dialog are all back on after it closes.
    EXPECT_TRUE(ui.pushButtonStart->isEnabled());
    EXPECT_TRUE(ui.pushButtonSetup->isEnabled());
    EXPECT_TRUE(ui.pushButtonPassword->isEnabled());

    // Accept USB and four IMEIs: stored, shown and in force without a restart.
    writeProgrammer(QStringLiteral("ramrun/prog_tandelo_.lod"));
    // acceptSetup applies the edit to the dialog's form and then accepts the dialog.
    setDialogRunner(writerwindow::acceptSetup([](Ui_imeiSetupDlg &dlg) {
        dlg.checkBoxUSB->setChecked(true);
        dlg.radioBtnFour->setChecked(true);
    }));
    ui.pushButtonSetup->click();
    // Both the global record and a fresh load of the file show the change, so it is in force and
    // saved.
    EXPECT_TRUE(imeiWriterSettings.useUsb);
    EXPECT_EQ(imeiWriterSettings.imeiNum, 4);
    ImeiWriterSettings reread;
    loadImeiWriterSettings(dir.path(), reread, {});
    EXPECT_TRUE(reread.useUsb);
    EXPECT_EQ(reread.imeiNum, 4);
    EXPECT_TRUE(ui.textEditCfgStatus->toPlainText().contains("Port type: USB port"));
    for (QLineEdit *in : ui.inputLines()) {
        EXPECT_TRUE(in->isVisible());
        EXPECT_TRUE(in->text().isEmpty()); // the source was loaded again
    }
    EXPECT_EQ(ui.graphicsViewStatus->writeStatus(), 0);
    EXPECT_TRUE(w.runRefusal().isEmpty()) << w.runRefusal().toStdString();
    EXPECT_TRUE(ui.pushButtonStart->isEnabled());
    // An accepted setup tells nothing in a message box.
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join('\n').toStdString();
}

// A workbook that crashes the reader: the window still comes up, says why the list is
// empty, and Setup opens.
TEST_F(ImeiWindowTest, WorkbookThatCrashesTheReaderLeavesTheWindowAndSetupUsable)
{
    // TEST_DATA_DIR locates the test data; this workbook makes the reader crash when it opens it.
    const QString book = QStringLiteral(TEST_DATA_DIR "/xls/segv_at_open.xls");
    writeSettings(1, [&book](ImeiWriterSettings &s) {
        s.sourceType = 1;
        s.excelFile = book;
        s.maxNum = 10;
    });
    MainWindow &w = open();
    EXPECT_TRUE(w.isVisible());
    // Two messages in this order: the reader's failure with the file's path, then the import
    // failure.
    EXPECT_EQ(recorder.texts(),
              QStringList({"Read excel file error!\n" + book
                               + ": the workbook reader crashed on it; the file may be damaged.",
                           "Import IMEI from excel file failed!"}));
    EXPECT_EQ(imeiPool.count(), 0);

    int opened = 0;
    setDialogRunner([&](QDialog &dialog) {
        ++opened;
        EXPECT_NE(qobject_cast<QImeiSetupDialog *>(&dialog), nullptr);
        dialog.reject();
        return dialog.result();
    });
    // Setup stays usable with an empty list.
    ASSERT_TRUE(w.form().pushButtonSetup->isEnabled());
    w.form().pushButtonSetup->click();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(w.form().pushButtonSetup->isEnabled());
}

TEST_F(ImeiWindowTest, SetupToAFlashTypeWithoutProgrammerRefusesRunsUntilItIsMended)
{
    writeSettings(1);
    MainWindow &w = open();
    // choose selects a flash type in the setup's combo box by its text and accepts the dialog.
    auto choose = [&](const QString &type) {
        setDialogRunner(writerwindow::acceptSetup([type](Ui_imeiSetupDlg &dlg) {
            dlg.comboFlashType->setCurrentIndex(dlg.comboFlashType->findText(type));
        }));
        w.form().pushButtonSetup->click();
    };
    choose(QStringLiteral("noprog"));
    EXPECT_EQ(imeiWriterSettings.flashType, "noprog");
    // The refusal follows the new flash type at once and is shown as the only red text.
    EXPECT_TRUE(w.runRefusal().startsWith("The programmer file ramrun/missing.lod could not be loaded"));
    EXPECT_EQ(redLines(w.form().textEditStatus).join('\n'), w.runRefusal());
    // Choosing a type with a programmer again clears the refusal and the red text without
    // reopening the window.
    choose(QStringLiteral("flsh_spi64m"));
    EXPECT_TRUE(w.runRefusal().isEmpty());
    EXPECT_TRUE(redLines(w.form().textEditStatus).isEmpty());
}

TEST_F(ImeiWindowTest, PasswordIsStoredOnlyWhenAccepted)
{
    writeSettings(1);
    MainWindow &w = open();
    const QString before = imeiWriterSettings.password;
    const QByteArray fileBefore = readFile(settingsPath());
    // Rejected first, then accepted; the rejected round must leave both the record and the file
    // untouched.
    for (bool accept : {false, true}) {
        setDialogRunner(passwordChange(accept));
        w.form().pushButtonPassword->click();
        if (!accept) {
            EXPECT_EQ(imeiWriterSettings.password, before);
            EXPECT_EQ(readFile(settingsPath()), fileBefore);
        }
    }
    // After the accepted round the password changed in memory, and a fresh load reads the same
    // value from the file.
    EXPECT_NE(imeiWriterSettings.password, before);
    ImeiWriterSettings reread;
    loadImeiWriterSettings(dir.path(), reread, {});
    EXPECT_EQ(reread.password, imeiWriterSettings.password);
}

// A settings file that cannot be written: the new password is not taken, and settings
// accepted in Setup are in force with a red line saying they were not saved.
TEST_F(ImeiWindowTest, SettingsThatCannotBeSavedAreSaidAndTheOldPasswordStays)
{
    writeSettings(1);
    MainWindow &w = open();
    const QString before = imeiWriterSettings.password;
    // The file's place is taken by a folder: no save can replace it.
    ASSERT_TRUE(QFile::remove(settingsPath()));
    ASSERT_TRUE(QDir().mkpath(settingsPath()));

    // With the save impossible, the accepted new password is not taken and a message box says the
    // write failed.
    setDialogRunner(passwordChange());
    w.form().pushButtonPassword->click();
    EXPECT_EQ(imeiWriterSettings.password, before);
    EXPECT_TRUE(recorder.texts().join('\n').contains("Write Configure file failed!"))
        << recorder.texts().join('\n').toStdString();

    // Setup differs: its settings take effect (imeiNum 2) and a red status line says they were not
    // saved.
    setDialogRunner(writerwindow::acceptSetup([](Ui_imeiSetupDlg &dlg) { dlg.radioBtnTwo->setChecked(true); }));
    w.form().pushButtonSetup->click();
    EXPECT_EQ(imeiWriterSettings.imeiNum, 2);
    EXPECT_TRUE(redLines(w.form().textEditStatus)
                    .contains("The settings could not be saved: they are in force only until the tool closes."))
        << statusLines(w.form().textEditStatus).join('\n').toStdString();
}

// A full or failing disk under zarov.cfg: a new password is not taken and Setup OK says
// its settings were not saved, whichever step of the save fails; the file keeps every byte.
TEST_F(ImeiWindowTest, PasswordAndSetupKeepEveryByteOfTheSettingsFileThroughAFailedSave)
{
    writeSettings(1);
    MainWindow &w = open();
    const QByteArray before = readFile(settingsPath());
    const QString password = imeiWriterSettings.password;
    const QString setupLine = "The settings could not be saved: they are in force only until the tool closes.";
    // One round per save step; in each round the fault scope fails that step with ENOSPC for the
    // settings file.
    for (SaveStep step : kSaveSteps) {
        SCOPED_TRACE(saveStepName(step));
        SaveFaultScope fault(step, ENOSPC, QStringLiteral("zarov.cfg"));
        setDialogRunner(passwordChange());
        recorder.clear();
        w.form().pushButtonPassword->click();
        // failures counts faults that fired: 1 after the password save and 2 after the Setup save
        // in the same scope, so each save met the fault exactly once.
        EXPECT_EQ(fault.failures, 1);
        EXPECT_EQ(imeiWriterSettings.password, password);
        EXPECT_EQ(readFile(settingsPath()), before);
        EXPECT_TRUE(recorder.texts().join('\n').contains("Write Configure file failed!"))
            << recorder.texts().join('\n').toStdString();
        // The system text for ENOSPC appears in the message.
        EXPECT_TRUE(recorder.texts().join('\n').contains(qt_error_string(ENOSPC)));

        // Status and recorder are cleared so the checks below see only this round's Setup.
        w.form().textEditStatus->clear();
        recorder.clear();
        setDialogRunner(writerwindow::acceptSetup([](Ui_imeiSetupDlg &dlg) { dlg.radioBtnTwo->setChecked(true); }));
        w.form().pushButtonSetup->click();
        EXPECT_EQ(fault.failures, 2);
        EXPECT_TRUE(recorder.texts().join('\n').contains(qt_error_string(ENOSPC)))
            << recorder.texts().join('\n').toStdString();
        // The Setup change is in force even though the file keeps every byte.
        EXPECT_EQ(imeiWriterSettings.imeiNum, 2);
        EXPECT_EQ(readFile(settingsPath()), before);
        EXPECT_TRUE(redLines(w.form().textEditStatus).contains(setupLine))
            << statusLines(w.form().textEditStatus).join('\n').toStdString();
    }
}

// ---- help and about ------------------------------------------------------------------------------------

TEST_F(ImeiWindowTest, F1OpensTheManualAndF2ShowsTheVersion)
{
    writeSettings(1);
    MainWindow &w = open();
    // F2 on the window shows the About box.
    keyClick(&w, Qt::Key_F2);
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.entries()[0].message.title, "About");
    EXPECT_EQ(recorder.entries()[0].message.text, "Tarvix write IMEI tool version 9.00.02");

    const QByteArray savedPath = qgetenv("PATH");
    // PATH holds only a bin folder that does not exist yet, so no opener program can be found.
    qputenv("PATH", dir.filePath("bin").toLocal8Bit());
    recorder.clear();
    // Pressed in an input line, so the key also reaches the handler from a focused child.
    keyClick(w.form().lineEditInputImei1, Qt::Key_F1); // from a focused line as well
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.entries()[0].message.title, "Warning");
    // The warning's text names the program that could not be started.
    EXPECT_EQ(recorder.texts()[0], "xdg-open");

    // A shell script opener that appends each argument as a line to opened.txt, so launches can be
    // counted and their paths compared.
    write(QStringLiteral("bin/xdg-open"),
          "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + dir.filePath("opened.txt").toLocal8Bit() + "\"\n");
    // Executable by its owner, so it can be launched.
    QFile::setPermissions(dir.filePath("bin/xdg-open"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    recorder.clear();
    keyClick(&w, Qt::Key_F1);
    // Opener present but the manual missing: the warning names the manual's relative path.
    EXPECT_EQ(recorder.texts(), QStringList{"doc/write_imei_tool_manual_en.pdf"});

    // Both manuals present: the English one opens while chineseUiLoaded is false and the Chinese
    // one after it is set, and no message is shown.
    write(QStringLiteral("doc/write_imei_tool_manual_en.pdf"), "%PDF");
    write(QStringLiteral("doc/write_imei_tool_manual_cn.pdf"), "%PDF");
    recorder.clear();
    keyClick(&w, Qt::Key_F1);
    chineseUiLoaded = true;
    keyClick(&w, Qt::Key_F1);
    EXPECT_TRUE(recorder.texts().isEmpty());
    // PATH is restored before the wait; both launches were already made by then.
    qputenv("PATH", savedPath);
    // The opener runs as a separate process, so the test waits for its two lines instead of
    // reading at once.
    ASSERT_TRUE(waitUntil([&] { return readFile(dir.filePath("opened.txt")).count('\n') == 2; }, 10000));
    // Absolute paths, English first, then Chinese.
    EXPECT_EQ(readFile(dir.filePath("opened.txt")),
              (dir.filePath("doc/write_imei_tool_manual_en.pdf") + "\n" + dir.filePath("doc/write_imei_tool_manual_cn.pdf")
               + "\n")
                  .toLocal8Bit());
}

// ---- runs from the window -------------------------------------------------------------------------------

class ImeiWindowRunTest : public ImeiWindowTest
{
protected:
    static constexpr uint32_t kFact = writerrig::kFactory;
    static constexpr uint32_t kFactSize = writerrig::kFactSize;
    // The two copies are built from different arguments, so a write that mixed them up would show
    // in the byte comparison.
    const QByteArray sector = simdata::factorySector(kFactSize, 41, 0xFFF0, 2);
    const QByteArray backup = simdata::factorySector(kFactSize, 42, 0xFFF8, 1);

    // The simulated handset has 8 << 20 bytes = 8 MB of flash holding the factory sector at kFact
    // and its backup copy kBackup further on.
    SimPhoneOptions phoneOptions(bool plugged) const
    {
        SimPhoneOptions o = SimPhoneOptions::forModel(0xB341);
        o.flashSize = 8u << 20;
        o.bootPatchPointer = 0x81C00200u;
        // With plugged false no handset is present, so a run waits for one.
        o.plugged = plugged;
        o.flashData = {{kFact, sector}, {kFact + writerrig::kBackup, backup}};
        return o;
    }

    QString statusText() const { return window->form().textEditStatus->toPlainText(); }
};

// A technician's handset: two IMEIs typed, Enter, Enter; both copies of the factory sector
// written, the IMEIs read back and shown, the history line on disk before the handset goes.
TEST_F(ImeiWindowRunTest, AHandsetWrittenFromTheWindowEndToEnd)
{
    QTemporaryDir ports;
    SerialPortDirScope portDir(ports.path());
    // Handset 5 in the ports folder is the COM5 named in the settings.
    SimSerialPhone phone(5, ports.path(), phoneOptions(true));
    ASSERT_TRUE(phone.isOpen()) << phone.errorString().toStdString();
    writeSettings(2);
    MainWindow &w = open();
    auto &ui = w.form();
    ASSERT_TRUE(w.runRefusal().isEmpty()) << w.runRefusal().toStdString();

    // Typed key by key, so the IMEIs pass through the input filter as a technician's would.
    keyClicks(ui.lineEditInputImei1, kImeiA);
    keyClick(ui.lineEditInputImei1, Qt::Key_Return);
    ASSERT_EQ(w.focusWidget(), ui.lineEditInputImei2);
    keyClicks(ui.lineEditInputImei2, kImeiB);
    keyClick(ui.lineEditInputImei2, Qt::Key_Return);
    EXPECT_TRUE(runsStarted(1));

    ASSERT_TRUE(waitUntil([&] { return ui.lineEditReadImei2->text() == kImeiB; })) << statusText().toStdString();
    EXPECT_TRUE(statusText().contains("Write the IMEI OK!")) << statusText().toStdString();
    EXPECT_EQ(ui.lineEditWriteImei1->text(), kImeiA);
    EXPECT_EQ(ui.lineEditWriteImei2->text(), kImeiB);
    EXPECT_EQ(ui.lineEditReadImei1->text(), kImeiA);
    // 3 is the "Finished!" state of the status picture.
    EXPECT_EQ(ui.graphicsViewStatus->writeStatus(), 3);
    // While the handset is still plugged in the run has not ended, so Start and Setup stay off.
    EXPECT_FALSE(ui.pushButtonStart->isEnabled());
    EXPECT_FALSE(ui.pushButtonSetup->isEnabled());
    // The history line is on the disk while the handset is still plugged in.
    const QByteArray history = readFile(imeiHistoryPath(dir.path()));
    // The history line ends with two tabs and the IMEIs joined by '/'.
    EXPECT_TRUE(history.endsWith("\t\t" + (kImeiA + "/" + kImeiB).toLatin1() + "\n")) << history.toStdString();

    phone.unplug();
    ASSERT_TRUE(runEnded());
    QCoreApplication::processEvents();
    EXPECT_TRUE(redLines(ui.textEditStatus).isEmpty()) << statusText().toStdString();
    EXPECT_EQ(ui.graphicsViewStatus->writeStatus(), 0);
    EXPECT_TRUE(ui.lineEditInputImei1->text().isEmpty());
    EXPECT_TRUE(ui.pushButtonStart->isEnabled());
    EXPECT_TRUE(ui.pushButtonSetup->isEnabled());

    // Both copies: worksite 5 set, the IMEIs (3 and 4 as IMEI 1), every other byte as read.
    const QStringList entry{kImeiA, kImeiB, kImeiA, kImeiA};
    // Each copy is compared with its own original after the same changes are applied to it:
    // worksite flag 0x10 and four IMEIs, the third and fourth repeating IMEI 1.
    for (const auto &[address, original] : {std::pair{kFact, sector}, std::pair{kFact + writerrig::kBackup, backup}}) {
        QByteArray want = original;
        setWorksiteFlag(0x10, reinterpret_cast<uint8_t *>(want.data()), size_t(want.size()));
        ASSERT_TRUE(putImeis({entry[0], entry[1], entry[2], entry[3]}, want));
        EXPECT_EQ(phone.readFlash(address, kFactSize), want) << std::hex << address;
    }
    // The IMEIs now count as written: typing one again is refused.
    window.reset();
    MainWindow &again = open();
    again.form().lineEditInputImei1->setText(kImeiB);
    keyClick(again.form().lineEditInputImei1, Qt::Key_Return);
    EXPECT_EQ(statusLines(again.form().textEditStatus),
              (QStringList{kInvalid, kImeiB + QStringLiteral(" was written before: it is in the history.")}));
    // The simulated handset reports no problems for the whole exchange.
    EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
}

// A write that fails after its record (the finish acknowledgement lost): the typed IMEI stays
// in its line and the red lines stay up; Enter again on the same handset is its retry, which
// goes ahead without a second history line and empties the line.
TEST_F(ImeiWindowRunTest, AFailedWriteKeepsTheTypedImeiForItsRetryOnTheSameHandset)
{
    QTemporaryDir ports;
    SerialPortDirScope portDir(ports.path());
    SimSerialPhone phone(5, ports.path(), phoneOptions(true));
    ASSERT_TRUE(phone.isOpen()) << phone.errorString().toStdString();
    writeSettings(1);
    MainWindow &w = open();
    auto &ui = w.form();
    ASSERT_TRUE(w.runRefusal().isEmpty()) << w.runRefusal().toStdString();

    // The handset drops its acknowledgement of the next finish: the IMEI reaches flash and
    // history, yet the run ends as failed.
    phone.dropAckOfNextFinish();
    ui.lineEditInputImei1->setText(kImeiC);
    press(ui.lineEditInputImei1);
    EXPECT_TRUE(runsStarted(1));
    // A longer limit than the default 30 s.
    ASSERT_TRUE(runEnded(60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(redLines(ui.textEditStatus), QStringList{"Write the IMEI failed!"}) << statusText().toStdString();
    // -1 is the "Error!!" state.
    EXPECT_EQ(ui.graphicsViewStatus->writeStatus(), -1);
    EXPECT_EQ(ui.lineEditInputImei1->text(), kImeiC);
    // The first 40 bytes of the factory sector already hold kImeiC.
    EXPECT_EQ(getImei1(phone.readFlash(kFact, 40)), kImeiC);
    const QByteArray history = readFile(imeiHistoryPath(dir.path()));
    EXPECT_TRUE(history.endsWith("\t\t" + kImeiC.toLatin1() + "\n")) << history.toStdString();

    phone.unplug();
    phone.plugIn();
    press(ui.lineEditInputImei1);
    // Exactly one more run.
    EXPECT_TRUE(runsStarted(2));
    ASSERT_TRUE(waitUntil([&] { return ui.lineEditReadImei1->text() == kImeiC; })) << statusText().toStdString();
    phone.unplug();
    ASSERT_TRUE(runEnded());
    QCoreApplication::processEvents();
    EXPECT_TRUE(redLines(ui.textEditStatus).isEmpty()) << statusText().toStdString();
    EXPECT_TRUE(ui.lineEditInputImei1->text().isEmpty());
    // The history file is byte for byte the same, so the retry added no line.
    EXPECT_EQ(readFile(imeiHistoryPath(dir.path())), history); // no second line
    EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
}

// Setup switches the port mode from the serial port to USB: the next handset is written
// over USB without a restart.
TEST_F(ImeiWindowRunTest, SwitchingToUsbInSetupNeedsNoRestart)
{
    // The simulated USB backend lives for the scope; the handset is attached to it.
    SimUsbScope usb;
    SimUsbPhone phone(usb.backend, behindAdapter(phoneOptions(true)));
    writeSettings(1, [](ImeiWriterSettings &s) { s.verifyRead = true; });
    MainWindow &w = open();
    // The file starts on the serial port; only the accepted Setup turns USB on.
    ASSERT_FALSE(imeiWriterSettings.useUsb);
    setDialogRunner(writerwindow::acceptSetup([](Ui_imeiSetupDlg &dlg) { dlg.checkBoxUSB->setChecked(true); }));
    w.form().pushButtonSetup->click();
    ASSERT_TRUE(imeiWriterSettings.useUsb);
    ASSERT_TRUE(w.runRefusal().isEmpty()) << w.runRefusal().toStdString();

    w.form().lineEditInputImei1->setText(kImeiC);
    press(w.form().lineEditInputImei1);
    ASSERT_TRUE(waitUntil([&] { return w.form().lineEditReadImei1->text() == kImeiC; })) << statusText().toStdString();
    phone.unplug();
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(redLines(w.form().textEditStatus).isEmpty()) << statusText().toStdString();
    // Both the factory sector and its backup copy hold kImeiC.
    EXPECT_EQ(getImei1(phone.readFlash(kFact, 40)), kImeiC);
    EXPECT_EQ(getImei1(phone.readFlash(kFact + writerrig::kBackup, 40)), kImeiC);
    EXPECT_TRUE(readFile(imeiHistoryPath(dir.path())).endsWith("\t\t" + kImeiC.toLatin1() + "\n"));
}

// Closing the window while a list run waits for its handset stops the run and waits for
// it; nothing is written at close.
TEST_F(ImeiWindowRunTest, CloseDuringARunStopsTheThreadAndRewritesNothing)
{
    QTemporaryDir ports;
    SerialPortDirScope portDir(ports.path());
    // The handset is not plugged in, so the run waits for it.
    SimSerialPhone phone(5, ports.path(), phoneOptions(false));
    ASSERT_TRUE(phone.isOpen()) << phone.errorString().toStdString();
    // A custom list of five IMEIs, one per handset.
    writeSettings(1, [](ImeiWriterSettings &s) { generatedList(s, 5); });
    MainWindow &w = open();
    ASSERT_EQ(imeiPool.count(), 5);
    w.form().pushButtonStart->click();
    ASSERT_TRUE(waitUntil([&] { return statusText().contains(writerrig::kWaiting); })) << statusText().toStdString();
    EXPECT_EQ(w.form().lineEditInputImei1->text(), imeiPool.entries()[0][0]); // the next IMEI is shown

    const QByteArray historyBefore = readFile(imeiHistoryPath(dir.path()));
    const QByteArray settingsBefore = readFile(settingsPath());
    // close() returns true: the window closes in the middle of the run.
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.writerThread().isRunning());
    EXPECT_FALSE(w.writerThread().runActive());
    EXPECT_EQ(readFile(imeiHistoryPath(dir.path())), historyBefore);
    EXPECT_EQ(readFile(settingsPath()), settingsBefore);
    // No pool IMEI was taken by the stopped run.
    EXPECT_EQ(imeiPool.nextIndex(), 0);
    // Closing started no second run.
    EXPECT_EQ(m_started.load(), 1);
}

// A list run whose handset failed waits for the next one; Stop then ends the run, and the
// window shows that it ended: the status picture back at "Unmount", the lines of the wait
// gone, the failure's red line kept. A handset plugged in afterwards is not touched.
TEST_F(ImeiWindowRunTest, StopAfterAFailedHandsetShowsThatTheRunEnded)
{
    QTemporaryDir ports;
    SerialPortDirScope portDir(ports.path());
    SimSerialPhone phone(5, ports.path(), phoneOptions(true));
    ASSERT_TRUE(phone.isOpen()) << phone.errorString().toStdString();
    writeSettings(1, [](ImeiWriterSettings &s) {
        generatedList(s, 5);
        // The worksite check is made to fail, so the first handset fails and the run waits for the
        // next.
        writerwindow::failTheWorksiteCheck(s);
    });
    MainWindow &w = open();
    auto &ui = w.form();
    // The failed handset is taken away while its line is up.
    writerwindow::onFailedHandset(w.writerThread(), [&phone] { phone.unplug(); });
    ui.pushButtonStart->click();
    // The failure's line is shown, then the wait for the next handset.
    ASSERT_TRUE(writerwindow::waitingAfterFailure(ui, writerwindow::kWorksiteCheckFailed))
        << statusText().toStdString();

    ui.pushButtonStop->click();
    ASSERT_TRUE(runEnded());
    QCoreApplication::processEvents();
    writerwindow::expectEndedAfterFailure(ui, writerwindow::kWorksiteCheckFailed);
    // The failed handset took no IMEI from the pool, and its IMEI is not in the history.
    EXPECT_EQ(imeiPool.nextIndex(), 0);
    EXPECT_FALSE(readFile(imeiHistoryPath(dir.path())).contains(imeiPool.entries()[0][0].toLatin1())); // not recorded

    // The request count is taken before the replug; 200 ms later it must be the same.
    const int asked = phone.requestCount();
    phone.plugIn();
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(phone.requestCount(), asked); // no run asks it anything
    EXPECT_FALSE(w.writerThread().isRunning());
    EXPECT_EQ(ui.graphicsViewStatus->writeStatus(), 0);
}

// Closing the window during a list run ends the run at once wherever it is. From the moment
// named, every fixed pause lasts for days (the test clock): the close returns only because
// the stop cuts each pause the run is in or meets on its way out.
TEST_F(ImeiWindowRunTest, CloseDuringAListRunCutsEveryPause)
{
    enum Moment { WaitingForHandset, XcpuLock, FailurePause, UsbRestart, UsbPauseBetweenHandsets };
    const struct
    {
        const char *name;
        Moment moment;
    } cases[] = {
        {"serial: waiting for the handset", WaitingForHandset},
        {"serial: the pause after the XCPU lock", XcpuLock},
        {"serial: the pause after a failed handset", FailurePause},
        {"USB: the handset's restart", UsbRestart},
        {"USB: the pause between two handsets", UsbPauseBetweenHandsets},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The two USB moments use the USB handset; the two failure moments make the worksite check
        // fail.
        const bool usb = c.moment == UsbRestart || c.moment == UsbPauseBetweenHandsets;
        const bool fails = c.moment == FailurePause || c.moment == UsbPauseBetweenHandsets;
        QTemporaryDir ports;
        SerialPortDirScope portDir(ports.path());
        std::unique_ptr<SimUsbScope> usbScope;
        std::unique_ptr<SimPhone> phone;
        // The handset is plugged in for every moment but the first, where the run must be waiting
        // for one.
        const SimPhoneOptions o = phoneOptions(c.moment != WaitingForHandset);
        if (usb) {
            usbScope = std::make_unique<SimUsbScope>();
            phone = std::make_unique<SimUsbPhone>(usbScope->backend, behindAdapter(o));
        } else {
            phone = std::make_unique<SimSerialPhone>(5, ports.path(), o);
        }
        writeSettings(1, [&](ImeiWriterSettings &s) {
            s.useUsb = usb;
            generatedList(s, 5);
            if (fails)
                writerwindow::failTheWorksiteCheck(s);
        });
        MainWindow &w = open();
        QWIMEIThread &thread = w.writerThread();
        // From begin() on every fixed pause lasts days; fired() reports a pause that ran out.
        writerrig::EndlessPauses clock;
        // Set by the control-register write of 8, so the clock starts only on the host-port write
        // that follows the lock.
        std::atomic<bool> locked{false};
        switch (c.moment) {
        case WaitingForHandset:
            // DirectConnection runs the check on the writer thread at the moment the text is
            // emitted, before the wait that follows it.
            QObject::connect(&thread, &WriterThread::addStatusText, &thread, [&](const QString &text) {
                if (text == writerrig::kWaiting)
                    clock.begin();
            }, Qt::DirectConnection);
            break;
        case XcpuLock:
            // The lock writes 8 to the control register, wakes the host port, then pauses.
            phone->addRegisterWriteHook([&clock, &locked](int reg, uint8_t value) {
                if (reg == FastpfCommon::kRegControl && value == 8)
                    locked = true;
                else if (locked && reg == FastpfCommon::kRegHost && value == 0x80)
                    clock.begin();
            });
            break;
        case FailurePause:
            writerwindow::onFailedHandset(thread, [&clock] { clock.begin(); });
            break;
        case UsbRestart:
            // The register write this case's hook looks for starts the clock during the USB
            // restart.
            phone->addRegisterWriteHook([&](int reg, uint8_t value) {
                if (reg == 5 && value == 0xEE)
                    clock.begin();
            });
            break;
        case UsbPauseBetweenHandsets:
            // The lines are emptied right before the pause between two handsets.
            QObject::connect(&thread, &QWIMEIThread::setNextSN1, &thread, [&](const QString &text) {
                if (text.isEmpty())
                    clock.begin();
            }, Qt::DirectConnection);
            break;
        }
        w.form().pushButtonStart->click();
        // Start is clicked and the test waits until the chosen moment has begun the clock.
        ASSERT_TRUE(waitUntil([&] { return clock.begun(); })) << statusText().toStdString();
        EXPECT_TRUE(w.close());
        EXPECT_FALSE(thread.isRunning());
        EXPECT_FALSE(thread.runActive());
        // The close came back without any pause running out.
        EXPECT_FALSE(clock.fired()) << "a pause was not cut by the stop";
        window.reset();
    }
}

// ---- start-up -------------------------------------------------------------------------------------------

class ImeiStartupTest : public ImeiWindowTest
{
protected:
    // A fresh lock name per start, so tests never collide with each other or with a running copy
    // of the tool.
    static QString uniqueLockName() { return "imeiwriter-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces); }

    // The whole start-up; onWindow runs once the event loop runs with the window up.
    int runWriter(imeiwriter::ImeiWriterBuild build, const std::function<void(MainWindow &)> &onWindow = {})
    {
        build.programDir = dir.path();
        // Owned by the application and deleted later once it has found the window.
        auto *poll = new QTimer(qApp);
        poll->setInterval(5);
        // Each 5 ms tick looks for a visible MainWindow; loopLevel 0 means exec has not started,
        // so the check waits until the event loop runs.
        QObject::connect(poll, &QTimer::timeout, qApp, [poll, onWindow] {
            MainWindow *w = nullptr;
            // All top-level widgets are scanned; the last MainWindow found is used.
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *m = qobject_cast<MainWindow *>(top))
                    w = m;
            }
            if (!w || !w->isVisible() || QThread::currentThread()->loopLevel() == 0)
                return;
            poll->stop();
            poll->deleteLater();
            if (onWindow)
                onWindow(*w);
            // The window is closed first and quit is posted with zero delay, so the close is
            // handled before exec returns.
            w->close();
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        });
        poll->start();
        // runImeiWriter runs the event loop; its return value is the exit code checked by the
        // tests.
        return imeiwriter::runImeiWriter(*qApp, build);
    }
};

TEST_F(ImeiStartupTest, SecondInstanceShowsTheBoxAndEndsWithMinusOne)
{
    EXPECT_EQ(QString::fromLatin1(imeiwriter::kSingleInstanceName), "Zarov8AA65076-2F16-41df-0621-927D015EB76D");
    imeiwriter::ImeiWriterBuild build;
    build.programDir = dir.path();
    build.lockName = uniqueLockName();
    // Holding the lock first makes runImeiWriter the second instance.
    const auto held = acquireSingleInstance(build.lockName);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(imeiwriter::runImeiWriter(*qApp, build), -1);
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.entries()[0].message.icon, MessageIcon::Warning);
    EXPECT_EQ(recorder.entries()[0].message.title, "Error");
    EXPECT_EQ(recorder.entries()[0].message.text, "You have already run an application.");
    // The second instance stops before reading or creating the settings file.
    EXPECT_FALSE(QFile::exists(settingsPath())); // nothing was read or created
}

TEST_F(ImeiStartupTest, EnglishBuildShowsTheWindowMaximizedWithItsSettingsApplied)
{
    writeSettings(2);
    imeiwriter::ImeiWriterBuild build;
    build.lockName = uniqueLockName();
    bool looked = false;
    EXPECT_EQ(runWriter(build,
                        [&](MainWindow &w) {
                            looked = true;
                            // Either maximized or full screen is accepted.
                            EXPECT_TRUE(w.isMaximized() || w.isFullScreen());
                            EXPECT_TRUE(w.runRefusal().isEmpty()) << w.runRefusal().toStdString();
                            EXPECT_TRUE(w.form().lineEditInputImei2->isVisible());
                            EXPECT_TRUE(w.form().lineEditInputImei1->isEnabled());
                        }),
              0);
    EXPECT_TRUE(looked);
    // No translation was requested, so the flag stays off.
    EXPECT_FALSE(chineseUiLoaded);
    // The lock went with the program: a new start may take it.
    EXPECT_NE(acquireSingleInstance(build.lockName), nullptr);
}

TEST_F(ImeiStartupTest, ChineseBuildShowsChineseTextsWhenItsTranslationLoads)
{
    // The compiled translation next to the test binary is copied into the program folder's tr/.
    const QString built = QCoreApplication::applicationDirPath() + "/tr/zarov_chs.qm";
    ASSERT_TRUE(QFile::exists(built)) << built.toStdString();
    QDir().mkpath(dir.filePath("tr"));
    ASSERT_TRUE(QFile::copy(built, dir.filePath("tr/zarov_chs.qm")));
    // Qt's own translation is copied without checking whether it exists.
    QFile::copy(QCoreApplication::applicationDirPath() + "/tr/qtbase_zh_CN.qm", dir.filePath("tr/qtbase_zh_CN.qm"));
    writeSettings(1);
    imeiwriter::ImeiWriterBuild build;
    build.translation = QStringLiteral("zarov_chs");
    build.lockName = uniqueLockName();
    QStringList seen;
    EXPECT_EQ(runWriter(build,
                        [&](MainWindow &w) {
                            seen << w.windowTitle() << w.form().pushButtonStart->text()
                                 << w.form().groupBoxCfg->title() << w.form().graphicsViewStatus->caption()
                                 << w.form().textEditCfgStatus->toPlainText().split('\n').first();
                            // A setup dialog in Chinese too.
                            setDialogRunner([&](QDialog &dialog) {
                                auto *dlg = qobject_cast<QImeiSetupDialog *>(&dialog);
                                seen << dlg->form().pushButtonOK->text() << dlg->form().radioManual->text();
                                dlg->reject();
                                return dlg->result();
                            });
                            w.form().pushButtonSetup->click();
                        }),
              0);
    EXPECT_TRUE(chineseUiLoaded);
    // The title, Start, the settings group, the status caption, the first summary line and two
    // setup texts all come out translated.
    EXPECT_EQ(seen, (QStringList{"Tarvix 写 IMEI 工具 版本 9.00.02", "开始", "设置信息", "未连接", "端口类型：串口",
                                 "确定", "手动输入"}));

    // Without its own translation the Chinese build stays English.
    QFile::remove(dir.filePath("tr/zarov_chs.qm"));
    // A new lock name for the second start.
    build.lockName = uniqueLockName();
    seen.clear();
    runWriter(build, [&](MainWindow &w) { seen << w.form().pushButtonStart->text(); });
    // Without the tool's translation the flag is off and Start reads in English.
    EXPECT_FALSE(chineseUiLoaded);
    EXPECT_EQ(seen, QStringList{"Start"});
}

} // namespace
