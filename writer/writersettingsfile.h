#pragma once

#include "dlconfig/passwordhash.h"
#include "dlconfig/settingsfile.h"
#include "dlconfig/settingskeys.h"
#include "platform/messages.h"
#include "writer/imeiwritersettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QString>

#include <functional>
#include <vector>

// ---------------------------------------------------------------------------
// What every writer's settings file shares (the IMEI writer's zarov.cfg and the
// serial-number writers' files): an XML file in the "cfg" folder of the program
// folder, described by one key table over the writer's settings record (the reader,
// the updater and the default file all follow it), written as UTF-8 with an
// indentation of 4 and replaced atomically.
//
// The record needs `settingsUsable`, `settingsFault` and `password`. A file that
// cannot be read, is not well-formed or has another root is reported with the
// reason, left alone (never saved over) and leaves settingsUsable false: no run
// starts. The defaults are then put in force in memory so that the window shows
// sane values.

template <typename Record>
struct WriterSettingsFile
{
    QString path;        // full path of the file
    QString rootTag;     // its root element
    QString missingText; // the box shown before the default file is written
    const std::vector<SettingsKey<Record>> *keys = nullptr; // children of the root
    std::function<void(Record &)> applyDefaults;            // every value of the default file
};

// "The file is left unchanged. No handset is written until ..." (after a refusal).
QString writerSettingsRefusedNote();

// The elements every writer's settings file shares, for records that extend
// WriterSettings: PORT, FLASH, SETFLAG, VERIFY and PASSWORD (whose value is in its
// first child, named Text in the default files).
template <typename Record>
struct WriterCommonKeys
{
    using S = Record;
    static SettingsKey<S> port()
    {
        using namespace SettingsKeys;
        return group("PORT", {yesNo<S>("USEUSB", &S::useUsb), text<S>("COM", &S::com), text<S>("BAUD", &S::baud)});
    }
    static SettingsKey<S> flash() { return SettingsKeys::group("FLASH", {SettingsKeys::text<S>("TYPE", &S::flashType)}); }
    static SettingsKey<S> setFlag()
    {
        using namespace SettingsKeys;
        return group("SETFLAG", {
                                    group("SETBIT", {yesNo<S>("ISSET", &S::isSet), text<S>("FLAG", &S::setBitFlag)}),
                                    group("PREBIT", {yesNo<S>("ISGET", &S::isGet), text<S>("FLAG", &S::preBitFlag)}),
                                    group("SETMODE", {yesNo<S>("ISFUN", &S::isFun), text<S>("FLAG", &S::setModeFlag)}),
                                    yesNo<S>("ISCANCFG", &S::isCanCfg),
                                });
    }
    static SettingsKey<S> verify() { return SettingsKeys::group("VERIFY", {SettingsKeys::yesNo<S>("READ", &S::verifyRead)}); }
    static SettingsKey<S> password() { return SettingsKeys::held(SettingsKeys::text<S>("PASSWORD", &S::password), "Text"); }
};

// Writes the complete default file to path, replacing any file there ("Create
// configure error!" on failure).
template <typename Record>
bool createWriterSettingsFile(const WriterSettingsFile<Record> &file, const QString &path, const MessageSink &sink)
{
    Record defaults;
    file.applyDefaults(defaults);
    return SettingsKeys::createFile(path, file.rootTag, sink, [&](QDomDocument &doc, QDomElement root) {
        SettingsKeys::buildGroup(doc, root, *file.keys, defaults, SettingsWalk{});
    });
}

// Reads the file into the record, creating the cfg folder and the default file when
// the file is missing. A key missing from the file keeps the record's value. After a
// successful read `checkRead` looks at the values (reporting what it finds itself)
// and returns why no run may start on them, or the empty text.
template <typename Record>
SettingsFileState loadWriterSettingsFile(const WriterSettingsFile<Record> &file, Record &s, const MessageSink &sink,
                                         const std::function<QString(Record &)> &checkRead)
{
    SettingsFileState state;
    state.path = file.path;

    // A failure to create the folder shows up as the file not being written.
    QDir().mkpath(QFileInfo(file.path).absolutePath());

    bool created = false;
    if (!QFileInfo::exists(state.path)) {
        SettingsKeys::report(sink, MessageIcon::Critical, QCoreApplication::translate("MainWindow", "Warning"),
                             file.missingText);
        if (!createWriterSettingsFile(file, state.path, sink)) {
            // Already reported; the defaults are what the file would have held.
            file.applyDefaults(s);
            state.outcome = SettingsReadOutcome::DefaultsOnly;
            s.settingsFault = checkRead ? checkRead(s) : QString();
            s.settingsUsable = s.settingsFault.isEmpty();
            return state;
        }
        created = true;
    }

    QDomDocument doc;
    QString fault;
    const SettingsReadOutcome outcome = SettingsKeys::readDocument(state.path, file.rootTag, doc, fault);
    const QDomElement root = doc.documentElement();
    if (outcome == SettingsReadOutcome::WrongRoot)
        fault += QLatin1Char('\n')
            + QCoreApplication::translate("MainWindow", "The root element is <%1>, not <%2>.")
                  .arg(root.tagName(), file.rootTag);
    if (outcome != SettingsReadOutcome::Read) {
        file.applyDefaults(s);
        state.outcome = outcome;
        s.settingsUsable = false;
        s.settingsFault = fault;
        SettingsKeys::report(sink, MessageIcon::Critical, QCoreApplication::translate("MainWindow", "Error"),
                             fault + QLatin1Char('\n') + writerSettingsRefusedNote());
        return state;
    }

    SettingsKeys::readGroup(root, *file.keys, s, SettingsWalk{});
    s.settingsFault = checkRead ? checkRead(s) : QString();
    s.settingsUsable = s.settingsFault.isEmpty();
    state.outcome = created ? SettingsReadOutcome::CreatedDefault : SettingsReadOutcome::Read;
    return state;
}

// Stores the record into the existing file: `prepare` first (it may change the
// record), a password in the clear as its hash; then each element of `keys` found
// gets its field's value (an element without a text node gets one). Every failure is
// reported ("Write Configure file failed!") and returns false, leaving the file as it
// was; a file refused at load is never written.
template <typename Record>
bool saveWriterSettingsFile(const SettingsFileState &state, const std::vector<SettingsKey<Record>> &keys, Record &s,
                            const MessageSink &sink, const std::function<void(Record &)> &prepare = {})
{
    return SettingsKeys::updateFile(state, sink, [&](QDomElement root) {
        if (prepare)
            prepare(s);
        // A password in the clear (from an older file) is stored as its hash from now on.
        if (!isPasswordHash(s.password))
            s.password = hashPassword(s.password);
        SettingsWalk walk;
        SettingsKeys::writeGroup(root, keys, s, walk);
    });
}

// ---------------------------------------------------------------------------
// The IMEI writer's file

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
