/*
 * Tests parseLodHeader on LOD files in a temporary folder, checking the global download settings
 * and job state it fills and the erase images it writes under programDir/tmperase. Each test runs
 * on a fresh fixture. SetUp saves downloadSettings, downloadJobState and toolProfile() and resets
 * the first two, and TearDown restores all three, so a test sees only what the parse changed. The
 * flash-type callback records the name it was offered and accepts only names listed in knownTypes.
 * Erase images are read back by file name after each parse.
 */
#include "download/lodheader.h"

#include "download/downloadsettings.h"
#include "download/jobstate.h"
#include "link/lodimage.h"
#include "platform/profile.h"
#include "testscopes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// TEST_DATA_DIR must expand to a string literal, since it is joined to "/lod" at compile time;
// firmware.lod is read from this folder.
const QString kDataDir = QStringLiteral(TEST_DATA_DIR "/lod");

// Header keys of a small flash: 4 x 4 KB then 2 x 64 KB from 0x02000000,
// calibration sector at 0x02002000, factory sector at 0x02003000, user data
// 0x02010000..0x02017FFF (it starts inside the first 64 KB sector).
std::map<std::string, std::string> defaultKeys()
{
    // The numeric keys other than $base are offsets from $base: 0x02000000 + 0x2000 gives the
    // calibration address 0x02002000 that the first test expects.
    return {{"$mode", "flsh_test16m"},          {"$sectormap", "(4x4k,2x64k)"},
            {"$base", "0x02000000"},            {"$CALIB_BASE", "0x2000"},
            {"$FACT_SETTINGS_BASE", "0x3000"}, {"$USER_DATA_BASE", "0x10000"},
            {"$USER_DATA_SIZE", "0x8000"}};
}

// Builds one "@" line per 4 KB step from `from` up to but not including `to`, as 8 zero-padded
// lowercase hex digits. For example, {0x02010000, 0x02018000} gives the 8 lines @02010000 to
// @02017000. The counter is 64-bit, so a range ending at the top of the 32-bit space still stops.
QByteArray addressLines(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges)
{
    QByteArray out;
    for (const auto &[from, to] : ranges)
        for (uint64_t a = from; a < to; a += 4096)
            out += QByteArray("@") + QByteArray::number(qulonglong(a), 16).rightJustified(8, '0') + "\n";
    return out;
}

class LodHeaderTest : public ::testing::Test
{
protected:
    // SetUp leaves flashBaseHigh true and lodChecksumOk false, so a test that expects the opposite
    // value proves the parser wrote it. Reset settings let the isEmpty() checks on flashType and
    // the erase file names show that a refused parse set nothing.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedSettings = downloadSettings;
        savedJob = downloadJobState;
        savedProfile = toolProfile();
        downloadSettings = DownloadSettings();
        downloadJobState.lodChecksumOk = false;
        downloadJobState.flashBaseHigh = true;
        programDir = dir.filePath("program");
        ASSERT_TRUE(QDir().mkpath(programDir + "/tmperase"));
    }
    // Restores the globals so later tests and suites start from the state they had before this
    // test.
    void TearDown() override
    {
        downloadSettings = savedSettings;
        downloadJobState = savedJob;
        toolProfile() = savedProfile;
    }

    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void; the path is returned even if the write failed. The default name fw.lod is
    // what the sector-map test looks for in messages.
    QString write(const QByteArray &content, const QString &name = "fw.lod")
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return path;
    }

    // Writes one "#key=value" line per entry in std::map byte order. Upper-case keys therefore
    // come before $base, $mode and $sectormap, so the parser must accept keys in that order.
    static QByteArray header(const std::map<std::string, std::string> &keys)
    {
        QByteArray out;
        for (const auto &[k, v] : keys)
            out += "#" + QByteArray::fromStdString(k) + "=" + QByteArray::fromStdString(v) + "\n";
        return out;
    }

    // The callback's return value decides whether the flash type is known, and `selected` stays
    // empty if the parser never asks.
    LodHeaderResult parse(const QString &path, ChecksumDigits digits = ChecksumDigits::Upper)
    {
        return parseLodHeader(path, programDir, [this](const QString &name) {
            selected = name;
            return knownTypes.contains(name);
        }, digits);
    }

    // The kErase*Name constants are appended straight to ".../tmperase", so each one carries its
    // own leading separator. An unreadable image yields "<missing>", which no expected content
    // equals.
    QByteArray erase(const char *name) const
    {
        QFile f(programDir + "/tmperase" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    QString programDir;
    QStringList knownTypes{"flsh_test16m", "flsh_spi32m"};
    QString selected;
    DownloadSettings savedSettings;
    DownloadJobState savedJob;
    ToolProfile savedProfile;
};

} // namespace

