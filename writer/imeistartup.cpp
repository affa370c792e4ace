#include "writer/imeistartup.h"

#include "writer/imeimainwindow.h"
#include "writer/writerstartup.h"

#include <QApplication>
#include <QSplashScreen>

namespace imeiwriter {

int runImeiWriter(QApplication &app, const ImeiWriterBuild &build)
{
    return runWriterProgram(app, {build.translation, build.programDir, build.lockName},
                            [&app](const QString &programDir, QSplashScreen &splash) {
                                MainWindow window(programDir);
                                window.showMaximized();
                                splash.finish(&window);
                                window.applySettings();
                                return app.exec();
                            });
}

} // namespace imeiwriter
