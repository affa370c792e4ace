#pragma once

#include "dlconfig/settingsfile.h"
#include "platform/messages.h"
#include "snwriter/snedition.h"
#include "writer/imeiwritersettings.h"

#include <QString>

#include <cstdint>

namespace snwriter {

// The serial-number writers' settings: one process-wide record, filled from the
// edition's settings file (cfg/vevuz.cfg or cfg/zuve.cfg), edited by the setup
// dialog, completed by the flash-type selection and read by the writer thread (which
// takes a snapshot when a run starts). It has no lock: only the GUI thread changes
// it, and never while a run is active.
struct SnWriterSettings : WriterSettings
{
    int32_t snLen = 0;      // first child of BSNLEN (mbsnwriter) or PSNLEN (psnwriter)
    QString snLenText;      // its text as the last read found it
    QString initNum;        // SOURCE/CUSTOM/INIT_NUM
    QString maskNum;        // SOURCE/CUSTOM/MASK_NUM

    // The file held a usable length: saving writes snLen back. Otherwise the length
    // group is left as the file has it, for the user to mend.
    bool lengthValid = false;
};

extern SnWriterSettings snWriterSettings;
// The serial-number length in force: snLen of the last read that found a usable
// length, 0 until then (and after a read whose length is missing or out of range).
extern int snLength;

// The factory-sector sizes the edition can use: whole words, at least 800 bytes (the
// flag words and the fields the download tools keep there) and at least the end of
// the serial-number field. The writer reads and programs the one sector; there is no
// backup copy beside it, but a sector above 64 KiB is a mistyped flash list (every
// handset would take that much to read, erase and program, and as much memory).
uint32_t minFactSize(const SnEdition &edition, int length);
constexpr uint32_t kSnWriterMaxFactSize = 0x10000;
WriterFactSizeRule snFactSizeRule(const SnEdition &edition, int length);

// Looks the flash type up in flashList (read with FlashListFields::forWriters()) and
// applies its geometry and programmer paths to the settings; selectedFlashType = name.
// False, with a message, when the name is not listed or its factory sector is not a
// size the edition can use with settings.snLen (snFactSizeRule): no run starts then.
bool selectWriterFlashType(const SnEdition &edition, const QString &name, SnWriterSettings &settings,
                           const MessageSink &sink);

// Why no run may start on these settings, or the empty text when one may: the file
// could not be used, the length is missing or out of the edition's range, the flash
// type in force is not the configured one, or its factory sector is not a size the
// edition can use (snFactSizeRule: it does not hold the field, is not whole words or
// is above 64 KiB).
QString writerRunRefusal(const SnEdition &edition, const SnWriterSettings &settings);

// ---------------------------------------------------------------------------
// The settings file: programFolder + "/cfg/" + the edition's file name, XML with the
// edition's root, written as UTF-8 with an indentation of 4 and replaced atomically.
// Read once at start; saving rewrites only the elements that the file holds
// (comments, order and unknown elements stay). Problems are reported through the
// message sink ("MainWindow" translation context).

QString snWriterSettingsPath(const SnEdition &edition, const QString &programFolder);

// Sets every field the file holds to the value of the default file (the password as
// the hash of "5820", the workbook in the program folder's "cfg" folder), and
// flashBase 0x02000000.
void applyDefaultSnWriterSettings(const SnEdition &edition, SnWriterSettings &settings,
                                  const QString &programFolder);

// Reads the file into settings, creating the cfg folder and the default file when the
// file is missing. After a successful read flashBase is 0x02000000, and:
// - a length group that is missing, or whose value is not a number within the
//   edition's range, is reported and refuses runs (settingsUsable false, the length
//   in force 0);
// - otherwise the length is put in force (*lengthInForce = snLen), and an initial
//   number or mask of another length is reported (the read still counts).
// A file that cannot be read, is not well-formed or has another root is reported,
// left alone and refuses runs; the defaults are then in force in memory and
// *lengthInForce is left as it was.
SettingsFileState loadSnWriterSettings(const SnEdition &edition, const QString &programFolder,
                                       SnWriterSettings &settings, const MessageSink &sink,
                                       int *lengthInForce = &snLength);

// Stores the record into the existing file (see saveWriterSettingsFile): every key of
// the file's tree, the length (snLen) only when the file held a usable one, a
// password in the clear as its hash. Every failure is reported ("Write Configure file
// failed!") and returns false, leaving the file as it was.
bool saveSnWriterSettings(const SnEdition &edition, const SettingsFileState &state, SnWriterSettings &settings,
                          const MessageSink &sink);

// Writes the complete default file to path, replacing any file there ("Create
// configure error!" on failure).
bool createSnWriterSettingsFile(const SnEdition &edition, const QString &path, const QString &programFolder,
                                const MessageSink &sink);

} // namespace snwriter
