#include "writer/imeisetupdlgform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

template <typename W, typename P>
W *make(P *parent, const char *name)
{
    auto *w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

void Ui_imeiSetupDlg::setupUi(QDialog *dialog, WriterSetupFormKind formKind)
{
    kind = formKind;
    const bool imei = formKind == WriterSetupFormKind::Imei;
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("imeiSetupDlg"));
    dialog->setFont(QFont(QStringLiteral("Verdana"), 8));

    vboxLayout = new QVBoxLayout(dialog);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));

    // Port
    groupBox_2 = make<QGroupBox>(dialog, imei ? "groupBox_2" : "groupBox");
    {
        auto *column = new QVBoxLayout(groupBox_2);
        checkBoxUSB = make<QCheckBox>(groupBox_2, "checkBoxUSB");
        column->addWidget(checkBoxUSB);
        groupBoxPortHst = make<QGroupBox>(groupBox_2, "groupBoxPortHst");
        groupBoxPortHst->setCheckable(true);
        auto *row = new QHBoxLayout(groupBoxPortHst);
        labelCom = make<QLabel>(groupBoxPortHst, "labelCom");
        comboCom = make<QComboBox>(groupBoxPortHst, "comboCom");
        comboCom->setMinimumWidth(120);
        labelBaud = make<QLabel>(groupBoxPortHst, "labelBaud");
        comboBaud = make<QComboBox>(groupBoxPortHst, "comboBaud");
        comboBaud->setMinimumWidth(120);
        row->addWidget(labelCom);
        row->addWidget(comboCom);
        row->addSpacing(24);
        row->addWidget(labelBaud);
        row->addWidget(comboBaud);
        row->addStretch();
        column->addWidget(groupBoxPortHst);
    }
    vboxLayout->addWidget(groupBox_2);

    // Chipset
    groupBoxTarget = make<QGroupBox>(dialog, "groupBoxTarget");
    {
        auto *row = new QHBoxLayout(groupBoxTarget);
        labelFlashType = make<QLabel>(groupBoxTarget, "labelFlashType");
        comboFlashType = make<QComboBox>(groupBoxTarget, "comboFlashType");
        comboFlashType->setMinimumWidth(200);
        row->addWidget(labelFlashType);
        row->addWidget(comboFlashType);
        row->addStretch();
    }
    vboxLayout->addWidget(groupBoxTarget);

    // SIM card number
    if (imei) {
        groupBox = make<QGroupBox>(dialog, "groupBox");
        auto *row = new QHBoxLayout(groupBox);
        radioBtnOne = make<QRadioButton>(groupBox, "radioBtnOne");
        radioBtnTwo = make<QRadioButton>(groupBox, "radioBtnTwo");
        radioBtnThree = make<QRadioButton>(groupBox, "radioBtnThree");
        radioBtnFour = make<QRadioButton>(groupBox, "radioBtnFour");
        for (QRadioButton *r : {radioBtnOne, radioBtnTwo, radioBtnThree, radioBtnFour})
            row->addWidget(r);
        row->addStretch();
        vboxLayout->addWidget(groupBox);
    }

    // Number source
    groupBoxSurce = make<QGroupBox>(dialog, "groupBoxSurce");
    {
        auto *grid = new QGridLayout(groupBoxSurce);
        radioManual = make<QRadioButton>(groupBoxSurce, "radioManual");
        grid->addWidget(radioManual, 0, 0);
        if (imei) {
            checkBoxValidate = make<QCheckBox>(groupBoxSurce, "checkBoxValidate");
            grid->addWidget(checkBoxValidate, 0, 1);
        }
        radioExcel = make<QRadioButton>(groupBoxSurce, "radioExcel");
        lineExcelPath = make<QLineEdit>(groupBoxSurce, "lineExcelPath");
        pushBrowse = make<QPushButton>(groupBoxSurce, "pushBrowse");
        grid->addWidget(radioExcel, 1, 0);
        grid->addWidget(lineExcelPath, 1, 1, 1, 3);
        grid->addWidget(pushBrowse, 1, 4);
        radioCustom = make<QRadioButton>(groupBoxSurce, "radioCustom");
        grid->addWidget(radioCustom, 2, 0);
        labelInitNumber = make<QLabel>(groupBoxSurce, "labelInitNumber");
        lineInitNumber = make<QLineEdit>(groupBoxSurce, "lineInitNumber");
        labelMask = make<QLabel>(groupBoxSurce, "labelMask");
        lineMaskNumber = make<QLineEdit>(groupBoxSurce, "lineMaskNumber");
        grid->addWidget(labelInitNumber, 3, 0);
        grid->addWidget(lineInitNumber, 3, 1);
        grid->addWidget(labelMask, 3, 2);
        grid->addWidget(lineMaskNumber, 3, 3, 1, 2);
        if (imei) {
            checkBoxAddOrEqual = make<QCheckBox>(groupBoxSurce, "checkBoxAddOrEqual");
            grid->addWidget(checkBoxAddOrEqual, 4, 1);
        }
        labelMaxNum = make<QLabel>(groupBoxSurce, "labelMaxNum");
        lineMaxNum = make<QLineEdit>(groupBoxSurce, "lineMaxNum");
        grid->addWidget(labelMaxNum, 5, 0);
        grid->addWidget(lineMaxNum, 5, 1);
        checkBoxRead = make<QCheckBox>(groupBoxSurce, "checkBoxRead");
        grid->addWidget(checkBoxRead, 6, 0, 1, 2);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(3, 1);
    }
    vboxLayout->addWidget(groupBoxSurce);

    // Flag bits
    groupBoxWR = make<QGroupBox>(dialog, "groupBoxWR");
    {
        auto *grid = new QGridLayout(groupBoxWR);
        checkPreBit = make<QCheckBox>(groupBoxWR, "checkPreBit");
        comboPreBit = make<QComboBox>(groupBoxWR, "comboPreBit");
        checkSetbit = make<QCheckBox>(groupBoxWR, "checkSetbit");
        comboSetBit = make<QComboBox>(groupBoxWR, "comboSetBit");
        checkSetMode = make<QCheckBox>(groupBoxWR, "checkSetMode");
        comboModeBit = make<QComboBox>(groupBoxWR, "comboModeBit");
        grid->addWidget(checkPreBit, 0, 0);
        grid->addWidget(comboPreBit, 0, 1);
        grid->addWidget(checkSetbit, 1, 0);
        grid->addWidget(comboSetBit, 1, 1);
        grid->addWidget(checkSetMode, 2, 0);
        grid->addWidget(comboModeBit, 2, 1);
        grid->setColumnStretch(2, 1);
    }
    vboxLayout->addWidget(groupBoxWR);
    vboxLayout->addStretch();

    buttonLayout = new QHBoxLayout();
    buttonLayout->setObjectName(QStringLiteral("buttonLayout"));
    buttonLayout->addStretch();
    pushButtonOK = make<QPushButton>(dialog, "pushButtonOK");
    pushButtonOK->setDefault(true); // Enter in a line is OK, never Browse
    pushButtonCancel = make<QPushButton>(dialog, "pushButtonCancel");
    buttonLayout->addWidget(pushButtonOK);
    buttonLayout->addWidget(pushButtonCancel);
    vboxLayout->addLayout(buttonLayout);

    if (imei)
        dialog->resize(774, 626);
    else
        dialog->resize(789, 544);
    dialog->resize(dialog->size().expandedTo(dialog->minimumSizeHint()));

    retranslateUi(dialog);
}

