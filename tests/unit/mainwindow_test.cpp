#include "dialogs/qpassworddlg.h"
#include "dialogs/qsetupdialog.h"
#include "download/downloadsettings.h"
#include "dlconfig/flashlist.h"
#include "dlconfig/settingsfile.h"
#include "dlconfig/snhistory.h"
#include "download/jobstate.h"
#include "link/usbport.h"
#include "download/serialpool.h"
#include "dltool/devicerowstate.h"
#include "dialogs/dialogrunner.h"
#include "dltool/mainwindow.h"
#include "dialogs/messagebox.h"
#include "dltool/startup.h"
#include "link/lodimage.h"
#include "platform/profile.h"
#include "guitest.h"
#include "programfolder.h"
#include "testscopes.h"
#include "simhandset/simusb.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGraphicsEllipseItem>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QWidgetAction>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

const QString kFlashType = QStringLiteral("flsh_test16m");

QString actionTexts(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions) {
        if (a->isSeparator())
            out << "-";
        else if (auto *wa = qobject_cast<QWidgetAction *>(a); wa && wa->defaultWidget())
            out << "[" + wa->defaultWidget()->objectName() + "]";
        else
            out << a->text();
    }
    return out.join("|");
}

QStringList headers(const QTableWidget *table)
{
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c)
        out << (table->horizontalHeaderItem(c) ? table->horizontalHeaderItem(c)->text() : QString());
    return out;
}

bool waitFor(const std::function<bool()> &done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

// A program folder (also the working directory) with a firmware image whose
// header names a flash type of the flash list, the programmers under "ramrun",
// and a settings file that points at them.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        toolProfile().withUsb = true;
        for (int i = 0; i < kPortRows; ++i) {
            downloadJobState.uartStop[i] = false;
            downloadJobState.usbStop[i] = false;
        }
    }

    void TearDown() override
    {
        setDialogRunner({});
        window.reset();
        for (int master : silentPorts)
            ::close(master);
    }

    // COM ports that open but where no handset ever answers: a row started on one
    // keeps running until it is stopped.
    void holdSilentPorts(const QList<int> &coms)
    {
        const QString portDir = root + "/ports";
        QDir().mkpath(portDir);
        for (int com : coms) {
            const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(master, 0);
            ASSERT_EQ(::grantpt(master), 0);
            ASSERT_EQ(::unlockpt(master), 0);
            silentPorts << master;
            ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(::ptsname(master)), portDir + QStringLiteral("/COM%1").arg(com)));
        }
        qputenv("SERIAL_PORT_DIR", portDir.toLocal8Bit());
    }

    // usedRows: the COM rows ticked in the settings file (all when empty).
    void makeProgramFolder(bool useUsb, QList<int> usedRows = {})
    {
        folder.copyTestData("lod/firmware.lod", "fw.lod");
        folder.writeProgrammers(QStringLiteral(TEST_DATA_DIR) + "/lod/programmer.lod");
        folder.writeLists(kFlashType, 0x3000, 0x2000);
        if (usedRows.isEmpty()) {
            for (int row = 0; row < kPortRows; ++row)
                usedRows << row;
        }
        folder.writeSettings(kFlashType, useUsb, usedRows);
    }

    // The window as main leaves it before the event loop: shown, bound, loaded.
    MainWindow &openWindow()
    {
        window = std::make_unique<MainWindow>(root);
        window->show();
        window->bindWorkers();
        window->reload();
        QObject::connect(window.get(), &MainWindow::rowStarted, window.get(),
                         [this](int row, bool usb) { started << QStringLiteral("%1%2").arg(usb ? "u" : "c").arg(row); });
        return *window;
    }

    void stopAndJoin()
    {
        if (!window)
            return;
        window->stopAll();
        // A USB row stopped in a transfer ends once the transfer has run its budget (the
        // device's close waits for it): the join allows for that, and a margin.
        for (int row = 0; row < kPortRows; ++row) {
            EXPECT_TRUE(waitFor([&] { return !window->isRowRunning(row, false) && !window->isRowRunning(row, true); },
                                UsbPort::kTransferTimeoutMs + 10000));
        }
    }

    void rightClickRow(int row)
    {
        QWidget *cell = window->hostRow(row).progressBar;
        const QPoint pos = cell->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, cell->mapToGlobal(pos));
        QApplication::sendEvent(cell, &event);
    }

    QTemporaryDir dir;
    ProgramFolder folder{dir.path()};
    const QString root = folder.root();
    SimUsbScope simUsb;
    MessageRecorder recorder;
    std::unique_ptr<MainWindow> window;
    QStringList started;
    QList<int> silentPorts;
    SerialPortDirScope portDirKept; // holdSilentPorts points it elsewhere
};

