/*
 * Loads, stores and creates the download tool's XML settings file through one key table, rootKeys,
 * which maps each element to a DownloadSettings field, so reading, in-place updating and building
 * the default file share the same names and positions. readSettingsFile creates the default file
 * when it is absent and falls back to in-memory defaults when a file is refused. Every path
 * through it then ends in the same tail: pad or trim the port rows, clamp the serial-number
 * lengths, copy them into the job state, and check the custom strings against them.
 * writeSettingsFile rewrites only the value texts of an existing file, and the PORT_LIST hooks
 * below handle the rows, which the generic walkers leave to them.
 */
#include "dlconfig/settingsfile.h"

#include "dlconfig/passwordhash.h"
#include "dlconfig/settingskeys.h"
#include "dlconfig/xmlsettings.h"
#include "platform/profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>

#include <vector>

namespace {

using namespace SettingsKeys;
using XmlSettings::firstChildText;
using XmlSettings::putText;
using XmlSettings::textElement;

using Key = SettingsKey<DownloadSettings>;

// Element names are compared exactly by the reader, the updater and the builder, so changing the
// case of one here would make the matching elements in existing files unknown.
const QString kRootTag = QStringLiteral("DOWNLOAD_TOOL");
const QString kPortTag = QStringLiteral("PORT");
const QString kUsedTag = QStringLiteral("USED");
const QString kComTag = QStringLiteral("COM");
const QString kBaudTag = QStringLiteral("BAUD");
// Baud text given to a row whose PORT has no BAUD child, to rows added by padding, and to every
// default row.
const QString kDefaultBaud = QStringLiteral("921600");

// ---------------------------------------------------------------------------
// Messages

QString defaultsInUseNote()
{
    // Appended after the fault text when a file is refused, because a refused file keeps its
    // contents and later writes to it are blocked.
    return QCoreApplication::translate("MainWindow",
                                       "The default settings are in use; the file is left unchanged.");
}

// ---------------------------------------------------------------------------
// Reading

void readPorts(const QDomElement &list, DownloadSettings &s)
{
    // Only PORT children count as rows; text, comments and other elements in the list are skipped,
    // so they never shift the row numbering.
    for (QDomNode n = list.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!n.isElement() || n.toElement().tagName() != kPortTag)
            continue;
        PortRecord record;
        // Set before the children are scanned so that a PORT without BAUD still gets the default;
        // USED and COM keep whatever PortRecord default-constructs to when they are absent.
        record.baud = kDefaultBaud;
        for (QDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling()) {
            if (!c.isElement())
                continue;
            const QString tag = c.toElement().tagName();
            // The comparison is exact and case-sensitive: only the text Yes gives true, while No,
            // yes or an empty element give false.
            if (tag == kUsedTag)
                record.used = firstChildText(c) == QLatin1String("Yes");
            else if (tag == kComTag)
                record.com = firstChildText(c);
            else if (tag == kBaudTag)
                record.baud = firstChildText(c);
        }
        // Rows are appended to what portList already holds; readSettingsFile clears it before the
        // walk, and a second PORT_LIST element would add its rows after the first one's.
        s.portList.append(record);
    }
}

// The window, the setup dialog and the workers address rows 0..15.
void normalisePortList(DownloadSettings &s)
{
    // Extra rows are dropped from the end, so a file with 18 PORT elements keeps its first 16.
    while (s.portList.size() > kPortRows)
        s.portList.removeLast();
    while (s.portList.size() < kPortRows) {
        PortRecord record;
        record.used = false;
        // Padded rows are unused and named after their position: with 14 rows read, the padding
        // adds COM15 and then COM16, because size() grows by one on each pass.
        record.com = QStringLiteral("COM%1").arg(s.portList.size() + 1);
        record.baud = kDefaultBaud;
        s.portList.append(record);
    }
}

