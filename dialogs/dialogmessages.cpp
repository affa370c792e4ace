/*
 * Passes the dialogs' message boxes to showMessage and their open-file dialogs to a handler that
 * can be replaced, held in one function-local static. When no handler is set, a QFileDialog is
 * shown with the filters joined by ";;" and the first filter preselected.
 */
#include "dialogs/dialogmessages.h"

#include "dialogs/messagebox.h"

#include <QFileDialog>
#include <QMessageBox>

#include <utility>

namespace {

OpenFileHandler &openFileHandler()
{
    // An empty std::function until setOpenFileHandler installs one, so the real dialog is the
    // default.
    static OpenFileHandler handler;
    return handler;
}

} // namespace

void dialogMessage(QWidget *parent, MessageIcon icon, const QString &title, const QString &text)
{
    showMessage(parent, icon, title, text);
}

QString dialogOpenFileName(QWidget *parent, const QString &caption, const QString &startFolder,
                           const QStringList &filters)
{
    if (openFileHandler())
        return openFileHandler()(parent, caption, startFolder, filters);
    // e.g. {"Lod files (*.lod)", "Cfp files (*.cfp)"} becomes "Lod files (*.lod);;Cfp files
    // (*.cfp)".
    const QString filter = filters.join(QStringLiteral(";;"));
    QString selected = filters.value(0);
    return QFileDialog::getOpenFileName(parent, caption, startFolder, filter, &selected);
}

OpenFileHandler setOpenFileHandler(OpenFileHandler handler)
{
    // std::exchange installs the new handler and returns the old one, so a caller can put it back
    // afterwards.
    return std::exchange(openFileHandler(), std::move(handler));
}
