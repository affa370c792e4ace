/*
 * Builds the setup dialog's widget tree and sets its texts. setupUi creates every widget through
 * make, which gives each one its object name, and lays the five pages into tabSetup above a row
 * with OK and Cancel. It then calls retranslateUi for all visible texts and wires OK, Cancel and
 * the four serial-number radio buttons. Which widgets exist and how long the serial-number fields
 * may be depend on toolProfile().withUsb, read once at the start. retranslateUi dereferences the
 * members that setupUi fills, so it can only run after setupUi; only radioHst is checked for null.
 */
#include "dialogs/setupdialogform.h"

#include "platform/profile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Creates a W owned by parent through Qt parenting and names it from a Latin-1 literal, so lookups
// by object name and style sheets can find it. P is the parent's own type, so a QGroupBox or
// QWidget pointer can be passed without a cast.
template <typename W, typename P>
W *make(P *parent, const char *name)
{
    auto *w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Both port tables share this setup: a fixed count of 16 rows, the given number of columns,
// alternating row colours and long cell text shortened in the middle rather than at the end.
QTableWidget *makeTable(QWidget *parent, const char *name, int columns)
{
    auto *table = make<QTableWidget>(parent, name);
    table->setMinimumSize(30, 30);
    table->setAutoFillBackground(true);
    table->setAlternatingRowColors(true);
    table->setTextElideMode(Qt::ElideMiddle);
    table->setColumnCount(columns);
    table->setRowCount(16);
    return table;
}

} // namespace

