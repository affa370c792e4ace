// The run control of the real main window against simulated handsets: Start all, Stop all,
// a row's Start and Stop, the close with serial numbers on, and the USB device table. The
// handsets sit on the far end of real pseudo-terminals (COM rows) and behind the simulated
// USB backend (USB rows); a download counts only when the handset's flash holds the image
// byte for byte.

#include "stopatcommand.h"
#include "worker_bench.h"

#include "dlconfig/flashlist.h"
#include "dlconfig/settingsfile.h"
#include "dltool/devicerowstate.h"
#include "dltool/mainwindow.h"
#include "dialogs/messagebox.h"
#include "dltool/rowcolors.h"
#include "dltool/startup.h"
#include "platform/clock.h"
#include "programfolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <cerrno>
#include <map>
#include <memory>

using namespace workerbench;

namespace {

constexpr char kFlashTypeName[] = "flsh_sim4m";
constexpr int kDownloadBudgetMs = 30000;
constexpr int kJoinBudgetMs = 15000;

// A handset with small programmer buffers: the image's first section goes out in twelve
// program commands, so a stop at its start leaves it far from whole.
SimPhoneOptions smallBuffers(uint32_t uid = 0x13572468u)
{
    SimPhoneOptions o = phoneOptions(uid);
    o.bufferSize = 1024;
    return o;
}

// The start of the image's first section: the moment the tests below stop a download.
bool isFirstSectionStart(const SimProgrammerCommand &command)
{
    return command.code == ProgrammerMailbox::SectionStart &&
           command.offset == (firmwareSections().first().address & ProgrammerMailbox::kFlashOffsetMask);
}

// The programmer commands the handset was issued after the first section's start (-1 when
// that start never came). A stop pressed while the handset holds that start lets through
// at most what the host had sent already: over USB nothing (each command is awaited), over
// the serial link the one command it may issue before it awaits an acknowledgement.
int commandsAfterFirstSectionStart(const SimPhone &phone)
{
    const QList<SimProgrammerCommand> commands = phone.commands();
    for (int i = 0; i < commands.size(); ++i) {
        if (isFirstSectionStart(commands[i]))
            return int(commands.size()) - i - 1;
    }
    return -1;
}

// The serial number in a run of a factory block ("" when the run is empty).
QString serialInRun(const QByteArray &block, int at)
{
    const int length = uint8_t(block.at(at + 3)) - 1;
    if (length < 3 || at + 4 + length - 3 > block.size())
        return {};
    return QString::fromLatin1(block.mid(at, 3) + block.mid(at + 4, length - 3));
}

// The numbers after the header line of a history file.
QStringList historyNumbers(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

// Everything a row's widgets show of its state.
struct RowView
{
    QString text;
    int statusState = 0;
    int lampState = 0;
    int barState = 0;
    int timeState = 0;
    QColor textColour;
    QColor lampCentre;
    QColor lampEdge;

    static RowView of(const DeviceRowWidgets &row)
    {
        return {row.statusLine->toPlainText(),
                row.statusLine->state(),
                row.lamp->state(),
                row.progressBar->state(),
                row.timeDisplay->state(),
                row.statusLine->lineFormat().foreground().color(),
                row.lamp->centreColor(),
                row.lamp->edgeColor()};
    }
};

// The row shows the state with its text, and every widget took the state's colours.
void expectRowShows(const DeviceRowWidgets &row, int state, const QString &text)
{
    const RowView v = RowView::of(row);
    const DeviceRowColors &colours = deviceRowColors(state);
    EXPECT_EQ(v.text, text);
    EXPECT_EQ(v.statusState, state);
    EXPECT_EQ(v.lampState, state);
    EXPECT_EQ(v.barState, state);
    EXPECT_EQ(v.textColour, colours.statusText);
    EXPECT_EQ(v.lampCentre, colours.lampCentre);
    EXPECT_EQ(v.lampEdge, colours.lampEdge);
    if (state != RowError) { // an error leaves the time display's state alone
        EXPECT_EQ(v.timeState, state);
    }
}

// A program folder (also the working directory, as the tools run) with a firmware image
// whose header names a flash type of the flash list, the flash programmer, and a settings
// file; the window as main leaves it before the event loop; handsets on its rows.
class WindowRunTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        window.reset();
        serialPhones.clear();
        usbPhones.clear();
    }