// ---------------------------------------------------------------- the window's shape

TEST_F(WindowTest, FormMenusToolBarAndTablesInEveryBuildAndMode)
{
    struct Case
    {
        const char *name;
        bool withUsb;
        bool useUsb;
    };
    const Case cases[] = {{"with USB, COM ports", true, false},
                          {"with USB, USB mode", true, true},
                          {"without USB", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        toolProfile().withUsb = c.withUsb;
        QFile::remove(root + "/cfg/" + settingsFileName());
        makeProgramFolder(c.useUsb);
        MainWindow &w = openWindow();
        EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString();

        EXPECT_EQ(w.windowTitle(), "Tarvix download tool v9.00.02");
        EXPECT_EQ(actionTexts(w.menuBar1->actions()), "&Operations|&Manage|&View|&Help");
        const QList<QAction *> menus = w.menuBar1->actions();
        EXPECT_EQ(actionTexts(menus[0]->menu()->actions()), "Start all|Stop all|-|Quit");
        EXPECT_EQ(actionTexts(menus[1]->menu()->actions()), "Setup|User management");
        EXPECT_EQ(actionTexts(menus[2]->menu()->actions()), "ToolBar|StatusBar");
        EXPECT_EQ(actionTexts(menus[3]->menu()->actions()), "User manual|About");
        const QString toolBase = "Start all|Stop all|-|Quit|-|Setup|-|User manual|About|-|-|-";
        EXPECT_EQ(actionTexts(w.toolBar->actions()),
                  c.withUsb ? toolBase + "|Sleep seconds before start|[spinBox]" : toolBase);
        EXPECT_TRUE(w.actionToolBar->isChecked());
        EXPECT_TRUE(w.actionStatusBar->isChecked());

        QTableWidget *host = w.tableHstWidget;
        EXPECT_EQ(host->objectName(), c.withUsb ? "tableHstWidget" : "tableWidget");
        EXPECT_EQ(headers(host), QStringList({"Port number", "Serial port", "Progress (%)", "Status", "Times", ""}));
        EXPECT_EQ(host->rowCount(), 16);
        EXPECT_EQ(w.portCheckBox(0)->text(), "Port 1");
        EXPECT_EQ(w.portCheckBox(15)->text(), "Port 16");
        EXPECT_EQ(w.comField(9)->text(), "COM10");
        EXPECT_TRUE(w.portCheckBox(9)->isChecked());
        EXPECT_EQ(w.hostRow(3).statusLine->toPlainText(), "Closed");
        EXPECT_EQ(w.hostRow(3).timeDisplay->displayedText(), "00:00");
        EXPECT_EQ(actionTexts(host->actions()), "Start|Stop");
        EXPECT_EQ(host->isVisible(), !c.useUsb);
        if (c.withUsb) {
            ASSERT_NE(w.tableUsbWidget, nullptr);
            EXPECT_EQ(headers(w.tableUsbWidget), QStringList({"Device number", "Progress (%)", "Status", "Times", ""}));
            EXPECT_EQ(w.tableUsbWidget->rowCount(), 16);
            EXPECT_EQ(w.deviceField(15)->text(), "Device 16");
            EXPECT_EQ(w.usbRow(0).statusLine->toPlainText(), "Closed");
            EXPECT_EQ(w.tableUsbWidget->isVisible(), c.useUsb);
            EXPECT_EQ(w.spinBox->maximum(), 10);
            EXPECT_EQ(downloadSettings.usbPortList.size(), 16);
        } else {
            EXPECT_EQ(w.tableUsbWidget, nullptr);
            EXPECT_EQ(w.spinBox, nullptr);
        }
        // The first load went through and closed its progress dialog at 100.
        EXPECT_FALSE(w.loadProgressDialog()->isVisible());
        EXPECT_EQ(w.loadProgressDialog()->value(), 100);
        EXPECT_EQ(w.loadProgressDialog()->labelText(), "Loading the lod file...");
        EXPECT_FALSE(downloadImage.sections().isEmpty());
        window.reset();
    }
}

TEST_F(WindowTest, FirmwareWithoutChecksumLineWarnsOnceAndStillLoads)
{
    makeProgramFolder(false);
    QByteArray firmware = folder.read("fw.lod");
    const qsizetype at = firmware.indexOf("#checksum=");
    ASSERT_GE(at, 0);
    firmware.truncate(at);
    folder.write("fw.lod", firmware);

    openWindow();
    EXPECT_EQ(recorder.texts(),
              QStringList{"The lod file has no checksum line; it cannot be checked.\n" + root + "/fw.lod"});
    EXPECT_FALSE(downloadJobState.flashFromList);
    EXPECT_TRUE(downloadJobState.lodChecksumOk);
    EXPECT_FALSE(downloadJobState.lodFailed);
    EXPECT_GT(downloadImage.sectionCount(), 0);

    // A later check of the firmware files does not warn again.
    recorder.clear();
    window->reload();
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString();
}

TEST_F(WindowTest, TableFitKeepsWidthsAtZeroOrMore)
{
    makeProgramFolder(false);
    MainWindow &w = openWindow();
    QTableWidget *table = w.tableHstWidget;
    table->resize(900, 510);
    w.fitTables();
    EXPECT_EQ(table->rowHeight(7), 30);
    EXPECT_EQ(table->columnWidth(3), 40);
    EXPECT_EQ(w.hostRow(7).lamp->diameter(), 24);

    table->resize(500, 100); // narrower than the fixed columns
    w.fitTables();
    EXPECT_EQ(table->columnWidth(3), 40); // the Status column keeps its least width
    EXPECT_EQ(w.hostRow(0).lamp->diameter(), 0);
}

// The lamp never grows past its cell: with tall rows (1920 x 1080) the 50-pixel lamp
// column, not the row height, bounds it. Both tables, at several sizes.
TEST_F(WindowTest, LampStaysInsideItsCellAtEverySize)
{
    struct Case
    {
        bool usb;
        QSize table;
        int diameter;
    };
    const Case cases[] = {
        {false, {1900, 969}, 44}, // rows of 57: the column bounds the lamp
        {true, {1900, 969}, 44},
        {false, {1200, 680}, 34}, // rows of 40: the row bounds it
        {true, {760, 340}, 14},   // narrower than the fixed columns
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.usb ? "USB table" : "COM-port table");
        SCOPED_TRACE(c.table.height());
        makeProgramFolder(c.usb);
        window.reset();
        MainWindow &w = openWindow();
        QTableWidget *table = w.activeTable();
        ASSERT_EQ(table, c.usb ? w.tableUsbWidget : w.tableHstWidget);
        table->resize(c.table);
        w.fitTables();
        QCoreApplication::processEvents();
        const int lampColumn = table->columnCount() - 1;
        EXPECT_GE(table->columnWidth(c.usb ? 2 : 3), 40);
        for (int row : {0, 15}) {
            QColorDrawView *lamp = c.usb ? w.usbRow(row).lamp : w.hostRow(row).lamp;
            EXPECT_EQ(lamp->diameter(), c.diameter);
            EXPECT_LE(lamp->diameter(), table->columnWidth(lampColumn) - 6);
            EXPECT_LE(lamp->diameter(), table->rowHeight(row) - 6);
            // As drawn: the disc lies wholly inside the lamp's own widget.
            const QRect disc = lamp->mapFromScene(lamp->disc()->sceneBoundingRect()).boundingRect();
            EXPECT_TRUE(lamp->viewport()->rect().contains(disc))
                << disc.x() << "," << disc.y() << " " << disc.width() << "x" << disc.height() << " in "
                << lamp->viewport()->width() << "x" << lamp->viewport()->height();
        }
    }
}

