/*
 * Small helpers for reading and rewriting the tools' XML settings files through QDom. An update
 * reads with readForUpdate, which parses through parseDocument. Values are read with
 * firstChildText and written back with putText or putHeldText; both keep the value in the first
 * child, where the reader looks. normaliseDeclaration rewrites the leading declaration before the
 * document is written out again. The user-facing texts are translated in the "MainWindow" context.
 */
#include "dlconfig/xmlsettings.h"

#include <QCoreApplication>
#include <QDomProcessingInstruction>
#include <QFile>
#include <QDomText>

namespace XmlSettings {

QString declarationData()
{
    return QStringLiteral("version=\"1.0\" encoding=\"utf-8\"");
}

QString firstChildText(const QDomNode &node)
{
    const QDomNode first = node.firstChild();
    // A first child that is an element or a comment yields the empty text, even when text follows
    // it.
    return first.isText() ? first.toText().data() : QString();
}

void putText(QDomNode node, const QString &value)
{
    QDomNode first = node.firstChild();
    if (first.isText()) {
        first.toText().setData(value);
        return;
    }
    // An element without a text child that gets an empty value is left unchanged.
    if (value.isEmpty())
        return; // reads back as the empty text already
    // The new text goes in front of any existing first child, so a later firstChildText finds it.
    const QDomText t = node.ownerDocument().createTextNode(value);
    if (first.isNull())
        node.appendChild(t);
    else
        node.insertBefore(t, first);
}

void putHeldText(QDomElement element, const QString &holder, const QString &value)
{
    QDomNode first = element.firstChild();
    // The first child element is reused whatever its name; holder is used only when an element has
    // to be created.
    if (first.isElement()) {
        putText(first, value);
        return;
    }
    // No child element to hold the value: give the element the one it should have.
    QDomDocument doc = element.ownerDocument();
    QDomElement e = doc.createElement(holder);
    e.appendChild(doc.createTextNode(value));
    if (first.isNull())
        element.appendChild(e);
    else if (first.isText())
        element.replaceChild(e, first); // a value written without its holder element
    else
        element.insertBefore(e, first);
}

QDomElement textElement(QDomDocument &doc, const QString &tag, const QString &value)
{
    QDomElement e = doc.createElement(tag);
    e.appendChild(doc.createTextNode(value));
    return e;
}

int readNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // "42" gives 42, while "4x", the empty text and a value beyond the int range all give 0,
    // because toInt fails on them.
    return ok ? value : 0;
}

bool parseDocument(const QByteArray &data, bool namespaces, QDomDocument &doc, QString *reason)
{
    QString error;
    int line = 0;
    int column = 0;
    if (doc.setContent(data, namespaces, &error, &line, &column))
        return true;
    // reason is optional; with a null pointer only the false result reports the failure.
    if (reason)
        *reason = QCoreApplication::translate("MainWindow", "Line %1, column %2: %3").arg(line).arg(column).arg(error);
    return false;
}

void normaliseDeclaration(QDomDocument &doc)
{
    QDomNode first = doc.firstChild();
    // Only a leading processing instruction with target "xml" is touched; a document without one
    // gets none added.
    if (first.isProcessingInstruction() && first.toProcessingInstruction().target() == QLatin1String("xml"))
        first.toProcessingInstruction().setData(declarationData());
}

} // namespace XmlSettings

bool XmlSettings::readForUpdate(const QString &path, QDomDocument &doc, QString &why)
{
    QFile file(path);
    // The file is opened read-only, so a missing file fails here with Qt's error text and is never
    // created.
    if (!file.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray data = file.readAll();
    // A read error partway through fails too, so a partial byte array is never parsed.
    if (file.error() != QFileDevice::NoError) {
        why = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    file.close();
    QString reason;
    // Namespace processing is on, so a prefixed name in the file is parsed as a
    // namespace-qualified name rather than as plain text.
    if (!parseDocument(data, true, doc, &reason)) {
        // why takes the path on its first line and the parser's "Line l, column c: error" on the
        // next.
        why = path + QLatin1Char('\n') + reason;
        return false;
    }
    return true;
}

QString XmlSettings::refusedAtStartText(const QString &path)
{
    return QCoreApplication::translate(
               "MainWindow",
               "%1 could not be used at start-up and is left unchanged; mend or remove it and restart the tool.")
        .arg(path);
}