// A length the factory block cannot hold would make every serial number fail its
// check, or overrun the field when written.
void checkSnLengths(DownloadSettings &s, const MessageSink &sink)
{
    // Each length is checked on its own and reset to its default with a message; for example, a
    // BSNLEN of 0 or 50 falls outside 1..49 and becomes 16.
    if (s.bsnLen < kMinSnLength || s.bsnLen > kMaxMbsnLength) {
        report(sink, MessageIcon::Critical, QCoreApplication::translate("MainWindow", "Warning"),
               QCoreApplication::translate(
                   "MainWindow",
                   "The length of the MBSN in the configure file (%1) is out of range %2 to %3, the default length %4 is used!")
                   .arg(s.bsnLen)
                   .arg(kMinSnLength)
                   .arg(kMaxMbsnLength)
                   .arg(kDefaultMbsnLength));
        s.bsnLen = kDefaultMbsnLength;
    }
    // The phone limit is 52 against the mainboard's 49, so a PSNLEN of 50 passes here but a PSNLEN
    // of 53 is replaced by 20.
    if (s.psnLen < kMinSnLength || s.psnLen > kMaxPsnLength) {
        report(sink, MessageIcon::Critical, QCoreApplication::translate("MainWindow", "Warning"),
               QCoreApplication::translate(
                   "MainWindow",
                   "The length of the PSN in the configure file (%1) is out of range %2 to %3, the default length %4 is used!")
                   .arg(s.psnLen)
                   .arg(kMinSnLength)
                   .arg(kMaxPsnLength)
                   .arg(kDefaultPsnLength));
        s.psnLen = kDefaultPsnLength;
    }
}

// The custom (generated) serial numbers must fit the configured lengths; the
// sources generate nothing otherwise. Phone first.
void checkCustomSnLengths(const DownloadSettings &s, const MessageSink &sink)
{
    // This is only reported and never corrected: the init string and the mask must both match the
    // configured length exactly. For example, PSNLEN 20 with a 19-character mask warns. finish
    // runs this after checkSnLengths, so it compares against the clamped lengths.
    if (s.usePsn && s.psnSourceType == 3
        && (s.psnLen != s.psnInitNum.size() || s.psnLen != s.psnMaskNum.size()))
        report(sink, MessageIcon::Critical, QCoreApplication::translate("MainWindow", "Warning"),
               QCoreApplication::translate("MainWindow",
                                           "The length of the PSN was not equal to the length of the custum string!"));
    if (s.useMbsn && s.mbsnSourceType == 3
        && (s.bsnLen != s.mbsnInitNum.size() || s.bsnLen != s.mbsnMaskNum.size()))
        report(sink, MessageIcon::Critical, QCoreApplication::translate("MainWindow", "Warning"),
               QCoreApplication::translate("MainWindow", "The length of Init or Mask code of MBSN error!"));
}

// ---------------------------------------------------------------------------
// Writing

void writePort(QDomElement port, const PortRecord &record)
{
    // Only the USED, COM and BAUD children the PORT already has are rewritten; a missing one is
    // not added, so that value of the row is not stored.
    for (QDomNode c = port.firstChild(); !c.isNull(); c = c.nextSibling()) {
        if (!c.isElement())
            continue;
        const QString tag = c.toElement().tagName();
        if (tag == kUsedTag)
            putText(c, record.used ? QStringLiteral("Yes") : QStringLiteral("No"));
        else if (tag == kComTag)
            putText(c, record.com);
        else if (tag == kBaudTag)
            putText(c, record.baud);
    }
}

// The n-th PORT element takes the n-th row, as the reader counts them;
// elements beyond the rows held stay as they are.
void writePorts(QDomElement list, const DownloadSettings &s, int &row)
{
    // row is the walk's listRow, which is shared by reference, so the count carries across every
    // PORT_LIST element in the file and not just this one.
    for (QDomNode p = list.firstChild(); !p.isNull(); p = p.nextSibling()) {
        if (!p.isElement() || p.toElement().tagName() != kPortTag)
            continue;
        // row keeps counting past the end of portList, so with 16 rows held, a 17th PORT element
        // is skipped and row ends at 17.
        if (row < s.portList.size())
            writePort(p.toElement(), s.portList.at(row));
        ++row;
    }
}

// Used only for a newly created file, where the list element is empty. Every row gets all three
// children, so a later writePort finds each value to rewrite.
void buildPorts(QDomDocument &doc, QDomElement list, const DownloadSettings &s)
{
    for (const PortRecord &record : s.portList) {
        QDomElement port = doc.createElement(kPortTag);
        port.appendChild(textElement(doc, kUsedTag, record.used ? QStringLiteral("Yes") : QStringLiteral("No")));
        port.appendChild(textElement(doc, kComTag, record.com));
        port.appendChild(textElement(doc, kBaudTag, record.baud));
        list.appendChild(port);
    }
}