// A row that ends on an error (a COM text that names no port) keeps its red message
// and lamp: neither the end of its thread nor Stop all turns it into "Closed". Only a
// new start does, and Setup is open again once the row has ended.
TEST_F(WindowTest, RowThatEndsOnAnErrorKeepsItUntilStartedAgain)
{
    makeProgramFolder(false, {0, 1});
    holdSilentPorts({2});
    MainWindow &w = openWindow();
    downloadSettings.portList[0].com = QStringLiteral("COMX");
    downloadSettings.portList[1].com = QStringLiteral("COM2");
    downloadSettings.portList[1].baud = QStringLiteral("fast"); // a baud rate that is none
    w.startAll();
    ASSERT_EQ(started, QStringList({"c0", "c1"}));
    for (int row : {0, 1})
        ASSERT_TRUE(waitFor([&] { return !w.isRowRunning(row, false); }, 10000));
    QCoreApplication::processEvents();

    const auto expectError = [&](int row) {
        const DeviceRowWidgets &r = w.hostRow(row);
        EXPECT_EQ(r.statusLine->toPlainText(), "Init uart port failed!");
        EXPECT_EQ(r.statusLine->state(), RowError);
        EXPECT_EQ(r.lamp->state(), RowError);
        EXPECT_EQ(r.progressBar->state(), RowError);
    };
    expectError(0);
    expectError(1);
    EXPECT_TRUE(waitFor([&] { return w.actionSetup->isEnabled(); }));
    w.stopAll();
    QCoreApplication::processEvents();
    expectError(0);
    expectError(1);

    // Started again (now on a port that opens), the row begins closed and goes on.
    downloadSettings.portList[1].baud = QStringLiteral("921600");
    w.startAll();
    // The lamp takes the state after the text.
    ASSERT_TRUE(waitFor([&] {
        return w.hostRow(1).statusLine->toPlainText() == "Idle" && w.hostRow(1).lamp->state() == RowIdle;
    }, 10000)) << w.hostRow(1).statusLine->toPlainText().toStdString() << " " << w.hostRow(1).lamp->state();
    stopAndJoin();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.hostRow(1).statusLine->toPlainText(), "Closed");
}

