#pragma once

#include "writer/writerwindowform.h"

#include <array>

namespace imeiwriter {

// The form of the IMEI writer's window. At the left, from top to bottom: the kinds of
// lines ("Will input IMEI", "Have been written", "Read and check") beside IMEI columns 1
// and 2, the status text, and the status picture with Start and Stop; at the right IMEI
// columns 3 and 4 over the settings group with Setup and Password. Each IMEI column is
// its head over its input, written and read-back line. Texts are translated in the
// context "MainWindow".
class Ui_MainWindow : public WriterWindowForm
{
public:
    QVBoxLayout *vboxLayout5 = nullptr; // right part
    QHBoxLayout *hboxLayout1 = nullptr; // the three labels and hboxLayout2
    QVBoxLayout *vboxLayout1 = nullptr; // the three labels
    QHBoxLayout *hboxLayout2 = nullptr; // columns 1 and 2
    QHBoxLayout *hboxLayout3 = nullptr; // picture and the Start/Stop buttons
    QVBoxLayout *vboxLayout4 = nullptr; // Start and Stop
    QHBoxLayout *hboxLayout4 = nullptr; // columns 3 and 4
    QHBoxLayout *hboxLayout5 = nullptr; // Setup and Password
    QVBoxLayout *vboxLayout2 = nullptr; // column 1
    QVBoxLayout *vboxLayout3 = nullptr; // column 2
    QVBoxLayout *vboxLayout6 = nullptr; // column 3
    QVBoxLayout *vboxLayout7 = nullptr; // column 4

    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *label_3 = nullptr;
    QLabel *label_4 = nullptr;
    QLineEdit *lineEditInputImei1 = nullptr;
    QLineEdit *lineEditInputImei2 = nullptr;
    QLineEdit *lineEditInputImei3 = nullptr;
    QLineEdit *lineEditInputImei4 = nullptr;
    QLineEdit *lineEditWriteImei1 = nullptr;
    QLineEdit *lineEditWriteImei2 = nullptr;
    QLineEdit *lineEditWriteImei3 = nullptr;
    QLineEdit *lineEditWriteImei4 = nullptr;
    QLineEdit *lineEditReadImei1 = nullptr;
    QLineEdit *lineEditReadImei2 = nullptr;
    QLineEdit *lineEditReadImei3 = nullptr;
    QLineEdit *lineEditReadImei4 = nullptr;

    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);

    // The lines of IMEI column 1..4 by kind, and the column heads.
    std::array<QLineEdit *, 4> inputLines() const;
    std::array<QLineEdit *, 4> writtenLines() const;
    std::array<QLineEdit *, 4> readLines() const;
    std::array<QLabel *, 4> heads() const;
};

} // namespace imeiwriter
