/*
 * Builds the password dialog's widgets by hand in one of two layouts, chosen by writerForm, which
 * must be set before setupUi. The download tools get a grid with a label and a password line in
 * each row; the writers get one horizontal layout per row. Both layouts put the OK/Cancel row
 * last, resize to at least the size hint, set the translatable texts, and connect OK to accept and
 * Cancel to reject.
 */
#include "dialogs/passworddlgform.h"


#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Each of the three lines hides its input; the object name lets findChild locate it.
QLineEdit *passwordLine(QDialog *dialog, const char *name)
{
    auto *line = new QLineEdit(dialog);
    line->setObjectName(QString::fromLatin1(name));
    line->setEchoMode(QLineEdit::Password);
    return line;
}

// A nested layout with no margins of its own, so only the outer layout's margins of 9 frame the
// content.
QHBoxLayout *rowLayout(const char *name)
{
    auto *row = new QHBoxLayout();
    row->setObjectName(QString::fromLatin1(name));
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

} // namespace

void Ui_PasswordDlg::setupUi(QDialog *dialog)
{
    // A name already given by the caller is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("PasswordDlg"));
    // Read once here, so changing writerForm after setupUi does not change the layout that was
    // built.
    const bool writer = writerForm;

    vboxLayout = new QVBoxLayout(dialog);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(6);
    vboxLayout->setContentsMargins(9, 9, 9, 9);

    label = new QLabel(dialog);
    label->setObjectName(QStringLiteral("label"));
    label_2 = new QLabel(dialog);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_3 = new QLabel(dialog);
    label_3->setObjectName(QStringLiteral("label_3"));
    lineEditOriPass = passwordLine(dialog, "lineEditOriPass");
    lineEditNewPass = passwordLine(dialog, "lineEditNewPass");
    lineEditConPass = passwordLine(dialog, "lineEditConPass");

    pushButtonOK = new QPushButton(dialog);
    pushButtonOK->setObjectName(QStringLiteral("pushButtonOK"));
    pushButtonCancel = new QPushButton(dialog);
    pushButtonCancel->setObjectName(QStringLiteral("pushButtonCancel"));

    // Row r pairs labels[r] with lines[r]: old, new and confirm password, in that order.
    QLabel *labels[3] = {label, label_2, label_3};
    QLineEdit *lines[3] = {lineEditOriPass, lineEditNewPass, lineEditConPass};
    if (!writer) {
        gridLayout = new QGridLayout();
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setSpacing(6);
        gridLayout->setContentsMargins(0, 0, 0, 0);
        for (int r = 0; r < 3; ++r) {
            // The fixed label size gives the grid's first column a set width of 110.
            labels[r]->setFixedSize(110, 22);
            gridLayout->addWidget(labels[r], r, 0);
            gridLayout->addWidget(lines[r], r, 1);
        }
        vboxLayout->addLayout(gridLayout);
        hboxLayout = rowLayout("hboxLayout");
        hboxLayout->addWidget(pushButtonOK);
        hboxLayout->addWidget(pushButtonCancel);
        vboxLayout->addLayout(hboxLayout);
        // Starting size only; the expansion below may enlarge it.
        dialog->resize(315, 133);
    } else {
        hboxLayout = rowLayout("hboxLayout");
        hboxLayout1 = rowLayout("hboxLayout1");
        hboxLayout2 = rowLayout("hboxLayout2");
        QHBoxLayout *rows[3] = {hboxLayout, hboxLayout1, hboxLayout2};
        for (int r = 0; r < 3; ++r) {
            rows[r]->addWidget(labels[r]);
            rows[r]->addWidget(lines[r]);
            vboxLayout->addLayout(rows[r]);
        }
        hboxLayout3 = rowLayout("hboxLayout3");
        hboxLayout3->addWidget(pushButtonOK);
        hboxLayout3->addWidget(pushButtonCancel);
        vboxLayout->addLayout(hboxLayout3);
        dialog->resize(272, 154);
    }
    // expandedTo keeps the larger value of each dimension; e.g. 315x133 with a hint of 340x120
    // becomes 340x133, so longer translated labels are not clipped.
    dialog->resize(dialog->size().expandedTo(dialog->minimumSizeHint()));

    // Texts are set only after every label and button exists, because retranslateUi writes to all
    // of them.
    retranslateUi(dialog);

    // accept is virtual, so a subclass that overrides it, such as QPasswordDlg, runs its checks
    // when OK is pressed.
    QObject::connect(pushButtonOK, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(pushButtonCancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

void Ui_PasswordDlg::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(tr("Password"));
    label->setText(tr("Old password:"));
    label_2->setText(tr("New password:"));
    label_3->setText(tr("Confirm:"));
    pushButtonOK->setText(tr("OK"));
    pushButtonCancel->setText(tr("Cancel"));
}
