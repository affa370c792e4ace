#include "download/lodheader.h"

#include "download/downloadsettings.h"
#include "download/jobstate.h"
#include "link/lodimage.h"
#include "platform/fileutil.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("LodHeader", text);
}

LodHeaderResult failure(LodHeaderStatus status, const QString &message)
{
    return LodHeaderResult{status, message};
}

enum Field { Mode, SectorMap, Base, CalibBase, FactBase, UserBase, UserSize, FieldCount };

// Keys in the order they are looked for; only the first one found in a line counts.
const char *const kKeys[FieldCount] = {"$mode",           "$sectormap",         "$base",
                                       "$CALIB_BASE",     "$FACT_SETTINGS_BASE", "$USER_DATA_BASE",
                                       "$USER_DATA_SIZE"};

constexpr uint64_t kAddressSpace = uint64_t(1) << 32;

// What a handset can have: the largest flash parts are 16 MB, so a sector map
// beyond these limits is damaged, and walking it would write erase images of
// gigabytes.
constexpr uint64_t kMaxFlashBytes = uint64_t(128) << 20;
constexpr uint64_t kMaxSectorCount = 65536;

// Header lines are short; a longer line is judged by its first part and the rest
// is skipped, so that no line of the file is ever held whole in memory.
constexpr qint64 kMaxLineRead = 4096;

void setBase(bool high)
{
    setFlashBase(downloadSettings, downloadJobState, high);
}

// A header number: hexadecimal, optional 0x, a non-negative signed 32-bit value.
bool headerNumber(const QByteArray &text, uint32_t &value)
{
    bool ok = false;
    const int v = text.toInt(&ok, 16);
    if (!ok || v < 0)
        return false;
    value = uint32_t(v);
    return true;
}

// The flash-type name only selects a flash-list entry; refuse anything that
// could pass for a path or is not plain printable text.
bool usableFlashTypeName(const QByteArray &name)
{
    if (name.contains(".."))
        return false;
    for (char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F)
            return false;
        if (std::strchr("/\\:*?\"<>|", ch))
            return false;
    }
    return true;
}

struct SectorRun
{
    QByteArray text; // the entry as written, for messages
    uint32_t count = 0;
    uint32_t sizeKb = 0;
};

// The next line of the file, at most kMaxLineRead - 1 bytes of it; the rest of a
// longer line is read and dropped. Empty at the end of the file or on an error.
QByteArray readHeaderLine(QFile &file)
{
    QByteArray line = file.readLine(kMaxLineRead);
    if (!line.isEmpty() && !line.endsWith('\n')) {
        for (;;) {
            const QByteArray rest = file.readLine(kMaxLineRead);
            if (rest.isEmpty() || rest.endsWith('\n'))
                break;
        }
    }
    return line;
}

// What the scan of a whole file found about its checksum.
struct ChecksumScan
{
    uint32_t sum = 0;
    bool ok = true;         // no checksum line differed from the sum before it
    bool lineFound = false; // the file has a checksum line
    ChecksumDigits digits = ChecksumDigits::Upper;
};

// One line of a .lod file: data words add to the running sum, the checksum line
// is compared with the sum so far, and (when values is given) the header keys and
// address lines are taken.
void scanLine(QByteArray line, int lineNumber, QByteArray *values, ChecksumScan &scan)
{
    const char *checksumFormat = scan.digits == ChecksumDigits::Upper ? "#checksum=%8X" : "#checksum=%8x";
    if (lineNumber == 1 && line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    unsigned int number = 0;
    if (line.startsWith('@')) {
        if (values && std::sscanf(line.constData(), "@%8X", &number) == 1) {
            const bool high = FlashBase::isHigh(number);
            setBase(high);
            values[Base] = high ? "0x08000000" : "0x02000000";
        }
    } else if (line.startsWith('#')) {
        QByteArray compact;
        compact.reserve(line.size());
        for (char c : std::as_const(line))
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                compact.append(c);
        bool keyFound = false;
        for (int f = 0; f < FieldCount && !keyFound; ++f) {
            const qsizetype at = compact.indexOf(kKeys[f]);
            if (at < 0)
                continue;
            keyFound = true;
            if (!values)
                break;
            // The value follows the key and its one separator character.
            QByteArray value = compact.mid(at + qsizetype(qstrlen(kKeys[f])) + 1);
            if (f == SectorMap) {
                value.replace("(", "");
                value.replace(")", "");
            } else if (f == Base) {
                uint32_t base = 0;
                setBase(headerNumber(value, base) && base == FlashBase::kHigh);
            }
            values[f] = value;
        }
        if (!keyFound && compact.contains("checksum")) {
            scan.lineFound = true;
            // The line as read: a blank before '=' is a malformed checksum line.
            if (std::sscanf(line.constData(), checksumFormat, &number) != 1 || number != scan.sum)
                scan.ok = false;
        }
    } else if (std::sscanf(line.constData(), "%8X", &number) == 1) {
        scan.sum += number;
    }
}

uint32_t decimalOrZero(const QByteArray &text)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, 10);
    return ok ? v : 0;
}

