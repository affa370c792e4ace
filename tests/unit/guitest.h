#pragma once

// Helpers of the window tests: keys sent to widgets, waiting with the event loop running,
// what a status text shows, the password dialog answered.

#include "dialogs/dialogrunner.h"
#include "dialogs/qpassworddlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>

#include <functional>

namespace guitest {

const QColor kRed(255, 0, 0);

// A key pressed and released on the widget (passed on to its parents when it does not take it).
inline void keyClick(QWidget *widget, int key, const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// Types the text character by character.
inline void keyClicks(QWidget *widget, const QString &text)
{
    for (QChar c : text)
        keyClick(widget, c.unicode() < 0x80 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown), QString(c));
}

// Processes events until the condition holds; false when it did not within ms.
inline bool waitUntil(const std::function<bool()> &condition, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// The lines of a status text, and those of them shown in red.
inline QStringList statusLines(const QTextEdit *edit)
{
    const QString text = edit->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

inline QStringList redLines(const QTextEdit *edit)
{
    QStringList out;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next()) {
        if (!b.text().isEmpty() && b.begin() != b.end() && b.begin().fragment().charFormat().foreground().color() == kRed)
            out << b.text();
    }
    return out;
}

// The red line right after the red line `line`; empty when there is none.
inline QString redLineAfter(const QTextEdit *edit, const QString &line)
{
    const QStringList lines = redLines(edit);
    const qsizetype at = lines.indexOf(line);
    return at >= 0 && at + 1 < lines.size() ? lines[at + 1] : QString();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The password dialog answered as a user changing the default password: "5820", then the
// new "4711" twice; accepted, or cancelled when accept is false.
inline DialogRunner passwordChange(bool accept = true)
{
    return [accept](QDialog &dialog) {
        auto *dlg = qobject_cast<QPasswordDlg *>(&dialog);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return int(QDialog::Rejected);
        dlg->lineEditOriPass->setText("5820");
        dlg->lineEditNewPass->setText("4711");
        dlg->lineEditConPass->setText("4711");
        if (accept)
            dlg->accept();
        else
            dlg->reject();
        return dlg->result();
    };
}

} // namespace guitest
