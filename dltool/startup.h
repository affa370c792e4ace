#pragma once

#include "dialogs/appstartup.h"

#include <QString>

#include <memory>

class QApplication;

// The name that keeps every download tool (with or without USB, English or
// Chinese) to one instance per machine.
inline constexpr char kSingleInstanceName[] = "LRDownload8AA65076-2F16-41df-8277-927D015EB76D";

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
// event loop's exit code, or -1 when another download tool runs or the lock cannot be
// taken (acquireSingleInstance).
int runDownloadTool(QApplication &app, const DownloadToolBuild &build);