QList<SectorRun> parseSectorMap(const QByteArray &map)
{
    QList<SectorRun> runs;
    for (const QByteArray &part : map.split(',')) {
        const QList<QByteArray> halves = part.split('x');
        SectorRun run;
        run.text = part;
        run.count = decimalOrZero(halves.value(0));
        QByteArray size = halves.value(1);
        size.replace("k", "");
        run.sizeKb = decimalOrZero(size);
        runs.append(run);
    }
    return runs;
}

void addAddress(QByteArray &file, uint64_t address)
{
    char line[16];
    std::snprintf(line, sizeof line, "@%08x\n", unsigned(address));
    file.append(line);
}

bool writeAtomically(const QString &path, const QByteArray &content, QString &error)
{
    QString reason;
    if (saveFileAtomically(path, content, &reason))
        return true;
    error = tr("Cannot write [%1]: %2").arg(path, reason);
    return false;
}

} // namespace

namespace {

LodHeaderResult parseHeader(const QString &path, const QString &programDir,
                            const FlashTypeSelector &selectFlashType, ChecksumDigits digits,
                            bool &checksumLinePresent)
{
    downloadJobState.flashBaseHigh = false;
    downloadJobState.lodChecksumOk = true;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return failure(LodHeaderStatus::OpenFailed,
                       tr("Cannot open [%1]: %2").arg(path, file.errorString()));
    if (path.endsWith(QLatin1String(".cfp")))
        return failure(LodHeaderStatus::CalibrationImage,
                       tr("[%1] is a calibration image without a flash header").arg(path));

    QByteArray values[FieldCount];
    ChecksumScan scan;
    scan.digits = digits;
    int lineNumber = 0;
    for (;;) {
        const QByteArray line = readHeaderLine(file);
        if (line.isEmpty())
            break;
        scanLine(line, ++lineNumber, values, scan);
    }
    downloadJobState.lodChecksumOk = scan.ok;
    if (file.error() != QFileDevice::NoError)
        return failure(LodHeaderStatus::OpenFailed,
                       tr("Reading [%1] failed: %2").arg(path, file.errorString()));
    file.close();
    checksumLinePresent = scan.lineFound;

    QStringList missing;
    for (int f = 0; f < FieldCount; ++f)
        if (values[f].isEmpty())
            missing << QString::fromLatin1(kKeys[f]);
    if (!missing.isEmpty())
        return failure(LodHeaderStatus::Incomplete,
                       tr("The header of [%1] lacks %2").arg(path, missing.join(QLatin1String(", "))));

    uint32_t base = 0, calibBase = 0, factBase = 0, userBase = 0, userSize = 0;
    if (!headerNumber(values[Base], base) || !headerNumber(values[CalibBase], calibBase)
        || !headerNumber(values[FactBase], factBase) || !headerNumber(values[UserBase], userBase)
        || !headerNumber(values[UserSize], userSize))
        return failure(LodHeaderStatus::BadValue,
                       tr("The header of [%1] holds an address or size that is no hexadecimal number").arg(path));
    if (!usableFlashTypeName(values[Mode]))
        return failure(LodHeaderStatus::BadFlashType,
                       tr("The flash type \"%1\" in [%2] is not a valid name")
                           .arg(QString::fromLatin1(values[Mode]), path));

    const uint64_t F = uint64_t(base) + factBase;
    const uint64_t Q = uint64_t(base) + calibBase;
    const uint64_t U = uint64_t(base) + userBase;
    const uint64_t Z = userSize;
    if (F >= kAddressSpace || U + Z > kAddressSpace)
        return failure(LodHeaderStatus::BadValue,
                       tr("The areas in the header of [%1] lie beyond the address space").arg(path));
    // The calibration sector lies right below the factory sector and has its size.
    if (F <= Q)
        return failure(LodHeaderStatus::BadValue,
                       tr("The factory area in the header of [%1] does not lie above the calibration area")
                           .arg(path));
    uint64_t factSize = F - Q;
    uint64_t calibSize = F - Q;

    // The whole sector map is checked before anything is written: the walk below
    // then takes at most one step per sector and per 4 KB of flash.
    const QString mapText = QString::fromLatin1(values[SectorMap]);
    const QList<SectorRun> runs = parseSectorMap(values[SectorMap]);
    uint64_t flashBytes = 0;
    uint64_t sectorCount = 0;
    for (const SectorRun &run : runs) {
        if (run.text.isEmpty())
            continue; // an empty entry (a trailing comma) holds no sector
        if (run.sizeKb == 0)
            return failure(LodHeaderStatus::BadValue,
                           tr("The sector map \"%1\" in [%2] is damaged: the entry \"%3\" has no sector size")
                               .arg(mapText, path, QString::fromLatin1(run.text)));
        sectorCount += run.count;
        if (sectorCount > kMaxSectorCount)
            return failure(LodHeaderStatus::BadValue,
                           tr("The sector map \"%1\" in [%2] is damaged: more than %3 sectors")
                               .arg(mapText, path)
                               .arg(kMaxSectorCount));
        // The count is at most kMaxSectorCount here: the product cannot overflow.
        flashBytes += uint64_t(run.count) * run.sizeKb * 1024u;
        if (flashBytes > kMaxFlashBytes)
            return failure(LodHeaderStatus::BadValue,
                           tr("The sector map \"%1\" in [%2] is damaged: more than %3 MB of flash")
                               .arg(mapText, path)
                               .arg(kMaxFlashBytes >> 20));
    }
    if (flashBytes == 0 || base + flashBytes > kAddressSpace)
        return failure(LodHeaderStatus::BadValue,
                       tr("The sector map \"%1\" in [%2] is not usable").arg(mapText, path));

    QByteArray eraseAll, eraseCalib, eraseFact, eraseUser;
    uint64_t K = base;
    for (const SectorRun &run : runs) {
        const uint64_t S = uint64_t(run.sizeKb) * 1024u;
        for (uint32_t n = 0; n < run.count; ++n) {
            if (K < U && K + S <= U) {
                addAddress(eraseAll, K);
            } else {
                for (uint64_t A = K; A < K + S; A += 4096) {
                    addAddress(eraseAll, A);
                    if (U <= A && A < U + Z)
                        addAddress(eraseUser, A);
                }
            }
            if (Q <= K && K < F)
                addAddress(eraseCalib, K);
            if (F <= K && K < F + factSize) {
                addAddress(eraseFact, K);
                if (S <= 4096) {
                    factSize = 4096;
                    calibSize = 4096;
                }
            }
            K += S;
        }
    }

    const QString folder = programDir + QLatin1String("/tmperase");
    if (!QDir(folder).exists() && !QDir(programDir).mkdir(QStringLiteral("tmperase")))
        return failure(LodHeaderStatus::EraseWriteFailed,
                       tr("Cannot create the folder [%1]").arg(folder));
    const QString allPath = folder + QLatin1String(kEraseAllName);
    const QString calibPath = folder + QLatin1String(kEraseCalibName);
    const QString factPath = folder + QLatin1String(kEraseFactName);
    const QString userPath = folder + QLatin1String(kEraseUserName);
    QString writeError;
    if (!writeAtomically(allPath, eraseAll, writeError) || !writeAtomically(calibPath, eraseCalib, writeError)
        || !writeAtomically(factPath, eraseFact, writeError) || !writeAtomically(userPath, eraseUser, writeError))
        return failure(LodHeaderStatus::EraseWriteFailed, writeError);

    const QString flashType = QString::fromLatin1(values[Mode]);
    if (!selectFlashType || !selectFlashType(flashType))
        return failure(LodHeaderStatus::UnknownFlashType,
                       tr("The flash type \"%1\" of [%2] is not in the flash list").arg(flashType, path));

    downloadSettings.flashType = flashType;
    downloadSettings.factSize = uint32_t(factSize);
    downloadSettings.flashBase = base;
    downloadSettings.factAddr = uint32_t(F);
    downloadSettings.calibAddr = uint32_t(Q);
    downloadSettings.calibSize = uint32_t(calibSize);
    downloadSettings.eraseCalibFile = calibPath;
    downloadSettings.eraseFactFile = factPath;
    downloadSettings.eraseUserFile = userPath;
    downloadSettings.eraseAllFile = allPath;
    return LodHeaderResult{};
}

} // namespace

LodHeaderResult parseLodHeader(const QString &path, const QString &programDir,
                               const FlashTypeSelector &selectFlashType, ChecksumDigits digits)
{
    bool checksumLinePresent = true;
    LodHeaderResult result = parseHeader(path, programDir, selectFlashType, digits, checksumLinePresent);
    result.checksumLinePresent = checksumLinePresent;
    return result;
}

bool lodChecksumMatches(const QString &path, ChecksumDigits digits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    ChecksumScan scan;
    scan.digits = digits;
    int lineNumber = 0;
    for (;;) {
        const QByteArray line = readHeaderLine(file);
        if (line.isEmpty())
            break;
        scanLine(line, ++lineNumber, nullptr, scan);
    }
    return scan.ok && file.error() == QFileDevice::NoError;
}
