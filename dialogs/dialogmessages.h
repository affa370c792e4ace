#pragma once

#include "platform/messages.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Every message box and open-file dialog of the dialogs goes through these two
// functions, so that a test can answer them instead of a technician.

// A box with one OK button; waits until it is closed.
void dialogMessage(QWidget *parent, MessageIcon icon, const QString &title, const QString &text);

using DialogMessageHandler = std::function<void(QWidget *parent, const UserMessage &message)>;
// Replaces how boxes are shown (an empty handler restores the message box);
// returns the handler that was in force.
DialogMessageHandler setDialogMessageHandler(DialogMessageHandler handler);

// An open-file dialog in startFolder with the given filters, the first being the
// default. The chosen file, or an empty text when the dialog was cancelled.
QString dialogOpenFileName(QWidget *parent, const QString &caption, const QString &startFolder,
                           const QStringList &filters);

using OpenFileHandler = std::function<QString(QWidget *parent, const QString &caption,
                                              const QString &startFolder, const QStringList &filters)>;
OpenFileHandler setOpenFileHandler(OpenFileHandler handler);
