#include "snwriter/snwritersettings.h"

#include "dlconfig/passwordhash.h"
#include "dlconfig/settingskeys.h"
#include "link/lodimage.h"
#include "writer/writerflashtype.h"
#include "writer/writersettingsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <vector>

namespace snwriter {

SnWriterSettings snWriterSettings;
int snLength = 0;

namespace {

using namespace SettingsKeys;
using S = SnWriterSettings;
using Key = SettingsKey<S>;

// The value snLen holds while the file is read: still there afterwards, the file has
// no length group.
constexpr int32_t kNoLength = INT_MIN;

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

QString folderPath(const QString &programFolder)
{
    return QDir::fromNativeSeparators(programFolder);
}

// Children of the root, in the order of the default file. The length group keeps its
// value in its first child, whatever its name; the default file names it LEN.
std::vector<Key> rootKeys(const SnEdition &e, bool withLength)
{
    using Common = WriterCommonKeys<S>;
    std::vector<Key> keys = {
        Common::port(),
        Common::flash(),
        group("SOURCE",
              {
                  number<S>("SOURCE_TYPE", &S::sourceType),
                  text<S>("FROM_EXCEL", &S::excelFile),
                  number<S>("MAX_NUM", &S::maxNum),
                  group("CUSTOM", {text<S>("INIT_NUM", &S::initNum), text<S>("MASK_NUM", &S::maskNum)}),
              }),
        Common::setFlag(),
        Common::verify(),
        Common::password(),
    };
    if (withLength)
        keys.push_back(held(numberKeepingText<S>(e.lengthGroup, &S::snLen, &S::snLenText), "LEN"));
    return keys;
}

WriterSettingsFile<S> settingsFile(const SnEdition &e, const QString &programFolder,
                                   const std::vector<Key> &keys)
{
    const QString folder = folderPath(programFolder);
    WriterSettingsFile<S> file;
    file.path = snWriterSettingsPath(e, folder);
    file.rootTag = QLatin1String(e.rootTag);
    file.missingText = e.settingsMissing();
    file.keys = &keys;
    file.applyDefaults = [&e, folder](S &s) { applyDefaultSnWriterSettings(e, s, folder); };
    return file;
}

// The length as the file holds it, for the message that refuses it: a number too large
// to be read reads as 0, and is shown as the text found.
QString lengthAsFound(const S &s)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?0*[1-9][0-9]*$"));
    const QString text = s.snLenText.trimmed();
    if (s.snLen == 0 && decimal.match(text).hasMatch())
        return text;
    return QString::number(s.snLen);
}

// After a read: the length decides whether runs may start; the custom pair is held
// against it. Returns the fault that refuses runs, or the empty text.
QString checkRead(const SnEdition &e, S &s, int32_t lengthBefore, const MessageSink &sink, int *lengthInForce)
{
    s.flashBase = FlashBase::kLow;
    QString fault;
    if (s.snLen == kNoLength) {
        s.snLen = lengthBefore;
        fault = e.settingsLengthMissing();
    } else if (!e.lengthInRange(s.snLen)) {
        fault = e.settingsLengthRange().arg(lengthAsFound(s)).arg(e.minLength).arg(e.maxLength);
    }
    s.lengthValid = fault.isEmpty();
    if (!fault.isEmpty()) {
        if (lengthInForce)
            *lengthInForce = 0;
        report(sink, MessageIcon::Critical, tr("Error"),
               fault + QLatin1Char('\n')
                   + tr("No handset is written until the length is mended in the configure file and the tool is "
                        "started again."));
        return fault;
    }
    if (lengthInForce)
        *lengthInForce = s.snLen;
    // Counted in characters: the mask's '*' and the date placeholders count like any other.
    if (s.initNum.size() != s.snLen || s.maskNum.size() != s.snLen)
        report(sink, MessageIcon::Critical, tr("Warning"), e.settingsLengthMismatch());
    return QString();
}

} // namespace

uint32_t minFactSize(const SnEdition &edition, int length)
{
    return uint32_t(std::max<size_t>(kWriterMinFactSize, edition.fieldEnd(std::max(length, 0))));
}

WriterFactSizeRule snFactSizeRule(const SnEdition &edition, int length)
{
    return WriterFactSizeRule{minFactSize(edition, length), kSnWriterMaxFactSize};
}

bool selectWriterFlashType(const SnEdition &edition, const QString &name, SnWriterSettings &settings,
                           const MessageSink &sink)
{
    return applyWriterFlashType(name, settings, snFactSizeRule(edition, settings.snLen), sink);
}

QString writerRunRefusal(const SnEdition &e, const SnWriterSettings &s)
{
    if (s.settingsUsable && !e.lengthInRange(s.snLen))
        return e.settingsLengthRange().arg(s.snLen).arg(e.minLength).arg(e.maxLength);
    return ::writerRunRefusal(s, snFactSizeRule(e, s.snLen));
}

QString snWriterSettingsPath(const SnEdition &e, const QString &programFolder)
{
    return folderPath(programFolder) + QStringLiteral("/cfg/") + QLatin1String(e.settingsFileName);
}

void applyDefaultSnWriterSettings(const SnEdition &e, S &s, const QString &programFolder)
{
    s.useUsb = false;
    s.com = QStringLiteral("COM1");
    s.baud = QStringLiteral("921600");
    s.flashType = QStringLiteral("flsh_spi32m");
    s.sourceType = 0;
    s.excelFile = folderPath(programFolder) + QStringLiteral("/cfg/") + QLatin1String(e.defaultExcelFile);
    s.maxNum = 10000;
    s.initNum = QLatin1String(e.defaultInitNum);
    s.maskNum = QLatin1String(e.defaultMaskNum);
    s.isSet = false;
    s.setBitFlag = QStringLiteral("0x00");
    s.isGet = false;
    s.preBitFlag = QStringLiteral("0x00");
    s.isFun = false;
    s.setModeFlag = QStringLiteral("0x00");
    s.isCanCfg = true;
    s.verifyRead = false;
    // Hashed once per process: the key derivation is slow on purpose.
    static const QString defaultPasswordHash = hashPassword(QStringLiteral("5820"));
    s.password = defaultPasswordHash;
    s.snLen = e.defaultLength;
    s.lengthValid = true;
    s.flashBase = FlashBase::kLow;
}

SettingsFileState loadSnWriterSettings(const SnEdition &e, const QString &programFolder, S &s,
                                       const MessageSink &sink, int *lengthInForce)
{
    const std::vector<Key> keys = rootKeys(e, true);
    const int32_t lengthBefore = s.snLen;
    s.snLen = kNoLength;
    s.snLenText.clear();
    const SettingsFileState state = loadWriterSettingsFile<S>(
        settingsFile(e, programFolder, keys), s, sink,
        [&](S &r) { return checkRead(e, r, lengthBefore, sink, lengthInForce); });
    if (state.storeRefused())
        s.lengthValid = false; // nothing of the file is in force
    return state;
}

bool saveSnWriterSettings(const SnEdition &e, const SettingsFileState &state, S &s, const MessageSink &sink)
{
    return saveWriterSettingsFile<S>(state, rootKeys(e, s.lengthValid), s, sink);
}

bool createSnWriterSettingsFile(const SnEdition &e, const QString &path, const QString &programFolder,
                                const MessageSink &sink)
{
    const std::vector<Key> keys = rootKeys(e, true);
    return createWriterSettingsFile(settingsFile(e, programFolder, keys), path, sink);
}

} // namespace snwriter