    // The firmware with its flash header: 4 MB of 4 KB sectors at 0x02000000, the
    // calibration sector below the factory sector at the bench handsets' addresses.
    // checksumError: added to the checksum line's value.
    void writeFirmware(const QList<Section> &sections = firmwareSections(), uint32_t checksumError = 0)
    {
        QByteArray text = QByteArrayLiteral("#$mode=") + kFlashTypeName + "\n"
                          "#$sectormap=(1024x4k)\n"
                          "#$base=0x02000000\n"
                          "#$CALIB_BASE=0x3FD000\n"
                          "#$FACT_SETTINGS_BASE=0x3FE000\n"
                          "#$USER_DATA_BASE=0x3C0000\n"
                          "#$USER_DATA_SIZE=0x20000\n";
        uint32_t sum = 0;
        for (const Section &s : sections) {
            text += "@" + QByteArray::number(s.address, 16).rightJustified(8, '0') + "\n";
            for (uint32_t w : s.words) {
                text += QByteArray::number(w, 16).toUpper().rightJustified(8, '0') + "\n";
                sum += w;
            }
        }
        text += "#checksum=" + QByteArray::number(sum + checksumError, 16).toUpper().rightJustified(8, '0') + "\n";
        folder.write("fw.lod", text);
    }

    // usedRows: the COM rows ticked; serials: both serial numbers from generators.
    void makeProgramFolder(bool useUsb, const QList<int> &usedRows, bool serials = false)
    {
        writeFirmware();
        folder.writeProgrammers(bench.programmer);
        folder.writeLists(QString::fromLatin1(kFlashTypeName), 0x3FE000, 0x3FD000);
        folder.writeSettings(QString::fromLatin1(kFlashTypeName), useUsb, usedRows, [serials](DownloadSettings &s) {
            s.isSet = false;
            if (serials) {
                s.useMbsn = s.usePsn = true;
                s.mbsnSourceType = s.psnSourceType = 3;
                s.bsnLen = 16;
                s.psnLen = 20;
                s.mbsnInitNum = "MB20240000000001";
                s.mbsnMaskNum = "MB2024000000****";
                s.psnInitNum = "PS000000000000000001";
                s.psnMaskNum = "PS00000000000000****";
                s.mbsnMaxNum = s.psnMaxNum = 20;
            }
        });
    }

    // The window as main leaves it before the event loop: shown, bound, loaded.
    // quiet: the start-up shows no message and loads the image.
    MainWindow &openWindow(bool quiet = true)
    {
        window = std::make_unique<MainWindow>(root);
        window->resize(1200, 700);
        window->show();
        window->bindWorkers();
        window->reload();
        if (quiet) {
            EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString();
            EXPECT_FALSE(downloadImage.sections().isEmpty());
        }
        return *window;
    }

    // A handset on the COM port of a row (COM<row + 1>, as the settings name them).
    SimSerialPhone &phoneOnRow(int row, const SimPhoneOptions &options = phoneOptions())
    {
        auto &slot = serialPhones[row];
        slot = std::make_unique<SimSerialPhone>(row + 1, root, options);
        return *slot;
    }

    // Waits until the row shows the text and its whole state: a worker shows a state
    // widget by widget, the lamp after the text, so the text alone may come a moment
    // before the lamp does.
    bool waitForRowText(int row, const QString &text, bool usb = false, int ms = kDownloadBudgetMs)
    {
        const DeviceRowWidgets &r = usb ? window->usbRow(row) : window->hostRow(row);
        return waitUntil([&] { return r.statusLine->toPlainText() == text && r.lamp->state() == r.statusLine->state(); },
                         ms);
    }

    bool waitForRowsToEnd(int ms = kJoinBudgetMs)
    {
        return waitUntil([&] { return !window->anyRowRunning(); }, ms);
    }

    static void expectImageInFlash(const SimPhone &phone)
    {
        for (const Section &s : firmwareSections()) {
            const QByteArray bytes = FastpfCommon::wordsToBytes(s.words);
            EXPECT_EQ(phone.readFlash(s.address, int(bytes.size())), bytes) << std::hex << s.address;
        }
        EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
    }

    // The image's sectors blank again, the rest of the flash (factory block, calibration) kept.
    static void wipeImage(SimPhone &phone)
    {
        for (const Section &s : firmwareSections())
            phone.flash().load(phone.flashOffset(s.address), QByteArray(int(s.words.size()) * 4, char(0xFF)));
    }

    static bool holdsImage(const SimPhone &phone)
    {
        const Section first = firmwareSections().first(); // a copy: the list is a temporary
        const QByteArray bytes = FastpfCommon::wordsToBytes(first.words);
        return phone.readFlash(first.address, int(bytes.size())) == bytes;
    }

