#pragma once

#include "snwriter/snedition.h"
#include "writer/writerwindowform.h"

class QGridLayout;

namespace snwriter {

// The form of the serial-number writers' window. At the left, top to bottom: the
// number to write, the number written and the number read back, each beside its
// label; the status text; the status picture with Start and Stop. At the right the
// settings group with its summary, Setup and Password. Texts are translated in the
// context "MainWindow"; the labels are the edition's.
class Ui_MainWindow : public WriterWindowForm
{
public:
    QGridLayout *gridLayout = nullptr;   // the three labels and lines
    QHBoxLayout *hboxLayout1 = nullptr;  // picture and Start/Stop
    QVBoxLayout *vboxLayout1 = nullptr;  // Start and Stop
    QHBoxLayout *hboxLayout2 = nullptr;  // Setup and Password

    QLineEdit *lineEditInputImei = nullptr;
    QLineEdit *lineEditWriteImei = nullptr;
    QLineEdit *lineEditReadImei = nullptr;

    void setupUi(QMainWindow *window, const SnEdition &edition);
    void retranslateUi(QMainWindow *window, const SnEdition &edition);
};

} // namespace snwriter
