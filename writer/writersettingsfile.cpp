#include "writer/writersettingsfile.h"

#include "writer/imeicodec.h"

#include "dlconfig/passwordhash.h"
#include "dlconfig/settingskeys.h"
#include "dlconfig/xmlsettings.h"
#include "link/lodimage.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>

#include <vector>

namespace {

using namespace SettingsKeys;

// ---------------------------------------------------------------------------
// The element tree of zarov.cfg. IMEINUM and PASSWORD keep their value in their
// first child element, whatever its name; the default file names it so.

using S = ImeiWriterSettings;
using Key = SettingsKey<S>;

const QString kRootTag = QStringLiteral("ZAROV_TOOL");

// Children of ZAROV_TOOL, in the order of the default file.
const std::vector<Key> &rootKeys()
{
    using Common = WriterCommonKeys<S>;
    static const std::vector<Key> keys = {
        Common::port(),
        Common::flash(),
        group("SOURCE",
              {
                  number<S>("SOURCE_TYPE", &S::sourceType),
                  text<S>("FROM_EXCEL", &S::excelFile),
                  number<S>("MAX_NUM", &S::maxNum),
                  yesNo<S>("VALIDATE", &S::validate),
                  group("CUSTOM",
                        {
                            trueFalse<S>("IMEI14", &S::imei14),
                            text<S>("INIT_NUM", &S::initNum),
                            text<S>("MASK_NUM", &S::maskNum),
                            text<S>("INIT_NUM14", &S::initNum14),
                            text<S>("MASK_NUM14", &S::maskNum14),
                            trueFalse<S>("NEXT_IMEI", &S::nextImei),
                        }),
              }),
        Common::setFlag(),
        Common::verify(),
        held(number<S>("IMEINUM", &S::imeiNum), "NUMBER"),
        Common::password(),
    };
    return keys;
}

// ---------------------------------------------------------------------------
// Messages

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// ---------------------------------------------------------------------------
// Reading

void chooseActivePair(S &s)
{
    s.activeInitNum = s.imei14 ? s.initNum14 : s.initNum;
    s.activeMaskNum = s.imei14 ? s.maskNum14 : s.maskNum;
}

// Values the rest of the tool cannot work with are reported once, here.
void checkValues(S &s, const MessageSink &sink)
{
    const QString title = tr("Warning");
    if (s.imeiNum < 1 || s.imeiNum > 4) {
        report(sink, MessageIcon::Critical, title,
               tr("The number of IMEIs per handset in the configure file (%1) is out of range 1 to 4, 1 is used!")
                   .arg(s.imeiNum));
        s.imeiNum = 1;
    }
    if (s.maxNum < 0 || s.maxNum > 100000) {
        const int32_t used = s.maxNum < 0 ? 0 : 100000;
        report(sink, MessageIcon::Critical, title,
               tr("The max limited number in the configure file (%1) is out of range 0 to 100000, %2 is used!")
                   .arg(s.maxNum)
                   .arg(used));
        s.maxNum = used;
    }
    if (s.sourceType == 2) {
        const CustomNumberCheck check = checkCustomNumber(s.activeInitNum, s.activeMaskNum, s.imei14);
        if (!check.ok())
            report(sink, MessageIcon::Critical, title,
                   tr("The custom number in the configure file (initial number \"%1\", mask \"%2\") can not be "
                      "used: %3\nNo IMEI is generated until it is corrected in the setup dialog.")
                       .arg(s.activeInitNum, s.activeMaskNum, check.message));
    }
}

QString folderPath(const QString &programFolder)
{
    return QDir::fromNativeSeparators(programFolder);
}

} // namespace

QString writerSettingsRefusedNote()
{
    return tr("The file is left unchanged. No handset is written until it is mended or removed and the tool "
              "is started again.");
}

QString imeiWriterSettingsPath(const QString &programFolder)
{
    return folderPath(programFolder) + QStringLiteral("/cfg/zarov.cfg");
}

