/*
 * Holds plain, non-owning pointers to every widget of the form; all are null until setupUi creates
 * them under the dialog, which owns and deletes them through Qt parenting. The form is not a
 * QObject: it only builds the widgets, sets their texts and wires a few signals, and a dialog
 * class keeps it as a member and reads the pointers to fill and check the pages.
 */
#pragma once

#include <QCoreApplication>

class QCheckBox;
class QComboBox;
class QDialog;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QWidget;

// The form of the download tools' setup dialog: five pages (Port, Download,
// Flash, Set flag, Write SN) above OK and Cancel. The tool without USB
// (toolProfile().withUsb false) has no radioHst, radioUSB and tableUWidget
// (those members stay null). Texts are translated in the context "SetupDialog".
class Ui_SetupDialog
{
    // Gives the class a static tr() without deriving from QObject, using the context
    // "SetupDialog".
    Q_DECLARE_TR_FUNCTIONS(SetupDialog)

public:
    // Holds the tab widget in row 0 and the OK and Cancel buttons in row 1.
    QGridLayout *gridLayout = nullptr;
    QTabWidget *tabSetup = nullptr;
    QPushButton *pushButtonOk = nullptr;
    QPushButton *pushButtonCancel = nullptr;

    // Port
    QWidget *pagePort = nullptr;
    QGroupBox *groupBox_5 = nullptr;
    QRadioButton *radioHst = nullptr;
    QRadioButton *radioUSB = nullptr;
    QTableWidget *tableUWidget = nullptr;
    QTableWidget *tableHWidget = nullptr;

    // Download
    QWidget *pageDownload = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QLabel *label = nullptr;
    QLineEdit *lineLodPath = nullptr;
    QPushButton *pushLodPath = nullptr;
    QGroupBox *groupBoxCfp = nullptr;
    QCheckBox *chkAudio = nullptr;
    QCheckBox *chkRF = nullptr;
    QCheckBox *chkGPADC = nullptr;
    QCheckBox *chkAll = nullptr;
    QCheckBox *checkUpdate = nullptr;
    QLineEdit *lineUpdPath = nullptr;
    QPushButton *pushUpdPath = nullptr;
    QGroupBox *groupBoxUCfp = nullptr;
    QCheckBox *chkAudio2 = nullptr;
    QCheckBox *chkRF2 = nullptr;
    QCheckBox *chkGPADC2 = nullptr;
    QCheckBox *chkAll2 = nullptr;
    QGroupBox *groupBoxLCD = nullptr;
    QLabel *label_11 = nullptr;
    QComboBox *comboBoxLCDType = nullptr;

    // Flash
    QWidget *pageFlash = nullptr;
    QGroupBox *groupBox_3 = nullptr;
    QLabel *label_9 = nullptr;
    QComboBox *comboFlashType = nullptr;
    QGroupBox *groupBox = nullptr;
    QCheckBox *checkEraseUsr = nullptr;
    QCheckBox *checkEraseFact = nullptr;
    QCheckBox *checkEraseCalib = nullptr;
    QCheckBox *checkEraseAll = nullptr;

    // Set flag
    QWidget *pageSetFlag = nullptr;
    QGroupBox *groupBox_4 = nullptr;
    QCheckBox *checkBoxCalibration = nullptr;
    QLabel *label_8 = nullptr;
    QCheckBox *checkBoxPreWorkSite = nullptr;
    QComboBox *comboBoxPreBit = nullptr;
    QCheckBox *checkBoxCurWorkSite = nullptr;
    QComboBox *comboBoxSetBit = nullptr;
    QCheckBox *checkBoxSetFlag = nullptr;
    QComboBox *comboBoxSetFun = nullptr;

    // Write SN
    QWidget *tab = nullptr;
    QGroupBox *groupBoxMBSN = nullptr;
    QRadioButton *radioButtonMBExcel = nullptr;
    QLineEdit *lineEditMBPath = nullptr;
    QPushButton *pushButtonMBBrowse = nullptr;
    QRadioButton *radioButtonMBCustom = nullptr;
    QLabel *label_2 = nullptr;
    QLineEdit *lineEditMBInit = nullptr;
    QLabel *label_3 = nullptr;
    QLineEdit *lineEditMBMask = nullptr;
    QLabel *label_4 = nullptr;
    QLineEdit *lineEditMBLimited = nullptr;
    QGroupBox *groupBoxPSN = nullptr;
    QRadioButton *radioButtonPExcel = nullptr;
    QLineEdit *lineEditPPath = nullptr;
    QPushButton *pushButtonPBrowse = nullptr;
    QRadioButton *radioButtonPCustom = nullptr;
    QLabel *label_5 = nullptr;
    QLineEdit *lineEditPInit = nullptr;
    QLabel *label_7 = nullptr;
    QLineEdit *lineEditPMask = nullptr;
    QLabel *label_6 = nullptr;
    QLineEdit *lineEditPLimited = nullptr;

    // Must be called once on the dialog before retranslateUi; a second call would create a second
    // set of widgets and overwrite these pointers.
    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};