// firmware.lod uses the default geometry: four 4 KB sectors, then 64 KB sectors at 0x02004000 and
// 0x02014000, ending at 0x02024000.
TEST_F(LodHeaderTest, FullHeaderSetsGeometryAndWritesEraseImages)
{
    const LodHeaderResult r = parse(kDataDir + "/firmware.lod");
    ASSERT_TRUE(r) << r.message.toStdString();
    EXPECT_EQ(selected, "flsh_test16m");
    // The fixture preset these two flags the other way, so both were set by the parse; the base
    // 0x02000000 counts as low.
    EXPECT_TRUE(downloadJobState.lodChecksumOk);
    EXPECT_FALSE(downloadJobState.flashBaseHigh);
    EXPECT_EQ(downloadSettings.flashType, "flsh_test16m");
    EXPECT_EQ(downloadSettings.flashBase, 0x02000000u);
    EXPECT_EQ(downloadSettings.calibAddr, 0x02002000u);
    EXPECT_EQ(downloadSettings.factAddr, 0x02003000u);
    // A 4 KB factory sector makes both areas 4096 bytes.
    EXPECT_EQ(downloadSettings.factSize, 4096u);
    EXPECT_EQ(downloadSettings.calibSize, 4096u);
    EXPECT_EQ(downloadSettings.eraseAllFile, programDir + "/tmperase/erase_all.lod");
    EXPECT_EQ(downloadSettings.eraseCalibFile, programDir + "/tmperase/erase_calib.lod");
    EXPECT_EQ(downloadSettings.eraseFactFile, programDir + "/tmperase/erase_fact.lod");
    EXPECT_EQ(downloadSettings.eraseUserFile, programDir + "/tmperase/erase_usr.lod");

    // Sectors wholly below the user area once each; the sector that straddles its
    // start and every sector after it in 4 KB steps.
    EXPECT_EQ(erase(kEraseAllName), "@02000000\n@02001000\n@02002000\n@02003000\n"
                                        + addressLines({{0x02004000, 0x02024000}}));
    // User data 0x02010000 + 0x8000 ends at 0x02018000, giving 8 lines in 4 KB steps.
    EXPECT_EQ(erase(kEraseUserName), addressLines({{0x02010000, 0x02018000}}));
    EXPECT_EQ(erase(kEraseCalibName), "@02002000\n");
    EXPECT_EQ(erase(kEraseFactName), "@02003000\n");

    // The erase images load as sections without words.
    LodImage image;
    ASSERT_EQ(image.load(downloadSettings.eraseAllFile), kLodOk);
    // 4 single sector lines plus (0x02024000 - 0x02004000) / 4096 = 32 stepped lines give 36
    // sections.
    EXPECT_EQ(image.sectionCount(), 36);
    for (const LodSection &s : image.sections())
        EXPECT_EQ(s.wordCount, 0);
}

