/*
 * The download tool's main window. It builds the UART host table and, in builds with USB, the USB
 * device table, where each row shows one worker's progress bar, status line, time display and
 * lamp. Its Start and Stop actions drive the per-row workers. The constructor reads the settings,
 * flash and LCD lists and the lod header, then loads both serial histories and fills both pools.
 * Setup writes the settings, reloads the firmware files and refills the pools. Slots that process
 * events run inside a BusyScope, which disables starting and defers a close until the outermost
 * scope ends, while m_stopSerial lets Stop all or a close cut short a start loop that is already
 * running.
 */
#include "dltool/mainwindow.h"

#include "dialogs/qpassworddlg.h"
#include "dialogs/qsetupdialog.h"
#include "download/downloadsettings.h"
#include "dlconfig/flashlist.h"
#include "dlconfig/snhistory.h"
#include "dlconfig/snsource.h"
#include "download/firmwarecheck.h"
#include "download/lodheader.h"
#include "download/serialpool.h"
#include "dialogs/dialogrunner.h"
#include "dialogs/messagebox.h"
#include "dltool/startup.h"
#include "dialogs/toolresources.h"
#include "dialogs/waitcursor.h"
#include "link/lodimage.h"
#include "link/usbbackend.h"
#include "link/usbport.h"
#include "platform/clock.h"
#include "platform/profile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace {
// How long the close waits for the workers' threads to end after stopping them.
constexpr int kCloseJoinTimeoutMs = 15000;
// The same in the destructor, for a window destroyed without being closed.
constexpr int kDestroyJoinTimeoutMs = 5000;

// The Status column never gets narrower than this, however narrow the window; a
// message it cannot show whole is shortened and shown whole as a tooltip.
constexpr int kMinStatusColumnWidth = 40;
// How often the window looks whether running rows have ended (to enable Setup again).
constexpr int kRunWatchMs = 200;

// A disabled field of a device row keeps a white background.
void setUpRowField(QWidget *field)
{
    // A disabled line edit paints its background with the Base colour of the Disabled group, so
    // setting it here keeps the read-only field white.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Disabled, QPalette::Base, Qt::white);
    field->setPalette(palette);
    field->setEnabled(false);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->setFocusPolicy(Qt::StrongFocus);
}

// Whether a worker could still take a number of the kind from its pool.
bool serialLeft(int kind)
{
    QMutexLocker locker(&serialPoolLock(kind));
    const SerialPool &pool = serialPool(kind);
    // Only the first totalCount entries count, clipped to the entries actually present; state 0 is
    // the only state taken as a number still to hand out.
    const int total = std::min<int>(pool.totalCount, int(pool.entries.size()));
    for (int i = 0; i < total; ++i) {
        if (pool.entries[i].state == 0)
            return true;
    }
    return false;
}

QString viaLocal8Bit(const QString &text)
{
    // Converts to the local 8-bit encoding and back, so the text keeps only what that encoding can
    // represent.
    return QString::fromLocal8Bit(text.toLocal8Bit());
}
// The progress bar, status line, time display and lamp of one device row, closed.
DeviceRowWidgets makeRowWidgets(QWidget *parent, const QString &closedText)
{
    DeviceRowWidgets widgets;
    widgets.progressBar = new QColorProgressBar(parent);
    widgets.progressBar->setAlignment(Qt::AlignHCenter);
    // 0 is RowClosed of DeviceRowState, matching the "Closed" status text the row starts with.
    widgets.progressBar->setColors(0);
    widgets.progressBar->setProgressValue(-1);
    widgets.statusLine = new QColorLineEdit(parent);
    widgets.statusLine->setLineText(closedText);
    setUpRowField(widgets.statusLine);
    widgets.timeDisplay = new QDownloadTimeLCD(parent);
    widgets.lamp = new QColorDrawView(parent);
    widgets.lamp->setEclipse(0);
    widgets.lamp->setContextMenuPolicy(Qt::NoContextMenu);
    widgets.lamp->setFocusPolicy(Qt::StrongFocus);
    widgets.lamp->setEnabled(false);
    return widgets;
}
} // namespace

