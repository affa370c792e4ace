#include "dialogs/dialogmessages.h"

#include <QFileDialog>
#include <QMessageBox>

#include <utility>

namespace {

DialogMessageHandler &messageHandler()
{
    static DialogMessageHandler handler;
    return handler;
}

OpenFileHandler &openFileHandler()
{
    static OpenFileHandler handler;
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
    return QMessageBox::NoIcon;
}

} // namespace

void dialogMessage(QWidget *parent, MessageIcon icon, const QString &title, const QString &text)
{
    if (messageHandler()) {
        messageHandler()(parent, UserMessage{icon, title, text});
        return;
    }
    QMessageBox box(boxIcon(icon), title, text, QMessageBox::Ok, parent);
    box.exec();
}

DialogMessageHandler setDialogMessageHandler(DialogMessageHandler handler)
{
    return std::exchange(messageHandler(), std::move(handler));
}

QString dialogOpenFileName(QWidget *parent, const QString &caption, const QString &startFolder,
                           const QStringList &filters)
{
    if (openFileHandler())
        return openFileHandler()(parent, caption, startFolder, filters);
    const QString filter = filters.join(QStringLiteral(";;"));
    QString selected = filters.value(0);
    return QFileDialog::getOpenFileName(parent, caption, startFolder, filter, &selected);
}

OpenFileHandler setOpenFileHandler(OpenFileHandler handler)
{
    return std::exchange(openFileHandler(), std::move(handler));
}