// With only 64 KB sectors, the factory and calibration areas each take one whole sector. The user
// area 0x020C0000..0x020DFFFF is still listed in 4 KB steps, 32 lines.
TEST_F(LodHeaderTest, LargeSectorsKeepTheAreaSizes)
{
    auto keys = defaultKeys();
    keys["$sectormap"] = "(16x64k)";
    keys["$CALIB_BASE"] = "0xE0000";
    keys["$FACT_SETTINGS_BASE"] = "0xF0000";
    keys["$USER_DATA_BASE"] = "0xC0000";
    keys["$USER_DATA_SIZE"] = "0x20000";
    ASSERT_TRUE(parse(write(header(keys))));
    EXPECT_EQ(downloadSettings.factSize, 0x10000u);
    EXPECT_EQ(downloadSettings.calibSize, 0x10000u);
    EXPECT_EQ(erase(kEraseCalibName), "@020e0000\n");
    EXPECT_EQ(erase(kEraseFactName), "@020f0000\n");
    EXPECT_EQ(erase(kEraseUserName), addressLines({{0x020C0000, 0x020E0000}}));
}

// Each key is dropped in turn. The word line has no address before it, so with $base missing
// nothing else supplies the base, and the result is still Incomplete with the key named in the
// message.
TEST_F(LodHeaderTest, EveryKeyIsRequired)
{
    for (const auto &[key, value] : defaultKeys()) {
        auto keys = defaultKeys();
        keys.erase(key);
        const LodHeaderResult r = parse(write(header(keys) + "00000001\n"));
        EXPECT_EQ(r.status, LodHeaderStatus::Incomplete) << key;
        EXPECT_TRUE(r.message.contains(QString::fromStdString(key))) << r.message.toStdString();
        EXPECT_TRUE(downloadSettings.flashType.isEmpty()) << key;
    }
    auto keys = defaultKeys();
    // A key that is present but has an empty value counts as missing.
    keys["$USER_DATA_SIZE"] = "";
    EXPECT_EQ(parse(write(header(keys))).status, LodHeaderStatus::Incomplete);
}

// Blanks and tabs around keys and values are ignored, ':' separates like '=', and spaces inside
// the sector map are dropped. flsh_spi32m is accepted because knownTypes lists it.
TEST_F(LodHeaderTest, HeaderLinesIgnoreBlanks)
{
    const QByteArray text = "# $mode = flsh_spi32m\n#$sectormap : ( 4 x 4k , 2 x 64 k )\n"
                            "#\t$base=0x02000000\n#$CALIB_BASE = 0x2000\n#$FACT_SETTINGS_BASE=0x3000\n"
                            "#$USER_DATA_BASE=0x10000\n#$USER_DATA_SIZE = 0x8000\n";
    const LodHeaderResult r = parse(write(text));
    ASSERT_TRUE(r) << r.message.toStdString();
    EXPECT_EQ(downloadSettings.flashType, "flsh_spi32m");
    EXPECT_EQ(erase(kEraseFactName), "@02003000\n");
}

TEST_F(LodHeaderTest, LongHeaderLineIsReadWhole)
{
    auto keys = defaultKeys();
    // The user image below needs the two 64 KB sectors, so it only comes out right if the
    // sector-map entry after the 100 zeros was read.
    keys["$sectormap"] = "(4x4k," + std::string(100, '0') + "2x64k)"; // 2x64k after a long run of zeros
    // No data words precede the checksum line, so the running sum is 0 and matches 00000000.
    ASSERT_TRUE(parse(write(header(keys) + "#checksum=00000000\n")));
    EXPECT_TRUE(downloadJobState.lodChecksumOk);
    EXPECT_EQ(erase(kEraseUserName), addressLines({{0x02010000, 0x02018000}}));
}

