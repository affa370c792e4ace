#pragma once

#include "download/serialpool.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>

// The serial-number writers: mbsnwriter writes the mainboard serial number (MBSN),
// psnwriter the phone serial number (PSN). They are one program that differs only in
// the data below; each program's main chooses its edition, and everything of the
// edition's engine takes it as an argument, so that both editions live side by side
// in one process.
namespace snwriter {

// A text of the edition, translated where it is shown, in its translation context.
struct SnText
{
    const char *context = "";
    const char *source = "";
    QString operator()() const;
};

struct SnEdition
{
    const char *program;  // "mbsnwriter", "psnwriter"
    SerialKind kind;      // which of the download tools' serial numbers it is
    const char *listName; // "MBSN", "PSN": the Excel sheet and the name in fill messages

    // The field in the factory sector: the first three characters from fieldOffset,
    // then the length byte (length + 1), then the other characters (see putSn).
    size_t fieldOffset; // 41, 91
    // Writes the field into a factory block (common/factoryblock.h: putMbsn, putPsn).
    bool (*putField)(QByteArrayView text, int length, uint8_t *block, size_t size);
    // The read-back window: kReadBackWords words from factory address + readBackOffset.
    uint32_t readBackOffset; // 40, 88

    // The serial-number length: the settings' length group (its first child, named
    // LEN in the default file) and the lengths the field and the window can hold.
    const char *lengthGroup; // "BSNLEN", "PSNLEN"
    int minLength;           // 3
    int maxLength;           // 38, 36: the field ends inside the 40-byte window

    // The settings file in the program folder's "cfg" folder and its defaults.
    const char *settingsFileName; // "vevuz.cfg", "zuve.cfg"
    const char *rootTag;          // "WBSN_TOOL", "ZUVE_TOOL"
    const char *defaultExcelFile; // in "cfg": "mbsn.xls", "psn.xls"
    const char *defaultInitNum;
    const char *defaultMaskNum;
    int defaultLength; // 17, 20

    // "##" (month) and "%%" (day) in initial numbers and generated numbers.
    bool datePlaceholders;

    // Start-up.
    const char *mutexName;       // the single-instance mutex
    const char *translationFile; // in "tr": "vevuz_chs", "zuve_chs" (Chinese builds)
    const char *manualCn;        // "doc\\..._cn.pdf"
    const char *manualEn;

    // Window texts ("MainWindow").
    SnText windowTitle;
    SnText labelInput;
    SnText labelWrite;
    SnText labelRead;
    SnText aboutTitle;
    SnText aboutText;

    // Writer thread status lines ("QWIMEIThread").
    SnText invalidInput;     // "Invalid SN"
    SnText writeLine;        // "Writing the MBSN to flash...(0%)"
    SnText writeFailedManual;
    SnText writeFailedList;
    SnText writeOk;
    SnText readBackFailed;
    SnText noneLeft;         // "Have not usable MBSN left!"
    SnText readBackMismatch; // the number read back is not the number written
    SnText historyAppendFailed;

    // Settings file, sources and history ("MainWindow").
    SnText settingsMissing;        // "vevuz.cfg did not exist,we will create a new file!"
    SnText settingsLengthMismatch; // initial number or mask not of the configured length
    SnText settingsLengthMissing;  // no length group in the file
    SnText settingsLengthRange;    // the length outside minLength..maxLength
    SnText importFailed;           // "Import MBSN from excel file failed!"
    SnText customFailed;           // "Custom MBSN failed!"
    SnText customPartBad;          // "The custom part of MBSN must be digits or letters!"
    SnText customLength;           // init and mask not of the configured length
    SnText customCounterTooWide;   // more than 19 counter positions
    SnText historyReadFailed;      // "Can't read the History MBSN file!"
    SnText historyUpdateFailed;    // "Can't update the History MBSN file!"

    // Where the field lies in the read-back window: the first character at
    // windowStart(), the length byte three bytes later.
    size_t windowStart() const { return fieldOffset - readBackOffset; }
    // One past the field's last byte in the sector, for a length.
    size_t fieldEnd(int length) const { return fieldOffset + size_t(length) + 1; }
    bool lengthInRange(int length) const { return length >= minLength && length <= maxLength; }
};

// Ten words are read back after a write.
constexpr int kReadBackWords = 10;
constexpr int kReadBackBytes = kReadBackWords * 4;

// The most '*' positions the custom source counts through (a 64-bit counter).
constexpr int kMaxCounterDigits = 19;

extern const SnEdition kMbsnEdition;
extern const SnEdition kPsnEdition;

} // namespace snwriter