// ---------------------------------------------------------------------------
// The element tree of the file. USE_USB (only in the USB tool's file), PASSWORD,
// PSNLEN and BSNLEN keep their value in a child element (named as here in the
// files the tool writes; any name is read).

// Children of DOWNLOAD_TOOL, in the order of the default file.
const std::vector<Key> &rootKeys()
{
    using S = DownloadSettings;
    // Built on the first call and shared by the reader, the updater and the builder. Entry order
    // fixes the element order of a newly built file; reading and updating look keys up by tag, so
    // the order in an existing file does not matter. Tags need only be unique among siblings, as
    // FLAG and SOURCE_TYPE repeat under different groups. USE_USB is skipped by every walker when
    // the walk has withUsb false.
    static const std::vector<Key> keys = {
        usbOnly(held(yesNo("USE_USB", &S::useUsb), "Text")),
        list<S>("PORT_LIST", readPorts, writePorts, buildPorts),
        group("PROBETYPE", {yesNo("ISWAIT", &S::isWait)}),
        group("FILEPATH",
              {
                  text("DOWNLOAD_FILE", &S::downloadFile),
                  yesNo("ISUPDATE", &S::isUpdate),
                  text("UPDATE_FILE", &S::updateFile),
                  yesNo("CFP_AUDIO", &S::cfpAudio),
                  yesNo("CFP_RF", &S::cfpRf),
                  yesNo("CFP_GPADC", &S::cfpGpadc),
                  yesNo("CFP_ALL", &S::cfpAll),
                  yesNo("UPD_CFP_AUDIO", &S::updCfpAudio),
                  yesNo("UPD_CFP_RF", &S::updCfpRf),
                  yesNo("UPD_CFP_GPADC", &S::updCfpGpadc),
                  yesNo("UPD_CFP_ALL", &S::updCfpAll),
                  yesNo("ISCFGCANCFG", &S::isCfgCanCfg),
                  yesNo("ISAUDONLY", &S::isAudOnly),
                  yesNo("ISLCDCANCFG", &S::isLcdCanCfg),
                  yesNo("SELLCD", &S::selLcd),
                  text("LCDID", &S::lcdId),
              }),
        group("FLASH",
              {
                  text("TYPE", &S::flashType),
                  yesNo("ERASE_USER", &S::eraseUser),
                  yesNo("ERASE_CALIB", &S::eraseCalib),
                  yesNo("ERASE_FACT", &S::eraseFact),
                  yesNo("ERASE_ALL", &S::eraseAll),
                  yesNo("ISERASECANCFG", &S::isEraseCanCfg),
              }),
        group("SETFLAG",
              {
                  group("SETBIT", {yesNo("ISSET", &S::isSet), text("FLAG", &S::setBitFlag)}),
                  group("PREBIT", {yesNo("ISGET", &S::isGet), text("FLAG", &S::preBitFlag)}),
                  group("SETFUN", {yesNo("ISFUN", &S::isFun), text("FLAG", &S::setFunFlag)}),
                  yesNo("ISCANCFG", &S::isCanCfg),
                  yesNo("ISSETUID", &S::isSetUid),
                  yesNo("ISRFCRC", &S::isRfCrc),
                  yesNo("ISRFCHK", &S::isRfChk),
              }),
        group("SNSELECT",
              {
                  group("MBSNSOURCE",
                        {
                            yesNo("USEMBSN", &S::useMbsn),
                            number("SOURCE_TYPE", &S::mbsnSourceType),
                            text("FROM_EXCEL", &S::mbsnExcelFile),
                            group("CUSTOM", {text("INIT_NUM", &S::mbsnInitNum), text("MASK_NUM", &S::mbsnMaskNum)}),
                            number("MAX_NUM", &S::mbsnMaxNum),
                        }),
                  group("PSNSOURCE",
                        {
                            yesNo("USEPSN", &S::usePsn),
                            number("SOURCE_TYPE", &S::psnSourceType),
                            text("FROM_EXCEL", &S::psnExcelFile),
                            group("CUSTOM", {text("INIT_NUM", &S::psnInitNum), text("MASK_NUM", &S::psnMaskNum)}),
                            number("MAX_NUM", &S::psnMaxNum),
                        }),
              }),
        held(text("PASSWORD", &S::password), "Text"),
        held(number("PSNLEN", &S::psnLen), "LEN"),
        held(number("BSNLEN", &S::bsnLen), "LEN"),
    };
    return keys;
}