// The sum wraps at 32 bits: 1 + 0xFFFFFFFF + 3 = 0x100000003, which leaves 3. The digit style is
// chosen per case through checksumDigitsFor; the lower-case case uses withUsb false. A blank
// before '=' or a value with no hex number leaves the flag false, while a file with no checksum
// line counts as matching.
TEST_F(LodHeaderTest, ChecksumTable)
{
    const QByteArray head = header(defaultKeys());
    const struct
    {
        const char *name;
        QByteArray body;
        bool ok;
        bool withUsb;
    } cases[] = {
        {"matches", "@02000000\n00000001\nFFFFFFFF\n00000003\n#checksum=00000003\n", true, true},
        {"lower-case digits", "@02000000\nabcdef01\n#checksum=abcdef01\n", true, false},
        {"mismatch", "@02000000\n00000001\n#checksum=00000002\n", false, true},
        {"no checksum line", "@02000000\n00000001\n", true, true},
        {"before the data sums nothing", "#checksum=00000000\n@02000000\n00000005\n", true, true},
        {"blank before the equals sign", "@02000000\n00000001\n#checksum =00000001\n", false, true},
        {"indented word counts", "@02000000\n00000001\n 00000002\n#checksum=00000003\n", true, true},
        {"no number", "@02000000\n#checksum=zz\n", false, true},
        // Only the first part of an over-long line is read; the rest is no line of its own.
        {"over-long comment line", "#" + QByteArray(6000, '1') + "\n@02000000\n00000001\n#checksum=00000001\n",
         true, true},
    };
    for (const auto &c : cases) {
        const LodHeaderResult r = parse(write(head + c.body), checksumDigitsFor(c.withUsb));
        EXPECT_TRUE(r) << c.name << ": " << r.message.toStdString(); // a mismatch does not fail the parse
        EXPECT_EQ(downloadJobState.lodChecksumOk, c.ok) << c.name;
    }
}

// The fixture always writes the header before the body, so "later" here means a line in the body.
// The expected factory address is the chosen base plus 0x3000.
TEST_F(LodHeaderTest, FlashBaseTable)
{
    const struct
    {
        const char *name;
        const char *base;   // "$base" value, empty for none
        QByteArray body;
        bool high;
        uint32_t factAddr;
    } cases[] = {
        {"base key low", "0x02000000", "", false, 0x02003000},
        {"base key high", "0x08000000", "", true, 0x08003000},
        {"base key high without the zero", "0x8000000", "", true, 0x08003000},
        {"address lines decide", "", "@08000000\n00000001\n", true, 0x08003000},
        {"a later address line overrides the key", "0x08000000", "@02000000\n00000001\n", false, 0x02003000},
        {"a later base key overrides the address", "", "@08000000\n#$base=0x02000000\n", false, 0x02003000},
    };
    for (const auto &c : cases) {
        auto keys = defaultKeys();
        // An empty base string means the $base key is removed entirely rather than written empty.
        if (*c.base)
            keys["$base"] = c.base;
        else
            keys.erase("$base");
        const LodHeaderResult r = parse(write(header(keys) + c.body));
        ASSERT_TRUE(r) << c.name << ": " << r.message.toStdString();
        EXPECT_EQ(downloadJobState.flashBaseHigh, c.high) << c.name;
        EXPECT_EQ(downloadSettings.flashBase, c.high ? 0x08000000u : 0x02000000u) << c.name;
        EXPECT_EQ(downloadSettings.factAddr, c.factAddr) << c.name;
    }
}

TEST_F(LodHeaderTest, RefusedFilesAndValues)
{
    EXPECT_EQ(parse(dir.filePath("missing.lod")).status, LodHeaderStatus::OpenFailed);
    // A file named .cfp is refused as a calibration image even with a full header, and the
    // checksum flag still ends up true.
    EXPECT_EQ(parse(write(header(defaultKeys()), "cal.cfp")).status, LodHeaderStatus::CalibrationImage);
    EXPECT_TRUE(downloadJobState.lodChecksumOk);

    // 0xFFFFFFFF exceeds a signed 32-bit value, the factory offset 0x1000 lies below calibration
    // 0x2000, and 70000 x 64 KB is more than 4 GB. Mode values containing path separators are
    // refused before any lookup.
    const struct
    {
        const char *key;
        const char *value;
        LodHeaderStatus status;
    } cases[] = {
        {"$CALIB_BASE", "0xZZ", LodHeaderStatus::BadValue},
        {"$USER_DATA_SIZE", "0xFFFFFFFF", LodHeaderStatus::BadValue}, // no signed 32-bit number
        {"$FACT_SETTINGS_BASE", "0x1000", LodHeaderStatus::BadValue}, // factory below calibration
        {"$sectormap", "(4X4K)", LodHeaderStatus::BadValue},          // no sector at all
        {"$sectormap", "(70000x64k)", LodHeaderStatus::BadValue},     // beyond 4 GB
        {"$mode", "../../cfg/x", LodHeaderStatus::BadFlashType},
        {"$mode", "a\\b", LodHeaderStatus::BadFlashType},
        {"$mode", "flsh_other", LodHeaderStatus::UnknownFlashType},
    };
    for (const auto &c : cases) {
        // The folder is emptied before each case, so its emptiness below reflects only this case's
        // parse.
        QDir(programDir + "/tmperase").removeRecursively();
        QDir().mkpath(programDir + "/tmperase");
        auto keys = defaultKeys();
        keys[c.key] = c.value;
        const LodHeaderResult r = parse(write(header(keys)));
        EXPECT_EQ(r.status, c.status) << c.key << "=" << c.value;
        EXPECT_FALSE(r.message.isEmpty());
        EXPECT_TRUE(downloadSettings.flashType.isEmpty()) << c.value;
        EXPECT_TRUE(downloadSettings.eraseAllFile.isEmpty()) << c.value;
        // Only a known-good geometry with an unknown flash type leaves erase images behind.
        EXPECT_EQ(QDir(programDir + "/tmperase").isEmpty(), c.status != LodHeaderStatus::UnknownFlashType)
            << c.value;
    }
    // Nothing was ever written outside the tmperase folder.
    EXPECT_EQ(QDir(programDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"tmperase"});
}