// ---------------------------------------------------------------- run control

TEST_F(WindowTest, StartAllAndRowStartRefuseUnusableFirmware)
{
    makeProgramFolder(false);
    MainWindow &w = openWindow();
    ASSERT_TRUE(recorder.texts().isEmpty());
    const DownloadJobState loaded = downloadJobState;
    const LodImage image = downloadImage;

    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QString text;
    };
    const Case cases[] = {
        {"programmer", [] { downloadJobState.programmerFailed = true; }, "Load ramrun file failed!"},
        {"firmware", [] { downloadJobState.lodFailed = true; }, "Load Lod file failed!"},
        {"checksum", [] { downloadJobState.lodChecksumOk = false; }, "Checksum of the lod file failed!"},
        {"calibration image", [] { downloadJobState.cfpFailed = true; }, "Load CFP file failed!"},
        {"erase image", [] { downloadJobState.eraseFailed = true; }, "Load erase file failed!"},
        {"no image", [] { downloadImage.clear(); }, "You had not loaded a lod file successfully!"},
        {"checksum and programmer: the programmer is told",
         [] {
             downloadJobState.lodChecksumOk = false;
             downloadJobState.programmerFailed = true;
         },
         "Load ramrun file failed!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool rowStart : {false, true}) {
            downloadJobState = loaded;
            downloadImage = image;
            c.arrange();
            recorder.clear();
            if (rowStart) {
                emit w.tableHstWidget->cellClicked(4, 0);
                w.slotStart();
                EXPECT_EQ(w.selectedRow(), 4); // the selection stays after a refusal
            } else {
                w.startAll();
            }
            ASSERT_EQ(recorder.count(), 1);
            EXPECT_EQ(recorder.entries()[0].message.title, "Error");
            EXPECT_EQ(recorder.entries()[0].message.icon, MessageIcon::Critical);
            EXPECT_EQ(recorder.texts()[0], c.text);
            EXPECT_TRUE(started.isEmpty());
        }
    }
    EXPECT_FALSE(w.anyRowRunning());
}

