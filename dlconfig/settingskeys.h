#pragma once

#include "dlconfig/settingsfile.h"
#include "dlconfig/xmlsettings.h"
#include "platform/messages.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QString>

#include <functional>
#include <initializer_list>
#include <vector>

// The element tree of a tool's XML settings file, described once as a table of
// keys over the fields of the tool's settings record. One table drives the
// reader, the updater and the default file, so that the three always agree on
// names and places.
//
// A value is the element's text, or (for a key with a holder) the text of the
// element's first child, whatever its name; the default file names that child as
// the holder. A flag is stored as one of two words ("Yes"/"No", "true"/"false").
// A list key leaves its element to hooks of its own (the download tools' PORT
// rows).

enum class SettingsKeyKind { Group, Flag, Number, Text, List };

// How one pass over a file sees the table.
struct SettingsWalk
{
    // Keys marked usbOnly exist only in the files of a tool with USB.
    bool withUsb = false;
    // Rows written by list keys so far in an update, counted across the whole file.
    int listRow = 0;
};

template <typename Record>
struct SettingsKey
{
    // Reads the list element into the record.
    using ReadList = void (*)(const QDomElement &element, Record &record);
    // Updates the rows found in the list element from the record; `row` is the
    // record's row the next element found takes.
    using WriteList = void (*)(QDomElement element, const Record &record, int &row);
    // Fills the (new, empty) list element of the default file.
    using BuildList = void (*)(QDomDocument &doc, QDomElement element, const Record &record);

    QString tag;
    SettingsKeyKind kind = SettingsKeyKind::Group;
    bool Record::*flag = nullptr;
    int Record::*number = nullptr;
    QString Record::*text = nullptr;
    // A number key may keep the text found as well, for messages about a value that
    // does not read as a number.
    QString Record::*foundText = nullptr;
    const char *yes = "Yes";
    const char *no = "No";
    QString holder;
    bool usbOnly = false;
    ReadList readList = nullptr;
    WriteList writeList = nullptr;
    BuildList buildList = nullptr;
    std::vector<SettingsKey> children;
};

// Builders of a table; the record type follows from the member pointers.
namespace SettingsKeys {

// A key of the kind with only its tag set.
template <typename Record>
SettingsKey<Record> newKey(const char *tag, SettingsKeyKind kind)
{
    SettingsKey<Record> k;
    k.tag = QLatin1String(tag);
    k.kind = kind;
    return k;
}

template <typename Record>
SettingsKey<Record> group(const char *tag, std::initializer_list<SettingsKey<Record>> children)
{
    SettingsKey<Record> k = newKey<Record>(tag, SettingsKeyKind::Group);
    k.children = children;
    return k;
}

// A flag stored as "Yes" or "No".
template <typename Record>
SettingsKey<Record> yesNo(const char *tag, bool Record::*field)
{
    SettingsKey<Record> k = newKey<Record>(tag, SettingsKeyKind::Flag);
    k.flag = field;
    return k;
}

// A flag stored as "true" or "false".
template <typename Record>
SettingsKey<Record> trueFalse(const char *tag, bool Record::*field)
{
    SettingsKey<Record> k = yesNo(tag, field);
    k.yes = "true";
    k.no = "false";
    return k;
}

template <typename Record>
SettingsKey<Record> number(const char *tag, int Record::*field)
{
    SettingsKey<Record> k = newKey<Record>(tag, SettingsKeyKind::Number);
    k.number = field;
    return k;
}

// A number whose text as found is kept in `found` too.
template <typename Record>
SettingsKey<Record> numberKeepingText(const char *tag, int Record::*field, QString Record::*found)
{
    SettingsKey<Record> k = number(tag, field);
    k.foundText = found;
    return k;
}

template <typename Record>
SettingsKey<Record> text(const char *tag, QString Record::*field)
{
    SettingsKey<Record> k = newKey<Record>(tag, SettingsKeyKind::Text);
    k.text = field;
    return k;
}

// The value is kept in a child element, named `holder` in the files the tool writes.
template <typename Record>
SettingsKey<Record> held(SettingsKey<Record> k, const char *holder)
{
    k.holder = QLatin1String(holder);
    return k;
}

template <typename Record>
SettingsKey<Record> usbOnly(SettingsKey<Record> k)
{
    k.usbOnly = true;
    return k;
}

template <typename Record>
SettingsKey<Record> list(const char *tag, typename SettingsKey<Record>::ReadList read,
                         typename SettingsKey<Record>::WriteList write, typename SettingsKey<Record>::BuildList build)
{
    SettingsKey<Record> k = newKey<Record>(tag, SettingsKeyKind::List);
    k.readList = read;
    k.writeList = write;
    k.buildList = build;
    return k;
}

// ---------------------------------------------------------------------------
// Walkers

template <typename Record>
const SettingsKey<Record> *findKey(const std::vector<SettingsKey<Record>> &keys, const QString &tag,
                                   const SettingsWalk &walk)
{
    for (const SettingsKey<Record> &k : keys)
        if (k.tag == tag)
            return (k.usbOnly && !walk.withUsb) ? nullptr : &k;
    return nullptr;
}

// Reads every known element below parent into the record; unknown ones are skipped.
template <typename Record>
void readGroup(const QDomElement &parent, const std::vector<SettingsKey<Record>> &keys, Record &r,
               const SettingsWalk &walk)
{
    for (QDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!n.isElement())
            continue;
        const QDomElement e = n.toElement();
        const SettingsKey<Record> *key = findKey(keys, e.tagName(), walk);
        if (!key)
            continue;
        if (key->kind == SettingsKeyKind::Group) {
            readGroup(e, key->children, r, walk);
            continue;
        }
        if (key->kind == SettingsKeyKind::List) {
            key->readList(e, r);
            continue;
        }
        const QString value = key->holder.isEmpty() ? XmlSettings::firstChildText(e)
                                                    : XmlSettings::firstChildText(e.firstChild());
        switch (key->kind) {
        case SettingsKeyKind::Flag:
            r.*(key->flag) = value == QLatin1String(key->yes);
            break;
        case SettingsKeyKind::Number:
            r.*(key->number) = XmlSettings::readNumber(value);
            if (key->foundText)
                r.*(key->foundText) = value;
            break;
        case SettingsKeyKind::Text:
            r.*(key->text) = value;
            break;
        case SettingsKeyKind::Group:
        case SettingsKeyKind::List:
            break;
        }
    }
}