TEST_F(LodHeaderTest, EraseWriteFailureFailsTheParse)
{
    // tmperase is a file here, so no erase image can be written.
    QDir(programDir + "/tmperase").removeRecursively();
    // Creating a plain file at the tmperase path makes every image write fail.
    QFile blocker(programDir + "/tmperase");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const LodHeaderResult r = parse(kDataDir + "/firmware.lod");
    EXPECT_EQ(r.status, LodHeaderStatus::EraseWriteFailed);
    EXPECT_TRUE(r.message.contains("tmperase")) << r.message.toStdString();
    EXPECT_TRUE(downloadSettings.eraseAllFile.isEmpty());

    // A missing folder is created.
    QFile::remove(programDir + "/tmperase");
    // The parse recreates the folder once the blocking file is gone.
    ASSERT_TRUE(parse(kDataDir + "/firmware.lod"));
    EXPECT_EQ(erase(kEraseFactName), "@02003000\n");
}

// A full or failing disk while the erase images are written: the parse fails with the
// reason, and every image keeps the bytes it had, whichever step of the save fails.
TEST_F(LodHeaderTest, EraseImagesKeepEveryByteThroughAFailedSave)
{
    const char *const names[] = {kEraseAllName, kEraseCalibName, kEraseFactName, kEraseUserName};
    // Every step of the save is tried against each of the four image names. Each round first
    // refills all images with a marker, so a half-written or replaced failing image shows up.
    for (SaveStep step : kSaveSteps) {
        for (const char *failing : names) {
            SCOPED_TRACE(std::string(saveStepName(step)) + failing);
            for (const char *name : names) {
                QFile old(programDir + "/tmperase" + name);
                ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
                old.write(QByteArray("@0200f000\n") + name);
            }
            // mid(1) drops the constant's leading separator to give the bare file name that the
            // fault targets; the error is ENOSPC.
            SaveFaultScope fault(step, ENOSPC, QString::fromLatin1(failing).mid(1));
            const LodHeaderResult r = parse(kDataDir + "/firmware.lod");
            EXPECT_EQ(r.status, LodHeaderStatus::EraseWriteFailed);
            EXPECT_TRUE(r.message.contains(QString::fromLatin1(failing).mid(1))) << r.message.toStdString();
            EXPECT_TRUE(r.message.contains(qt_error_string(ENOSPC))) << r.message.toStdString();
            EXPECT_EQ(erase(failing), QByteArray("@0200f000\n") + failing);
        }
    }
    // Only the four images remain, hidden files included, so no other file is left after any of
    // the failed saves.
    EXPECT_EQ(QDir(programDir + "/tmperase").entryList(QDir::Files | QDir::Hidden).size(), 4);
}