    void rightClickRow(int row)
    {
        QWidget *cell = window->hostRow(row).progressBar;
        const QPoint pos = cell->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, cell->mapToGlobal(pos));
        QApplication::sendEvent(cell, &event);
    }

    // The row's Start or Stop, chosen from its context menu.
    void chooseFromRowMenu(int row, QAction *action)
    {
        rightClickRow(row);
        ASSERT_NE(window->rowMenu(), nullptr);
        ASSERT_TRUE(window->rowMenu()->isVisible());
        action->trigger();
        window->rowMenu()->hide();
    }

    JobBench bench; // first: restores the process-wide records last
    UsbBench usb;
    ProgramFolder folder{bench.dir.path()}; // the bench's folder, where the handsets' ports are
    const QString root = folder.root();
    const QString savedCwd = folder.savedCwd();
    MessageRecorder recorder;
    std::map<int, std::unique_ptr<SimSerialPhone>> serialPhones;
    std::vector<std::unique_ptr<SimUsbPhone>> usbPhones;
    std::unique_ptr<MainWindow> window; // last: goes before the handsets
};

// ---------------------------------------------------------------- COM-port rows

TEST_F(WindowRunTest, StartAllDownloadsEveryTickedRowAndShowsFinished)
{
    makeProgramFolder(false, {0, 1});
    SimSerialPhone &first = phoneOnRow(0, phoneOptions(0x11111111u));
    SimSerialPhone &second = phoneOnRow(1, phoneOptions(0x22222222u));
    SimSerialPhone &unticked = phoneOnRow(2);
    MainWindow &w = openWindow();

    w.actionStart_all->trigger();
    ASSERT_TRUE(waitForRowText(0, "Finished!")) << RowView::of(w.hostRow(0)).text.toStdString();
    ASSERT_TRUE(waitForRowText(1, "Finished!")) << RowView::of(w.hostRow(1)).text.toStdString();
    expectImageInFlash(first);
    expectImageInFlash(second);
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        expectRowShows(w.hostRow(row), RowFinished, "Finished!");
        EXPECT_EQ(w.hostRow(row).progressBar->value(), 100);
        EXPECT_TRUE(w.isRowRunning(row, false)); // waiting for the handset to go
    }
    // The row whose box is clear was left alone.
    expectRowShows(w.hostRow(2), RowClosed, "Closed");
    EXPECT_FALSE(w.isRowRunning(2, false));
    EXPECT_FALSE(holdsImage(unticked));
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString();

    // The next handset on a row is downloaded as well.
    first.unplug();
    ASSERT_TRUE(waitForRowText(0, "Idle"));
    expectRowShows(w.hostRow(0), RowIdle, "Idle");
    wipeImage(first);
    first.plugIn();
    ASSERT_TRUE(waitForRowText(0, "Finished!"));
    expectImageInFlash(first);

    w.actionStop_all->trigger();
    ASSERT_TRUE(waitForRowsToEnd());
}