// The text a value key stores for the record.
template <typename Record>
QString valueText(const SettingsKey<Record> &key, const Record &r)
{
    switch (key.kind) {
    case SettingsKeyKind::Flag:
        return QLatin1String(r.*(key.flag) ? key.yes : key.no);
    case SettingsKeyKind::Number:
        return QString::number(r.*(key.number));
    case SettingsKeyKind::Text:
        return r.*(key.text);
    case SettingsKeyKind::Group:
    case SettingsKeyKind::List:
        break;
    }
    return QString();
}

// Updates, in place, every known element below parent from the record; comments,
// order and unknown elements stay.
template <typename Record>
void writeGroup(QDomElement parent, const std::vector<SettingsKey<Record>> &keys, const Record &r,
                SettingsWalk &walk)
{
    for (QDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!n.isElement())
            continue;
        QDomElement e = n.toElement();
        const SettingsKey<Record> *key = findKey(keys, e.tagName(), walk);
        if (!key)
            continue;
        if (key->kind == SettingsKeyKind::Group)
            writeGroup(e, key->children, r, walk);
        else if (key->kind == SettingsKeyKind::List)
            key->writeList(e, r, walk.listRow);
        else if (key->holder.isEmpty())
            XmlSettings::putText(e, valueText(*key, r));
        else
            XmlSettings::putHeldText(e, key->holder, valueText(*key, r));
    }
}

// Appends the elements of the default file for the keys to parent, in table order.
template <typename Record>
void buildGroup(QDomDocument &doc, QDomElement parent, const std::vector<SettingsKey<Record>> &keys,
                const Record &r, const SettingsWalk &walk)
{
    for (const SettingsKey<Record> &key : keys) {
        if (key.usbOnly && !walk.withUsb)
            continue;
        QDomElement e = doc.createElement(key.tag);
        if (key.kind == SettingsKeyKind::Group)
            buildGroup(doc, e, key.children, r, walk);
        else if (key.kind == SettingsKeyKind::List)
            key.buildList(doc, e, r);
        else if (key.holder.isEmpty())
            e.appendChild(doc.createTextNode(valueText(key, r)));
        else
            e.appendChild(XmlSettings::textElement(doc, key.holder, valueText(key, r)));
        parent.appendChild(e);
    }
}

// ---------------------------------------------------------------------------
// The file as a whole (messages in the "MainWindow" translation context)

// Passes the message on when there is a sink.
void report(const MessageSink &sink, MessageIcon icon, const QString &title, const QString &text);

// Reads and parses the file at path and checks its root element. Read, or the
// outcome that refuses the file with `fault` saying why ("Can not read configure
// file!" or "Error configure file!", the path and the reason). A file that exists
// but cannot be read is never replaced: it may hold a line's settings that only a
// lock or missing rights keep from us.
SettingsReadOutcome readDocument(const QString &path, const QString &rootTag, QDomDocument &doc, QString &fault);

// Writes a new file to path, replacing any file there: the declaration, the root
// element, and what `build` puts below it ("Create configure error!" on failure).
bool createFile(const QString &path, const QString &rootTag, const MessageSink &sink,
                const std::function<void(QDomDocument &doc, QDomElement root)> &build);

// Updates the existing file in place: `update` changes the parsed document's root,
// and the file is replaced in one step. The file is never created here, and one
// refused at start is never written. Every failure is reported ("Write Configure
// file failed!") and returns false, leaving the file as it was and `update` not run.
bool updateFile(const SettingsFileState &state, const MessageSink &sink,
                const std::function<void(QDomElement root)> &update);

} // namespace SettingsKeys