void applyDefaultImeiWriterSettings(S &s, const QString &programFolder)
{
    s.useUsb = false;
    s.com = QStringLiteral("COM1");
    s.baud = QStringLiteral("921600");
    s.flashType = QStringLiteral("flsh_spi32m");
    s.sourceType = 0;
    s.excelFile = folderPath(programFolder) + QStringLiteral("/cfg/imei.xls");
    s.maxNum = 10000;
    s.validate = true;
    s.imei14 = true;
    s.initNum = QString(15, QLatin1Char('0'));
    s.maskNum = QString(15, QLatin1Char('*'));
    s.initNum14 = QString(14, QLatin1Char('0'));
    s.maskNum14 = QString(14, QLatin1Char('*'));
    s.nextImei = true;
    s.isSet = false;
    s.setBitFlag = QStringLiteral("0x00");
    s.isGet = false;
    s.preBitFlag = QStringLiteral("0x00");
    s.isFun = false;
    s.setModeFlag = QStringLiteral("0x00");
    s.isCanCfg = true;
    s.verifyRead = false;
    s.imeiNum = 1;
    // Hashed once per process: the key derivation is slow on purpose, and every
    // settings file that cannot be used puts the defaults in force.
    static const QString defaultPasswordHash = hashPassword(QStringLiteral("5820"));
    s.password = defaultPasswordHash;
    chooseActivePair(s);
    s.flashBase = FlashBase::kLow;
}

static WriterSettingsFile<S> zarovFile(const QString &programFolder)
{
    const QString folder = folderPath(programFolder);
    WriterSettingsFile<S> file;
    file.path = imeiWriterSettingsPath(folder);
    file.rootTag = kRootTag;
    file.missingText = tr("zarov.cfg did not exist,we will create a new file!");
    file.keys = &rootKeys();
    file.applyDefaults = [folder](S &s) { applyDefaultImeiWriterSettings(s, folder); };
    return file;
}

SettingsFileState loadImeiWriterSettings(const QString &programFolder, S &s, const MessageSink &sink)
{
    return loadWriterSettingsFile<S>(zarovFile(programFolder), s, sink, [&sink](S &r) {
        chooseActivePair(r);
        r.flashBase = FlashBase::kLow;
        checkValues(r, sink);
        return QString();
    });
}

bool saveImeiWriterSettings(const SettingsFileState &state, S &s, const MessageSink &sink)
{
    return saveWriterSettingsFile<S>(state, rootKeys(), s, sink, [](S &r) {
        // The setup dialog edits the active pair; it goes back under the keys it came from.
        if (r.imei14) {
            r.initNum14 = r.activeInitNum;
            r.maskNum14 = r.activeMaskNum;
        } else {
            r.initNum = r.activeInitNum;
            r.maskNum = r.activeMaskNum;
        }
    });
}

bool createImeiWriterSettingsFile(const QString &path, const QString &programFolder, const MessageSink &sink)
{
    return createWriterSettingsFile(zarovFile(programFolder), path, sink);
}

CustomNumberCheck checkCustomNumber(const QString &initNum, const QString &maskNum, bool imei14)
{
    auto fault = [](CustomNumberCheck::Field field, const char *text) {
        return CustomNumberCheck{field, QCoreApplication::translate("QImeiSetupDialog", text)};
    };
    const qsizetype digits = imei14 ? 14 : 15;
    if (initNum.size() != digits || !isAsciiDigits(initNum))
        return fault(CustomNumberCheck::InitNumber, "Initial number must be digits and consist of 14 characters.");
    if (!maskNum.endsWith(QLatin1Char('*')))
        return fault(CustomNumberCheck::Mask, "Mask is invalid.");
    bool runEnded = false;
    for (qsizetype i = maskNum.size() - 2; i >= 0; --i) {
        if (maskNum[i] != QLatin1Char('*'))
            runEnded = true;
        else if (runEnded)
            return fault(CustomNumberCheck::Mask, "Mask is invalid.");
    }
    if (maskNum.size() != initNum.size())
        return fault(CustomNumberCheck::InitNumber, "Initial number and Mask should match");
    for (qsizetype i = 0; i < maskNum.size(); ++i)
        if (maskNum[i] != QLatin1Char('*') && maskNum[i] != initNum[i])
            return fault(CustomNumberCheck::InitNumber, "Initial number and Mask should match");
    return CustomNumberCheck{};
}
