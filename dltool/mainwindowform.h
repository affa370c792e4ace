#pragma once

#include <QCoreApplication>

class QAction;
class QGridLayout;
class QMainWindow;
class QMenuBar;
class QSpinBox;
class QStatusBar;
class QTableWidget;
class QToolBar;
class QVBoxLayout;
class QWidget;

// The form of the download tools' main window: the actions, the device tables,
// the tool bar with the start delay, the menu bar and the status bar.
//
// The tool with USB (toolProfile().withUsb) has the COM-port table
// "tableHstWidget" and the USB device table "tableUsbWidget" in a vertical
// layout, and the "Sleep seconds before start" entry with its spin box. The tool
// without USB has one COM-port table, "tableWidget", in a grid layout; its
// tableUsbWidget, spinBox, vboxLayout and actionSleep_time_before_start stay null
// (tableHstWidget points at its one table). Texts are translated in the context
// "MainWindow".
class Ui_MainWindow
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    QAction *actionStart_all = nullptr;
    QAction *actionStop_all = nullptr;
    QAction *actionQuit = nullptr;
    QAction *actionUser_manual = nullptr;
    QAction *actionSetup = nullptr;
    QAction *actionAbout = nullptr;
    QAction *actionStatusBar = nullptr;
    QAction *actionToolBar = nullptr;
    QAction *actionUser = nullptr;
    QAction *actionSleep_time_before_start = nullptr;

    QWidget *centralwidget = nullptr;
    QVBoxLayout *vboxLayout = nullptr;
    QGridLayout *gridLayout = nullptr;
    QTableWidget *tableHstWidget = nullptr;
    QTableWidget *tableUsbWidget = nullptr;
    QSpinBox *spinBox = nullptr;
    QStatusBar *statusbar = nullptr;
    QToolBar *toolBar = nullptr;
    QMenuBar *menuBar1 = nullptr;

    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
};
