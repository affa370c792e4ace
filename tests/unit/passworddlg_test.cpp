/*
 * Tests the password-change dialog by swapping in a message handler that records each message and
 * its parent widget, filling the three line edits directly, then calling accept or reject. On
 * success the test expects no message and a returned salted hash that verifies the new password.
 * On failure it expects exactly one critical "Warning" parented to the dialog, no acceptance, the
 * constructor's stored text returned unchanged, and the typed fields still in place. TearDown puts
 * the earlier handler back so later tests see their own.
 */
#include "dialogs/messagebox.h"
#include "dialogs/qpassworddlg.h"
#include "dlconfig/passwordhash.h"

#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <vector>

namespace {

class PasswordDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler shows nothing and answers Ok to every message, so accept() never waits on a
        // modal box; the handler it replaces is kept in previous for TearDown.
        previous = setMessageHandler([this](QWidget *parent, const UserMessage &m, QMessageBox::StandardButtons,
                                            QMessageBox::StandardButton) {
            parents.push_back(parent);
            messages.push_back(m);
            return int(QMessageBox::Ok);
        });
    }
    void TearDown() override { setMessageHandler(previous); }

    // Sets the line edits' text directly; no key events are sent, so only the text matters.
    static void type(QPasswordDlg &dlg, const QString &oldText, const QString &newText, const QString &confirm)
    {
        dlg.lineEditOriPass->setText(oldText);
        dlg.lineEditNewPass->setText(newText);
        dlg.lineEditConPass->setText(confirm);
    }

    MessageHandler previous;
    std::vector<UserMessage> messages;
    std::vector<QWidget *> parents;
};

const QString kNotCorrect = QStringLiteral("The password is not correct!");
const QString kNotConfirmed = QStringLiteral("The new password is not confirmed correctly!");

struct PasswordCase
{
    const char *name;
    QString stored; // what the settings record holds
    QString oldText, newText, confirm;
    QString message; // empty: accepted
};

TEST_F(PasswordDlgTest, AcceptsOnlyTheRightOldPasswordAndAConfirmedNewOne)
{
    const QString stored = hashPassword(QStringLiteral("5820"));
    // The last case has both a wrong old password and a mismatched confirmation yet expects only
    // kNotCorrect, so the old-password check must run before the confirmation check. The
    // clear-text case passes the plain "5820" as the stored value.
    const PasswordCase cases[] = {
        {"new password confirmed", stored, "5820", "a1b2", "a1b2", {}},
        {"empty new password typed twice", stored, "5820", "", "", {}},
        {"password in the clear from an older file", QStringLiteral("5820"), "5820", "77", "77", {}},
        {"wrong old password", stored, "5821", "a1b2", "a1b2", kNotCorrect},
        {"old password with a trailing blank", stored, "5820 ", "a1b2", "a1b2", kNotCorrect},
        {"old password in other letter case", hashPassword("Abc"), "abc", "x", "x", kNotCorrect},
        {"the stored hash typed as the password", stored, stored, "x", "x", kNotCorrect},
        {"confirmation differs in one character", stored, "5820", "a1b2", "a1b3", kNotConfirmed},
        {"wrong old password and a mismatch: the first check speaks", stored, "1", "a", "b", kNotCorrect},
    };
    for (const PasswordCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both vectors live on the fixture and outlast each loop pass, so they are emptied here so
        // that messages.size() counts only this case.
        messages.clear();
        parents.clear();
        QPasswordDlg dlg(nullptr, c.stored);
        type(dlg, c.oldText, c.newText, c.confirm);
        dlg.accept();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            // The new password leaves the dialog only as a salted hash.
            EXPECT_TRUE(isPasswordHash(dlg.passwordText())) << dlg.passwordText().toStdString();
            EXPECT_TRUE(verifyPassword(c.newText, dlg.passwordText()));
            // Appending "x" to the old password gives "5820x", which differs from every accepted
            // new password in the table ("a1b2", "", "77"), so the hash must reject it.
            EXPECT_FALSE(verifyPassword(c.oldText + QStringLiteral("x"), dlg.passwordText()));
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
            EXPECT_EQ(messages[0].title, QStringLiteral("Warning"));
            EXPECT_EQ(messages[0].text, c.message);
            EXPECT_EQ(parents[0], &dlg);
            EXPECT_NE(dlg.result(), QDialog::Accepted);
            // After a refused accept, passwordText() still returns exactly what was passed to the
            // constructor.
            EXPECT_EQ(dlg.passwordText(), c.stored);
            // The dialog stays open with what was typed.
            EXPECT_EQ(dlg.lineEditOriPass->text(), c.oldText);
            EXPECT_EQ(dlg.lineEditConPass->text(), c.confirm);
        }
    }
}

TEST_F(PasswordDlgTest, CancelAfterAFailedAttemptKeepsTheStoredPassword)
{
    const QString stored = hashPassword(QStringLiteral("5820"));
    QPasswordDlg dlg(nullptr, stored);
    type(dlg, "5820", "new", "nwe");
    dlg.accept();
    ASSERT_EQ(messages.size(), 1u);
    // Rejecting after a refused accept must not let the attempted new password leak into
    // passwordText().
    dlg.reject();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.passwordText(), stored);
}

TEST_F(PasswordDlgTest, FormHidesTypedTextAndCarriesItsCaptions)
{
    // An empty stored value is enough here, since only the form's initial state is checked.
    QPasswordDlg dlg(nullptr, QString());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Password"));
    for (QLineEdit *line : {dlg.lineEditOriPass, dlg.lineEditNewPass, dlg.lineEditConPass}) {
        EXPECT_EQ(line->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(line->text().isEmpty());
    }
    EXPECT_EQ(dlg.label->text(), QStringLiteral("Old password:"));
    EXPECT_EQ(dlg.label_2->text(), QStringLiteral("New password:"));
    EXPECT_EQ(dlg.label_3->text(), QStringLiteral("Confirm:"));
}

} // namespace