// Marks the window busy while a slot processes events: the run actions are
// disabled, and a close that arrives meanwhile is carried out afterwards.
class MainWindow::BusyScope
{
public:
    explicit BusyScope(MainWindow *window) : m_window(window)
    {
        // Only the outermost scope disables the actions; nested scopes only raise the count.
        if (m_window->m_busy++ == 0)
            m_window->setRunActionsEnabled(false);
    }
    ~BusyScope()
    {
        // An inner scope returns here; only the last scope to end re-enables the actions and
        // carries out a pending close.
        if (--m_window->m_busy > 0)
            return;
        m_window->setRunActionsEnabled(true);
        if (m_window->m_closeRequested) {
            m_window->m_closeRequested = false;
            // Posted through a zero timer, not called directly, so the close runs after the slot
            // that owned this scope has returned.
            QTimer::singleShot(0, m_window, &QWidget::close);
        }
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    MainWindow *m_window;
};

// Binds present handsets to free USB rows in order and returns how many rows got a handset in this
// scan. Rows in runningRows and devices named in busyDevices are skipped, and each other row that
// got no handset is marked unused with the name "None". For example, with rows 0 and 2 running and
// free handsets A, B and C, A goes to row 1, B to row 3 and C to row 4, and the result is 3.
int scanUsbDevices(const QStringList &busyDevices, const QList<int> &runningRows)
{
    QList<UsbPortRecord> &rows = downloadSettings.usbPortList;
    // Bounded by both the settings list and kPortRows, so rows[next] is always valid.
    const int rowCount = int(qMin<qsizetype>(rows.size(), kPortRows));
    const auto isFree = [&](int row) { return !runningRows.contains(row); };

    QList<int> boundRows;
    int next = 0;
    const QList<UsbDevicePtr> devices = usbBackend()->devices();
    for (const UsbDevicePtr &device : devices) {
        // Events are processed while each device is looked at, so the window keeps drawing during
        // the scan.
        pumpEvents(2);
        // Null entries and devices of any other vendor are passed over.
        if (!device || device->vendorId() != UsbPort::kHandsetVendorId)
            continue;
        const QString name = device->name();
        if (busyDevices.contains(name))
            continue; // a running row serves this handset
        while (next < rowCount && !isFree(next))
            ++next;
        // With more handsets than free rows, the remaining handsets stay unbound.
        if (next >= rowCount)
            break;
        UsbPortRecord &record = rows[next];
        record.used = true;
        record.device = device;
        record.deviceName = name;
        boundRows << next;
        ++next;
    }
    // A free row without a handset of this scan must not start on an old one.
    for (int row = 0; row < rowCount; ++row) {
        if (!isFree(row) || boundRows.contains(row))
            continue;
        UsbPortRecord &record = rows[row];
        record.used = false;
        record.device.reset();
        record.deviceName = QStringLiteral("None");
    }
    return int(boundRows.size());
}

MainWindow::MainWindow(const QString &programDir, QWidget *parent)
    : QMainWindow(parent)
    , m_programDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir)
{
    initToolResources();
    const bool withUsb = toolProfile().withUsb;

    setupUi(this);
    setWindowTitle(tr("Tarvix download tool v9.00.02"));
    m_runWatch = new QTimer(this);
    m_runWatch->setInterval(kRunWatchMs);
    connect(m_runWatch, &QTimer::timeout, this, &MainWindow::updateSetupAction);

    const MessageSink messages = sink();
    // The settings are read first: everything below reads downloadSettings.
    m_settingsState = readSettingsFile(m_programDir, downloadSettings, downloadJobState, messages);
    // Emptied before the reads, so both lists hold only what these reads put in.
    flashList.clear();
    lcdList.clear();
    readFlashList(m_programDir, messages, FlashListFields::forDownloadTool(toolProfile().withUsb));
    readLcdList(m_programDir, messages);

    // Replaced by kPortRows default records, so the USB rows start from nothing the settings file
    // held; Start all binds them by scanning.
    if (withUsb)
        downloadSettings.usbPortList = QList<UsbPortRecord>(kPortRows);

    // The flash layout from the header of the download file, else from the flash list.
    const QString downloadFile = downloadSettings.downloadFile;
    const LodHeaderResult header = parseLodHeader(
        downloadFile, m_programDir,
        [&messages](const QString &type) { return selectFlashType(type, messages, toolProfile().withUsb); },
        checksumDigitsFor(toolProfile().withUsb));
    // The flash layout of the header wins; the flashFromList flag records which source was used.
    if (header) {
        downloadJobState.flashFromList = false;
    } else {
        QString text = tr("Failed to get flash info from lod file, we will use the parameters in configure!");
        if (!header.message.isEmpty())
            text += QLatin1Char('\n') + header.message;
        showMessage(this, MessageIcon::Warning, tr("Warning"), text);
        const QString flashType = downloadSettings.flashType;
        selectFlashType(flashType, messages, toolProfile().withUsb);
        downloadJobState.flashFromList = true;
    }
    // Checked separately from the header's success, so a missing checksum line is reported on
    // either path.
    if (!header.checksumLinePresent)
        showMessage(this, MessageIcon::Warning, tr("Warning"),
                    tr("The lod file has no checksum line; it cannot be checked.") + QLatin1Char('\n')
                        + downloadFile);

    // The spin box, which gives the USB start delay, goes on the toolbar only when the form has
    // one.
    if (spinBox)
        m_spinBoxAction = toolBar->addWidget(spinBox);

    createHostTable();
    if (withUsb)
        createUsbTable();
    showActiveTable();

    // Each history is loaded before its pool is filled, so the fill sees the history's numbers and
    // whether its file was unreadable.
    loadMbsnHistory(m_programDir, messages);
    fillSerialPool(MainboardSerial, messages);
    loadPsnHistory(m_programDir, messages);
    fillSerialPool(PhoneSerial, messages);
    // A number its history cannot take is never written to a handset: the worker's row
    // shows the failure, so the workers raise no message boxes of their own.

    createMenus();
    connectActions();

    m_loadTimer = new QTimer(this);
    m_loadProgress = new QProgressDialog(tr("Loading the lod file..."), tr("Cancel"), 0, 100, this);
    m_loadProgress->setWindowModality(Qt::WindowModal);
    // Without a cancel button the load cannot be broken off from the dialog.
    m_loadProgress->setCancelButton(nullptr);
    m_loadProgress->setMinimumDuration(0);
    m_loadProgress->setAutoReset(false);
    m_loadProgress->setAutoClose(false);
    m_loadProgress->reset(); // no showing by itself: only reload shows it
    m_loadProgress->hide();
    connect(m_loadTimer, &QTimer::timeout, this, &MainWindow::loadSteps);
    // The locks of the pools and of the USB devices exist for the whole process.
}

