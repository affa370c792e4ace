#pragma once

#include <QString>

#include <functional>

// The flash geometry header of a .lod firmware file and the erase images made
// from it.
//
// The header lines begin with '#' and name the flash type ("$mode"), the sector
// map ("$sectormap"), the flash base ("$base"), the offsets of the calibration,
// factory-setting and user-data areas ("$CALIB_BASE", "$FACT_SETTINGS_BASE",
// "$USER_DATA_BASE"), the user-data size ("$USER_DATA_SIZE") and a checksum over
// the data words ("#checksum=..."). parseLodHeader reads them, checks the
// checksum (a mismatch clears downloadJobState.lodChecksumOk), writes the four
// erase images into <programDir>/tmperase and, when the flash type is known,
// stores the geometry and the erase-file paths in downloadSettings.

enum class LodHeaderStatus {
    Ok,
    OpenFailed,       // the download file cannot be opened
    CalibrationImage, // a .cfp file carries no header
    Incomplete,       // a header key is missing or empty
    BadValue,         // a number or the sector map cannot be used
    BadFlashType,     // the "$mode" text is not a usable flash-type name
    EraseWriteFailed, // an erase image could not be written
    UnknownFlashType, // the flash type is not in the flash list
};

struct LodHeaderResult
{
    LodHeaderStatus status = LodHeaderStatus::Ok;
    QString message; // what went wrong, for the log or a message box; empty when ok
    // False when a .lod file was read through without finding a "#checksum=" line:
    // it is accepted (older files may lack the line), but it cannot be checked.
    bool checksumLinePresent = true;

    explicit operator bool() const { return status == LodHeaderStatus::Ok; }
};

// Looks a flash type up in the flash list and takes its programmer files; true when known.
using FlashTypeSelector = std::function<bool(const QString &flashType)>;

// Names of the generated erase images inside the tmperase folder.
inline constexpr char kEraseAllName[] = "/erase_all.lod";
inline constexpr char kEraseCalibName[] = "/erase_calib.lod";
inline constexpr char kEraseFactName[] = "/erase_fact.lod";
inline constexpr char kEraseUserName[] = "/erase_usr.lod";

// How the tool spells the hexadecimal digits of a checksum line it compares: the
// download tool with USB in capitals, the one without in small letters.
enum class ChecksumDigits { Upper, Lower };
constexpr ChecksumDigits checksumDigitsFor(bool withUsb) { return withUsb ? ChecksumDigits::Upper : ChecksumDigits::Lower; }

// programDir: the folder of the program (QCoreApplication::applicationDirPath()
// in the tools); the erase images go to its "tmperase" folder and nowhere else.
LodHeaderResult parseLodHeader(const QString &path, const QString &programDir,
                               const FlashTypeSelector &selectFlashType, ChecksumDigits digits);

// Whether the "#checksum=" line of a .lod file matches the sum of its data words
// as the file is now (true when it has no such line); false when it cannot be read.
bool lodChecksumMatches(const QString &path, ChecksumDigits digits);
