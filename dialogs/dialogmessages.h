#pragma once

#include "platform/messages.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Message boxes and open-file dialogs of the dialogs, answerable by tests
// (boxes through showMessage and its handler, dialogs/messagebox.h).

// A box with one OK button; waits until it is closed.
void dialogMessage(QWidget *parent, MessageIcon icon, const QString &title, const QString &text);

// An open-file dialog in startFolder with the given filters, the first being the
// default. The chosen file, or an empty text when the dialog was cancelled.
QString dialogOpenFileName(QWidget *parent, const QString &caption, const QString &startFolder,
                           const QStringList &filters);

using OpenFileHandler = std::function<QString(QWidget *parent, const QString &caption,
                                              const QString &startFolder, const QStringList &filters)>;
OpenFileHandler setOpenFileHandler(OpenFileHandler handler);
