#pragma once

#include <functional>

class QDialog;

// The main window runs its modal dialogs (setup, user management) through
// runDialog. A runner, when one is installed, is called instead of exec(): tests
// use it to fill in and answer the dialog. It returns the dialog's result.
using DialogRunner = std::function<int(QDialog &dialog)>;

int runDialog(QDialog &dialog);

// Installs a runner (an empty one brings back exec()); returns the previous one.
DialogRunner setDialogRunner(DialogRunner runner);