TEST_F(WindowRunTest, StopAllDuringADownloadClosesTheRowsAndEndsTheirThreads)
{
    makeProgramFolder(false, {0, 1});
    SimSerialPhone &first = phoneOnRow(0, smallBuffers());
    SimSerialPhone &second = phoneOnRow(1, smallBuffers());
    // Each handset holds its first section's start until Stop all was pressed (the first
    // one waits for the second to get there).
    StopAtCommand firstTrigger(first, isFirstSectionStart, 60000);
    StopAtCommand secondTrigger(second, isFirstSectionStart);
    MainWindow &w = openWindow();

    w.startAll();
    ASSERT_TRUE(firstTrigger.stopWhenIssued([&] {
        ASSERT_TRUE(secondTrigger.stopWhenIssued([&] {
            ASSERT_TRUE(waitForRowText(0, "Downloading...") && waitForRowText(1, "Downloading..."));
            expectRowShows(w.hostRow(0), RowDownloading, "Downloading...");
            EXPECT_TRUE(w.hostRow(0).timeDisplay->isTimerRunning());
            w.actionStop_all->trigger();
            for (int row : {0, 1}) {
                SCOPED_TRACE(row);
                EXPECT_EQ(w.hostRow(row).statusLine->toPlainText(), "Closed"); // at once
                EXPECT_TRUE(downloadJobState.uartStop[row]);
            }
        }));
    }));
    ASSERT_TRUE(waitForRowsToEnd());
    for (const SimSerialPhone *phone : {&first, &second}) {
        const int after = commandsAfterFirstSectionStart(*phone);
        EXPECT_GE(after, 0);
        EXPECT_LE(after, 1);
    }
    EXPECT_FALSE(firstTrigger.heldTooLong());
    EXPECT_FALSE(secondTrigger.heldTooLong());
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(w.uartWorker(row).isRunning());
        EXPECT_FALSE(downloadSettings.portList[row].running);
        QCoreApplication::processEvents(); // the thread's last signals
        expectRowShows(w.hostRow(row), RowClosed, "Closed");
        EXPECT_FALSE(w.hostRow(row).progressBar->isTextVisible());
        EXPECT_FALSE(w.hostRow(row).timeDisplay->isTimerRunning());
    }
    EXPECT_FALSE(holdsImage(first));
    EXPECT_FALSE(holdsImage(second));

    // The stop may have cut a frame short on the wire, which the handset drops after a
    // pause: that is what a stop does. The handset notes it when the next bytes come in,
    // so at most one such note per handset may follow, at the start of the next run.
    const auto dropStopsFrame = [](SimSerialPhone &phone) {
        int cut = 0;
        for (const QString &p : phone.problems()) {
            EXPECT_TRUE(p.startsWith("unfinished frame")) << p.toStdString();
            ++cut;
        }
        EXPECT_LE(cut, 1);
        phone.clearProblems();
    };
    QThread::msleep(300); // the handset's pause for a frame cut short
    dropStopsFrame(first);
    dropStopsFrame(second);

    // Once the threads have ended, Start all serves the rows again.
    for (SimSerialPhone *phone : {&first, &second})
        phone->plugIn();
    w.startAll();
    ASSERT_TRUE(waitForRowText(0, "Finished!"));
    ASSERT_TRUE(waitForRowText(1, "Finished!"));
    for (SimSerialPhone *phone : {&first, &second}) {
        const QStringList problems = phone->problems();
        if (!problems.isEmpty() && problems.first().startsWith("unfinished frame")) {
            EXPECT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
            phone->clearProblems();
        }
    }
    expectImageInFlash(first);
    expectImageInFlash(second);
    w.stopAll();
    ASSERT_TRUE(waitForRowsToEnd());
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString();
}