QString programFolderPath(const QString &programFolder)
{
    // Only the separators change: C:\Tool becomes C:/Tool, so that the "/cfg/" parts appended by
    // callers use the same separator.
    return QDir::fromNativeSeparators(programFolder);
}

} // namespace

QString settingsFileName()
{
    // The tool profile is consulted at each call, not cached.
    return toolProfile().withUsb ? QStringLiteral("download_usb.cfg") : QStringLiteral("download.cfg");
}

QString settingsFilePath(const QString &programFolder)
{
    // For example, the folder C:\Tool in the tool without USB gives C:/Tool/cfg/download.cfg.
    return programFolderPath(programFolder) + QStringLiteral("/cfg/") + settingsFileName();
}

void applyDefaultSettings(DownloadSettings &s, const QString &programFolder)
{
    const QString folder = programFolderPath(programFolder);
    s.useUsb = false;
    s.portList.clear();
    // Default rows are all marked used, unlike the unused rows that normalisePortList adds when
    // padding a file's short list.
    for (int r = 1; r <= kPortRows; ++r) {
        PortRecord record;
        record.used = true;
        record.com = QStringLiteral("COM%1").arg(r);
        record.baud = kDefaultBaud;
        s.portList.append(record);
    }
    s.isWait = false;
    s.downloadFile = QStringLiteral("Undefined");
    s.isUpdate = false;
    s.updateFile = QStringLiteral("Undefined");
    s.cfpAudio = s.cfpRf = s.cfpGpadc = s.cfpAll = false;
    s.updCfpAudio = s.updCfpRf = s.updCfpGpadc = s.updCfpAll = false;
    // This is the one default here that depends on the tool: true without USB and false with it.
    s.isCfgCanCfg = !toolProfile().withUsb;
    s.isAudOnly = true;
    s.isLcdCanCfg = false;
    s.selLcd = false;
    s.lcdId = QStringLiteral("0x0000916300000000");
    s.flashType = QStringLiteral("flsh_spi32m");
    s.eraseUser = s.eraseCalib = s.eraseFact = s.eraseAll = false;
    s.isEraseCanCfg = false;
    s.isSet = true;
    s.setBitFlag = QStringLiteral("0x01");
    s.isGet = false;
    s.preBitFlag = QStringLiteral("0x00");
    s.isFun = false;
    s.setFunFlag = QStringLiteral("0x00");
    s.isCanCfg = s.isSetUid = s.isRfCrc = s.isRfChk = false;
    s.useMbsn = false;
    s.mbsnSourceType = 1;
    // Workbook paths are absolute under the program folder, so the defaults depend on
    // programFolder, and createDefaultSettingsFile writes these full paths into the new file.
    s.mbsnExcelFile = folder + QStringLiteral("/cfg/mbsn.xls");
    // Each init string and its mask are 16 characters here and 20 for the phone, matching the
    // default lengths, so the defaults pass checkCustomSnLengths.
    s.mbsnInitNum = QStringLiteral("T10MZZZ201010001");
    s.mbsnMaskNum = QStringLiteral("T10MZZZ20101****");
    s.mbsnMaxNum = 10000;
    s.usePsn = false;
    s.psnSourceType = 1;
    s.psnExcelFile = folder + QStringLiteral("/cfg/psn.xls");
    s.psnInitNum = QStringLiteral("00000000000000000000");
    s.psnMaskNum = QStringLiteral("000000000000********");
    s.psnMaxNum = 10000;
    // Hashed once per process: the key derivation is slow on purpose, and every
    // settings file that cannot be used puts the defaults in force.
    static const QString defaultPasswordHash = hashPassword(QStringLiteral("5820"));
    s.password = defaultPasswordHash;
    s.psnLen = kDefaultPsnLength;
    s.bsnLen = kDefaultMbsnLength;
}

