/*
 * Holds the data of the two editions, mbsnwriter's and psnwriter's, as constant tables that the
 * shared engine reads, along with every text each edition shows. Texts are kept untranslated as
 * context and source pairs and are translated only when called, so one table serves both the
 * Chinese and the other builds.
 */
#include "snwriter/snedition.h"

#include "common/factoryblock.h"

#include <QCoreApplication>

namespace snwriter {

// Translates anew at each call, so a text fetched after the Chinese translation is installed comes
// out translated. Both pointers must stay valid for the program's life, which the string literals
// in the tables below do.
QString SnText::operator()() const
{
    return QCoreApplication::translate(context, source);
}

// QT_TRANSLATE_NOOP leaves the literal unchanged and only marks it for extraction. Each macro
// writes its context in both places, so the context stored for translate is the one the string is
// extracted under.
#define SN_MAIN(text) SnText{"MainWindow", QT_TRANSLATE_NOOP("MainWindow", text)}
#define SN_THREAD(text) SnText{"QWIMEIThread", QT_TRANSLATE_NOOP("QWIMEIThread", text)}

// Designated initializers must follow SnEdition's member order, or the table does not compile. The
// defaults agree: "0T10MZZZ201010001" and "0T10MZZZ20101****" are both 17 characters, the
// defaultLength, which lies inside 3 to 38. The mask's four '*' positions stand over the initial
// number's last four characters, "0001". Because datePlaceholders is true, checkSnInitNumber
// accepts one "##%%" group in an initial number here. If kMbsn is 41, as snedition.h lists,
// windowStart() is 1, and 38 characters plus the length byte end at window byte 39, the last one.
const SnEdition kMbsnEdition{
    .program = "mbsnwriter",
    .kind = MainboardSerial,
    .listName = "MBSN",
    .fieldOffset = FactoryBlock::kMbsn,
    .putField = putMbsn,
    .readBackOffset = 40,
    .lengthGroup = "BSNLEN",
    .minLength = 3,
    .maxLength = 38,
    .settingsFileName = "vevuz.cfg",
    .rootTag = "WBSN_TOOL",
    .defaultExcelFile = "mbsn.xls",
    .defaultInitNum = "0T10MZZZ201010001",
    .defaultMaskNum = "0T10MZZZ20101****",
    .defaultLength = 17,
    .datePlaceholders = true,
    .mutexName = "VEVUZ8AA65076-2F16-41df-0219-927D015EB76D",
    .translationFile = "vevuz_chs",
    .manualCn = "doc\\write_mbsn_tool_manual_cn.pdf",
    .manualEn = "doc\\write_mbsn_tool_manual_en.pdf",
    .windowTitle = SN_MAIN("Tarvix write mother board SN tool version 9.00.02"),
    .labelInput = SN_MAIN("Next MBSN input"),
    .labelWrite = SN_MAIN("Current MBSN write"),
    .labelRead = SN_MAIN("Read MBSN input"),
    .aboutTitle = SN_MAIN("About Tarvix VEVUZ tool"),
    .aboutText = SN_MAIN("Tarvix VEVUZ tool v8.00.14"),
    .invalidInput = SN_THREAD("Invalid SN"),
    .writeLine = SN_THREAD("Writing the MBSN to flash...(0%)"),
    .writeFailedManual = SN_THREAD("Write the MBSN failed!"),
    .writeFailedList = SN_THREAD("Write the MBSN error!"),
    .writeOk = SN_THREAD("Write the MBSN OK!"),
    .readBackFailed = SN_THREAD("Read MBSN from target failed!"),
    .noneLeft = SN_THREAD("Have not usable MBSN left!"),
    .readBackMismatch = SN_THREAD("The MBSN read from target is not the MBSN written!"),
    .historyAppendFailed = SN_THREAD("Can't write the MBSN to the history file!"),
    .settingsMissing = SN_MAIN("vevuz.cfg did not exist,we will create a new file!"),
    .settingsLengthMismatch =
        SN_MAIN("The length of init number and mask number must be equal to the length of max length of MBSN!"),
    .settingsLengthMissing = SN_MAIN("The configure file holds no length of the MBSN (BSNLEN)!"),
    .settingsLengthRange = SN_MAIN("The length of the MBSN in the configure file (%1) is out of range %2 to %3!"),
    .importFailed = SN_MAIN("Import MBSN from excel file failed!"),
    .customFailed = SN_MAIN("Custom MBSN failed!"),
    .customPartBad = SN_MAIN("The custom part of MBSN must be digits or letters!"),
    .customLength = SN_MAIN("The length  of the init and mask code must be equal to the max limited length!"),
    .customCounterTooWide = SN_MAIN("The custom part of MBSN has %1 positions; at most %2 can be counted!"),
    .historyReadFailed = SN_MAIN("Can't read the History MBSN file!"),
    .historyUpdateFailed = SN_MAIN("Can't update the History MBSN file!"),
};

// The same layout, for the phone serial number. Because datePlaceholders is false,
// checkSnInitNumber uses checkSn, so an initial number may hold only letters and digits. If kPsn
// is 91, as snedition.h lists, windowStart() is 91 - 88 = 3. At the maximum of 36, the field with
// its length byte then ends at window byte 39, which is why this maximum is two below MBSN's.
const SnEdition kPsnEdition{
    .program = "psnwriter",
    .kind = PhoneSerial,
    .listName = "PSN",
    .fieldOffset = FactoryBlock::kPsn,
    .putField = putPsn,
    .readBackOffset = 88,
    .lengthGroup = "PSNLEN",
    .minLength = 3,
    .maxLength = 36,
    .settingsFileName = "zuve.cfg",
    .rootTag = "ZUVE_TOOL",
    .defaultExcelFile = "psn.xls",
    .defaultInitNum = "T0000000000000000000",
    .defaultMaskNum = "T*******************",
    .defaultLength = 20,
    .datePlaceholders = false,
    .mutexName = "WPHONESN8AA65076-2F16-41df-0220-927D015EB76D",
    .translationFile = "zuve_chs",
    .manualCn = "doc\\write_phonesn_tool_manual_cn.pdf",
    .manualEn = "doc\\write_phonesn_tool_manual_en.pdf",
    .windowTitle = SN_MAIN("Tarvix write phone SN tool version 9.00.02"),
    .labelInput = SN_MAIN("Next PSN input"),
    .labelWrite = SN_MAIN("Current PSN write"),
    .labelRead = SN_MAIN("Read Phone SN"),
    .aboutTitle = SN_MAIN("About Tarvix ZUVE tool"),
    .aboutText = SN_MAIN("Tarvix ZUVE tool v8.00.14"),
    .invalidInput = SN_THREAD("Invalid SN"),
    .writeLine = SN_THREAD("Writing the PSN to flash...(0%)"),
    .writeFailedManual = SN_THREAD("Write the PSN failed!"),
    .writeFailedList = SN_THREAD("Write the PSN error!"),
    .writeOk = SN_THREAD("Write the PSN OK!"),
    .readBackFailed = SN_THREAD("Read PSN from target failed!"),
    .noneLeft = SN_THREAD("Have not usable PSN left!"),
    .readBackMismatch = SN_THREAD("The PSN read from target is not the PSN written!"),
    .historyAppendFailed = SN_THREAD("Can't write the PSN to the history file!"),
    .settingsMissing = SN_MAIN("zuve.cfg did not exist,we will create a new file!"),
    .settingsLengthMismatch =
        SN_MAIN("The length of init number and mask number must be equal to the length of max length of PSN!"),
    .settingsLengthMissing = SN_MAIN("The configure file holds no length of the PSN (PSNLEN)!"),
    .settingsLengthRange = SN_MAIN("The length of the PSN in the configure file (%1) is out of range %2 to %3!"),
    .importFailed = SN_MAIN("Import phone SN from excel file failed!"),
    .customFailed = SN_MAIN("Custom phone SN failed!"),
    .customPartBad = SN_MAIN("The custom part of phone SN must be digits or letters!"),
    .customLength = SN_MAIN("The length of the init and mask code must be equal to the max limited length!"),
    .customCounterTooWide = SN_MAIN("The custom part of phone SN has %1 positions; at most %2 can be counted!"),
    .historyReadFailed = SN_MAIN("Can't read the History phone SN file!"),
    .historyUpdateFailed = SN_MAIN("Can't update the History phone SN file!"),
};

#undef SN_MAIN
#undef SN_THREAD

} // namespace snwriter
