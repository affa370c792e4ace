/*
 * Reads the flash and LCD type lists from XML files in the program's "cfg" folder into the global
 * flashList and lcdList, and turns one chosen flash entry into addresses, sizes and file paths in
 * downloadSettings. readListFile does the common steps (open, parse, check the root) and passes
 * each TYPE element to a callback that fills one record. flashGeometry looks up an entry by name
 * and checks its four hexadecimal numbers before anything is stored; selectFlashType then writes
 * them to the settings. Problems go to the caller's sink, or to qWarning when the sink is empty.
 */
#include "dlconfig/flashlist.h"

#include "download/downloadsettings.h"
#include "common/factoryblock.h"
#include "link/lodimage.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>

#include <functional>

// The readers only append; reading a list a second time adds its entries after those already held.
QList<FlashTypeRecord> flashList;
QList<LcdTypeRecord> lcdList;

namespace {

void report(const MessageSink &sink, MessageIcon icon, const QString &title, const QString &text)
{
    // An empty sink sends the message to the Qt warning log as "title: text".
    if (sink)
        sink(UserMessage{icon, title, text});
    else
        qWarning("%s: %s", qUtf8Printable(title), qUtf8Printable(text));
}

// The text of an element's first child node; empty when it has none or when that
// node is not text (a comment or an element).
QString firstChildText(const QDomElement &e)
{
    const QDomNode first = e.firstChild();
    // Only the first child counts: for <NAME>abc<!--x--></NAME> the result is "abc", while
    // <NAME><!--x-->abc</NAME> gives an empty string.
    return first.isText() || first.isCDATASection() ? first.nodeValue() : QString();
}

// Reads one list file: checks the folder, the file and the root, then hands each
// TYPE element to `takeEntry`.
bool readListFile(const QString &programDir, const QString &fileName, const QString &rootName,
                  const QString &missingText, const MessageSink &sink,
                  const std::function<void(const QDomElement &)> &takeEntry)
{
    const QString cfgDir = programDir + QStringLiteral("/cfg");
    // The cfg folder is created when missing, before the file is opened.
    QDir().mkpath(cfgDir);

    QFile file(cfgDir + QLatin1Char('/') + fileName);
    // Any failure to open, missing or unreadable, reports missingText and returns false.
    if (!file.open(QIODevice::ReadOnly)) {
        report(sink, MessageIcon::Critical, QCoreApplication::translate("MainWindow", "Warning"), missingText);
        return false;
    }

    QDomDocument doc;
    // A file that is not well-formed XML returns false without any message.
    if (!doc.setContent(&file))
        return false;

    const QDomElement root = doc.documentElement();
    if (root.tagName() != rootName) {
        report(sink, MessageIcon::Critical, QCoreApplication::translate("MainWindow", "Error"),
               QCoreApplication::translate("MainWindow", "Error configure file!"));
        return false;
    }

    // Only direct children of the root named TYPE become entries; other elements, text and
    // comments are skipped.
    for (QDomNode n = root.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement type = n.toElement();
        if (!type.isNull() && type.tagName() == QLatin1String("TYPE"))
            takeEntry(type);
    }
    return true;
}

} // namespace

bool readFlashList(const QString &programDir, const MessageSink &sink, FlashListFields fields)
{
    return readListFile(programDir, QStringLiteral("flashlist.cfg"), QStringLiteral("FLASH_LIST"),
                        QCoreApplication::translate("MainWindow", "flashlist.cfg did not exist!"), sink,
                        [fields](const QDomElement &type) {
        // Each tag maps to a member of the record; a tag whose kept flag is false is ignored and
        // its field stays empty. For example, with fields.eraseFiles false, the four erase file
        // names of every entry stay empty.
        FlashTypeRecord rec;
        const struct
        {
            const char *tag;
            QString FlashTypeRecord::*field;
            bool kept;
        } elements[] = {
            {"NAME", &FlashTypeRecord::name, true},
            {"ERASECALIB", &FlashTypeRecord::eraseCalib, fields.eraseFiles},
            {"ERASEFACT", &FlashTypeRecord::eraseFact, fields.eraseFiles},
            {"ERASEUSR", &FlashTypeRecord::eraseUser, fields.eraseFiles},
            {"ERASEALL", &FlashTypeRecord::eraseAll, fields.eraseFiles},
            {"FACTADDR", &FlashTypeRecord::factAddr, true},
            {"FACTSIZE", &FlashTypeRecord::factSize, true},
            {"CALIBADDR", &FlashTypeRecord::calibAddr, true},
            {"CALIBSIZE", &FlashTypeRecord::calibSize, true},
            {"HSTRAMRUN", &FlashTypeRecord::hstRamrun, true},
            {"USBRAMRUN", &FlashTypeRecord::usbRamrun, fields.usbRamrun},
        };
        for (QDomNode n = type.firstChild(); !n.isNull(); n = n.nextSibling()) {
            const QDomElement e = n.toElement();
            if (e.isNull())
                continue;
            for (const auto &el : elements) {
                // A tag repeated within one TYPE overwrites the earlier value, since each child
                // element is matched on its own.
                if (el.kept && e.tagName() == QLatin1String(el.tag)) {
                    rec.*el.field = firstChildText(e);
                    break;
                }
            }
        }
        // Every TYPE element is appended, even one with no NAME.
        flashList.append(rec);
    });
}

