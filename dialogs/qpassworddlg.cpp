/*
 * On OK, verifies the typed old password against the stored value, then requires the new password
 * to equal its confirmation; only then is the stored text replaced by a hash of the new password
 * and the dialog closed.
 */
#include "dialogs/qpassworddlg.h"

#include "dialogs/dialogmessages.h"
#include "dlconfig/passwordhash.h"

#include <QLineEdit>

QPasswordDlg::QPasswordDlg(QWidget *parent, const QString &password, bool writerForm)
    : QDialog(parent), m_passwordText(password)
{
    // Must be set before setupUi, which reads it to choose the layout.
    this->writerForm = writerForm;
    setupUi(this);
}

void QPasswordDlg::accept()
{
    // The typed text is never compared in the clear with what is stored.
    if (!verifyPassword(lineEditOriPass->text(), m_passwordText)) {
        dialogMessage(this, MessageIcon::Critical, tr("Warning"), tr("The password is not correct!"));
        // Returning without QDialog::accept keeps the dialog open and leaves m_passwordText
        // unchanged.
        return;
    }
    if (lineEditNewPass->text() != lineEditConPass->text()) {
        dialogMessage(this, MessageIcon::Critical, tr("Warning"),
                      tr("The new password is not confirmed correctly!"));
        return;
    }
    // The hash is stored before the dialog closes, so passwordText() returns it as soon as exec
    // returns Accepted.
    m_passwordText = hashPassword(lineEditNewPass->text());
    QDialog::accept();
}