TEST_F(LodHeaderTest, RewritingReplacesOldEraseImages)
{
    // The old calibration image holds three lines; after the parse only the one new line remains,
    // so the image is replaced, not merged.
    QFile old(programDir + "/tmperase/erase_calib.lod");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("@0200f000\n@0200e000\n@0200d000\n");
    old.close();
    ASSERT_TRUE(parse(kDataDir + "/firmware.lod"));
    EXPECT_EQ(erase(kEraseCalibName), "@02002000\n");
}

// `selected` staying empty shows the sector map is checked before the flash type is offered to the
// callback, and the empty tmperase shows nothing was written.
TEST_F(LodHeaderTest, DamagedSectorMapsAreRefusedBeforeAnythingIsWritten)
{
    const struct
    {
        const char *map;
        // Counts are summed over entries: 40000 + 40000 = 80000 exceeds 65536 sectors. In
        // (4x4k,1x131072k), 16 KB + 128 MB exceeds the 128 MB limit. Entries with no size fail on
        // that reason before any count check.
        const char *reason; // part of the message
    } cases[] = {
        {"(4294967295x0k,1x4k)", "entry \"4294967295x0k\" has no sector size"},
        {"(100000x0k,1x4k)", "entry \"100000x0k\" has no sector size"},
        {"(1x4k,100000)", "entry \"100000\" has no sector size"},
        {"(100000x,1x4k)", "entry \"100000x\" has no sector size"},
        {"(100000xk,1x4k)", "entry \"100000xk\" has no sector size"},
        {"(4X4K)", "entry \"4X4K\" has no sector size"},
        {"(65537x1k)", "more than 65536 sectors"},
        {"(40000x1k,40000x1k)", "more than 65536 sectors"},
        {"(4294967295x4294967295k)", "more than 65536 sectors"},
        {"(70000x64k)", "more than 65536 sectors"},
        {"(1x4294967295k)", "more than 128 MB of flash"},
        {"(4x4k,1x131072k)", "more than 128 MB of flash"},
        {"(0x4k)", "is not usable"},
    };
    for (const auto &c : cases) {
        QDir(programDir + "/tmperase").removeRecursively();
        QDir().mkpath(programDir + "/tmperase");
        auto keys = defaultKeys();
        keys["$sectormap"] = c.map;
        const LodHeaderResult r = parse(write(header(keys)));
        EXPECT_EQ(r.status, LodHeaderStatus::BadValue) << c.map;
        EXPECT_TRUE(r.message.contains(QString::fromLatin1(c.reason))) << c.map << ": " << r.message.toStdString();
        EXPECT_TRUE(r.message.contains(dir.filePath("fw.lod"))) << r.message.toStdString();
        EXPECT_TRUE(QDir(programDir + "/tmperase").isEmpty()) << c.map;
        EXPECT_TRUE(downloadSettings.flashType.isEmpty()) << c.map;
        EXPECT_TRUE(selected.isEmpty()) << c.map;
    }
}

TEST_F(LodHeaderTest, SectorMapsUpToTheHandsetLimitsAreRead)
{
    const struct
    {
        const char *map;
        qsizetype eraseAllLines;
    } cases[] = {
        {"(4x4k,2x64k,)", 36},         // an empty entry holds no sector
        {"(4x4k,0x64k,2x64k)", 36},    // nor does an entry of no sectors
        {"(32768x4k)", 32768},         // 128 MB in 4 KB sectors
        {"(4x4k,2x64k,2045x64k)", 36 + 2045 * 16}, // just below 128 MB
    };
    for (const auto &c : cases) {
        auto keys = defaultKeys();
        keys["$sectormap"] = c.map;
        const LodHeaderResult r = parse(write(header(keys)));
        ASSERT_TRUE(r) << c.map << ": " << r.message.toStdString();
        // Each erase line ends in '\n', so counting newlines counts sections.
        EXPECT_EQ(erase(kEraseAllName).count('\n'), c.eraseAllLines) << c.map;
        EXPECT_EQ(erase(kEraseFactName), "@02003000\n") << c.map;
    }
}
