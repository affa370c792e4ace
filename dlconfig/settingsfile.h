#pragma once

#include "download/downloadsettings.h"
#include "download/jobstate.h"
#include "platform/messages.h"

#include <QString>

// The download tools' settings file: "download_usb.cfg" in the tool with USB,
// "download.cfg" in the tool without (chosen by toolProfile().withUsb), in the
// "cfg" folder of the program folder. XML, root DOWNLOAD_TOOL, written with an
// indentation of 4.
//
// The main window keeps the SettingsFileState returned by readSettingsFile and
// hands it to writeSettingsFile whenever the settings change. Problems are
// reported through the message sink (texts in the "MainWindow" translation context).

// Mainboard and phone serial-number lengths that the factory block can hold.
constexpr int kMinSnLength = 1;
constexpr int kMaxMbsnLength = 49;
constexpr int kMaxPsnLength = 52;
constexpr int kDefaultMbsnLength = 16;
constexpr int kDefaultPsnLength = 20;

enum class SettingsReadOutcome {
    Read,           // the file was read
    CreatedDefault, // the file was missing; the default file was written and read
    DefaultsOnly,   // the file was missing and the default file could not be written
    Unreadable,     // the file exists but cannot be read: left alone
    Malformed,      // the file is not well-formed XML: left alone
    WrongRoot,      // the file is not a settings file of the download tool: left alone
};

struct SettingsFileState
{
    QString path; // full path of the settings file
    SettingsReadOutcome outcome = SettingsReadOutcome::Read;

    // The last read refused the file: the updater leaves it alone, so that a file
    // the tool could not understand is never overwritten with the defaults.
    bool storeRefused() const
    {
        return outcome == SettingsReadOutcome::Unreadable || outcome == SettingsReadOutcome::Malformed
            || outcome == SettingsReadOutcome::WrongRoot;
    }
};

// "download_usb.cfg" or "download.cfg".
QString settingsFileName();
// programFolder + "/cfg/" + settingsFileName() (program folder with forward slashes).
QString settingsFilePath(const QString &programFolder);

// Sets every field kept in the settings file to its default: 16 used rows
// "COM1".."COM16" at 921600, password "5820" (as its hash), lengths 16 and 20,
// the Excel workbooks in the "cfg" folder of the program folder. Leaves the
// derived fields (flash geometry, programmer and erase paths) and usbPortList alone.
void applyDefaultSettings(DownloadSettings &settings, const QString &programFolder);

// Reads the settings file of the program folder into settings, creating the "cfg"
// folder and the default file when they are missing. When the file cannot be used
// (unreadable, not well-formed, wrong root, or missing and not creatable) the
// defaults are put in force in memory. Afterwards portList holds exactly 16 rows,
// the serial-number lengths lie in range and are copied into jobState.
SettingsFileState readSettingsFile(const QString &programFolder, DownloadSettings &settings,
                                   DownloadJobState &jobState, const MessageSink &sink);

// Stores the current settings into the existing file by replacing the value texts
// of the elements it holds (comments, element order and unknown elements stay).
// A password in the clear is replaced by its hash, in settings as well. The file is
// replaced atomically; every failure is reported ("Write Configure file failed!")
// and returns false, leaving the file as it was.
bool writeSettingsFile(const SettingsFileState &state, DownloadSettings &settings, const MessageSink &sink);

// Writes a complete default file to path ("Create configure error!" on failure).
bool createDefaultSettingsFile(const QString &path, const QString &programFolder, const MessageSink &sink);
