/*
 * Maps the build choices onto the shared writer start-up and passes the edition's main window as
 * the code run once the splash screen is up; the event loop's exit code is returned.
 */
#include "snwriter/snstartup.h"

#include "snwriter/snmainwindow.h"
#include "writer/writerstartup.h"

#include <QApplication>
#include <QSplashScreen>

namespace snwriter {

int runSnWriter(QApplication &app, const SnWriterBuild &build)
{
    const SnEdition &edition = *build.edition;
    WriterProgramBuild program;
    program.translation = build.chinese ? QString::fromLatin1(edition.translationFile) : QString();
    program.programDir = build.programDir;
    program.lockName = build.lockName.isEmpty() ? QString::fromLatin1(edition.mutexName) : build.lockName;
    // The window is shown before the splash finishes on it, and its settings are applied only
    // after both.
    return runWriterProgram(app, program, [&app, &edition](const QString &programDir, QSplashScreen &splash) {
        MainWindow window(edition, programDir);
        window.showMaximized();
        splash.finish(&window);
        window.applySettings();
        return app.exec();
    });
}

} // namespace snwriter
