#pragma once

#include <QCoreApplication>

class QCheckBox;
class QComboBox;
class QDialog;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

// Which writer the setup form is built for. The serial-number writers' form has
// the same controls without the IMEI count, "Validate" and "Add 1 by the order";
// its port group is named "groupBox" and has no title.
enum class WriterSetupFormKind { Imei, SerialNumber };

// The form of the writers' setup dialog, top to bottom: port, chipset, IMEI count
// (IMEI writer only), number source with read-back, flag bits, OK and Cancel.
// Controls that the form of a writer does not hold stay null. Texts are translated
// in the context "imeiSetupDlg".
class Ui_imeiSetupDlg
{
    Q_DECLARE_TR_FUNCTIONS(imeiSetupDlg)

public:
    QVBoxLayout *vboxLayout = nullptr;

    // Port (object name "groupBox_2"; "groupBox" in the serial-number form)
    QGroupBox *groupBox_2 = nullptr;
    QCheckBox *checkBoxUSB = nullptr;
    QGroupBox *groupBoxPortHst = nullptr; // checkable: ticked for the host port
    QLabel *labelCom = nullptr;
    QComboBox *comboCom = nullptr;
    QLabel *labelBaud = nullptr;
    QComboBox *comboBaud = nullptr;

    // Chipset
    QGroupBox *groupBoxTarget = nullptr;
    QLabel *labelFlashType = nullptr;
    QComboBox *comboFlashType = nullptr;

    // SIM card number (IMEI writer only)
    QGroupBox *groupBox = nullptr;
    QRadioButton *radioBtnOne = nullptr;
    QRadioButton *radioBtnTwo = nullptr;
    QRadioButton *radioBtnThree = nullptr;
    QRadioButton *radioBtnFour = nullptr;

    // Number source
    QGroupBox *groupBoxSurce = nullptr;
    QRadioButton *radioManual = nullptr;
    QCheckBox *checkBoxValidate = nullptr; // IMEI writer only
    QRadioButton *radioExcel = nullptr;
    QLineEdit *lineExcelPath = nullptr;
    QPushButton *pushBrowse = nullptr;
    QRadioButton *radioCustom = nullptr;
    QLabel *labelInitNumber = nullptr;
    QLineEdit *lineInitNumber = nullptr;
    QLabel *labelMask = nullptr;
    QLineEdit *lineMaskNumber = nullptr;
    QCheckBox *checkBoxAddOrEqual = nullptr; // IMEI writer only
    QLabel *labelMaxNum = nullptr;
    QLineEdit *lineMaxNum = nullptr;
    QCheckBox *checkBoxRead = nullptr;

    // Flag bits
    QGroupBox *groupBoxWR = nullptr;
    QCheckBox *checkPreBit = nullptr;
    QComboBox *comboPreBit = nullptr;
    QCheckBox *checkSetbit = nullptr;
    QComboBox *comboSetBit = nullptr;
    QCheckBox *checkSetMode = nullptr;
    QComboBox *comboModeBit = nullptr;

    QHBoxLayout *buttonLayout = nullptr;
    QPushButton *pushButtonOK = nullptr;
    QPushButton *pushButtonCancel = nullptr;

    WriterSetupFormKind kind = WriterSetupFormKind::Imei; // set by setupUi

    void setupUi(QDialog *dialog, WriterSetupFormKind formKind = WriterSetupFormKind::Imei);
    void retranslateUi(QDialog *dialog);
};