MainWindow::~MainWindow()
{
    bool running = false;
    // Both kinds of worker are checked, whatever the build and the current mode.
    for (int row = 0; row < kPortRows; ++row)
        running = running || isRowRunning(row, false) || isRowRunning(row, true);
    if (running) {
        for (int row = 0; row < kPortRows; ++row) {
            stopRow(row, false);
            stopRow(row, true);
        }
        // One deadline is shared by all rows: the wait lasts at most kDestroyJoinTimeoutMs in
        // total, and any worker still running after that is left running.
        QDeadlineTimer deadline(kDestroyJoinTimeoutMs);
        for (int row = 0; row < kPortRows; ++row) {
            // Polls every 5 ms without processing events, because the window is being destroyed.
            while ((m_uartWorkers[row].isRunning() || m_usbWorkers[row].isRunning()) && !deadline.hasExpired())
                QThread::msleep(5);
        }
    }
}

MessageSink MainWindow::sink()
{
    return messageBoxSink(this);
}

bool MainWindow::usbMode() const
{
    // USB mode needs a build with USB, the USB setting and an existing USB table; missing any one,
    // the host table is used.
    return toolProfile().withUsb && downloadSettings.useUsb && tableUsbWidget;
}

QTableWidget *MainWindow::activeTable() const
{
    return usbMode() ? tableUsbWidget : tableHstWidget;
}

bool MainWindow::isRowRunning(int row, bool usb) const
{
    // A row outside 0..kPortRows-1 never counts as running.
    if (row < 0 || row >= kPortRows)
        return false;
    return usb ? m_usbWorkers[row].isRunning() : m_uartWorkers[row].isRunning();
}