// A serial number in use whose pool has nothing left to hand out: every row would
// only start its handset, fail for want of a number and start it again.
TEST_F(WindowTest, StartAllAndRowStartRefuseWhenASerialNumberInUseHasNoneLeft)
{
    makeProgramFolder(false, {4});
    holdSilentPorts({5});
    MainWindow &w = openWindow();
    ASSERT_TRUE(recorder.texts().isEmpty());
    const DownloadSettings loaded = downloadSettings;
    const auto fill = [](int kind, const QStringList &numbers, int takenFirst) {
        SerialPool &pool = serialPool(kind);
        resetSerialPool(pool);
        for (const QString &n : numbers)
            ASSERT_TRUE(appendToSerialPool(pool, n));
        for (int i = 0; i < takenFirst; ++i)
            pool.entries[i].state = 1; // held by a row that runs
    };
    const auto emptyPools = [&] {
        fill(MainboardSerial, {}, 0);
        fill(PhoneSerial, {}, 0);
    };

    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QString refusal; // empty: the row starts
    };
    const Case cases[] = {
        {"mainboard number, empty pool", [] { downloadSettings.useMbsn = true; }, "Have not usable MBSN left!"},
        {"phone number, empty pool", [] { downloadSettings.usePsn = true; }, "Have not usable PSN left!"},
        {"both, empty pools: one box",
         [] { downloadSettings.useMbsn = downloadSettings.usePsn = true; },
         "Have not usable MBSN left!"},
        {"mainboard number, every number held by a running row",
         [&] {
             downloadSettings.useMbsn = true;
             fill(MainboardSerial, {"T10MZZZ201010001", "T10MZZZ201010002"}, 2);
         },
         "Have not usable MBSN left!"},
        {"phone number left, mainboard number not",
         [&] {
             downloadSettings.useMbsn = downloadSettings.usePsn = true;
             fill(PhoneSerial, {"00000000000000000001"}, 0);
         },
         "Have not usable MBSN left!"},
        {"firmware files fail first",
         [] {
             downloadSettings.useMbsn = true;
             downloadJobState.lodFailed = true;
         },
         "Load Lod file failed!"},
        {"no number in use", [] {}, {}},
        {"one number left of each",
         [&] {
             downloadSettings.useMbsn = downloadSettings.usePsn = true;
             fill(MainboardSerial, {"T10MZZZ201010001", "T10MZZZ201010002"}, 1);
             fill(PhoneSerial, {"00000000000000000001"}, 0);
         },
         {}},
        // A calibration image leaves the factory block alone: no number is needed.
        {"calibration image",
         [] {
             downloadSettings.useMbsn = downloadSettings.usePsn = true;
             downloadJobState.downloadIsCfp = true;
         },
         {}},
    };
    const DownloadJobState job = downloadJobState;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool rowStart : {false, true}) {
            downloadSettings = loaded;
            downloadJobState = job;
            emptyPools();
            c.arrange();
            recorder.clear();
            started.clear();
            if (rowStart) {
                emit w.tableHstWidget->cellClicked(4, 0);
                w.slotStart();
            } else {
                w.startAll();
            }
            if (c.refusal.isEmpty()) {
                EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString();
                EXPECT_EQ(started, QStringList{"c4"});
                stopAndJoin();
                continue;
            }
            ASSERT_EQ(recorder.count(), 1);
            EXPECT_EQ(recorder.entries()[0].message.title, "Error");
            EXPECT_EQ(recorder.entries()[0].message.icon, MessageIcon::Critical);
            EXPECT_EQ(recorder.texts()[0], c.refusal);
            EXPECT_TRUE(started.isEmpty());
            EXPECT_FALSE(w.anyRowRunning());
            if (rowStart) {
                EXPECT_EQ(w.selectedRow(), 4); // the selection stays after a refusal
            }
        }
    }
    downloadJobState = job;
    emptyPools();
}

TEST_F(WindowTest, StartAllStartsTheTickedIdleRowsOnly)
{
    makeProgramFolder(false, {2, 5});
    holdSilentPorts({3, 6});
    MainWindow &w = openWindow();
    w.startAll();
    EXPECT_EQ(started, QStringList({"c2", "c5"}));
    EXPECT_TRUE(recorder.texts().isEmpty());
    // Again while they run: nothing more starts.
    w.startAll();
    EXPECT_EQ(started, QStringList({"c2", "c5"}));
    stopAndJoin();
}

TEST_F(WindowTest, ContextMenuActsOnTheRowUnderTheMouse)
{
    makeProgramFolder(false);
    holdSilentPorts({8});
    MainWindow &w = openWindow();

    emit w.tableHstWidget->cellClicked(2, 0); // an earlier left click elsewhere
    rightClickRow(5);
    EXPECT_EQ(w.selectedRow(), 5);
    ASSERT_NE(w.rowMenu(), nullptr);
    EXPECT_TRUE(w.rowMenu()->isVisible());
    EXPECT_EQ(actionTexts(w.rowMenu()->actions()), "Start|Stop");
    w.stopAction()->trigger();
    w.rowMenu()->hide();
    EXPECT_TRUE(downloadJobState.uartStop[5]);
    EXPECT_FALSE(downloadJobState.uartStop[2]);
    EXPECT_EQ(w.selectedRow(), -1);

    emit w.tableHstWidget->cellClicked(2, 0);
    rightClickRow(7);
    w.startAction()->trigger();
    w.rowMenu()->hide();
    EXPECT_EQ(started, QStringList({"c7"}));
    EXPECT_EQ(w.selectedRow(), -1);

    // A row whose check box is clear is not started; the selection is cleared.
    w.portCheckBox(9)->setChecked(false);
    rightClickRow(9);
    w.startAction()->trigger();
    w.rowMenu()->hide();
    EXPECT_EQ(started, QStringList({"c7"}));
    EXPECT_EQ(w.selectedRow(), -1);
    stopAndJoin();
}

