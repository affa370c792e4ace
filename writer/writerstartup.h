#pragma once

#include <QString>

#include <functional>

class QApplication;
class QSplashScreen;

// What a writer program's main chose at build time.
struct WriterProgramBuild
{
    QString translation; // the Chinese build's own translation (in "tr"); empty: English
    QString programDir;  // empty: the folder of the program
    QString lockName;    // the single-instance name of the program
};

// The start-up every writer shares, on an existing application object: translations
// (Chinese build), single instance (a box and -1 when another instance runs or the lock
// cannot be taken: acquireSingleInstance), splash screen and style. Then runWindow builds the
// window in the program folder, shows it maximized, finishes the splash screen on it,
// applies its settings and runs the event loop; its result is returned.
int runWriterProgram(QApplication &app, const WriterProgramBuild &build,
                     const std::function<int(const QString &programDir, QSplashScreen &splash)> &runWindow);
