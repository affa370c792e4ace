/*
 * Runs a download tool from start to event loop. It records the build's USB choice, takes the
 * single-instance lock, installs the Chinese translations when the build names them, and shows the
 * splash. It then builds the maximized main window, binds its workers, reloads, and enters the
 * event loop. The lock and the translators live in this function until it returns.
 */
#include "dltool/startup.h"

#include "dltool/mainwindow.h"
#include "dialogs/messagebox.h"
#include "dialogs/toolresources.h"
#include "platform/profile.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QPixmap>
#include <QSplashScreen>
#include <QTranslator>

int runDownloadTool(QApplication &app, const DownloadToolBuild &build)
{
    // Set first, so that the resources and the window built afterwards see which tool this build
    // is.
    toolProfile().withUsb = build.withUsb;
    initToolResources();
    const QString programDir = build.programDir.isEmpty() ? QCoreApplication::applicationDirPath() : build.programDir;

    QPixmap pixmap(QStringLiteral(":/new/prefix1/images/lumeroc_en.png"));

    QString refusal;
    // The lock stays held until the function returns, which covers the event loop and the window's
    // destruction.
    const std::unique_ptr<QLockFile> instance = acquireSingleInstance(build.lockName, &refusal);
    if (!instance) {
        showMessage(nullptr, MessageIcon::Warning, QCoreApplication::translate("MainWindow", "Error"), refusal);
        return -1;
    }

    QTranslator qtTranslator;
    QTranslator ownTranslator;
    chineseUiLoaded = false;
    // The Chinese splash image is chosen only when a translation name is given and its
    // installation succeeds.
    if (!build.translation.isEmpty()
        && installChineseTranslations(programDir, build.translation, ownTranslator, qtTranslator))
        pixmap = QPixmap(QStringLiteral(":/new/prefix1/images/lumeroc_cn.png"));

    QSplashScreen splash(pixmap);
    splash.show();
    applyWindowsStyle();

    int result = 0;
    {
        MainWindow window(programDir);
        window.showMaximized();
        // The splash closes once the window is shown.
        splash.finish(&window);
        window.bindWorkers();
        window.reload();
        result = app.exec();
    }
    return result;
}