bool MainWindow::anyRowRunning() const
{
    for (int row = 0; row < kPortRows; ++row) {
        // USB workers are consulted only in builds with USB.
        if (isRowRunning(row, false) || (toolProfile().withUsb && isRowRunning(row, true)))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- tables

void MainWindow::createHostTable()
{
    QTableWidget *table = tableHstWidget;
    // clear() removes items and header labels, so the table is rebuilt from nothing.
    table->clear();
    table->setColumnCount(6);
    table->setRowCount(kPortRows);
    table->setHorizontalHeaderLabels(
        {tr("Port number"), tr("Serial port"), tr("Progress (%)"), tr("Status"), tr("Times"), QString()});
    // Starting widths only: fitTable sets the widths again on each resize and show.
    const int widths[] = {100, 100, 500, 200, 70, 50};
    for (int column = 0; column < 6; ++column)
        table->setColumnWidth(column, widths[column]);

    for (int row = 0; row < kPortRows; ++row) {
        // Plain items sit under the cell widgets of the first five columns; the lamp column gets
        // none.
        for (int column = 0; column < 5; ++column)
            table->setItem(row, column, new QTableWidgetItem);
        // Rows beyond the settings' port list get an unchecked box and an empty COM field.
        const PortRecord *record = row < downloadSettings.portList.size() ? &downloadSettings.portList.at(row) : nullptr;

        auto *check = new QCheckBox(tr("Port %1").arg(row + 1), this);
        check->setChecked(record && record->used);
        // Every change of a box rewrites the used flag of each known row and saves the settings
        // file.
        connect(check, &QCheckBox::stateChanged, this, &MainWindow::updPortChk);
        m_portChecks[row] = check;

        auto *com = new QLineEdit(this);
        com->setText(record ? record->com : QString());
        setUpRowField(com);
        m_comFields[row] = com;

        DeviceRowWidgets &widgets = m_hostRows[row];
        widgets = makeRowWidgets(this, tr("Closed"));

        table->setCellWidget(row, 0, check);
        table->setCellWidget(row, 1, com);
        table->setCellWidget(row, 2, widgets.progressBar);
        table->setCellWidget(row, 3, widgets.statusLine);
        table->setCellWidget(row, 4, widgets.timeDisplay);
        table->setCellWidget(row, 5, widgets.lamp);
    }

    m_startAction = new QAction(QIcon(QStringLiteral(":/new/prefix1/images/start.png")), tr("Start"), this);
    m_stopAction = new QAction(QIcon(QStringLiteral(":/new/prefix1/images/stop.png")), tr("Stop"), this);
    table->addAction(m_startAction);
    table->addAction(m_stopAction);
    connect(m_startAction, &QAction::triggered, this, &MainWindow::slotStart);
    connect(m_stopAction, &QAction::triggered, this, &MainWindow::slotStop);
    // The menu acts on the row under the mouse, whichever row was clicked before.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, &MainWindow::showRowMenu);
    connect(table, &QTableWidget::cellClicked, this, &MainWindow::slotCellPressed);
    table->installEventFilter(this);
    // -1 means no row is selected, so slotStart and slotStop do nothing until a row is clicked or
    // right-clicked.
    m_selectedRow = -1;
}

void MainWindow::createUsbTable()
{
    QTableWidget *table = tableUsbWidget;
    table->clear();
    table->setColumnCount(5);
    table->setRowCount(kPortRows);
    table->setHorizontalHeaderLabels({tr("Device number"), tr("Progress (%)"), tr("Status"), tr("Times"), QString()});
    const int widths[] = {150, 500, 250, 200, 120};
    for (int column = 0; column < 5; ++column)
        table->setColumnWidth(column, widths[column]);

    for (int row = 0; row < kPortRows; ++row) {
        for (int column = 0; column < 4; ++column)
            table->setItem(row, column, new QTableWidgetItem);

        auto *device = new QLineEdit(this);
        device->setText(tr("Device %1").arg(row + 1));
        setUpRowField(device);
        m_deviceFields[row] = device;

        DeviceRowWidgets &widgets = m_usbRows[row];
        widgets = makeRowWidgets(this, tr("Closed"));

        table->setCellWidget(row, 0, device);
        table->setCellWidget(row, 1, widgets.progressBar);
        table->setCellWidget(row, 2, widgets.statusLine);
        table->setCellWidget(row, 3, widgets.timeDisplay);
        table->setCellWidget(row, 4, widgets.lamp);
    }
    // The USB table gets no row menu; it is started and stopped as a whole through Start all and
    // Stop all.
    connect(table, &QTableWidget::cellClicked, this, &MainWindow::slotCellPressed);
    table->installEventFilter(this);
}

void MainWindow::showActiveTable()
{
    const bool usb = usbMode();
    if (tableUsbWidget)
        tableUsbWidget->setVisible(usb);
    tableHstWidget->setVisible(!usb);
}

void MainWindow::fitTables()
{
    if (usbMode())
        fitTable(tableUsbWidget, true);
    else
        fitTable(tableHstWidget, false);
}

void MainWindow::fitTable(QTableWidget *table, bool usb)
{
    // Seventeen rows fit the table's height: a table 340 px high gets 20 px rows.
    const int rowHeight = table->height() / 17;
    const int width = table->width();
    for (int row = 0; row < table->rowCount(); ++row)
        table->setRowHeight(row, rowHeight);
    int lampColumnWidth = 0;
    if (usb) {
        // Status takes the width left over after the fixed columns plus 40 px: a 1200 px USB table
        // gets a 390 px status column, and a narrower table never gets less than
        // kMinStatusColumnWidth.
        const int widths[] = {150, 500, qMax(kMinStatusColumnWidth, width - 810), 70, 50};
        for (int column = 0; column < 5; ++column)
            table->setColumnWidth(column, widths[column]);
        lampColumnWidth = widths[4];
    } else {
        // Here the fixed columns sum to 820 px; with the 40 px a 1200 px host table gets a 340 px
        // status column.
        const int widths[] = {100, 100, 500, qMax(kMinStatusColumnWidth, width - 860), 70, 50};
        for (int column = 0; column < 6; ++column)
            table->setColumnWidth(column, widths[column]);
        lampColumnWidth = widths[5];
    }
    // The lamp keeps 3 pixels to the edges of its cell both ways: a tall row never
    // makes it wider than its column.
    const int diameter = qMax(0, qMin(rowHeight, lampColumnWidth) - 6);
    const DeviceRowWidgets *rows = usb ? m_usbRows : m_hostRows;
    for (int row = 0; row < kPortRows; ++row) {
        if (rows[row].lamp)
            rows[row].lamp->resizeRect(diameter);
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes of the table on display refit; the hidden table's resizes are ignored.
    if (event->type() == QEvent::Resize && watched == activeTable())
        fitTables();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::refreshPortRows()
{
    for (int row = 0; row < kPortRows; ++row) {
        QCheckBox *check = m_portChecks[row];
        // Disconnected while the boxes are set, so updPortChk does not rewrite and save the
        // settings once for each row.
        disconnect(check, &QCheckBox::stateChanged, this, &MainWindow::updPortChk);
        const bool known = row < downloadSettings.portList.size();
        check->setChecked(known && downloadSettings.portList.at(row).used);
        m_comFields[row]->setText(known ? downloadSettings.portList.at(row).com : QString());
        connect(check, &QCheckBox::stateChanged, this, &MainWindow::updPortChk);
    }
}

// ---------------------------------------------------------------- menus

void MainWindow::createMenus()
{
    QMenu *operations = menuBar1->addMenu(tr("&Operations"));
    operations->addAction(actionStart_all);
    operations->addAction(actionStop_all);
    operations->addSeparator();
    operations->addAction(actionQuit);

    QMenu *manage = menuBar1->addMenu(tr("&Manage"));
    manage->addAction(actionSetup);
    manage->addAction(actionUser);

    QMenu *view = menuBar1->addMenu(tr("&View"));
    view->addAction(actionToolBar);
    view->addAction(actionStatusBar);

    QMenu *help = menuBar1->addMenu(tr("&Help"));
    help->addAction(actionUser_manual);
    help->addAction(actionAbout);
}

void MainWindow::connectActions()
{
    connect(actionStart_all, &QAction::triggered, this, &MainWindow::startAll);
    connect(actionStop_all, &QAction::triggered, this, &MainWindow::stopAll);
    connect(actionQuit, &QAction::triggered, this, &MainWindow::quitWindow);
    connect(actionSetup, &QAction::triggered, this, &MainWindow::setUp);
    connect(actionUser, &QAction::triggered, this, &MainWindow::usrManage);
    connect(actionToolBar, &QAction::triggered, this, &MainWindow::showToolbar);
    connect(actionStatusBar, &QAction::triggered, this, &MainWindow::showStatusbar);
    connect(actionUser_manual, &QAction::triggered, this, &MainWindow::helpTopic);
    connect(actionAbout, &QAction::triggered, this, &MainWindow::about);
    actionToolBar->setChecked(true);
    actionStatusBar->setChecked(true);
}

void MainWindow::setRunActionsEnabled(bool enabled)
{
    // Stopping stays possible at any time; starting and changing settings wait.
    actionStart_all->setEnabled(enabled);
    actionUser->setEnabled(enabled);
    if (m_startAction)
        m_startAction->setEnabled(enabled);
    // Setup depends on the busy count as well as on the running rows, so it is recomputed here.
    updateSetupAction();
}

void MainWindow::updateSetupAction()
{
    // The settings change only while no row runs: Setup waits until every row has ended.
    const bool running = anyRowRunning();
    actionSetup->setEnabled(m_busy == 0 && !running);
    // While rows run, the watch timer calls this every kRunWatchMs; the call that finds no row
    // running stops it and enables Setup again.
    if (running && !m_runWatch->isActive())
        m_runWatch->start();
    else if (!running)
        m_runWatch->stop();
}

void MainWindow::showRowMenu(const QPoint &pos)
{
    QTableWidget *table = tableHstWidget;
    // rowAt gives -1 below the last row, and such a click opens no menu.
    const int row = table->rowAt(pos.y());
    if (row < 0 || row >= kPortRows)
        return;
    m_selectedRow = row;
    // The menu is made on the first right-click and reused; it shares the actions of the table.
    if (!m_rowMenu) {
        m_rowMenu = new QMenu(this);
        m_rowMenu->addAction(m_startAction);
        m_rowMenu->addAction(m_stopAction);
    }
    m_rowMenu->popup(table->viewport()->mapToGlobal(pos));
}

// ---------------------------------------------------------------- start-up

void MainWindow::bindWorkers()
{
    // Workers are set up and connected to their rows only once; later reloads reuse those
    // connections instead of adding duplicate ones.
    if (m_workersBound)
        return;
    m_workersBound = true;
    for (int row = 0; row < kPortRows; ++row) {
        m_uartWorkers[row].setup(row);
        connectWorkerToRow(&m_uartWorkers[row], m_hostRows[row]);
        // Clears the stop flag and target that stopRow sets, before any row has started.
        downloadJobState.uartStop[row] = false;
        downloadJobState.targetUid[row] = -1;
    }
    if (!toolProfile().withUsb)
        return;
    for (int row = 0; row < kPortRows; ++row) {
        m_usbWorkers[row].setup(row);
        connectWorkerToRow(&m_usbWorkers[row], m_usbRows[row]);
        downloadJobState.usbStop[row] = false;
        downloadJobState.targetUid[row] = -1;
    }
}

void MainWindow::reload()
{
    // The busy scope keeps Start disabled and defers a close while the files load.
    BusyScope busy(this);
    bindWorkers();
    WaitCursor wait(this);
    for (int row = 0; row < kPortRows; ++row) {
        m_uartWorkers[row].init();
        if (toolProfile().withUsb)
            m_usbWorkers[row].init();
    }
    m_loadStep = 0;
    m_loadProgress->setValue(0);
    m_loadProgress->show();
    // The bar advances every 100 ms, but only while the load below processes events.
    m_loadTimer->start(100);

    // The result is not checked here; refuseRun reads the job state's failure flags before any
    // start.
    loadFirmwareFiles();

    // Hidden again however the load ended; closeLoadProgress is also passed to the load, so it may
    // already be hidden.
    closeLoadProgress();
}

bool MainWindow::loadFirmwareFiles()
{
    return ::loadFirmwareFiles(sink(), [this] { closeLoadProgress(); }, toolProfile().withUsb);
}

void MainWindow::closeLoadProgress()
{
    m_loadTimer->stop();
    m_loadProgress->setValue(100);
    m_loadProgress->hide();
}

void MainWindow::loadSteps()
{
    // Counts from 0 to 100 and wraps back to 0, so the bar keeps cycling for as long as the load
    // lasts.
    if (++m_loadStep > 100)
        m_loadStep = 0;
    m_loadProgress->setValue(m_loadStep);
}

// ---------------------------------------------------------------- run control

bool MainWindow::refuseRun()
{
    const DownloadJobState &job = downloadJobState;
    QString text;
    // The checks run in this order and only the first failing one is shown; a firmware failure
    // hides a lack of serial numbers.
    if (job.programmerFailed)
        text = tr("Load ramrun file failed!");
    else if (job.lodFailed)
        text = tr("Load Lod file failed!");
    else if (!job.lodChecksumOk)
        text = tr("Checksum of the lod file failed!");
    else if (job.cfpFailed)
        text = tr("Load CFP file failed!");
    else if (job.eraseFailed)
        text = tr("Load erase file failed!");
    else if (downloadImage.sections().isEmpty())
        text = tr("You had not loaded a lod file successfully!");
    // A firmware download writes the serial numbers in use into the factory block
    // (a calibration image does not): without a number left every row would only
    // start the handset, fail and start it again.
    else if (!job.downloadIsCfp && downloadSettings.useMbsn && !serialLeft(MainboardSerial))
        text = tr("Have not usable MBSN left!");
    else if (!job.downloadIsCfp && downloadSettings.usePsn && !serialLeft(PhoneSerial))
        text = tr("Have not usable PSN left!");
    // True means the run is refused and the critical box has already been shown.
    if (text.isEmpty())
        return false;
    showMessage(this, MessageIcon::Critical, tr("Error"), text);
    return true;
}

bool MainWindow::startRow(int row, bool usb)
{
    if (row < 0 || row >= kPortRows)
        return false;
    if (usb) {
        if (row >= downloadSettings.usbPortList.size())
            return false;
        UsbPortRecord &record = downloadSettings.usbPortList[row];
        if (!record.used || m_usbWorkers[row].isRunning())
            return false;
        record.running = false; // no thread runs: a mark left over is stale
        // The device name is remembered so that a later Start all leaves the handset this row
        // serves alone.
        m_usbRowDevice[row] = record.deviceName;
        m_usbWorkers[row].start();
        // When the thread did not start, the record stays not running and false is returned.
        if (!m_usbWorkers[row].isRunning())
            return false;
        record.running = true;
    } else {
        if (row >= downloadSettings.portList.size())
            return false;
        PortRecord &record = downloadSettings.portList[row];
        if (!record.used || m_uartWorkers[row].isRunning())
            return false;
        record.running = false;
        m_uartWorkers[row].start();
        if (!m_uartWorkers[row].isRunning())
            return false;
        record.running = true;
    }
    // Disables Setup and starts the watch timer, which enables Setup again once every row has
    // ended.
    updateSetupAction();
    emit rowStarted(row, usb);
    return true;
}

void MainWindow::stopRow(int row, bool usb)
{
    if (row < 0 || row >= kPortRows)
        return;
    if (usb) {
        if (!toolProfile().withUsb)
            return;
        m_usbWorkers[row].stop();
        downloadJobState.usbStop[row] = true;
    } else {
        m_uartWorkers[row].stop();
        downloadJobState.uartStop[row] = true;
    }
    // targetUid is shared by the UART and USB rows of the same index, so stopping either one
    // clears it.
    downloadJobState.targetUid[row] = -1;
}

void MainWindow::waitProcessingEvents(int ms)
{
    // Fixed pauses go through sleepMs; the window keeps drawing meanwhile.
    constexpr int kStepMs = 50;
    // For ms = 120, this sleeps 50, 50 and then 20 ms, processing events once after each sleep.
    for (int waited = 0; waited < ms; waited += kStepMs) {
        sleepMs(qMin(kStepMs, ms - waited));
        pumpEvents(1);
    }
}

void MainWindow::startAll()
{
    // Re-entry is refused while another slot is busy or the window is closing.
    if (m_busy > 0 || m_closing || m_closed)
        return;
    BusyScope busy(this);
    // A snapshot of the stop serial: a change while events are processed means Stop all or a close
    // came in, and the loops below stop.
    const int stopSerial = m_stopSerial;
    // Reset for each run; only USB mode sets a delay, below.
    downloadJobState.startDelayMs = 0;
    if (refuseRun())
        return;

    const bool usb = usbMode();
    if (usb) {
        // A two-second pause with events processed before the handsets are scanned.
        waitProcessingEvents(2000);
        if (m_closeRequested || m_stopSerial != stopSerial)
            return;
        QStringList busyDevices;
        QList<int> runningRows;
        for (int row = 0; row < kPortRows; ++row) {
            if (isRowRunning(row, true)) {
                runningRows << row;
                busyDevices << m_usbRowDevice[row];
            }
        }
        // A handset that restarted while a row served it comes back under a new
        // name, which that row has claimed. Without running rows no claim holds.
        if (runningRows.isEmpty())
            clearClaimedUsbDevices();
        busyDevices += claimedUsbDeviceList();
        // With no free handset found, nothing starts and no message is shown.
        if (scanUsbDevices(busyDevices, runningRows) == 0)
            return;
        // The spin box counts seconds: a value of 3 gives a 3000 ms start delay.
        downloadJobState.startDelayMs = spinBox ? spinBox->value() * 1000 : 0;
    }

    for (int row = 0; row < kPortRows; ++row) {
        if (m_closeRequested || m_stopSerial != stopSerial)
            return; // Stop all or a close came in between: start nothing more
        // The short pause follows only a row that actually started.
        if (startRow(row, usb))
            waitProcessingEvents(100);
    }
}

void MainWindow::stopAll()
{
    if (m_closed)
        return;
    // Raising the serial ends any start loop that is waiting in waitProcessingEvents.
    ++m_stopSerial;
    const bool usb = usbMode();
    // Only the rows of the current mode are stopped.
    for (int row = 0; row < kPortRows; ++row)
        stopRow(row, usb);
}

void MainWindow::slotStart()
{
    if (m_busy > 0 || m_closing || m_closed)
        return;
    if (m_selectedRow < 0 || m_selectedRow >= kPortRows)
        return;
    // The same refusals as Start all: a row never runs with a half-loaded image.
    if (refuseRun())
        return;
    // In USB mode nothing beyond the refusals happens; only a host row is started singly. The
    // selection is cleared in both cases.
    if (!usbMode())
        startRow(m_selectedRow, false);
    m_selectedRow = -1;
}

void MainWindow::slotStop()
{
    if (m_closed)
        return;
    if (m_selectedRow < 0 || m_selectedRow >= kPortRows)
        return;
    // Always a host row: only the host table has the row menu.
    stopRow(m_selectedRow, false);
    m_selectedRow = -1;
}

void MainWindow::slotCellPressed(int row, int column)
{
    Q_UNUSED(column);
    // The column is ignored, so a click anywhere in a row selects it, in either table.
    m_selectedRow = row;
}

// ---------------------------------------------------------------- settings

bool MainWindow::writeConfig()
{
    return writeSettingsFile(m_settingsState, downloadSettings, sink());
}

void MainWindow::setUp()
{
    if (m_busy > 0 || m_closing || m_closed)
        return;
    // Setup is refused silently while any row runs; the menu entry is disabled then too.
    if (anyRowRunning())
        return;
    BusyScope busy(this);
    QSetupDialog dialog(this, 0, m_programDir);
    if (runDialog(dialog) != QDialog::Accepted)
        return;

    DownloadSettings &s = downloadSettings;
    // The file paths the dialog may have changed are passed through the local 8-bit encoding
    // before they are saved.
    s.hstRamrunFile = viaLocal8Bit(s.hstRamrunFile);
    if (toolProfile().withUsb)
        s.usbRamrunFile = viaLocal8Bit(s.usbRamrunFile);
    s.updateFile = viaLocal8Bit(s.updateFile);
    s.downloadFile = viaLocal8Bit(s.downloadFile);
    s.eraseAllFile = viaLocal8Bit(s.eraseAllFile);
    s.eraseCalibFile = viaLocal8Bit(s.eraseCalibFile);
    s.eraseFactFile = viaLocal8Bit(s.eraseFactFile);
    s.eraseUserFile = viaLocal8Bit(s.eraseUserFile);

    // The write's result is not checked: the reload, the table switch and the pool refills follow
    // whether or not the write succeeded.
    writeConfig();
    reload();
    showActiveTable();
    // Host rows are refreshed only when the host table is on display.
    if (!usbMode())
        refreshPortRows();
    fitTables();

    const MessageSink messages = sink();
    // The pools are refilled from the new settings; the histories loaded at start stay in use.
    fillSerialPool(MainboardSerial, messages);
    fillSerialPool(PhoneSerial, messages);
}

void MainWindow::fillSerialPool(int kind, const MessageSink &messages)
{
    // A workbook is read in a child process: the window paints meanwhile, but takes
    // no input until the read has ended.
    WaitCursor wait(this);
    if (kind == PhoneSerial)
        loadPsnSource(messages);
    else
        loadMbsnSource(messages);
}

void MainWindow::usrManage()
{
    if (m_busy > 0 || m_closing || m_closed)
        return;
    BusyScope busy(this);
    QPasswordDlg dialog(this, downloadSettings.password);
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    // A password the settings file could not take is not taken: the old one stays, as
    // the file still holds it (the failed save has said why).
    const QString previous = downloadSettings.password;
    downloadSettings.password = dialog.passwordText();
    if (!writeConfig())
        downloadSettings.password = previous;
}

void MainWindow::updPortChk(int state)
{
    Q_UNUSED(state);
    // Rows beyond the settings' port list keep no flag, since no record exists for them.
    for (int row = 0; row < kPortRows && row < downloadSettings.portList.size(); ++row)
        downloadSettings.portList[row].used = m_portChecks[row]->checkState() == Qt::Checked;
    writeConfig();
}

// ---------------------------------------------------------------- window

void MainWindow::quitWindow()
{
    close();
}

void MainWindow::showToolbar()
{
    toolBar->setVisible(actionToolBar->isChecked());
}

void MainWindow::showStatusbar()
{
    statusbar->setVisible(actionStatusBar->isChecked());
}

void MainWindow::about()
{
    // The About text depends on whether the build has USB.
    const QString version = toolProfile().withUsb ? tr("Tarvix download tool v9.00.02")
                                                  : tr("Tarvix download tool v8.00.14");
    showMessage(this, MessageIcon::Information, tr("About"), version);
}

void MainWindow::helpTopic()
{
    // The manual's language follows the loaded user interface.
    openManual(this, chineseUiLoaded ? QStringLiteral("doc/download_tool_manual_cn.pdf")
                                     : QStringLiteral("doc/download_tool_manual_en.pdf"));
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    // A double click toggles between full screen and maximised.
    if (isFullScreen())
        showMaximized();
    else
        showFullScreen();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    fitTables();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    fitTables();
}

bool MainWindow::stopAndJoinWorkers(int timeoutMs)
{
    // Both kinds are stopped; stopRow does nothing for USB rows in a build without USB.
    for (int row = 0; row < kPortRows; ++row) {
        stopRow(row, false);
        stopRow(row, true);
    }
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pumpEvents(1); // the rows show their last states meanwhile
        if (!anyRowRunning())
            return true;
        // False on timeout; workers still running then are left to end by themselves.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A close that comes again after the window has finished closing is accepted at once.
    if (m_closed) {
        event->accept();
        return;
    }
    if (m_closing) {
        event->ignore(); // the close already runs
        return;
    }
    if (m_busy > 0) {
        // The deferred close is posted by the last BusyScope's destructor.
        m_closeRequested = true; // closes when the running slot has finished
        event->ignore();
        return;
    }

    // m_closing makes the start and setup slots refuse while events are processed during the join
    // below.
    m_closing = true;
    {
        // The scope keeps Start disabled while the workers are joined.
        BusyScope busy(this);
        // Cuts short any start loop that is waiting with events processed.
        ++m_stopSerial;
        // The result is ignored: the window closes whether or not every worker ended in time.
        stopAndJoinWorkers(kCloseJoinTimeoutMs);
        // The histories are not written here: every number went to the disk, appended,
        // before its handset got it, and a rewrite could only lose lines.
    }
    m_closing = false;
    m_closed = true;
    event->accept();
}