void Ui_imeiSetupDlg::retranslateUi(QDialog *dialog)
{
    const bool imei = kind == WriterSetupFormKind::Imei;
    dialog->setWindowTitle(tr("Setup"));

    if (imei)
        groupBox_2->setTitle(tr("Port setting"));
    checkBoxUSB->setText(tr("Usb port"));
    groupBoxPortHst->setTitle(tr("Host port"));
    labelCom->setText(tr("Port number"));
    labelBaud->setText(tr("Baud(bps)"));

    groupBoxTarget->setTitle(tr("Chipset"));
    labelFlashType->setText(tr("Flash type"));

    if (imei) {
        groupBox->setTitle(tr("SIM card number"));
        radioBtnOne->setText(tr("One IMEI"));
        radioBtnTwo->setText(tr("Two IMEI"));
        radioBtnThree->setText(tr("Three IMEI"));
        radioBtnFour->setText(tr("Four IMEI"));
    }

    groupBoxSurce->setTitle(tr("IMEI source"));
    radioManual->setText(tr("Manual input"));
    if (checkBoxValidate)
        checkBoxValidate->setText(tr("Validate"));
    radioExcel->setText(tr("From data file"));
    pushBrowse->setText(tr("Browse>>"));
    radioCustom->setText(tr("Custom number"));
    labelInitNumber->setText(tr("Initial number"));
    labelMask->setText(tr("Mask"));
    if (checkBoxAddOrEqual)
        checkBoxAddOrEqual->setText(tr("Add 1 by the order"));
    labelMaxNum->setText(tr("Max limited number"));
    checkBoxRead->setText(imei ? tr("Verify the IMEI Number") : tr("Verify the SN Number"));

    groupBoxWR->setTitle(tr("Flag bit setting"));
    checkPreBit->setText(tr("Check former worksite"));
    checkSetbit->setText(tr("Set self worksite flag"));
    checkSetMode->setText(tr("Set power on mode"));

    pushButtonOK->setText(tr("OK"));
    pushButtonCancel->setText(tr("Canecl"));
}
