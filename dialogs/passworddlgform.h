#pragma once

#include <QCoreApplication>

class QDialog;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The form of the password dialog. The download tools lay the three rows out
// in a grid; the writers give each row a horizontal layout of its own
// (writerForm). Texts are translated in the context "PasswordDlg".
class Ui_PasswordDlg
{
    Q_DECLARE_TR_FUNCTIONS(PasswordDlg)

public:
    QVBoxLayout *vboxLayout = nullptr;
    QGridLayout *gridLayout = nullptr; // download tools only
    QHBoxLayout *hboxLayout = nullptr; // the buttons (download tools) or row 0 (writers)
    QHBoxLayout *hboxLayout1 = nullptr; // writers only
    QHBoxLayout *hboxLayout2 = nullptr; // writers only
    QHBoxLayout *hboxLayout3 = nullptr; // writers only: the buttons
    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *label_3 = nullptr;
    QLineEdit *lineEditOriPass = nullptr;
    QLineEdit *lineEditNewPass = nullptr;
    QLineEdit *lineEditConPass = nullptr;
    QPushButton *pushButtonOK = nullptr;
    QPushButton *pushButtonCancel = nullptr;

    bool writerForm = false; // set before setupUi

    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};
