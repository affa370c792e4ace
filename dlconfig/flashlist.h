#pragma once

#include "platform/messages.h"

#include <QList>
#include <QString>

#include <cstdint>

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
};

// The fields that the running program (toolProfile()) keeps.
FlashListFields flashListFieldsForProfile();

// Reads programDir + "/cfg/flashlist.cfg" and appends its entries to flashList
// (creating the cfg folder when it is missing). True when the file was read
// through. A missing file or a wrong root element is reported through the sink;
// a file that is not XML gives false without a message.
bool readFlashList(const QString &programDir, const MessageSink &sink, FlashListFields fields);
bool readFlashList(const QString &programDir, const MessageSink &sink);

// Reads programDir + "/cfg/lcdlist.cfg" and appends its entries to lcdList.
bool readLcdList(const QString &programDir, const MessageSink &sink);

// Looks the flash type up in flashList (first entry with exactly this name) and
// sets the flash geometry and the programmer and erase-file paths of
// downloadSettings; the addresses keep their low 24 bits and take the top byte
// from downloadSettings.flashBase. flashType itself is not changed. False, with
// a message through the sink and nothing changed, when the name is not listed or
// its entry has an address or size that is not a hexadecimal number or a factory
// sector too small for the factory block.
bool selectFlashType(const QString &name, const MessageSink &sink);

// Hexadecimal text ("0x" prefix allowed, blanks around it ignored) to a 32-bit
// number; false when the text is not such a number.
bool parseHex32(const QString &text, uint32_t &value);