SettingsFileState readSettingsFile(const QString &programFolder, DownloadSettings &s, DownloadJobState &jobState,
                                   const MessageSink &sink)
{
    const bool withUsb = toolProfile().withUsb;
    const QString folder = programFolderPath(programFolder);
    SettingsFileState state;
    // Kept in the returned state so writeSettingsFile later targets the same file that was read.
    state.path = settingsFilePath(folder);
    // Paths are UTF-8 throughout here, so they need no conversion to a local code page.

    // A failure to create the folder shows up as the file not being written.
    QDir().mkpath(folder + QStringLiteral("/cfg"));

    // applyDefaultSettings rebuilds portList with 16 rows, so the padding step in finish then has
    // nothing to add.
    auto useDefaults = [&](SettingsReadOutcome outcome) {
        applyDefaultSettings(s, folder);
        state.outcome = outcome;
    };

    // Every return goes through here, so jobState receives the clamped lengths and not the raw
    // ones, and the custom-string check sees the clamped values too.
    auto finish = [&]() {
        normalisePortList(s);
        checkSnLengths(s, sink);
        jobState.mbsnLength = s.bsnLen;
        jobState.psnLength = s.psnLen;
        checkCustomSnLengths(s, sink);
        return state;
    };

    bool created = false;
    // A missing file is created from the defaults and then parsed and walked like any other file,
    // so a freshly written file goes through the same reader.
    if (!QFileInfo::exists(state.path)) {
        report(sink, MessageIcon::Critical, QCoreApplication::translate("MainWindow", "Warning"),
               withUsb ? QCoreApplication::translate("MainWindow",
                                                     "download_usb.cfg did not exist,we will create a new file!")
                       : QCoreApplication::translate("MainWindow",
                                                     "download.cfg did not exist,we will create a new file!"));
        if (!createDefaultSettingsFile(state.path, folder, sink)) {
            // DefaultsOnly is not among the outcomes that storeRefused lists, so later writes are
            // not blocked up front.
            useDefaults(SettingsReadOutcome::DefaultsOnly);
            return finish();
        }
        created = true;
    }

    QDomDocument doc;
    QString fault;
    const SettingsReadOutcome outcome = readDocument(state.path, kRootTag, doc, fault);
    // Unreadable, Malformed and WrongRoot all land here; the outcome is stored so that
    // storeRefused blocks every later write to that file.
    if (outcome != SettingsReadOutcome::Read) {
        report(sink, MessageIcon::Critical, QCoreApplication::translate("MainWindow", "Error"),
               fault + QLatin1Char('\n') + defaultsInUseNote());
        useDefaults(outcome);
        return finish();
    }

    // Needed because readPorts appends rows. Fields whose elements are absent from the file keep
    // the values s already had, and a file without PORT_LIST ends up with 16 padded, unused rows.
    s.portList.clear();
    readGroup(doc.documentElement(), rootKeys(), s, SettingsWalk{withUsb});
    // The file was just created from defaults and read back, which the caller can tell apart from
    // an ordinary read.
    state.outcome = created ? SettingsReadOutcome::CreatedDefault : SettingsReadOutcome::Read;
    return finish();
}

bool writeSettingsFile(const SettingsFileState &state, DownloadSettings &s, const MessageSink &sink)
{
    // The lambda runs only after updateFile has accepted and parsed the file, so a refused or
    // unreadable file leaves s.password as it was.
    return updateFile(state, sink, [&s](QDomElement root) {
        // A password in the clear (from an older file) is stored as its hash from now on.
        if (!isPasswordHash(s.password))
            s.password = hashPassword(s.password);
        // A fresh walk for each write, so listRow starts at 0 and rows are counted from the first
        // PORT element in the file.
        SettingsWalk walk{toolProfile().withUsb};
        writeGroup(root, rootKeys(), s, walk);
    });
}

bool createDefaultSettingsFile(const QString &path, const QString &programFolder, const MessageSink &sink)
{
    // A separate record, so creating the file never changes the settings held in memory.
    DownloadSettings defaults;
    applyDefaultSettings(defaults, programFolder);
    return createFile(path, kRootTag, sink, [&defaults](QDomDocument &doc, QDomElement root) {
        buildGroup(doc, root, rootKeys(), defaults, SettingsWalk{toolProfile().withUsb});
    });
}
