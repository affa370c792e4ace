#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QString>

// Building blocks of the tools' XML settings files (the download tools' and the
// writers'): how a value is found in an element, how it is put back, and how a
// file is read for an update (saveFileAtomically of platform/fileutil.h replaces it).
namespace XmlSettings {

// The declaration data every settings file is written with.
QString declarationData();

// The data of the node's first child when that is a text node, else the empty text.
QString firstChildText(const QDomNode &node);

// Puts the value into the node's first child when that is a text node; otherwise
// inserts a text node in first place, where the reader looks for it (an element
// saved empty earlier has none, and its later values must not be lost). An empty
// value needs no text node.
void putText(QDomNode node, const QString &value);

// For a value kept in a child element (first child, whatever its name): puts the
// value into that child's text. When the element has no child element, it gets
// one named `holder` (replacing a value written directly as the element's text).
void putHeldText(QDomElement element, const QString &holder, const QString &value);

// A new element named tag holding value as its text.
QDomElement textElement(QDomDocument &doc, const QString &tag, const QString &value);

// Decimal text to a number; 0 when the text is not one.
int readNumber(const QString &text);

// Parses a file's bytes. On failure the reason is "Line l, column c: error"
// (translated in the "MainWindow" context).
bool parseDocument(const QByteArray &data, bool namespaces, QDomDocument &doc, QString *reason);

// Reads and parses an existing settings file for an update in place (a missing file is
// never created here). False, with why (the path and the reason), when it cannot.
bool readForUpdate(const QString &path, QDomDocument &doc, QString &why);

// Why a settings file that could not be used at start-up is not written now.
QString refusedAtStartText(const QString &path);

// Gives the document's leading "xml" declaration the tools' own form (the parser
// hands it back with single quotes, and the file is written as UTF-8 whatever it
// said).
void normaliseDeclaration(QDomDocument &doc);

} // namespace XmlSettings