void Ui_SetupDialog::setupUi(QDialog *dialog)
{
    // A name the caller already set is kept; only an unnamed dialog gets "SetupDialog".
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("SetupDialog"));
    // Read once, this decides which port widgets exist and how many characters the serial-number
    // fields take. For example, with USB the motherboard SN initial and mask fields accept 16
    // characters and the phone SN fields 20; without USB all four accept 30.
    const bool withUsb = toolProfile().withUsb;
    const int snFormLength = withUsb ? 16 : 30;
    const int psnFormLength = withUsb ? 20 : 30;

    // The dialog's own layout: row 0 holds the tabs across three columns, row 1 a spacer followed
    // by OK and Cancel.
    gridLayout = new QGridLayout(dialog);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    tabSetup = make<QTabWidget>(dialog, "tabSetup");
    tabSetup->setTabPosition(QTabWidget::North);
    tabSetup->setTabShape(QTabWidget::Triangular);

    // Port
    pagePort = make<QWidget>(dialog, "pagePort");
    {
        // Each page is first parented to the dialog; addTab then moves it into the tab widget,
        // which owns it from then on.
        auto *pageLayout = new QVBoxLayout(pagePort);
        groupBox_5 = make<QGroupBox>(pagePort, "groupBox_5");
        groupBox_5->setMinimumSize(100, 100);
        auto *boxLayout = new QVBoxLayout(groupBox_5);
        // Without USB, radioHst, radioUSB and tableUWidget are never created and stay null, so
        // every user of them must check first.
        if (withUsb) {
            auto *radios = new QHBoxLayout();
            radioHst = make<QRadioButton>(groupBox_5, "radioHst");
            radioUSB = make<QRadioButton>(groupBox_5, "radioUSB");
            radios->addWidget(radioHst);
            radios->addWidget(radioUSB);
            radios->addStretch();
            boxLayout->addLayout(radios);
            // The USB table has 2 columns; the host table below has 3 and exists in both tools.
            tableUWidget = makeTable(groupBox_5, "tableUWidget", 2);
            boxLayout->addWidget(tableUWidget);
        }
        tableHWidget = makeTable(groupBox_5, "tableHWidget", 3);
        boxLayout->addWidget(tableHWidget);
        pageLayout->addWidget(groupBox_5);
    }
    // Tab captions stay empty here; retranslateUi finds each page with indexOf and sets its
    // caption.
    tabSetup->addTab(pagePort, QString());

    // Download
    pageDownload = make<QWidget>(dialog, "pageDownload");
    {
        auto *pageLayout = new QVBoxLayout(pageDownload);
        groupBox_2 = make<QGroupBox>(pageDownload, "groupBox_2");
        auto *grid = new QGridLayout(groupBox_2);

        label = make<QLabel>(groupBox_2, "label");
        lineLodPath = make<QLineEdit>(groupBox_2, "lineLodPath");
        // Read-only, so only the browse button beside the field can change the program path.
        lineLodPath->setReadOnly(true);
        pushLodPath = make<QPushButton>(groupBox_2, "pushLodPath");
        grid->addWidget(label, 0, 0);
        grid->addWidget(lineLodPath, 0, 1);
        grid->addWidget(pushLodPath, 0, 2);

        groupBoxCfp = make<QGroupBox>(groupBox_2, "groupBoxCfp");
        {
            auto *row = new QHBoxLayout(groupBoxCfp);
            chkAudio = make<QCheckBox>(groupBoxCfp, "chkAudio");
            chkRF = make<QCheckBox>(groupBoxCfp, "chkRF");
            chkGPADC = make<QCheckBox>(groupBoxCfp, "chkGPADC");
            chkAll = make<QCheckBox>(groupBoxCfp, "chkAll");
            // The boxes are added left to right in the order given in the list.
            for (QCheckBox *c : {chkAudio, chkRF, chkGPADC, chkAll})
                row->addWidget(c);
        }
        // The calibration group spans all three grid columns of row 1.
        grid->addWidget(groupBoxCfp, 1, 0, 1, 3);

        checkUpdate = make<QCheckBox>(groupBox_2, "checkUpdate");
        lineUpdPath = make<QLineEdit>(groupBox_2, "lineUpdPath");
        // Also read-only; only pushUpdPath fills it.
        lineUpdPath->setReadOnly(true);
        pushUpdPath = make<QPushButton>(groupBox_2, "pushUpdPath");
        grid->addWidget(checkUpdate, 2, 0);
        grid->addWidget(lineUpdPath, 2, 1);
        grid->addWidget(pushUpdPath, 2, 2);

        groupBoxUCfp = make<QGroupBox>(groupBox_2, "groupBoxUCfp");
        {
            auto *row = new QHBoxLayout(groupBoxUCfp);
            chkAudio2 = make<QCheckBox>(groupBoxUCfp, "chkAudio2");
            chkRF2 = make<QCheckBox>(groupBoxUCfp, "chkRF2");
            chkGPADC2 = make<QCheckBox>(groupBoxUCfp, "chkGPADC2");
            chkAll2 = make<QCheckBox>(groupBoxUCfp, "chkAll2");
            for (QCheckBox *c : {chkAudio2, chkRF2, chkGPADC2, chkAll2})
                row->addWidget(c);
        }
        auto *indented = new QHBoxLayout();
        // A fixed 24-pixel spacer indents the second calibration group under the accessional file
        // row.
        indented->addSpacerItem(new QSpacerItem(24, 10, QSizePolicy::Fixed, QSizePolicy::Minimum));
        indented->addWidget(groupBoxUCfp);
        grid->addLayout(indented, 3, 0, 1, 3);

        // With USB both GPADC boxes start disabled; without USB the program-file label and the
        // accessional checkbox get matching widths, so the two path fields start at the same
        // column.
        if (withUsb) {
            chkGPADC->setEnabled(false);
            chkGPADC2->setEnabled(false);
        } else {
            label->setFixedWidth(96);
            checkUpdate->setMinimumWidth(96);
            checkUpdate->setMaximumWidth(120);
        }
        pageLayout->addWidget(groupBox_2);

        groupBoxLCD = make<QGroupBox>(pageDownload, "groupBoxLCD");
        // A checkable group box enables or disables all of its children with its title checkbox.
        groupBoxLCD->setCheckable(true);
        {
            auto *row = new QHBoxLayout(groupBoxLCD);
            label_11 = make<QLabel>(groupBoxLCD, "label_11");
            comboBoxLCDType = make<QComboBox>(groupBoxLCD, "comboBoxLCDType");
            // Fixed at 200 pixels; the stretch after it keeps the combo from growing with the
            // dialog.
            comboBoxLCDType->setFixedWidth(200);
            row->addWidget(label_11);
            row->addWidget(comboBoxLCDType);
            row->addStretch();
        }
        pageLayout->addWidget(groupBoxLCD);
        pageLayout->addStretch();
    }
    tabSetup->addTab(pageDownload, QString());

    // Flash
    pageFlash = make<QWidget>(dialog, "pageFlash");
    {
        auto *pageLayout = new QVBoxLayout(pageFlash);
        groupBox_3 = make<QGroupBox>(pageFlash, "groupBox_3");
        {
            auto *row = new QHBoxLayout(groupBox_3);
            label_9 = make<QLabel>(groupBox_3, "label_9");
            comboFlashType = make<QComboBox>(groupBox_3, "comboFlashType");
            row->addWidget(label_9);
            row->addWidget(comboFlashType, 1);
        }
        pageLayout->addWidget(groupBox_3);
        groupBox = make<QGroupBox>(pageFlash, "groupBox");
        {
            auto *column = new QVBoxLayout(groupBox);
            checkEraseUsr = make<QCheckBox>(groupBox, "checkEraseUsr");
            checkEraseFact = make<QCheckBox>(groupBox, "checkEraseFact");
            checkEraseCalib = make<QCheckBox>(groupBox, "checkEraseCalib");
            // The calibration erase box starts disabled, so only the user, factory and full erase
            // boxes can be ticked until other code enables it.
            checkEraseCalib->setEnabled(false);
            checkEraseAll = make<QCheckBox>(groupBox, "checkEraseAll");
            for (QCheckBox *c : {checkEraseUsr, checkEraseFact, checkEraseCalib, checkEraseAll})
                column->addWidget(c);
        }
        pageLayout->addWidget(groupBox);
        pageLayout->addStretch();
    }
    tabSetup->addTab(pageFlash, QString());

    // Set flag
    pageSetFlag = make<QWidget>(dialog, "pageSetFlag");
    {
        auto *pageLayout = new QVBoxLayout(pageSetFlag);
        groupBox_4 = make<QGroupBox>(pageSetFlag, "groupBox_4");
        auto *grid = new QGridLayout(groupBox_4);
        checkBoxCalibration = make<QCheckBox>(groupBox_4, "checkBoxCalibration");
        label_8 = make<QLabel>(groupBox_4, "label_8");
        checkBoxPreWorkSite = make<QCheckBox>(groupBox_4, "checkBoxPreWorkSite");
        comboBoxPreBit = make<QComboBox>(groupBox_4, "comboBoxPreBit");
        checkBoxCurWorkSite = make<QCheckBox>(groupBox_4, "checkBoxCurWorkSite");
        comboBoxSetBit = make<QComboBox>(groupBox_4, "comboBoxSetBit");
        checkBoxSetFlag = make<QCheckBox>(groupBox_4, "checkBoxSetFlag");
        comboBoxSetFun = make<QComboBox>(groupBox_4, "comboBoxSetFun");
        comboBoxSetFun->setMinimumWidth(120);
        // The casts give the initializer list a single element type, QWidget *. All six flag
        // controls start disabled; checkBoxCalibration is left enabled.
        for (QWidget *w : {static_cast<QWidget *>(checkBoxPreWorkSite), static_cast<QWidget *>(comboBoxPreBit),
                           static_cast<QWidget *>(checkBoxCurWorkSite), static_cast<QWidget *>(comboBoxSetBit),
                           static_cast<QWidget *>(checkBoxSetFlag), static_cast<QWidget *>(comboBoxSetFun)})
            w->setEnabled(false);
        grid->addWidget(checkBoxCalibration, 0, 0);
        grid->addWidget(label_8, 0, 1);
        grid->addWidget(checkBoxPreWorkSite, 1, 0);
        grid->addWidget(comboBoxPreBit, 1, 1);
        grid->addWidget(checkBoxCurWorkSite, 2, 0);
        grid->addWidget(comboBoxSetBit, 2, 1);
        grid->addWidget(checkBoxSetFlag, 3, 0);
        grid->addWidget(comboBoxSetFun, 3, 1);
        pageLayout->addWidget(groupBox_4);
        pageLayout->addStretch();
    }
    tabSetup->addTab(pageSetFlag, QString());

    // Write SN
    tab = make<QWidget>(dialog, "tab");
    {
        auto *pageLayout = new QVBoxLayout(tab);

        groupBoxMBSN = make<QGroupBox>(tab, "groupBoxMBSN");
        // Both SN groups start unchecked, which disables everything inside them until the user
        // ticks the title.
        groupBoxMBSN->setCheckable(true);
        groupBoxMBSN->setChecked(false);
        {
            auto *grid = new QGridLayout(groupBoxMBSN);
            // Unlike the phone SN fields below, the motherboard path, browse, initial and mask
            // fields are not disabled here; neither radio button starts checked, so these initial
            // states hold until the first toggle.
            radioButtonMBExcel = make<QRadioButton>(groupBoxMBSN, "radioButtonMBExcel");
            lineEditMBPath = make<QLineEdit>(groupBoxMBSN, "lineEditMBPath");
            pushButtonMBBrowse = make<QPushButton>(groupBoxMBSN, "pushButtonMBBrowse");
            radioButtonMBCustom = make<QRadioButton>(groupBoxMBSN, "radioButtonMBCustom");
            label_2 = make<QLabel>(groupBoxMBSN, "label_2");
            lineEditMBInit = make<QLineEdit>(groupBoxMBSN, "lineEditMBInit");
            lineEditMBInit->setMaxLength(snFormLength);
            label_3 = make<QLabel>(groupBoxMBSN, "label_3");
            lineEditMBMask = make<QLineEdit>(groupBoxMBSN, "lineEditMBMask");
            lineEditMBMask->setMaxLength(snFormLength);
            label_4 = make<QLabel>(groupBoxMBSN, "label_4");
            // The limited-number fields have no maximum length and no toggled connection, so they
            // stay usable whichever source is chosen.
            lineEditMBLimited = make<QLineEdit>(groupBoxMBSN, "lineEditMBLimited");
            grid->addWidget(radioButtonMBExcel, 0, 0);
            grid->addWidget(lineEditMBPath, 0, 1, 1, 2);
            grid->addWidget(pushButtonMBBrowse, 0, 3);
            grid->addWidget(radioButtonMBCustom, 1, 0);
            grid->addWidget(label_2, 2, 0);
            grid->addWidget(lineEditMBInit, 2, 1);
            grid->addWidget(label_3, 2, 2);
            grid->addWidget(lineEditMBMask, 2, 3);
            grid->addWidget(label_4, 3, 0);
            grid->addWidget(lineEditMBLimited, 3, 1);
        }
        pageLayout->addWidget(groupBoxMBSN);

        groupBoxPSN = make<QGroupBox>(tab, "groupBoxPSN");
        groupBoxPSN->setCheckable(true);
        groupBoxPSN->setChecked(false);
        {
            auto *grid = new QGridLayout(groupBoxPSN);
            radioButtonPExcel = make<QRadioButton>(groupBoxPSN, "radioButtonPExcel");
            lineEditPPath = make<QLineEdit>(groupBoxPSN, "lineEditPPath");
            // The phone SN path, browse, initial and mask widgets start disabled; the toggled
            // connections at the end of setupUi enable them.
            lineEditPPath->setEnabled(false);
            pushButtonPBrowse = make<QPushButton>(groupBoxPSN, "pushButtonPBrowse");
            pushButtonPBrowse->setEnabled(false);
            radioButtonPCustom = make<QRadioButton>(groupBoxPSN, "radioButtonPCustom");
            label_5 = make<QLabel>(groupBoxPSN, "label_5");
            lineEditPInit = make<QLineEdit>(groupBoxPSN, "lineEditPInit");
            lineEditPInit->setEnabled(false);
            lineEditPInit->setMaxLength(psnFormLength);
            label_7 = make<QLabel>(groupBoxPSN, "label_7");
            lineEditPMask = make<QLineEdit>(groupBoxPSN, "lineEditPMask");
            lineEditPMask->setEnabled(false);
            lineEditPMask->setMaxLength(psnFormLength);
            label_6 = make<QLabel>(groupBoxPSN, "label_6");
            lineEditPLimited = make<QLineEdit>(groupBoxPSN, "lineEditPLimited");
            grid->addWidget(radioButtonPExcel, 0, 0);
            grid->addWidget(lineEditPPath, 0, 1, 1, 2);
            grid->addWidget(pushButtonPBrowse, 0, 3);
            grid->addWidget(radioButtonPCustom, 1, 0);
            grid->addWidget(label_5, 2, 0);
            grid->addWidget(lineEditPInit, 2, 1);
            grid->addWidget(label_7, 2, 2);
            grid->addWidget(lineEditPMask, 2, 3);
            grid->addWidget(label_6, 3, 0);
            grid->addWidget(lineEditPLimited, 3, 1);
        }
        pageLayout->addWidget(groupBoxPSN);
        pageLayout->addStretch();
    }
    tabSetup->addTab(tab, QString());

    // The spacer in column 0 of row 1 expands and pushes OK and Cancel to the right edge.
    gridLayout->addWidget(tabSetup, 0, 0, 1, 3);
    gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    pushButtonOk = make<QPushButton>(dialog, "pushButtonOk");
    pushButtonOk->setDefault(true); // Enter finishes the dialog from any field
    pushButtonCancel = make<QPushButton>(dialog, "pushButtonCancel");
    gridLayout->addWidget(pushButtonOk, 1, 1);
    gridLayout->addWidget(pushButtonCancel, 1, 2);

    // The dialog starts at 617 by 566 and then grows to the layout's minimum size hint when that
    // hint is larger in either direction.
    dialog->resize(617, 566);
    dialog->resize(dialog->size().expandedTo(dialog->minimumSizeHint()));

    // Texts are set only once every widget exists, because retranslateUi dereferences them.
    retranslateUi(dialog);

    // A pointer to the virtual QDialog::accept dispatches dynamically, so a subclass's accept
    // override, such as the one that checks the pages, is what OK runs.
    QObject::connect(pushButtonOk, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(pushButtonCancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // toggled passes its checked state to setEnabled, so a radio's fields are enabled while it is
    // checked and disabled when it is unchecked. The two radios of a group share a parent and are
    // auto-exclusive, so checking one unchecks the other and swaps which fields are enabled.
    QObject::connect(radioButtonMBExcel, &QRadioButton::toggled, lineEditMBPath, &QWidget::setEnabled);
    QObject::connect(radioButtonMBExcel, &QRadioButton::toggled, pushButtonMBBrowse, &QWidget::setEnabled);
    QObject::connect(radioButtonMBCustom, &QRadioButton::toggled, lineEditMBInit, &QWidget::setEnabled);
    QObject::connect(radioButtonMBCustom, &QRadioButton::toggled, lineEditMBMask, &QWidget::setEnabled);
    QObject::connect(radioButtonPExcel, &QRadioButton::toggled, lineEditPPath, &QWidget::setEnabled);
    QObject::connect(radioButtonPExcel, &QRadioButton::toggled, pushButtonPBrowse, &QWidget::setEnabled);
    QObject::connect(radioButtonPCustom, &QRadioButton::toggled, lineEditPInit, &QWidget::setEnabled);
    QObject::connect(radioButtonPCustom, &QRadioButton::toggled, lineEditPMask, &QWidget::setEnabled);
}

// Can be called again, for example after a language change; tr looks each text up in the
// "SetupDialog" context.
void Ui_SetupDialog::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(tr("Setup"));
    tabSetup->setTabText(tabSetup->indexOf(pagePort), tr("Port"));
    tabSetup->setTabText(tabSetup->indexOf(pageDownload), tr("Download"));
    tabSetup->setTabText(tabSetup->indexOf(pageFlash), tr("Flash"));
    tabSetup->setTabText(tabSetup->indexOf(pageSetFlag), tr("Set flag"));
    tabSetup->setTabText(tabSetup->indexOf(tab), tr("Write SN"));
    pushButtonOk->setText(tr("OK"));
    pushButtonCancel->setText(tr("Cancel"));

    groupBox_5->setTitle(tr("Port setting"));
    // radioUSB is created together with radioHst, so checking one of them covers both.
    if (radioHst) {
        radioHst->setText(tr("Host port"));
        radioUSB->setText(tr("USB port"));
    }

    groupBox_2->setTitle(tr("Download files"));
    label->setText(tr("Program file"));
    pushLodPath->setText(tr("Browse>>"));
    groupBoxCfp->setTitle(tr("Update calibration paramters"));
    chkAudio->setText(tr("Audio data"));
    chkRF->setText(tr("RF data"));
    chkGPADC->setText(tr("GPADC"));
    chkAll->setText(tr("All"));
    checkUpdate->setText(tr("Accessional file"));
    pushUpdPath->setText(tr("Browse>>"));
    groupBoxUCfp->setTitle(tr("Update calibration paramters"));
    chkAudio2->setText(tr("Audio data"));
    chkRF2->setText(tr("RF data"));
    chkGPADC2->setText(tr("GPADC"));
    chkAll2->setText(tr("All"));
    groupBoxLCD->setTitle(tr("LCD Setting"));
    label_11->setText(tr("LCD Type:"));

    groupBox_3->setTitle(tr("Flash"));
    label_9->setText(tr("Flash Type"));
    groupBox->setTitle(tr("Erase setting"));
    checkEraseUsr->setText(tr("Erase user date sector"));
    checkEraseFact->setText(tr("Erase factory setting sector"));
    checkEraseCalib->setText(tr("Erase calibration sector"));
    checkEraseAll->setText(tr("Erase full flash"));

    groupBox_4->setTitle(tr("Flag options"));
    checkBoxCalibration->setText(tr("Check the calibration status"));
    checkBoxPreWorkSite->setText(tr("Check last worksite flag"));
    checkBoxCurWorkSite->setText(tr("Set current worksite flag"));
    checkBoxSetFlag->setText(tr("Set power on mode flag"));

    groupBoxMBSN->setTitle(tr("Motherboard SN"));
    radioButtonMBExcel->setText(tr("From data file"));
    pushButtonMBBrowse->setText(tr("Browse>>"));
    radioButtonMBCustom->setText(tr("Custom number"));
    label_2->setText(tr("Initial number"));
    label_3->setText(tr("Mask"));
    label_4->setText(tr("Max limited number"));
    groupBoxPSN->setTitle(tr("Phone SN"));
    radioButtonPExcel->setText(tr("From data file"));
    pushButtonPBrowse->setText(tr("Browse>>"));
    radioButtonPCustom->setText(tr("Custom number"));
    label_5->setText(tr("Initial number"));
    label_7->setText(tr("Mask"));
    label_6->setText(tr("Max limited number"));
}
