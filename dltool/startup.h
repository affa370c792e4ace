#pragma once

#include <QString>

#include <memory>

class QApplication;
class QLockFile;
class QTranslator;

// Set by a Chinese build when its own translation loaded; selects the Chinese manual.
extern bool chineseUiLoaded;

// The name that keeps every download tool (with or without USB, English or
// Chinese) to one instance per machine.
inline constexpr char kSingleInstanceName[] = "LRDownload8AA65076-2F16-41df-8277-927D015EB76D";

// Takes the single-instance lock: a lock file of that name in the temporary
// folder. A lock left behind by a process that no longer runs is taken over.
// Null when another process holds the lock; the lock lasts while the result lives.
std::unique_ptr<QLockFile> acquireSingleInstance(const QString &name = QString::fromLatin1(kSingleInstanceName));

// Loads the tool's own translation (programDir + "/tr/" + toolFile) into own and
// Qt's ("/tr/qt_zh_CN") into qt. Only when the tool's own translation loads are
// both installed, Qt's first, so that the tool's texts are looked up first.
// Sets and returns chineseUiLoaded.
bool installChineseTranslations(const QString &programDir, const QString &toolFile, QTranslator &own,
                                QTranslator &qt);

// The classic Windows look, when this Qt has it; otherwise the style stays.
void applyWindowsStyle();

// What a program's main chose at build time.
struct DownloadToolBuild
{
    bool withUsb = true;
    QString translation;     // the Chinese builds' own translation ("download_usb_chs"); empty: English
    QString programDir;      // empty: the folder of the program
    QString lockName = QString::fromLatin1(kSingleInstanceName);
};

// The start-up of a download tool on an existing application object: single
// instance, translations, splash screen, style, main window (shown maximized),
// workers bound and the first firmware check, then the event loop. Returns the
// event loop's exit code, or -1 when another download tool runs.
int runDownloadTool(QApplication &app, const DownloadToolBuild &build);
