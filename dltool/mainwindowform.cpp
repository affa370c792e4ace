/*
 * Builds the main window's widgets according to the tool profile. The toolbar actions get icons
 * from the image resources and are owned by the window. The USB profile stacks the COM-port table,
 * the USB table and a spin box in a vertical layout; the other profile puts one table in a grid.
 * The status bar, toolbar and menu bar are then added, and retranslateUi sets every visible text
 * and the table column counts.
 */
#include "dltool/mainwindowform.h"

#include "platform/profile.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// A null icon name leaves the action without an icon. This is how the USB-only action is made.
QAction *makeAction(QMainWindow *window, const char *name, const char *icon)
{
    auto *action = new QAction(window);
    action->setObjectName(QString::fromLatin1(name));
    if (icon)
        action->setIcon(QIcon(QStringLiteral(":/new/prefix1/images/") + QString::fromUtf8(icon)));
    return action;
}

// Only the COM-port table gets the editing, selection and column settings. A USB table keeps just
// the boxed frame here and gets its six columns in retranslateUi.
void setUpTable(QTableWidget *table, bool comPorts)
{
    table->setFrameShape(QFrame::Box);
    table->setLineWidth(2);
    if (!comPorts)
        return;
    table->setMidLineWidth(1);
    // Cells open for editing on a double click only, and rows are never highlighted as selected.
    table->setEditTriggers(QAbstractItemView::DoubleClicked);
    table->setAlternatingRowColors(false);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setColumnCount(6);
}
} // namespace

void Ui_MainWindow::setupUi(QMainWindow *window)
{
    // This flag fixes which widgets exist for the life of the window. Only the USB profile creates
    // tableUsbWidget, the spin box and the sleep action.
    const bool withUsb = toolProfile().withUsb;
    // A name set before this call is kept. The default only fills an empty name.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    window->setWindowModality(Qt::NonModal);
    window->setWindowIcon(QIcon(QStringLiteral(":/new/prefix1/images/tarvix_logo_icon.png")));

    actionStart_all = makeAction(window, "actionStart_all", "start.png");
    actionStop_all = makeAction(window, "actionStop_all", "stop.png");
    actionQuit = makeAction(window, "actionQuit", "quit.png");
    actionUser_manual = makeAction(window, "actionUser_manual", "user mamual.png");
    actionSetup = makeAction(window, "actionSetup", "setup.png");
    actionAbout = makeAction(window, "actionAbout", "about.png");
    actionStatusBar = makeAction(window, "actionStatusBar", "statusbar.png");
    actionStatusBar->setCheckable(true);
    actionStatusBar->setChecked(true);
    actionToolBar = makeAction(window, "actionToolBar", "toolbar.png");
    actionToolBar->setCheckable(true);
    actionToolBar->setChecked(true);
    actionUser = makeAction(window, "actionUser", "snSet.png");
    if (withUsb)
        actionSleep_time_before_start = makeAction(window, "actionSleep_time_before_start", nullptr);

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    if (withUsb) {
        vboxLayout = new QVBoxLayout(centralwidget);
        vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
        vboxLayout->setSpacing(6);
        vboxLayout->setContentsMargins(9, 9, 9, 9);

        tableHstWidget = new QTableWidget(centralwidget);
        tableHstWidget->setObjectName(QStringLiteral("tableHstWidget"));
        setUpTable(tableHstWidget, true);
        vboxLayout->addWidget(tableHstWidget);

        tableUsbWidget = new QTableWidget(centralwidget);
        tableUsbWidget->setObjectName(QStringLiteral("tableUsbWidget"));
        setUpTable(tableUsbWidget, false);
        vboxLayout->addWidget(tableUsbWidget);

        spinBox = new QSpinBox(centralwidget);
        spinBox->setObjectName(QStringLiteral("spinBox"));
        // The spin box accepts whole numbers from 0 to 10.
        spinBox->setRange(0, 10);
        vboxLayout->addWidget(spinBox);
    } else {
        gridLayout = new QGridLayout(centralwidget);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setSpacing(6);
        gridLayout->setContentsMargins(9, 9, 9, 9);

        tableHstWidget = new QTableWidget(centralwidget);
        // In this profile the table's object name is "tableWidget", not "tableHstWidget". A lookup
        // by object name must use the name of the active profile.
        tableHstWidget->setObjectName(QStringLiteral("tableWidget"));
        setUpTable(tableHstWidget, true);
        gridLayout->addWidget(tableHstWidget, 0, 0);
    }
    window->setCentralWidget(centralwidget);

    statusbar = new QStatusBar(window);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    window->setStatusBar(statusbar);

    toolBar = new QToolBar(window);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setOrientation(Qt::Horizontal);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->setMinimumSize(113, 34);
    window->addToolBar(Qt::TopToolBarArea, toolBar);

    menuBar1 = new QMenuBar(window);
    menuBar1->setObjectName(QStringLiteral("menuBar1"));
    menuBar1->setGeometry(0, 0, 813, 20);
    window->setMenuBar(menuBar1);

    toolBar->addAction(actionStart_all);
    toolBar->addAction(actionStop_all);
    toolBar->addSeparator();
    toolBar->addAction(actionQuit);
    toolBar->addSeparator();
    toolBar->addAction(actionSetup);
    toolBar->addSeparator();
    toolBar->addAction(actionUser_manual);
    toolBar->addAction(actionAbout);
    toolBar->addSeparator();
    toolBar->addSeparator();
    toolBar->addSeparator();
    // This entry appears only when the USB profile created the action, so it is always the last
    // entry on the toolbar.
    if (actionSleep_time_before_start)
        toolBar->addAction(actionSleep_time_before_start);

    retranslateUi(window);

    const QSize initial = withUsb ? QSize(813, 538) : QSize(800, 600);
    // The start size is only ever grown to the layout's minimum, never shrunk. For example, a
    // minimum hint of 900×500 with the USB size 813×538 gives 900×538.
    window->resize(initial.expandedTo(window->minimumSizeHint()));
}

void Ui_MainWindow::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(tr("MainWindow"));
    actionStart_all->setText(tr("Start all"));
    actionStop_all->setText(tr("Stop all"));
    actionQuit->setText(tr("Quit"));
    actionUser_manual->setText(tr("User manual"));
    actionSetup->setText(tr("Setup"));
    actionAbout->setText(tr("About"));
    actionStatusBar->setText(tr("StatusBar"));
    actionToolBar->setText(tr("ToolBar"));
    actionUser->setText(tr("User management"));
    // This guard matches the one in setupUi, so only the profile that made the action sets its
    // text.
    if (actionSleep_time_before_start)
        actionSleep_time_before_start->setText(tr("Sleep seconds before start"));
    // tableUsbWidget is null in the non-USB profile and is skipped. Any existing table with fewer
    // than six columns is raised to six; one with six or more is left as it is.
    for (QTableWidget *table : {tableHstWidget, tableUsbWidget}) {
        if (table && table->columnCount() < 6)
            table->setColumnCount(6);
    }
}
