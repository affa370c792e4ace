#pragma once

#include "snwriter/snedition.h"

#include <QString>

class QApplication;

namespace snwriter {

// What a serial-number writer's main chose at build time.
struct SnWriterBuild
{
    const SnEdition *edition = &kMbsnEdition;
    bool chinese = false; // loads the edition's translation ("vevuz_chs", "zuve_chs")
    QString programDir;   // empty: the folder of the program
    QString lockName;     // empty: the edition's single-instance name
};

// The start-up of a serial-number writer on an existing application object:
// translations (Chinese build), single instance, splash screen, style, the window
// shown maximized with its settings applied, then the event loop. Returns the event
// loop's exit code, or -1 when another instance of the same writer runs.
int runSnWriter(QApplication &app, const SnWriterBuild &build);

} // namespace snwriter
