/*
 * Keeps one installable dialog runner in a function-local static; runDialog calls a copy of it
 * when one is set, and exec() otherwise.
 */
#include "dialogs/dialogrunner.h"

#include <QDialog>

namespace {
DialogRunner &installedRunner()
{
    static DialogRunner runner;
    return runner;
}
} // namespace

int runDialog(QDialog &dialog)
{
    const DialogRunner runner = installedRunner(); // a copy: the runner may install another
    if (runner)
        return runner(dialog);
    return dialog.exec();
}

DialogRunner setDialogRunner(DialogRunner runner)
{
    // Moving the old runner out leaves the static empty until the new runner is assigned on the
    // next line.
    DialogRunner previous = std::move(installedRunner());
    installedRunner() = std::move(runner);
    return previous;
}
