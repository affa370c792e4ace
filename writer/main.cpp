// The entry of the IMEI writer. Each program is this file compiled with its own
// choice: IMEIWRITER_TRANSLATION (the Chinese build's own translation file, empty
// for English).
#include "writer/imeistartup.h"

#include <QApplication>

#ifndef IMEIWRITER_TRANSLATION
#define IMEIWRITER_TRANSLATION ""
#endif

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    imeiwriter::ImeiWriterBuild build;
    build.translation = QString::fromLatin1(IMEIWRITER_TRANSLATION);
    return imeiwriter::runImeiWriter(app, build);
}