// Firmware files that are not usable as they lie on the disk: the start-up says why, Start
// all and the row's Start refuse with their message, and the handset is never touched.
TEST_F(WindowRunTest, UnusableFilesOnDiskRefuseEveryStartAndLeaveTheHandsetAlone)
{
    QList<Section> intoFactory = firmwareSections();
    intoFactory.append({kFactory, patternWords(16, 43)});
    struct Case
    {
        const char *name;
        std::function<void()> spoil;
        QString startupText;
        QString refusal;
    };
    const Case cases[] = {
        {"checksum line", [this] { writeFirmware(firmwareSections(), 1); },
         "Checksum of the lod file failed!", "Checksum of the lod file failed!"},
        {"programmer missing", [this] { QFile::remove(root + "/ramrun/host.lod"); },
         "[ramrun/host.lod] was not exist,please select the correct flash programmer file!",
         "Load ramrun file failed!"},
        {"firmware over the factory block", [&] { writeFirmware(intoFactory); },
         "The lod file has overwrite the factorysetting sector!", "Load Lod file failed!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeProgramFolder(false, {0});
        c.spoil();
        SimSerialPhone &phone = phoneOnRow(0);
        recorder.clear();
        MainWindow &w = openWindow(false);
        ASSERT_FALSE(recorder.texts().isEmpty());
        EXPECT_EQ(recorder.texts().last(), c.startupText);

        recorder.clear();
        w.actionStart_all->trigger();
        emit w.tableHstWidget->cellClicked(0, 0);
        w.slotStart();
        EXPECT_EQ(recorder.texts(), QStringList({c.refusal, c.refusal}));
        EXPECT_FALSE(w.anyRowRunning());
        QThread::msleep(50);
        QCoreApplication::processEvents();
        EXPECT_EQ(w.hostRow(0).statusLine->toPlainText(), "Closed");
        EXPECT_EQ(phone.state(), SimPhone::State::BootRom);
        EXPECT_FALSE(phone.xcpuStopped());
        EXPECT_FALSE(holdsImage(phone));
        window.reset();
        serialPhones.clear();
    }
}

// A serial-number source that yields nothing (a text file named .xls, a workbook
// that is not there): the start-up says why, and every start is refused, so that
// no row starts its handset again and again for want of a number.
TEST_F(WindowRunTest, SerialSourceThatYieldsNothingRefusesEveryStartAndLeavesTheHandsetAlone)
{
    struct Case
    {
        const char *name;
        int kind;
        bool textFile; // a text file under the workbook's name, else no file at all
        QStringList startupTexts; // %1: the workbook's path
        QString refusal;
    };
    const Case cases[] = {
        {"text file named .xls",
         MainboardSerial,
         true,
         {"Read excel file error!\n%1 cannot be read as an .xls workbook.", "Import MBSN from excel file failed!"},
         "Have not usable MBSN left!"},
        {"missing workbook",
         PhoneSerial,
         false,
         {"The source file does not exist!\n%1", "Import PSN from excel file failed!"},
         "Have not usable PSN left!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeProgramFolder(false, {0}, true);
        // The kind of the case reads the workbook; the other one keeps its generator.
        const QString workbook = root + "/cfg/list.xls";
        QFile::remove(workbook);
        if (c.textFile)
            folder.write("cfg/list.xls", "MB20240000000001\nMB20240000000002\n");
        DownloadSettings s;
        DownloadJobState j;
        const MessageSink ignore = [](const UserMessage &) {};
        SettingsFileState state = readSettingsFile(root, s, j, ignore);
        if (c.kind == MainboardSerial) {
            s.mbsnSourceType = 1;
            s.mbsnExcelFile = workbook;
        } else {
            s.psnSourceType = 1;
            s.psnExcelFile = workbook;
        }
        ASSERT_TRUE(writeSettingsFile(state, s, ignore));

        SimSerialPhone &phone = phoneOnRow(0);
        recorder.clear();
        MainWindow &w = openWindow(false);
        QStringList expected;
        for (const QString &text : c.startupTexts)
            expected << QString(text).replace("%1", workbook);
        EXPECT_EQ(recorder.texts(), expected);
        EXPECT_FALSE(downloadImage.sections().isEmpty());

        recorder.clear();
        w.actionStart_all->trigger();
        emit w.tableHstWidget->cellClicked(0, 0);
        w.slotStart();
        EXPECT_EQ(recorder.texts(), QStringList({c.refusal, c.refusal}));
        EXPECT_FALSE(w.anyRowRunning());
        QThread::msleep(50);
        QCoreApplication::processEvents();
        EXPECT_EQ(w.hostRow(0).statusLine->toPlainText(), "Closed");
        EXPECT_EQ(phone.state(), SimPhone::State::BootRom);
        EXPECT_TRUE(phone.commands().isEmpty());
        EXPECT_FALSE(holdsImage(phone));
        window.reset();
        serialPhones.clear();
    }
}

// Start and Stop of the context menu act on the row clicked, and only on it.
TEST_F(WindowRunTest, RowStartAndStopServeOnlyTheClickedRow)
{
    makeProgramFolder(false, {0, 1});
    SimSerialPhone &first = phoneOnRow(0);
    SimSerialPhone &second = phoneOnRow(1, smallBuffers());
    StopAtCommand trigger(second, isFirstSectionStart);
    MainWindow &w = openWindow();

    emit w.tableHstWidget->cellClicked(1, 0); // a left click elsewhere before
    chooseFromRowMenu(0, w.startAction());
    ASSERT_TRUE(waitForRowText(0, "Finished!"));
    expectImageInFlash(first);
    EXPECT_FALSE(w.isRowRunning(1, false));
    expectRowShows(w.hostRow(1), RowClosed, "Closed");
    EXPECT_TRUE(second.commands().isEmpty());
    EXPECT_EQ(w.selectedRow(), -1);

    // The other row, stopped from its menu in the middle of its download.
    chooseFromRowMenu(1, w.startAction());
    ASSERT_TRUE(trigger.stopWhenIssued([&] { chooseFromRowMenu(1, w.stopAction()); }));
    EXPECT_EQ(w.selectedRow(), -1);
    ASSERT_TRUE(waitUntil([&] { return !w.isRowRunning(1, false); }, kJoinBudgetMs));
    EXPECT_LE(commandsAfterFirstSectionStart(second), 1);
    QCoreApplication::processEvents();
    expectRowShows(w.hostRow(1), RowClosed, "Closed");
    EXPECT_FALSE(holdsImage(second));
    // The first row went on waiting for its handset to leave.
    EXPECT_TRUE(w.isRowRunning(0, false));
    EXPECT_FALSE(downloadJobState.uartStop[0]);
    expectRowShows(w.hostRow(0), RowFinished, "Finished!");

    w.stopAll();
    ASSERT_TRUE(waitForRowsToEnd());
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString();
}

// Closing the window in the middle of a run: the numbers on the handsets that finished are
// in the history files, the numbers of the handset cut off are not, and the close runs once.
TEST_F(WindowRunTest, CloseDuringADownloadKeepsEveryWrittenSerialNumberInTheHistory)
{
    makeProgramFolder(false, {0, 1, 2}, true);
    SimSerialPhone &first = phoneOnRow(0, phoneOptions(0x11111111u));
    SimSerialPhone &second = phoneOnRow(1, phoneOptions(0x22222222u));
    SimSerialPhone &cutOff = phoneOnRow(2, smallBuffers(0x33333333u));
    // The close comes while the third handset holds its first section's start: its factory
    // block, the image's last section, never goes out.
    StopAtCommand trigger(cutOff, isFirstSectionStart, 60000);
    MainWindow &w = openWindow();
    const QString mbsnFile = serialHistoryPath(root, MainboardSerial);
    const QString psnFile = serialHistoryPath(root, PhoneSerial);

    // The close stops every row once, a row that never ran as well.
    int stopsShownOnAnIdleRow = 0;
    QObject::connect(&w.uartWorker(7), &QDownloadThread::setStatusText, &w,
                     [&](const QString &text) { stopsShownOnAnIdleRow += text == "Closed" ? 1 : 0; });

    w.startAll();
    ASSERT_TRUE(trigger.stopWhenIssued([&] {
        ASSERT_TRUE(waitForRowText(0, "Finished!"));
        ASSERT_TRUE(waitForRowText(1, "Finished!"));
        ASSERT_TRUE(waitForRowText(2, "Downloading..."));
        // Quit, and a second close that arrives while the first waits for the rows.
        QTimer::singleShot(0, &w, [&w] { w.close(); });
        w.actionQuit->trigger();
    }));
    EXPECT_TRUE(w.isClosed());
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.anyRowRunning());
    EXPECT_TRUE(w.close()); // a closed window closes without running the close again
    EXPECT_EQ(stopsShownOnAnIdleRow, 1);
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString();

    expectImageInFlash(first);
    expectImageInFlash(second);
    const auto numbersOn = [](const SimPhone &phone) {
        const QByteArray block = phone.readFlash(kFactory, int(FactoryBlock::kSize));
        return std::make_pair(serialInRun(block, int(FactoryBlock::kMbsn)), serialInRun(block, int(FactoryBlock::kPsn)));
    };
    const auto [mbsn1, psn1] = numbersOn(first);
    const auto [mbsn2, psn2] = numbersOn(second);
    ASSERT_EQ(mbsn1.size(), 16);
    ASSERT_EQ(psn1.size(), 20);
    EXPECT_NE(mbsn1, mbsn2);
    EXPECT_NE(psn1, psn2);

    QStringList mainboard = historyNumbers(mbsnFile);
    QStringList phone = historyNumbers(psnFile);
    mainboard.sort();
    phone.sort();
    QStringList expectedMainboard{mbsn1, mbsn2};
    QStringList expectedPhone{psn1, psn2};
    expectedMainboard.sort();
    expectedPhone.sort();
    EXPECT_EQ(mainboard, expectedMainboard);
    EXPECT_EQ(phone, expectedPhone);

    // The handset cut off holds no committed number, and its numbers went back to the pool.
    EXPECT_EQ(JobBench::numbersHeld(), 0);
    const auto [mbsn3, psn3] = numbersOn(cutOff);
    EXPECT_FALSE(mainboard.contains(mbsn3));
    EXPECT_FALSE(phone.contains(psn3));
}

// The mainboard history cannot be written any more (a full or read-only disk): each handset
// fails in its own row before its factory block is written, no message box comes up while
// the rows run, and Quit ends the program without one either.
TEST_F(WindowRunTest, UnwritableHistoryFailsEachHandsetInItsRowAndQuitStillEnds)
{
    makeProgramFolder(false, {0, 1}, true);
    SimSerialPhone &first = phoneOnRow(0, phoneOptions(0x11111111u));
    SimSerialPhone &second = phoneOnRow(1, phoneOptions(0x22222222u));
    MainWindow &w = openWindow();
    const QString mbsnFile = serialHistoryPath(root, MainboardSerial);
    ASSERT_TRUE(QFile::remove(mbsnFile));
    ASSERT_TRUE(QDir().mkdir(mbsnFile));

    const QString failure =
        "Can't update the History MBSN file!\nThe history file cannot be opened: " + qt_error_string(EISDIR);
    w.startAll();
    ASSERT_TRUE(waitForRowText(0, failure)) << RowView::of(w.hostRow(0)).text.toStdString();
    ASSERT_TRUE(waitForRowText(1, failure)) << RowView::of(w.hostRow(1)).text.toStdString();
    EXPECT_EQ(first.readFlash(kFactory, int(kFactSize)), handsetFactoryBlock());
    EXPECT_EQ(second.readFlash(kFactory, int(kFactSize)), handsetFactoryBlock());
    EXPECT_TRUE(mbsnPool.writtenList.isEmpty());
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString();

    w.actionQuit->trigger();
    EXPECT_TRUE(w.isClosed());
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.anyRowRunning());
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString();
    EXPECT_EQ(JobBench::numbersHeld(), 0);
}

