#pragma once

#include "platform/messages.h"

#include <QList>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

// Every message box of the download tools goes through showMessage. A message
// handler, when one is installed, receives the message instead of a modal box
// and returns the button that counts as pressed; tests use it to record and
// answer the boxes.
using MessageHandler = std::function<int(QWidget *parent, const UserMessage &message,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton)>;

// Shows a modal box (or hands the message to the handler) and returns the
// pressed button (a QMessageBox::StandardButton). Called from another thread,
// the box is shown on the GUI thread and the call waits for the answer.
int showMessage(QWidget *parent, MessageIcon icon, const QString &title, const QString &text,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
int showMessage(QWidget *parent, const UserMessage &message,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// Installs a handler (an empty one brings back the real boxes); returns the previous one.
MessageHandler setMessageHandler(MessageHandler handler);

// A MessageSink that shows every message with one OK button, parented to the
// given widget while it exists.
MessageSink messageBoxSink(QWidget *parent);

// The button a box would return without a user: the default button when
// there is one, else OK when offered, else the first button offered.
QMessageBox::StandardButton automaticAnswer(QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton);

// Records every message shown while it lives and answers each with a chosen
// button (queued answers first, then the automatic answer). Restores the
// previous handler when destroyed.
class MessageRecorder
{
public:
    struct Entry
    {
        QWidget *parent; // for comparison only; it may be gone by now
        UserMessage message;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };

    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    // The next box is answered with this button (answers are used in order).
    void queueAnswer(QMessageBox::StandardButton button);
    QList<Entry> entries() const;
    int count() const;
    // Texts of all recorded messages, in order.
    QStringList texts() const;
    void clear();

private:
    int handle(QWidget *parent, const UserMessage &message, QMessageBox::StandardButtons buttons,
               QMessageBox::StandardButton defaultButton);

    mutable QMutex m_mutex;
    QList<Entry> m_entries;
    QList<QMessageBox::StandardButton> m_answers;
    MessageHandler m_previous;
};
