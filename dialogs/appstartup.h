#pragma once

#include <QString>

#include <memory>

class QLockFile;
class QTranslator;
class QWidget;

// What every program of the suite does at start and for help: one instance per
// machine, the Chinese translations of the Chinese builds, the classic Windows look,
// and the user manual in the desktop's viewer.

// Set by a Chinese build when its own translation loaded; selects the Chinese manual.
extern bool chineseUiLoaded;

// Takes the single-instance lock of a program: a lock file of that name in the
// temporary folder. A lock left behind by a process that no longer runs (on this machine,
// since it last started; its id not taken by another program) is taken over, also where
// QLockFile itself cannot (a full folder). The lock lasts while the result lives. Null
// when the lock is not taken, and then *refusal (when given) says why, for a box titled
// "Error" (context "MainWindow"):
// - "You have already run an application." when a running process holds it (or one of
//   another machine, which cannot be asked);
// - "The lock file <path> was left by a program that no longer runs, and it cannot be
//   removed or made again: <the system's reason>" (a read-only folder, another user's
//   file, or no room for the new one);
// - "The lock file <path> does not name the program that made it (it is empty or
//   damaged). ..." when it names no process: it is left as it is;
// - "Can't create the lock file <path>: <the system's reason>" when the temporary folder
//   takes no lock file (missing, read-only or full).
// Either way the program cannot be sure to run alone, and ends.
std::unique_ptr<QLockFile> acquireSingleInstance(const QString &name, QString *refusal = nullptr);

// Loads the tool's own translation (programDir + "/tr/" + toolFile) into own and
// Qt's ("/tr/qt_zh_CN") into qt. Only when the tool's own translation loads are
// both installed, Qt's first, so that the tool's texts are looked up first.
// Sets and returns chineseUiLoaded.
bool installChineseTranslations(const QString &programDir, const QString &toolFile, QTranslator &own,
                                QTranslator &qt);

// The classic Windows look, when this Qt has it; otherwise the style stays.
void applyWindowsStyle();

// The program that opens a manual: the desktop's opener, found on the PATH.
inline constexpr char kManualViewer[] = "xdg-open";

// Opens a manual (a path with '/', relative to the working directory) in the viewer,
// without waiting for it. A missing viewer or manual is a box titled "Warning" (in the
// context of the translation "MainWindow") whose text is the viewer's name or the
// manual's path; false then.
bool openManual(QWidget *parent, const QString &manual);
