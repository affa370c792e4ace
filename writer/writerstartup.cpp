/*
 * Runs the start-up shared by the writer programs and hands over to runWindow, returning its
 * result. It picks the program folder and optionally installs the Chinese translations, which also
 * switch the splash image. It refuses a second instance with a box and -1, then shows the splash
 * screen. The translators live on this stack, so they are removed before returning.
 */
#include "writer/writerstartup.h"

#include "dialogs/appstartup.h"
#include "dialogs/messagebox.h"
#include "dialogs/toolresources.h"

#include <QApplication>
#include <QLockFile>
#include <QPixmap>
#include <QSplashScreen>
#include <QTranslator>

int runWriterProgram(QApplication &app, const WriterProgramBuild &build,
                     const std::function<int(const QString &programDir, QSplashScreen &splash)> &runWindow)
{
    Q_UNUSED(app);
    initToolResources();
    // An empty folder in the build falls back to the executable's own folder.
    const QString programDir = build.programDir.isEmpty() ? QCoreApplication::applicationDirPath() : build.programDir;

    QPixmap pixmap(QStringLiteral(":/new/prefix1/images/lumeroc_en.png"));

    // The Chinese build speaks Chinese from its first box on.
    QTranslator qtTranslator;
    QTranslator ownTranslator;
    chineseUiLoaded = false;
    if (!build.translation.isEmpty()
        && installChineseTranslations(programDir, build.translation, ownTranslator, qtTranslator))
        pixmap = QPixmap(QStringLiteral(":/new/prefix1/images/lumeroc_cn.png"));

    QString refusal;
    // The lock is held until this function returns, when the unique_ptr releases it. On failure,
    // refusal holds the reason shown in the box.
    const std::unique_ptr<QLockFile> instance = acquireSingleInstance(build.lockName, &refusal);
    if (!instance) {
        showMessage(nullptr, MessageIcon::Warning, QCoreApplication::translate("MainWindow", "Error"), refusal);
        return -1;
    }

    QSplashScreen splash(pixmap);
    splash.show();
    applyWindowsStyle();
    const int result = runWindow(programDir, splash);
    // The translators go with this function: nothing shown may outlive it.
    QCoreApplication::removeTranslator(&ownTranslator);
    QCoreApplication::removeTranslator(&qtTranslator);
    return result;
}
