#pragma once

#include <QString>

class QApplication;

namespace imeiwriter {

// The name that keeps the IMEI writer (English or Chinese) to one instance per machine.
inline constexpr char kSingleInstanceName[] = "Zarov8AA65076-2F16-41df-0621-927D015EB76D";

// What a program's main chose at build time.
struct ImeiWriterBuild
{
    QString translation; // the Chinese build's own translation ("zarov_chs"); empty: English
    QString programDir;  // empty: the folder of the program
    QString lockName = QString::fromLatin1(kSingleInstanceName);
};

// The start-up of the IMEI writer on an existing application object: translations
// (Chinese build), single instance, splash screen, style, the window shown maximized
// with its settings applied, then the event loop. Returns the event loop's exit code,
// or -1 when another IMEI writer runs.
int runImeiWriter(QApplication &app, const ImeiWriterBuild &build);

} // namespace imeiwriter