TEST_F(WindowTest, PortCheckBoxRewritesTheSettingsFileButARefreshDoesNot)
{
    makeProgramFolder(false);
    MainWindow &w = openWindow();
    w.portCheckBox(3)->setChecked(false);
    EXPECT_FALSE(downloadSettings.portList[3].used);
    {
        DownloadSettings s;
        DownloadJobState j;
        readSettingsFile(root, s, j, [](const UserMessage &) {});
        EXPECT_FALSE(s.portList[3].used);
        EXPECT_TRUE(s.portList[4].used);
    }
    const QByteArray before = folder.read("cfg/" + settingsFileName());
    downloadSettings.portList[0].used = false;
    downloadSettings.portList[0].com = "COM42";
    w.refreshPortRows();
    EXPECT_FALSE(w.portCheckBox(0)->isChecked());
    EXPECT_EQ(w.comField(0)->text(), "COM42");
    EXPECT_EQ(folder.read("cfg/" + settingsFileName()), before);
}

// USB mode: each Start all binds the handsets present to rows that do not run.
TEST_F(WindowTest, StartAllInUsbModeFillsOnlyFreeRowsWithFreeHandsets)
{
    makeProgramFolder(true);
    MainWindow &w = openWindow();

    // No handset: nothing starts, no message.
    simUsb.backend->plug(0x1234, 0x0001); // not a handset
    w.startAll();
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(recorder.texts().isEmpty());

    const SimUsbDevicePtr a = simUsb.backend->plug(UsbPort::kHandsetVendorId, 0x0001);
    const SimUsbDevicePtr b = simUsb.backend->plug(UsbPort::kHandsetVendorId, 0x0001);
    w.spinBox->setValue(3);
    w.startAll();
    EXPECT_EQ(started, QStringList({"u0", "u1"}));
    EXPECT_EQ(downloadJobState.startDelayMs, 3000);
    ASSERT_TRUE(w.isRowRunning(0, true) && w.isRowRunning(1, true));
    EXPECT_EQ(downloadSettings.usbPortList[0].deviceName, a->name());
    EXPECT_EQ(downloadSettings.usbPortList[1].deviceName, b->name());

    // While rows 0 and 1 run: a new handset, and one that a running row claimed
    // after its handset restarted under a new name.
    const SimUsbDevicePtr c = simUsb.backend->plug(UsbPort::kHandsetVendorId, 0x0001);
    const SimUsbDevicePtr restarted = simUsb.backend->plug(UsbPort::kHandsetVendorId, 0x0001);
    ASSERT_FALSE(claimUsbDevice(restarted->name()));
    started.clear();
    w.startAll();
    EXPECT_EQ(started, QStringList({"u2"}));
    EXPECT_EQ(downloadSettings.usbPortList[2].deviceName, c->name());
    EXPECT_EQ(downloadSettings.usbPortList[3].deviceName, "None");
    EXPECT_FALSE(downloadSettings.usbPortList[3].used);
    EXPECT_TRUE(claimedUsbDeviceList().contains(restarted->name())); // not emptied under running rows
    stopAndJoin();

    // With no row running the claimed list starts afresh.
    started.clear();
    w.startAll();
    EXPECT_EQ(claimedUsbDeviceList(), QStringList());
    EXPECT_EQ(started.size(), 4);
    stopAndJoin();
}

// ---------------------------------------------------------------- setup and users

TEST_F(WindowTest, SetupOpensOnlyWhileNoRowRunsAndReloadsAfterOk)
{
    makeProgramFolder(false, {0});
    holdSilentPorts({1});
    MainWindow &w = openWindow();
    int opened = 0;
    setDialogRunner([&](QDialog &dialog) {
        ++opened;
        EXPECT_NE(qobject_cast<QSetupDialog *>(&dialog), nullptr);
        dialog.accept();
        return dialog.result();
    });

    EXPECT_TRUE(w.actionSetup->isEnabled());
    w.startAll();
    ASSERT_EQ(started, QStringList({"c0"}));
    EXPECT_FALSE(w.actionSetup->isEnabled()); // disabled like the other run actions
    EXPECT_TRUE(w.actionStop_all->isEnabled());
    w.actionSetup->trigger();
    w.setUp();
    EXPECT_EQ(opened, 0);
    stopAndJoin();
    EXPECT_TRUE(waitFor([&] { return w.actionSetup->isEnabled(); }));

    // OK itself refuses a program file that does not exist: nothing is reloaded.
    ASSERT_TRUE(QFile::rename(root + "/fw.lod", root + "/fw.lod.bak"));
    w.setUp();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(recorder.texts().join("\n").contains("is not exist!"));
    EXPECT_FALSE(downloadImage.sections().isEmpty());
    ASSERT_TRUE(QFile::rename(root + "/fw.lod.bak", root + "/fw.lod"));

    // After OK the firmware files are checked again: a programmer gone meanwhile is found.
    ASSERT_TRUE(QFile::remove(root + "/ramrun/host.lod"));
    recorder.clear();
    w.setUp();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(recorder.texts(),
              QStringList({"[ramrun/host.lod] was not exist,please select the correct flash programmer file!"}));
    EXPECT_TRUE(downloadJobState.programmerFailed);
    EXPECT_FALSE(w.isBusy());
    EXPECT_TRUE(w.actionStart_all->isEnabled());
    EXPECT_TRUE(w.tableHstWidget->isVisible());
    recorder.clear();
    w.startAll();
    EXPECT_EQ(recorder.texts(), QStringList({"Load ramrun file failed!"}));
}

