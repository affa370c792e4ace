#include "dltool/startup.h"

#include "dltool/mainwindow.h"
#include "dialogs/messagebox.h"
#include "dltool/toolresources.h"
#include "platform/profile.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QPixmap>
#include <QSplashScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>

bool chineseUiLoaded = false;

std::unique_ptr<QLockFile> acquireSingleInstance(const QString &name)
{
    auto lock = std::make_unique<QLockFile>(QDir(QDir::tempPath()).filePath(name + QStringLiteral(".lock")));
    // Never stale by age: a lock counts as left behind only when the process that
    // took it no longer runs, and such a lock is taken over.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

bool installChineseTranslations(const QString &programDir, const QString &toolFile, QTranslator &own,
                                QTranslator &qt)
{
    const QString folder = programDir + QStringLiteral("/tr/");
    chineseUiLoaded = own.load(folder + toolFile);
    // Qt's own texts are a nicety; the tool's translation decides. "qt_zh_CN" only
    // names Qt's catalogues and loads when all of them are there; the basic one
    // holds the texts of the dialogs and boxes the tool shows.
    const bool qtLoaded = qt.load(folder + QStringLiteral("qt_zh_CN")) || qt.load(folder + QStringLiteral("qtbase_zh_CN"));
    Q_UNUSED(qtLoaded);
    if (chineseUiLoaded) {
        QCoreApplication::installTranslator(&qt);
        QCoreApplication::installTranslator(&own);
    }
    return chineseUiLoaded;
}

void applyWindowsStyle()
{
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Windows")))
        QApplication::setStyle(style);
}

int runDownloadTool(QApplication &app, const DownloadToolBuild &build)
{
    toolProfile().withUsb = build.withUsb;
    initToolResources();
    const QString programDir = build.programDir.isEmpty() ? QCoreApplication::applicationDirPath() : build.programDir;

    QPixmap pixmap(QStringLiteral(":/new/prefix1/images/lumeroc_en.png"));

    const std::unique_ptr<QLockFile> instance = acquireSingleInstance(build.lockName);
    if (!instance) {
        showMessage(nullptr, MessageIcon::Warning, QCoreApplication::translate("MainWindow", "Error"),
                    QCoreApplication::translate("MainWindow", "You have already run an application."));
        return -1;
    }

    QTranslator qtTranslator;
    QTranslator ownTranslator;
    chineseUiLoaded = false;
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
        splash.finish(&window);
        window.bindWorkers();
        window.reload();
        result = app.exec();
    }
    return result;
}
