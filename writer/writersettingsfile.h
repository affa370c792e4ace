#pragma once

#include "dlconfig/settingsfile.h"
#include "platform/messages.h"
#include "writer/imeiwritersettings.h"

#include <QString>

// The IMEI writer's settings file: programFolder + "/cfg/zarov.cfg", XML with the
// root ZAROV_TOOL, written as UTF-8 with an indentation of 4 and replaced
// atomically. Read once at start; saving rewrites only the elements that the file
// holds (comments, order and unknown elements stay). Problems are reported through
// the message sink (texts in the "MainWindow" translation context).
//
// The window keeps the SettingsFileState that loadImeiWriterSettings returns and
// hands it to saveImeiWriterSettings. A file that cannot be read, is not
// well-formed or has another root is reported with the reason, left alone (never
// saved over) and leaves settingsUsable false: no run starts.

QString imeiWriterSettingsPath(const QString &programFolder);

// Sets every field the file holds to the value of the default file (the password as
// the hash of "5820", the workbook programFolder + "/cfg/imei.xls"), the active pair
// from it, and flashBase 0x02000000.
void applyDefaultImeiWriterSettings(ImeiWriterSettings &settings, const QString &programFolder);

// Reads the file into settings, creating the cfg folder and the default file when
// the file is missing. After a successful read every key present is in the record,
// the active pair is chosen by imei14, flashBase is 0x02000000, and the values are
// checked: NUMBER outside 1..4 is reported and becomes 1, MAX_NUM outside 0..100000
// is reported and brought into that range, and with the custom source an initial
// number and mask that the setup dialog would refuse are reported (the source then
// generates nothing). settingsUsable and settingsFault tell the outcome; when the
// file cannot be used the defaults are put in force in memory.
SettingsFileState loadImeiWriterSettings(const QString &programFolder, ImeiWriterSettings &settings,
                                         const MessageSink &sink);

// Stores the record into the existing file: first the active pair back into the
// 14- or 15-digit keys (in the record too), a password in the clear as its hash;
// then each element found gets its field's value (an element without a text node
// gets one). Every failure is reported ("Write Configure file failed!") and returns
// false, leaving the file as it was; a file refused at load is never written.
bool saveImeiWriterSettings(const SettingsFileState &state, ImeiWriterSettings &settings, const MessageSink &sink);

// Writes the complete default file to path, replacing any file there ("Create
// configure error!" on failure).
bool createImeiWriterSettingsFile(const QString &path, const QString &programFolder, const MessageSink &sink);

// The setup dialog's rules for the custom source's initial number and mask: the
// number of 14 (imei14) or 15 ASCII digits, the mask ending in one run of '*', as
// long as the number, and equal to it wherever it holds no '*'.
struct CustomNumberCheck
{
    enum Field { None, InitNumber, Mask };
    Field field = None; // the line to correct
    QString message;    // the dialog's text ("QImeiSetupDialog" context)
    bool ok() const { return field == None; }
};
CustomNumberCheck checkCustomNumber(const QString &initNum, const QString &maskNum, bool imei14);