// A workbook that crashes the reader: the window still comes up, says why the list is
// empty, and Setup opens to choose another source.
TEST_F(WindowTest, WorkbookThatCrashesTheReaderLeavesTheWindowAndSetupUsable)
{
    const QString book = QStringLiteral(TEST_DATA_DIR) + "/xls/segv_at_open.xls";
    makeProgramFolder(false, {0});
    folder.writeSettings(kFlashType, false, {0}, [&book](DownloadSettings &s) {
        s.useMbsn = true;
        s.mbsnSourceType = 1;
        s.mbsnExcelFile = book;
    });
    MainWindow &w = openWindow();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(recorder.texts(), QStringList({"Read excel file error!\n" + book
                                                 + ": the workbook reader crashed on it; the file may be damaged.",
                                             "Import MBSN from excel file failed!"}));
    EXPECT_EQ(serialPool(MainboardSerial).totalCount, 0);

    int opened = 0;
    setDialogRunner([&](QDialog &dialog) {
        ++opened;
        EXPECT_NE(qobject_cast<QSetupDialog *>(&dialog), nullptr);
        dialog.reject();
        return dialog.result();
    });
    ASSERT_TRUE(w.actionSetup->isEnabled());
    w.actionSetup->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(w.isBusy());
}

TEST_F(WindowTest, UserManagementStoresTheNewPassword)
{
    makeProgramFolder(false);
    MainWindow &w = openWindow();
    const QString before = downloadSettings.password;
    setDialogRunner(guitest::passwordChange());
    w.usrManage();
    EXPECT_NE(downloadSettings.password, before);
    DownloadSettings s;
    DownloadJobState j;
    readSettingsFile(root, s, j, [](const UserMessage &) {});
    EXPECT_EQ(s.password, downloadSettings.password);
    QPasswordDlg check(nullptr, s.password);
    check.lineEditOriPass->setText("4711");
    check.lineEditNewPass->setText("x");
    check.lineEditConPass->setText("x");
    check.accept();
    EXPECT_EQ(check.result(), QDialog::Accepted);
}

// A full or failing disk under the settings file: neither a new password nor Setup OK
// changes a byte of it, whichever step of the save fails, and each says so.
TEST_F(WindowTest, PasswordAndSetupKeepEveryByteOfTheSettingsFileThroughAFailedSave)
{
    makeProgramFolder(false);
    MainWindow &w = openWindow();
    const QString cfg = QStringLiteral("cfg/") + settingsFileName();
    const QByteArray before = folder.read(cfg);
    const QString password = downloadSettings.password;
    for (SaveStep step : kSaveSteps) {
        SCOPED_TRACE(saveStepName(step));
        SaveFaultScope fault(step, ENOSPC, settingsFileName());
        downloadSettings.password = password;
        setDialogRunner(guitest::passwordChange());
        recorder.clear();
        w.usrManage();
        EXPECT_EQ(fault.failures, 1);
        EXPECT_EQ(folder.read(cfg), before);
        // The password the file could not take is not in force either.
        EXPECT_EQ(downloadSettings.password, password);
        EXPECT_TRUE(recorder.texts().join("\n").contains("Write Configure file failed!"))
            << recorder.texts().join("\n").toStdString();
        EXPECT_TRUE(recorder.texts().join("\n").contains(qt_error_string(ENOSPC)));

        setDialogRunner([](QDialog &dialog) {
            EXPECT_NE(qobject_cast<QSetupDialog *>(&dialog), nullptr);
            dialog.accept();
            return dialog.result();
        });
        recorder.clear();
        w.setUp();
        EXPECT_EQ(fault.failures, 2);
        EXPECT_EQ(folder.read(cfg), before);
        EXPECT_TRUE(recorder.texts().join("\n").contains("Write Configure file failed!"))
            << recorder.texts().join("\n").toStdString();
        EXPECT_TRUE(recorder.texts().join("\n").contains(qt_error_string(ENOSPC)));
    }
}

