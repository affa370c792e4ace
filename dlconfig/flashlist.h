#pragma once

#include "platform/messages.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// One entry of the flash list (cfg/flashlist.cfg): a flash type with the places
// of its factory-setting and calibration sectors (hexadecimal texts), its erase
// images and its flash-programmer files. Every field is the element's text as
// found in the file; a missing element leaves its field empty.
struct FlashTypeRecord
{
    QString name;       // NAME
    QString eraseCalib; // ERASECALIB
    QString eraseFact;  // ERASEFACT
    QString eraseUser;  // ERASEUSR
    QString eraseAll;   // ERASEALL
    QString factAddr;   // FACTADDR
    QString factSize;   // FACTSIZE
    QString calibAddr;  // CALIBADDR
    QString calibSize;  // CALIBSIZE
    QString hstRamrun;  // HSTRAMRUN
    QString usbRamrun;  // USBRAMRUN
};

// One entry of the LCD list (cfg/lcdlist.cfg): display name and the LCD id text.
struct LcdTypeRecord
{
    QString id;    // ID
    QString value; // VALUE
};

// The lists of the whole process, in file order, duplicates kept. The readers
// append; nothing removes entries.
extern QList<FlashTypeRecord> flashList;
extern QList<LcdTypeRecord> lcdList;

// Which elements of a flash-list entry a program keeps. The download tool
// without USB has no USB programmer; the writers keep no erase images.
struct FlashListFields
{
    bool eraseFiles = true;
    bool usbRamrun = true;

    static FlashListFields forDownloadTool(bool withUsb) { return {true, withUsb}; }
    static FlashListFields forWriters() { return {false, true}; }
};

// Reads programDir + "/cfg/flashlist.cfg" and appends its entries to flashList
// (creating the cfg folder when it is missing). True when the file was read
// through. A missing file or a wrong root element is reported through the sink;
// a file that is not XML gives false without a message.
bool readFlashList(const QString &programDir, const MessageSink &sink, FlashListFields fields = {});

// Reads programDir + "/cfg/lcdlist.cfg" and appends its entries to lcdList.
bool readLcdList(const QString &programDir, const MessageSink &sink);

// The geometry of one flash type as its flash-list entry gives it, checked.
struct FlashGeometry
{
    uint32_t factAddr = 0; // as listed (the caller applies its flash base)
    uint32_t factSize = 0;
    uint32_t calibAddr = 0;
    uint32_t calibSize = 0;
    const FlashTypeRecord *entry = nullptr; // the entry, for its file names
};

// Looks the flash type up in flashList (first entry with exactly this name). Empty,
// with a message through the sink, when the name is not listed or its entry has an
// address or size that is not a hexadecimal number or a factory sector too small for
// the factory block.
std::optional<FlashGeometry> flashGeometry(const QString &name, const MessageSink &sink);

// Sets the flash geometry and the programmer and erase-file paths of downloadSettings
// from the flash type's entry; the addresses keep their low 24 bits and take the top
// byte from downloadSettings.flashBase; the USB programmer only when withUsb. flashType
// itself is not changed. False, with a message and nothing changed, as flashGeometry.
bool selectFlashType(const QString &name, const MessageSink &sink, bool withUsb);

// Hexadecimal text ("0x" prefix allowed, blanks around it ignored) to a 32-bit
// number; false when the text is not such a number.
bool parseHex32(const QString &text, uint32_t &value);
