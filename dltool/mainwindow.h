#pragma once

#include "dlconfig/settingsfile.h"
#include "download/jobstate.h"
#include "download/qdownloadthread.h"
#include "download/qdownloadusbthread.h"
#include "dltool/mainwindowform.h"
#include "dltool/rowconnect.h"
#include "platform/messages.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QProgressDialog;
class QTableWidget;
class QTimer;

// Binds the handsets present now to the USB rows that do not run: the devices of
// vendor 0x3C2B in the backend's order, at most one per row, skipping every device
// named in busyDevices (handsets that running rows serve). Rows that do not run and
// get no device are emptied, so a row never starts on a handset of an earlier scan.
// A row counts as running when runningRows holds its index. Processes events
// between devices. Returns the number of devices bound.
int scanUsbDevices(const QStringList &busyDevices = {}, const QList<int> &runningRows = {});

// The one window of the download tools: 16 device rows, either the COM-port table
// or the USB device table, each row served by one download worker; the run
// control, the setup and user-management dialogs, help and about.
//
// Construction loads everything a run needs from the program folder (settings,
// flash and LCD lists, the flash layout of the download file, histories and
// serial-number sources); main then binds the workers (bindWorkers) and loads the
// firmware files (reload). Slots that process events while they work (Start all
// in USB mode, the setup, the firmware check, the close) are never re-entered:
// the run actions are disabled meanwhile and a close waits until they end.
class MainWindow : public QMainWindow, public Ui_MainWindow
{
    Q_OBJECT

public:
    // programDir: the program folder ("cfg", "tmperase"); empty means the folder
    // of the running program.
    explicit MainWindow(const QString &programDir = QString(), QWidget *parent = nullptr);
    ~MainWindow() override;

    // Connects every worker to its row and resets the rows' stop flags and UIDs.
    void bindWorkers();
    // Re-initialises every worker and loads and checks the firmware files under
    // the "Loading the lod file..." progress dialog.
    void reload();
    // The firmware-file check (true when everything needed was loaded).
    bool loadFirmwareFiles();
    // Check boxes and COM fields from portList, without rewriting the settings file.
    void refreshPortRows();
    // Row heights, column widths and lamp sizes from the size of the active table.
    void fitTables();
    // Stores the settings into the settings file; false after its message.
    bool writeConfig();

    QString programDir() const { return m_programDir; }
    QString configFilePath() const { return m_settingsState.path; }
    bool usbMode() const;
    int selectedRow() const { return m_selectedRow; }
    bool isBusy() const { return m_busy > 0; }
    bool isClosed() const { return m_closed; }

    QTableWidget *activeTable() const;
    QDownloadThread &uartWorker(int row) { return m_uartWorkers[row]; }
    QDownloadUsbThread &usbWorker(int row) { return m_usbWorkers[row]; }
    // Whether the row's worker thread runs (from its start until its thread ended).
    bool isRowRunning(int row, bool usb) const;
    bool anyRowRunning() const;

    const DeviceRowWidgets &hostRow(int row) const { return m_hostRows[row]; }
    const DeviceRowWidgets &usbRow(int row) const { return m_usbRows[row]; }
    QCheckBox *portCheckBox(int row) const { return m_portChecks[row]; }
    QLineEdit *comField(int row) const { return m_comFields[row]; }
    QLineEdit *deviceField(int row) const { return m_deviceFields[row]; }
    QAction *startAction() const { return m_startAction; }
    QAction *stopAction() const { return m_stopAction; }
    QAction *spinBoxAction() const { return m_spinBoxAction; }
    // The COM-port table's context menu (Start, Stop), null until first shown.
    QMenu *rowMenu() const { return m_rowMenu; }
    QProgressDialog *loadProgressDialog() const { return m_loadProgress; }
    QTimer *loadTimer() const { return m_loadTimer; }

signals:
    // A row's worker was started by Start all or the row's Start.
    void rowStarted(int row, bool usb);

public slots:
    void startAll();
    void stopAll();
    void quitWindow();
    void setUp();
    void usrManage();
    void showToolbar();
    void showStatusbar();
    void about();
    void helpTopic();
    void updPortChk(int state);
    void loadSteps();
    void slotStart();
    void slotStop();
    void slotCellPressed(int row, int column);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class BusyScope;

    void createHostTable();
    void createUsbTable();
    void createMenus();
    void connectActions();
    void showActiveTable();
    void showRowMenu(const QPoint &pos);
    void fitTable(QTableWidget *table, bool usb);

    // The refusals of a run: true (after its box) when the firmware files are not
    // usable, or when a serial number in use has none left in its pool.
    bool refuseRun();
    // Starts one row's worker when the row is in use and its thread does not run.
    bool startRow(int row, bool usb);
    void stopRow(int row, bool usb);
    // Stops every worker and waits (processing events) until their threads ended;
    // false when some thread still runs after timeoutMs.
    bool stopAndJoinWorkers(int timeoutMs);
    void waitProcessingEvents(int ms);
    void setRunActionsEnabled(bool enabled);
    // Setup is enabled only while no slot is busy and no row runs.
    void updateSetupAction();
    void closeLoadProgress();
    // Fills the pool of a kind (MainboardSerial, PhoneSerial) from its source, under
    // the wait cursor.
    void fillSerialPool(int kind, const MessageSink &messages);
    MessageSink sink();

    QString m_programDir;
    SettingsFileState m_settingsState;

    QDownloadThread m_uartWorkers[kPortRows];
    QDownloadUsbThread m_usbWorkers[kPortRows];
    // The device name each USB row was given when it was last started.
    QString m_usbRowDevice[kPortRows];

    DeviceRowWidgets m_hostRows[kPortRows];
    DeviceRowWidgets m_usbRows[kPortRows];
    QCheckBox *m_portChecks[kPortRows] = {};
    QLineEdit *m_comFields[kPortRows] = {};
    QLineEdit *m_deviceFields[kPortRows] = {};

    QProgressDialog *m_loadProgress = nullptr;
    QTimer *m_loadTimer = nullptr;
    // Runs while rows run: Setup is enabled again once the last one has ended.
    QTimer *m_runWatch = nullptr;
    int m_loadStep = 0;

    int m_selectedRow = -1;
    QAction *m_startAction = nullptr;
    QAction *m_stopAction = nullptr;
    QAction *m_spinBoxAction = nullptr;
    QMenu *m_rowMenu = nullptr;

    int m_busy = 0;               // nesting depth of slots that process events
    bool m_closeRequested = false; // a close arrived while busy: closes when idle
    bool m_closing = false;       // the close is stopping workers and saving
    bool m_closed = false;        // the close went through
    bool m_workersBound = false;
    int m_stopSerial = 0;          // counts stop requests, so a Start all in progress stops starting rows
};