// ---------------------------------------------------------------- USB rows

TEST_F(WindowRunTest, StartAllInUsbModeScansDownloadsAndEmptiesTheRows)
{
    makeProgramFolder(true, {});
    usbPhones.push_back(std::make_unique<SimUsbPhone>(usb.backend, phoneOptions(0x11111111u)));
    usbPhones.push_back(std::make_unique<SimUsbPhone>(usb.backend, phoneOptions(0x22222222u)));
    const QString firstName = usbPhones[0]->deviceName();
    const QString secondName = usbPhones[1]->deviceName();
    MainWindow &w = openWindow();
    ASSERT_TRUE(w.tableUsbWidget->isVisible());

    w.actionStart_all->trigger();
    EXPECT_EQ(downloadSettings.usbPortList[0].deviceName, firstName);
    EXPECT_EQ(downloadSettings.usbPortList[1].deviceName, secondName);
    EXPECT_FALSE(downloadSettings.usbPortList[2].used);
    ASSERT_TRUE(waitForRowText(0, "Finished!", true)) << RowView::of(w.usbRow(0)).text.toStdString();
    ASSERT_TRUE(waitForRowText(1, "Finished!", true)) << RowView::of(w.usbRow(1)).text.toStdString();
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        expectImageInFlash(*usbPhones[size_t(row)]);
        expectRowShows(w.usbRow(row), RowFinished, "Finished!");
        EXPECT_EQ(w.usbRow(row).progressBar->value(), 100);
    }
    expectRowShows(w.usbRow(2), RowClosed, "Closed");

    // Unplugged, each handset's row ends and is emptied for the next scan.
    for (auto &phone : usbPhones)
        phone->unplug();
    ASSERT_TRUE(waitForRowsToEnd());
    QCoreApplication::processEvents();
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        expectRowShows(w.usbRow(row), RowClosed, "Closed");
        const UsbPortRecord &record = downloadSettings.usbPortList[row];
        EXPECT_FALSE(record.used);
        EXPECT_FALSE(record.running);
        EXPECT_FALSE(record.device);
        EXPECT_EQ(record.deviceName, "None");
    }
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString();
}

