#pragma once

#include "dialogs/passworddlgform.h"

#include <QDialog>
#include <QString>

// Changes the user-management password. The caller passes the stored password
// (a salted hash, see dlconfig/passwordhash.h; a password in the clear from an
// older settings file is accepted as well) and runs the dialog modally. OK is
// accepted only when the old password is typed correctly and the new one twice
// alike; passwordText() then holds the hash of the new password, which the
// caller stores in its settings record and writes to its settings file.
// A rejected dialog changes nothing.
class QPasswordDlg : public QDialog, public Ui_PasswordDlg
{
    Q_OBJECT

public:
    // writerForm: the writers' layout of the form.
    QPasswordDlg(QWidget *parent, const QString &password, bool writerForm = false);

    // The stored password given to the constructor; after acceptance, the hash
    // of the new password.
    QString passwordText() const { return m_passwordText; }

public slots:
    void accept() override;

private:
    QString m_passwordText;
};
