/*
 * Builds the widgets of the serial-number writer window. setupUi lays out a left column and places
 * the settings group beside it at the right, then calls retranslateUi to fill in the edition's
 * title and labels and the buttons' texts. The left column holds the three labelled number lines
 * in a grid, the status text, and the picture with Start and Stop. retranslateUi is public and can
 * also be called alone to set those texts again.
 */
#include "snwriter/snmainwindowform.h"

#include "writer/qcolorgraphicsview.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTextEdit>
#include <QVBoxLayout>

namespace snwriter {

void Ui_MainWindow::setupUi(QMainWindow *window, const SnEdition &edition)
{
    setupWindow(window);
    // Only the phone-serial edition suppresses the window's context menu; every other kind keeps
    // the default policy.
    if (edition.kind == PhoneSerial)
        window->setContextMenuPolicy(Qt::PreventContextMenu);

    // Left part: the three lines, the status text, the picture with Start and Stop.
    vboxLayout = new QVBoxLayout;
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(6);
    gridLayout = new QGridLayout;
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    setupKindLabels();
    lineEditInputImei = numberLine(centralwidget, "lineEditInputImei", LineKind::Input);
    lineEditWriteImei = numberLine(centralwidget, "lineEditWriteImei", LineKind::Written);
    lineEditReadImei = numberLine(centralwidget, "lineEditReadImei", LineKind::Read);
    // Row r of the grid holds label r in column 0 and its line in column 1, top to bottom: input,
    // written, read back.
    gridLayout->addWidget(labelInputImei, 0, 0);
    gridLayout->addWidget(lineEditInputImei, 0, 1);
    gridLayout->addWidget(labelWriteImei, 1, 0);
    gridLayout->addWidget(lineEditWriteImei, 1, 1);
    gridLayout->addWidget(labelReadImei, 2, 0);
    gridLayout->addWidget(lineEditReadImei, 2, 1);
    vboxLayout->addLayout(gridLayout);

    setupStatusText(Qt::white);
    textEditStatus->setFont(pointFont(16, true));
    setupPictureAndButtons(hboxLayout1, "hboxLayout1", vboxLayout1, "vboxLayout1");

    // Right part: the settings group.
    setupSettingsGroup(hboxLayout2, "hboxLayout2");
    groupBoxCfg->setFont(pointFont(18));
    groupBoxCfg->setMaximumWidth(500);
    textEditCfgStatus->setFont(pointFont(10, true));

    // Stretch factor 1 gives the left column all extra width, while the settings group is capped
    // at 500 pixels.
    hboxLayout->addLayout(vboxLayout, 1);
    hboxLayout->addWidget(groupBoxCfg);
    window->setCentralWidget(centralwidget);

    // The texts go in before the resize, so the minimum size hint already accounts for them.
    retranslateUi(window, edition);
    // expandedTo takes the larger width and the larger height separately, so the window opens at
    // 1289 by 542 unless the hint needs more in either direction.
    window->resize(QSize(1289, 542).expandedTo(window->minimumSizeHint()));
}

void Ui_MainWindow::retranslateUi(QMainWindow *window, const SnEdition &edition)
{
    window->setWindowTitle(edition.windowTitle());
    labelInputImei->setText(edition.labelInput());
    labelWriteImei->setText(edition.labelWrite());
    labelReadImei->setText(edition.labelRead());
    retranslateButtons();
}

} // namespace snwriter