// ---------------------------------------------------------------- help

TEST_F(WindowTest, HelpNeedsTheViewerAndTheManual)
{
    makeProgramFolder(false);
    MainWindow &w = openWindow();
    const QByteArray savedPath = qgetenv("PATH");
    QDir().mkpath(root + "/bin");
    qputenv("PATH", (root + "/bin").toLocal8Bit());

    w.helpTopic();
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.entries()[0].message.title, "Warning");
    EXPECT_EQ(recorder.texts()[0], "xdg-open");

    // A viewer that writes down what it was asked to open.
    folder.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + root.toLocal8Bit() + "/opened.txt\"\n");
    QFile::setPermissions(root + "/bin/xdg-open", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    recorder.clear();
    w.helpTopic();
    EXPECT_EQ(recorder.texts(), QStringList({"doc/download_tool_manual_en.pdf"}));

    folder.write("doc/download_tool_manual_cn.pdf", "%PDF");
    chineseUiLoaded = true;
    recorder.clear();
    w.helpTopic();
    EXPECT_TRUE(recorder.texts().isEmpty());
    EXPECT_TRUE(waitFor([&] { return folder.read("opened.txt").endsWith('\n'); }));
    EXPECT_EQ(folder.read("opened.txt"), root.toLocal8Bit() + "/doc/download_tool_manual_cn.pdf\n");
    qputenv("PATH", savedPath);
}

// ---------------------------------------------------------------- close

// The close stops the rows and writes no history: both stay byte for byte as they were,
// lines not understood and a last line without its line end among them. Those lines were
// reported once, when the window opened.
TEST_F(WindowTest, CloseStopsWorkersAndLeavesTheHistoriesByteForByte)
{
    makeProgramFolder(false, {1, 4});
    const QByteArray mbsn("#History MBSN\nMB2024000001\n\x01\xfe\x00"
                         "binary\nMB-2024\nMB2024000002",
                         57);
    const QByteArray psn("#History phone SN\r\nPS202400000001\r\n");
    folder.write("cfg/mbsn_history.data", mbsn);
    folder.write("cfg/psn_history.data", psn);
    holdSilentPorts({2, 5});
    MainWindow &w = openWindow();
    ASSERT_EQ(recorder.texts().size(), 1) << recorder.texts().join("\n").toStdString();
    EXPECT_TRUE(recorder.texts()[0].contains("mbsn_history.data")) << recorder.texts()[0].toStdString();
    EXPECT_TRUE(recorder.texts()[0].contains(" 2 lines")) << recorder.texts()[0].toStdString();
    EXPECT_EQ(recorder.entries()[0].message.icon, MessageIcon::Warning);
    recorder.clear();

    w.startAll();
    ASSERT_EQ(started.size(), 2);
    ASSERT_TRUE(w.anyRowRunning());
    // A second close that arrives while the first waits for the workers.
    QTimer::singleShot(0, &w, [&w] { w.close(); });
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString();
    EXPECT_FALSE(w.anyRowRunning());
    EXPECT_TRUE(downloadJobState.uartStop[1] && downloadJobState.uartStop[4]);
    EXPECT_TRUE(w.isClosed());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(folder.read("cfg/mbsn_history.data"), mbsn);
    EXPECT_EQ(folder.read("cfg/psn_history.data"), psn);

    // Once closed, the close does not run again.
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(recorder.texts().isEmpty());
}

TEST_F(WindowTest, CloseDuringStartAllWaitsUntilItEnds)
{
    makeProgramFolder(true);
    MainWindow &w = openWindow();
    simUsb.backend->plug(UsbPort::kHandsetVendorId, 0x0001);
    bool closedDuringStart = false;
    // The close arrives while Start all waits for the handsets to settle.
    QTimer::singleShot(0, &w, [&] {
        w.close();
        closedDuringStart = w.isClosed();
    });
    w.startAll();
    EXPECT_FALSE(closedDuringStart);
    EXPECT_TRUE(started.isEmpty()); // nothing is started once a close is pending
    EXPECT_TRUE(waitFor([&] { return w.isClosed(); }));
    EXPECT_FALSE(w.anyRowRunning());
}

} // namespace