TEST_F(WindowRunTest, StopAllInUsbModeEmptiesTheRowAndTheNextStartAllScansAgain)
{
    makeProgramFolder(true, {});
    usbPhones.push_back(std::make_unique<SimUsbPhone>(usb.backend, smallBuffers()));
    SimUsbPhone &phone = *usbPhones.back();
    // Stop all comes while the handset holds its first section's start (inside the host's
    // transfer): from then on no transfer begins, so nothing after that start reaches it.
    StopAtCommand trigger(phone, isFirstSectionStart);
    MainWindow &w = openWindow();

    w.startAll();
    ASSERT_TRUE(w.isRowRunning(0, true));
    ASSERT_TRUE(trigger.stopWhenIssued([&] {
        w.stopAll();
        EXPECT_EQ(w.usbRow(0).statusLine->toPlainText(), "Closed");
    }));
    ASSERT_TRUE(waitForRowsToEnd());
    QCoreApplication::processEvents();
    expectRowShows(w.usbRow(0), RowClosed, "Closed");
    EXPECT_FALSE(downloadSettings.usbPortList[0].used);
    EXPECT_EQ(downloadSettings.usbPortList[0].deviceName, "None");
    EXPECT_EQ(commandsAfterFirstSectionStart(phone), 0);
    EXPECT_FALSE(holdsImage(phone));

    // The handset is started again; the next Start all finds it under its new name.
    phone.plugIn();
    // The name the scan finds (the row's worker may restart the handset under a new one at once).
    const QString scanned = phone.deviceName();
    w.startAll();
    EXPECT_EQ(downloadSettings.usbPortList[0].deviceName, scanned);
    ASSERT_TRUE(waitForRowText(0, "Finished!", true)) << RowView::of(w.usbRow(0)).text.toStdString();
    expectImageInFlash(phone);
    phone.unplug();
    ASSERT_TRUE(waitForRowsToEnd());
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString();
}

