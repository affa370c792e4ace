/*
 * Carries out the whole-file steps behind the key tables: reading and classifying a settings file,
 * writing a new one, and updating an existing one in place. Each failure becomes a translated
 * message passed to the optional sink. For reads, it also becomes the outcome that later decides
 * whether updateFile may touch the file.
 */
#include "dlconfig/settingskeys.h"

#include "platform/fileutil.h"

#include <QCoreApplication>
#include <QFile>

namespace SettingsKeys {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

void report(const MessageSink &sink, MessageIcon icon, const QString &title, const QString &text)
{
    // An empty sink drops the message, while callers still receive the outcome or the bool result.
    if (sink)
        sink(UserMessage{icon, title, text});
}

SettingsReadOutcome readDocument(const QString &path, const QString &rootTag, QDomDocument &doc, QString &fault)
{
    QFile file(path);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    // Checking error() after readAll also catches a file that opened but failed while being read,
    // and classes it as Unreadable rather than parsing partial data.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        fault = tr("Can not read configure file!") + QLatin1Char('\n')
            + QStringLiteral("%1: %2").arg(path, file.errorString());
        return SettingsReadOutcome::Unreadable;
    }
    file.close();

    QString reason;
    if (!XmlSettings::parseDocument(data, false, doc, &reason)) {
        fault = tr("Error configure file!") + QLatin1Char('\n') + path + QLatin1Char('\n') + reason;
        return SettingsReadOutcome::Malformed;
    }
    // The root is compared exactly, so a well-formed XML file with another root element is refused
    // and later writes to it are blocked.
    if (doc.documentElement().tagName() != rootTag) {
        fault = tr("Error configure file!") + QLatin1Char('\n') + path;
        return SettingsReadOutcome::WrongRoot;
    }
    return SettingsReadOutcome::Read;
}

bool createFile(const QString &path, const QString &rootTag, const MessageSink &sink,
                const std::function<void(QDomDocument &doc, QDomElement root)> &build)
{
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), XmlSettings::declarationData()));
    QDomElement root = doc.createElement(rootTag);
    doc.appendChild(root);
    build(doc, root);

    QString error;
    // An indentation of 4 gives the same layout as updateFile uses, so created and updated files
    // look alike.
    if (!saveFileAtomically(path, doc.toByteArray(4), &error)) {
        report(sink, MessageIcon::Warning, tr("Error"),
               tr("Create configure error!") + QLatin1Char('\n') + QStringLiteral("%1: %2").arg(path, error));
        return false;
    }
    return true;
}

bool updateFile(const SettingsFileState &state, const MessageSink &sink,
                const std::function<void(QDomElement root)> &update)
{
    auto fail = [&](const QString &detail) {
        report(sink, MessageIcon::Warning, tr("Error"),
               tr("Write Configure file failed!") + QLatin1Char('\n') + detail);
        return false;
    };

    // Checked before any read, so a file refused at start stays untouched even if it has become
    // readable since.
    if (state.storeRefused())
        return fail(XmlSettings::refusedAtStartText(state.path));

    QDomDocument doc;
    QString why;
    if (!XmlSettings::readForUpdate(state.path, doc, why))
        return fail(why);

    update(doc.documentElement());

    // The file is written as UTF-8 whatever its declaration said; the parser also
    // hands the declaration back with single quotes. Keep the tool's own form.
    XmlSettings::normaliseDeclaration(doc);

    QString saveError;
    if (!saveFileAtomically(state.path, doc.toByteArray(4), &saveError))
        return fail(QStringLiteral("%1: %2").arg(state.path, saveError));
    return true;
}

} // namespace SettingsKeys