bool readLcdList(const QString &programDir, const MessageSink &sink)
{
    return readListFile(programDir, QStringLiteral("lcdlist.cfg"), QStringLiteral("LCD_LIST"),
                        QCoreApplication::translate("MainWindow", "lcdlist.cfg did not exist!"), sink,
                        [](const QDomElement &type) {
        LcdTypeRecord rec;
        for (QDomNode n = type.firstChild(); !n.isNull(); n = n.nextSibling()) {
            const QDomElement e = n.toElement();
            if (e.isNull())
                continue;
            // Other tags are ignored; a repeated ID or VALUE keeps the last one.
            if (e.tagName() == QLatin1String("ID"))
                rec.id = firstChildText(e);
            else if (e.tagName() == QLatin1String("VALUE"))
                rec.value = firstChildText(e);
        }
        lcdList.append(rec);
    });
}

// Accepts hexadecimal digits with an optional 0x or 0X prefix and surrounding white space; no sign
// is allowed. For example, " 0x1F000 " gives 126976. An empty string or a bare "0x" fails, and on
// failure value is left unchanged.
bool parseHex32(const QString &text, uint32_t &value)
{
    QStringView digits = QStringView(text).trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    if (digits.isEmpty())
        return false;
    uint64_t v = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        int d;
        if (u >= u'0' && u <= u'9')
            d = u - u'0';
        else if (u >= u'a' && u <= u'f')
            d = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            d = u - u'A' + 10;
        else
            return false;
        v = v * 16 + uint64_t(d);
        // Checked after every digit, so v never grows past 36 bits and leading zeros are allowed:
        // "000000001" gives 1, while "100000000" fails at its ninth digit.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    value = uint32_t(v);
    return true;
}

std::optional<FlashGeometry> flashGeometry(const QString &name, const MessageSink &sink)
{
    const FlashTypeRecord *rec = nullptr;
    // The first entry whose name matches exactly, with case, is used.
    for (const FlashTypeRecord &r : flashList) {
        if (r.name == name) {
            rec = &r;
            break;
        }
    }
    if (!rec) {
        report(sink, MessageIcon::Critical, QCoreApplication::translate("QObject", "Error"),
               QCoreApplication::translate("QObject", "The flash you had selected was not existed in our flash list"));
        return std::nullopt;
    }

    // Every number is checked before anything is stored: a wrong entry must not
    // leave the handsets' factory block or calibration sector at address 0.
    const struct
    {
        const char *tag;
        // References into the flashList entry, so flashList must not change while they are used.
        const QString &text;
    } numbers[] = {
        {"FACTADDR", rec->factAddr},
        {"FACTSIZE", rec->factSize},
        {"CALIBADDR", rec->calibAddr},
        {"CALIBSIZE", rec->calibSize},
    };
    uint32_t values[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        if (!parseHex32(numbers[i].text, values[i])) {
            report(sink, MessageIcon::Critical, QCoreApplication::translate("QObject", "Error"),
                   QCoreApplication::translate("QObject", "The flash type %1 in the flash list has an invalid %2 value \"%3\"!")
                       .arg(name, QLatin1String(numbers[i].tag), numbers[i].text));
            return std::nullopt;
        }
    }
    const uint32_t factAddr = values[0], factSize = values[1], calibAddr = values[2], calibSize = values[3];
    // Only the factory sector size has a lower bound; the calibration size and both addresses
    // accept any 32-bit value, 0 included.
    if (factSize < FactoryBlock::kSize) {
        report(sink, MessageIcon::Critical, QCoreApplication::translate("QObject", "Error"),
               QCoreApplication::translate("QObject", "The flash type %1 in the flash list has a factory setting sector of %2 bytes, "
                         "smaller than the %3 bytes of the factory block!")
                   .arg(name)
                   .arg(factSize)
                   .arg(FactoryBlock::kSize));
        return std::nullopt;
    }

    // entry points into flashList and stays valid only while flashList is not changed.
    return FlashGeometry{factAddr, factSize, calibAddr, calibSize, rec};
}

bool selectFlashType(const QString &name, const MessageSink &sink, bool withUsb)
{
    const std::optional<FlashGeometry> g = flashGeometry(name, sink);
    // Every failure is reported inside flashGeometry, which returns before anything is stored, so
    // downloadSettings stays untouched.
    if (!g)
        return false;
    const FlashTypeRecord *rec = g->entry;
    DownloadSettings &s = downloadSettings;
    // Both addresses go through FlashBase::rebase with the current s.flashBase, so that field must
    // already hold the wanted base.
    s.factAddr = FlashBase::rebase(g->factAddr, s.flashBase);
    s.factSize = g->factSize;
    s.calibAddr = FlashBase::rebase(g->calibAddr, s.flashBase);
    s.calibSize = g->calibSize;
    // Erase and ramrun files are stored as paths relative to a fixed sub-folder, joined with the
    // entry's file name.
    const QString erase = QStringLiteral("erase/B341/");
    s.eraseCalibFile = erase + rec->eraseCalib;
    s.eraseFactFile = erase + rec->eraseFact;
    s.eraseUserFile = erase + rec->eraseUser;
    s.eraseAllFile = erase + rec->eraseAll;
    s.hstRamrunFile = QStringLiteral("ramrun/") + rec->hstRamrun;
    // Without USB, usbRamrunFile keeps whatever value it had before.
    if (withUsb)
        s.usbRamrunFile = QStringLiteral("ramrun/") + rec->usbRamrun;
    return true;
}
