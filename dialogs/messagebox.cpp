/*
 * Sends every box through showMessage, which copies the installed handler under a mutex and calls
 * that copy. Without a handler there are three cases: an application without QApplication gets a
 * qWarning and the automatic answer; a call from another thread runs the box on the GUI thread and
 * blocks until it closes; the GUI thread runs a modal QMessageBox. MessageRecorder installs its
 * own handle as the handler while it lives, records each message and answers from its queue before
 * falling back to automaticAnswer.
 */
#include "dialogs/messagebox.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>

namespace {
// Guards the handler static, because showMessage may run on worker threads while a handler is
// being swapped.
QMutex handlerMutex;
MessageHandler &installedHandler()
{
    static MessageHandler handler;
    return handler;
}

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    }
    // Reached only for a value outside the four enumerators.
    return QMessageBox::NoIcon;
}

int execBox(QWidget *parent, const UserMessage &message, QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton defaultButton)
{
    // The box lives on this stack, so it is destroyed as soon as exec returns.
    QMessageBox box(boxIcon(message.icon), message.title, message.text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return box.exec();
}
} // namespace

MessageHandler setMessageHandler(MessageHandler handler)
{
    QMutexLocker lock(&handlerMutex);
    MessageHandler previous = std::move(installedHandler());
    installedHandler() = std::move(handler);
    return previous;
}

QMessageBox::StandardButton automaticAnswer(QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton)
{
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    if (buttons.testFlag(QMessageBox::Ok) || buttons == QMessageBox::NoButton)
        return QMessageBox::Ok;
    // Walks the single-bit StandardButton values from the lowest up, so the lowest offered button
    // wins; e.g. with Yes|No and no default, Yes (0x4000) comes before No (0x10000).
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons.testFlag(QMessageBox::StandardButton(bit)))
            return QMessageBox::StandardButton(bit);
    }
    // Returned when no bit in the standard range matched.
    return QMessageBox::Ok;
}

int showMessage(QWidget *parent, const UserMessage &message, QMessageBox::StandardButtons buttons,
                QMessageBox::StandardButton defaultButton)
{
    if (buttons == QMessageBox::NoButton)
        buttons = QMessageBox::Ok; // a box must offer a way out

    MessageHandler handler;
    {
        QMutexLocker lock(&handlerMutex);
        // The handler runs from this copy after the lock is released; a handler that shows a box
        // or installs another handler would otherwise block on the non-recursive mutex.
        handler = installedHandler();
    }
    if (handler)
        return handler(parent, message, buttons, defaultButton);

    QCoreApplication *app = QCoreApplication::instance();
    // Without a QApplication no widget can be shown, so the message is logged and answered as a
    // box would be answered without a user.
    if (!qobject_cast<QApplication *>(app)) {
        qWarning("%s: %s", qPrintable(message.title), qPrintable(message.text));
        return automaticAnswer(buttons, defaultButton);
    }
    if (QThread::currentThread() != app->thread()) {
        // Widgets live on the GUI thread only: show the box there and wait.
        int result = QMessageBox::NoButton;
        // The parent may be deleted before the queued call runs on the GUI thread; the guard then
        // yields null, and the box gets no parent.
        QPointer<QWidget> guardedParent(parent);
        QMetaObject::invokeMethod(
            app,
            [&] { result = execBox(guardedParent.data(), message, buttons, defaultButton); },
            Qt::BlockingQueuedConnection);
        return result;
    }
    return execBox(parent, message, buttons, defaultButton);
}

int showMessage(QWidget *parent, MessageIcon icon, const QString &title, const QString &text,
                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    UserMessage message;
    message.icon = icon;
    message.title = title;
    message.text = text;
    return showMessage(parent, message, buttons, defaultButton);
}

MessageSink messageBoxSink(QWidget *parent)
{
    QPointer<QWidget> guardedParent(parent);
    // The sink holds the guard by value, so each later message uses the parent while it exists and
    // no parent after it is gone.
    return [guardedParent](const UserMessage &message) { showMessage(guardedParent.data(), message); };
}

MessageRecorder::MessageRecorder()
{
    // The recorder's handle becomes the global handler and the previous one is saved. The
    // destructor puts it back, so recorders nest correctly when they are destroyed in reverse
    // order.
    m_previous = setMessageHandler(
        [this](QWidget *parent, const UserMessage &message, QMessageBox::StandardButtons buttons,
               QMessageBox::StandardButton defaultButton) { return handle(parent, message, buttons, defaultButton); });
}

MessageRecorder::~MessageRecorder()
{
    setMessageHandler(std::move(m_previous));
}

void MessageRecorder::queueAnswer(QMessageBox::StandardButton button)
{
    QMutexLocker lock(&m_mutex);
    m_answers.append(button);
}

QList<MessageRecorder::Entry> MessageRecorder::entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

int MessageRecorder::count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

QStringList MessageRecorder::texts() const
{
    QMutexLocker lock(&m_mutex);
    QStringList result;
    for (const Entry &entry : m_entries)
        result.append(entry.message.text);
    return result;
}

void MessageRecorder::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    // Queued answers that were never used are dropped as well, so they cannot answer boxes
    // recorded after the clear.
    m_answers.clear();
}

int MessageRecorder::handle(QWidget *parent, const UserMessage &message, QMessageBox::StandardButtons buttons,
                            QMessageBox::StandardButton defaultButton)
{
    // Taken while the global handler mutex is free, since showMessage released it before calling
    // the handler.
    QMutexLocker lock(&m_mutex);
    m_entries.append({parent, message, buttons, defaultButton});
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    return automaticAnswer(buttons, defaultButton);
}
