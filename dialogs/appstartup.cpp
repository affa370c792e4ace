#include "dialogs/appstartup.h"

#include "dialogs/messagebox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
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

bool openManual(QWidget *parent, const QString &manual)
{
    const QString viewerName = QString::fromLatin1(kManualViewer);
    const QString title = QCoreApplication::translate("MainWindow", "Warning");
    const QString viewer = QStandardPaths::findExecutable(viewerName);
    if (viewer.isEmpty()) {
        showMessage(parent, MessageIcon::Warning, title, viewerName);
        return false;
    }
    const QFileInfo manualFile(manual);
    if (!manualFile.isFile()) {
        showMessage(parent, MessageIcon::Warning, title, manual);
        return false;
    }
    // The viewer gets the manual as its one argument; no shell is involved.
    if (!QProcess::startDetached(viewer, {manualFile.absoluteFilePath()})) {
        showMessage(parent, MessageIcon::Warning, title, viewerName);
        return false;
    }
    return true;
}
