#pragma once

#include "snwriter/snedition.h"

class QColorGraphicsView;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QTextEdit;
class QVBoxLayout;
class QWidget;

namespace snwriter {

// The form of the serial-number writers' window. At the left, top to bottom: the
// number to write, the number written and the number read back, each beside its
// label; the status text; the status picture with Start and Stop. At the right the
// settings group with its summary, Setup and Password. Texts are translated in the
// context "MainWindow"; the labels are the edition's.
class Ui_MainWindow
{
public:
    QWidget *centralwidget = nullptr;
    QHBoxLayout *hboxLayout = nullptr;
    QVBoxLayout *vboxLayout = nullptr;   // left part
    QGridLayout *gridLayout = nullptr;   // the three labels and lines
    QHBoxLayout *hboxLayout1 = nullptr;  // picture and Start/Stop
    QVBoxLayout *vboxLayout1 = nullptr;  // Start and Stop
    QVBoxLayout *vboxLayoutCfg = nullptr;
    QHBoxLayout *hboxLayout2 = nullptr;  // Setup and Password

    QLabel *labelInputImei = nullptr;
    QLabel *labelWriteImei = nullptr;
    QLabel *labelReadImei = nullptr;
    QLineEdit *lineEditInputImei = nullptr;
    QLineEdit *lineEditWriteImei = nullptr;
    QLineEdit *lineEditReadImei = nullptr;
    QTextEdit *textEditStatus = nullptr;
    QColorGraphicsView *graphicsViewStatus = nullptr;
    QPushButton *pushButtonStart = nullptr;
    QPushButton *pushButtonStop = nullptr;
    QGroupBox *groupBoxCfg = nullptr;
    QTextEdit *textEditCfgStatus = nullptr;
    QPushButton *pushButtonSetup = nullptr;
    QPushButton *pushButtonPassword = nullptr;

    void setupUi(QMainWindow *window, const SnEdition &edition);
    void retranslateUi(QMainWindow *window, const SnEdition &edition);
};

} // namespace snwriter
