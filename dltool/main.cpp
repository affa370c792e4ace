// The entry of the four download tools. Each program is this file compiled with
// its own choices: DLTOOL_WITH_USB (1: the tool with USB, 0: COM ports only) and
// DLTOOL_TRANSLATION (the Chinese builds' own translation file, empty for English).
#include "dltool/startup.h"

#include <QApplication>

#ifndef DLTOOL_WITH_USB
#define DLTOOL_WITH_USB 1
#endif
#ifndef DLTOOL_TRANSLATION
#define DLTOOL_TRANSLATION ""
#endif

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DownloadToolBuild build;
    build.withUsb = DLTOOL_WITH_USB != 0;
    build.translation = QString::fromLatin1(DLTOOL_TRANSLATION);
    return runDownloadTool(app, build);
}