// ---------------------------------------------------------------- picture

// Not a test: saves a picture of the window during a run for the documentation when
// DLTOOL_SCREENSHOT names the file, e.g.
//     DLTOOL_SCREENSHOT=docs/main_window.png build/bin/unit_tests --gtest_filter='WindowRunTest.Picture*'
// Rows: downloading, finished, idle (no handset yet), failed, and closed rows.
TEST_F(WindowRunTest, PictureOfTheWindowDuringARun)
{
    const QString file = qEnvironmentVariable("DLTOOL_SCREENSHOT");
    if (file.isEmpty())
        GTEST_SKIP() << "set DLTOOL_SCREENSHOT to the file to write";
    const QString target = QFileInfo(QDir(savedCwd), file).absoluteFilePath();
    // Real pauses, so that the failed row keeps its message on the screen for a while.
    struct ScaleBack
    {
        double scale = sleepScale();
        ~ScaleBack() { setSleepScale(scale); }
    } scaleBack;
    setSleepScale(1.0);

    makeProgramFolder(false, {0, 1, 2, 3});
    SimPhoneOptions slow = phoneOptions();
    slow.timing.programUsPerKiB = 600000;
    phoneOnRow(0, slow);
    phoneOnRow(1);
    SimPhoneOptions absent = phoneOptions();
    absent.plugged = false;
    phoneOnRow(2, absent);
    phoneOnRow(3, SimPhoneOptions::forModel(0xB347)); // its flash base does not suit the image
    MainWindow &w = openWindow();
    w.resize(1280, 620);
    w.startAll();

    const auto text = [&](int row) { return w.hostRow(row).statusLine->toPlainText(); };
    ASSERT_TRUE(waitUntil(
        [&] {
            return text(1) == "Finished!" && text(2) == "Idle" && text(3) == "Base address was not matched!"
                && w.hostRow(0).progressBar->value() >= 40 && w.hostRow(0).timeDisplay->elapsedSeconds() >= 3;
        },
        60000));
    QDir().mkpath(QFileInfo(target).path());
    EXPECT_TRUE(w.grab().save(target)) << target.toStdString();
    w.stopAll();
    ASSERT_TRUE(waitForRowsToEnd(30000));
}

// ---------------------------------------------------------------- translations

// The built Chinese translations hold every row text of both workers.
TEST(WindowTranslations, WorkerRowTextsAreTranslated)
{
    const char *const texts[] = {
        RowText::Closed, RowText::Idle, RowText::Downloading, RowText::Finished, RowText::InitUartFailed,
        RowText::OpenUartFailed, RowText::UartNotFound, RowText::InitUsbFailed, RowText::LockXcpuFailed,
        RowText::EnterHostFailed, RowText::ReadChipIdError, RowText::BaseNotMatched, RowText::FileNotExisted,
        RowText::LoadRamrunFailed, RowText::LoadRamrunError, RowText::GetUidFailed, RowText::ReadRfDataError,
        RowText::NotCalibrated, RowText::ReadRfCrcError, RowText::CheckRfCrcFailed, RowText::ReadAudioFailed,
        RowText::ReadRfFailed, RowText::ReadOtherFailed, RowText::ReadOtherUpdateFailed, RowText::MergeCalibFailed,
        RowText::FactorySizeError, RowText::ReadFactoryError, RowText::WorksiteCheckFailed, RowText::NoMbsnLeft,
        RowText::NoPsnLeft, RowText::PutMbsnFailed, RowText::PutPsnFailed, RowText::ProgrammerFailed,
        RowText::VerifyFailed, RowText::CalibRfCrcFailed, RowText::MagicError,
    };
    const QString folder = QCoreApplication::applicationDirPath() + "/tr";
    for (const char *file : {"download_usb_chs", "download_chs"}) {
        SCOPED_TRACE(file);
        QTranslator translator;
        if (!translator.load(QString::fromLatin1(file), folder))
            GTEST_SKIP() << "no built translations in " << folder.toStdString();
        for (const char *context : {"DownloadWorker"}) {
            for (const char *text : texts) {
                const QString translated = translator.translate(context, text);
                EXPECT_FALSE(translated.isEmpty()) << context << ": " << text;
                EXPECT_NE(translated, QString::fromLatin1(text)) << context << ": " << text;
                if (QByteArrayView(text).contains("%1")) {
                    EXPECT_TRUE(translated.contains("%1")) << context << ": " << text;
                }
            }
        }
    }
}

} // namespace
