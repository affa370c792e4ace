// The entry of the serial-number writers. Each program is this file compiled with its
// own choices: SNWRITER_PHONE (1: psnwriter, the phone serial number; 0: mbsnwriter,
// the mainboard serial number) and SNWRITER_CHINESE (1: the Chinese build).
#include "snwriter/snstartup.h"

#include <QApplication>

#ifndef SNWRITER_PHONE
#define SNWRITER_PHONE 0
#endif
#ifndef SNWRITER_CHINESE
#define SNWRITER_CHINESE 0
#endif

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    snwriter::SnWriterBuild build;
    build.edition = SNWRITER_PHONE ? &snwriter::kPsnEdition : &snwriter::kMbsnEdition;
    build.chinese = SNWRITER_CHINESE != 0;
    return snwriter::runSnWriter(app, build);
}
