/*
 * Tests loadFirmwareFiles, which reads the programmer, erase, firmware and update images named in
 * the global downloadSettings into downloadImage. It reports each failure through a message
 * callback and a progress-close callback, and sets flags in downloadJobState. The fixture saves
 * those globals in SetUp and restores them in TearDown, also clearing downloadImage, so one test
 * cannot leak state into the next. Each test writes small .lod or .cfp text files into a temporary
 * folder, changes the settings, calls run() and then inspects the messages, the close count and
 * the loaded section addresses. One table of failure cases serves two tests, and each case is
 * rebuilt on a fresh folder.
 */
#include "download/downloadsettings.h"
#include "download/firmwarecheck.h"
#include "download/jobstate.h"
#include "link/lodimage.h"
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A program folder with a programmer, erase images under erase/B341 and erase/B347,
// a firmware image and calibration images; the settings point at them.
class FirmwareCheckTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The globals are saved before anything touches them, because the tests change
        // downloadSettings and downloadJobState directly.
        savedSettings = downloadSettings;
        savedJob = downloadJobState;
        savedProfile = toolProfile();
        ASSERT_TRUE(dir.isValid());
        // A folder name holding the model text must never be rewritten.
        root = dir.path() + "/B341line";
        QDir().mkpath(root + "/erase/B341");
        QDir().mkpath(root + "/erase/B347");
        // The host programmer holds one data word and the USB programmer two, so a ramrun
        // wordCount of 1 or 2 shows which one was loaded.
        write("ramrun/host.lod", "@A1C00000\n00000010\n");
        write("ramrun/usb.lod", "@A1C00000\n00000020\n00000021\n");
        write("erase/B341/fact.lod", "@02003000\n");
        write("erase/B341/usr.lod", "@02010000\n");
        write("erase/B341/all.lod", "@02000000\n");
        // The B347 factory erase image has two sections, at 0x08003000 and 0x08003004, so its use
        // shows as two addresses in the high-base test.
        write("erase/B347/fact.lod", "@08003000\n@08003004\n");
        // The checksum test later changes one data word here while keeping this trailer line.
        write("fw.lod", "@02000000\nD9EF0045\n00000001\n#checksum=D9EF0046\n");
        write("calib.cfp", "@02002000\n00000001\n00000002\n");

        DownloadSettings s;
        s.useUsb = false;
        s.hstRamrunFile = root + "/ramrun/host.lod";
        s.usbRamrunFile = root + "/ramrun/usb.lod";
        s.eraseFactFile = root + "/erase/B341/fact.lod";
        s.eraseUserFile = root + "/erase/B341/usr.lod";
        s.eraseAllFile = root + "/erase/B341/all.lod";
        s.downloadFile = root + "/fw.lod";
        // Calibration spans 0x02002000 to 0x02003000 and factory 0x02003000 to 0x02004000, and the
        // firmware failure cases write into these ranges.
        s.calibAddr = 0x02002000;
        s.calibSize = 0x1000;
        s.factAddr = 0x02003000;
        s.factSize = 0x1000;
        downloadSettings = s;
        // Starts each test with the checksum accepted and the low flash base, and the tests flip
        // these.
        downloadJobState.lodChecksumOk = true;
        downloadJobState.flashBaseHigh = false;
        // withUsb is the build variant passed to loadFirmwareFiles, separate from the useUsb port
        // choice in the settings.
        withUsb = true;
    }

    void TearDown() override
    {
        downloadSettings = savedSettings;
        downloadJobState = savedJob;
        toolProfile() = savedProfile;
        downloadImage.clear();
    }

    void write(const QString &name, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(root + "/" + name).path());
        QFile f(root + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // QFile opened WriteOnly truncates, so rewriting fw.lod replaces its whole content.
        f.write(text);
    }

    bool run()
    {
        // Resets both on every call, so a test that runs the check several times sees only the
        // latest call's boxes and closes.
        messages.clear();
        closed = 0;
        // The first callback collects each message box, and the second counts how often the
        // progress display is closed.
        return loadFirmwareFiles([this](const UserMessage &m) { messages << m; }, [this] { ++closed; }, withUsb);
    }

    QStringList sectionAddresses() const
    {
        QStringList out;
        // Addresses come out in hex with no prefix or leading zeros, so 0x02000000 becomes
        // "2000000".
        for (const LodSection &s : downloadImage.sections())
            out << QString::number(s.address, 16);
        return out;
    }

    QTemporaryDir dir;
    QString root;
    QList<UserMessage> messages;
    int closed = 0;
    bool withUsb = true; // the download tool with USB
    DownloadSettings savedSettings;
    DownloadJobState savedJob;
    ToolProfile savedProfile;
};

} // namespace

TEST_F(FirmwareCheckTest, PlainLodLoadsProgrammerAndFirmware)
{
    EXPECT_TRUE(run());
    EXPECT_TRUE(messages.isEmpty());
    // Only the programmer counts as a ramrun, and the firmware gives the single section at
    // 0x02000000.
    EXPECT_EQ(downloadImage.ramrunCount(), 1);
    EXPECT_EQ(sectionAddresses(), QStringList{"2000000"});
    EXPECT_FALSE(downloadJobState.eraseImageLoaded);

    // The programmer of the port type: USB rows take the USB programmer, the build
    // without USB always the host one.
    downloadSettings.useUsb = true;
    // useUsb on the USB build picks the USB programmer, which holds two words.
    ASSERT_TRUE(run());
    EXPECT_EQ(downloadImage.ramruns().at(0).wordCount, 2);
    withUsb = false;
    // With withUsb false the host programmer is used even though useUsb is still true.
    ASSERT_TRUE(run());
    EXPECT_EQ(downloadImage.ramruns().at(0).wordCount, 1);
}

namespace {

// Every way the check fails, with its box text, the flag it sets and whether it closes
// the progress display first.
struct FailureCase
{
    const char *name;
    std::function<void(FirmwareCheckTest &)> arrange;
    QString text;
    // Member pointer naming the job-state flag the case expects to be set, read as
    // downloadJobState.*flag.
    bool DownloadJobState::*flag;
    bool closesProgress;
};

// The expected texts embed root, which stays the same across checkFailing's TearDown and SetUp
// because the same temporary dir object supplies it.
std::vector<FailureCase> failureCases(const QString &root)
{
    const QString &r = root;
    return {
        {"programmer missing", [](FirmwareCheckTest &t) { QFile::remove(t.root + "/ramrun/host.lod"); },
         "[" + r + "/ramrun/host.lod] was not exist,please select the correct flash programmer file!",
         &DownloadJobState::programmerFailed, true},
        {"cfp without a part", [](FirmwareCheckTest &t) { downloadSettings.downloadFile = t.root + "/calib.cfp"; },
         "You must select at least one content to update!", &DownloadJobState::cfpFailed, true},
        {"cfp missing", [](FirmwareCheckTest &t) {
             // The upper-case .CFP name is still expected to fail as a cfp file, with cfpFailed
             // set.
             downloadSettings.downloadFile = t.root + "/gone.CFP";
             // Chooses a part, so the check gets past the empty-selection failure and reaches the
             // file test.
             downloadSettings.cfpRf = true;
         },
         "[" + r + "/gone.CFP] was not exist,please select the correct file!", &DownloadJobState::cfpFailed, true},
        {"erase image missing", [](FirmwareCheckTest &) {
             downloadSettings.eraseUser = true;
             // This case expects the progress display to stay open, unlike every other case.
             downloadSettings.eraseUserFile += ".gone";
         },
         "[" + r + "/erase/B341/usr.lod.gone] was not exist,please select the correct file!",
         &DownloadJobState::eraseFailed, false},
        {"firmware missing", [](FirmwareCheckTest &t) { QFile::remove(t.root + "/fw.lod"); },
         "[" + r + "/fw.lod] was not exist,please select the correct file!", &DownloadJobState::lodFailed, true},
        {"cfp update at another address", [](FirmwareCheckTest &t) {
             // 0x02005000 differs from calibAddr 0x02002000.
             t.write("upd.cfp", "@02005000\n00000001\n");
             downloadSettings.isUpdate = true;
             downloadSettings.updateFile = t.root + "/upd.cfp";
             downloadSettings.updCfpAudio = true;
         },
         "The address in cfp file must be equal to the calib address of current flash!",
         &DownloadJobState::cfpFailed, true},
        {"lod update missing", [](FirmwareCheckTest &t) {
             downloadSettings.isUpdate = true;
             // upd.lod is never written, so the update file is missing.
             downloadSettings.updateFile = t.root + "/upd.lod";
         },
         "[" + r + "/upd.lod] was not exist,please select the correct file!", &DownloadJobState::lodFailed, true},
        {"firmware writes the factory sector", [](FirmwareCheckTest &t) {
             // The word at 0x02003ffc lies inside the factory sector 0x02003000 to 0x02004000.
             t.write("fw.lod", "@02000000\n00000001\n@02003ffc\n00000002\n");
         },
         "The lod file has overwrite the factorysetting sector!", &DownloadJobState::lodFailed, true},
        {"firmware writes the calibration sector", [](FirmwareCheckTest &t) {
             // Five 32-bit words from 0x02001ff0 reach 0x02002003, crossing the calibration start
             // at 0x02002000. Four words would stop just short of it.
             t.write("fw.lod", "@02001ff0\n00000001\n00000002\n00000003\n00000004\n00000005\n");
         },
         "The lod file has overwrite the calibration sector!", &DownloadJobState::lodFailed, true},
    };
}

// The case on a fresh program folder: arranged, then the check, which fails with one box.
void checkFailing(FirmwareCheckTest &t, const FailureCase &c)
{
    // Restores the globals and rewrites every file, so each case starts from the same folder
    // regardless of what the earlier cases changed.
    t.TearDown();
    t.SetUp();
    c.arrange(t);
    EXPECT_FALSE(t.run());
    ASSERT_EQ(t.messages.size(), 1);
}

} // namespace

TEST_F(FirmwareCheckTest, FailuresSetTheirFlagAndSayWhy)
{
    for (const FailureCase &c : failureCases(root)) {
        SCOPED_TRACE(c.name);
        // A failed assertion inside the helper stops the loop here, so messages.at(0) is never
        // read on an empty list.
        ASSERT_NO_FATAL_FAILURE(checkFailing(*this, c));
        EXPECT_EQ(messages.at(0).icon, MessageIcon::Critical);
        EXPECT_EQ(messages.at(0).text, c.text);
        EXPECT_TRUE(downloadJobState.*(c.flag));
        EXPECT_EQ(closed > 0, c.closesProgress);
    }
}

// The Chinese builds show every box of the check with its title translated too.
TEST_F(FirmwareCheckTest, EveryFailureBoxHasItsTitleTranslated)
{
    QTranslator chinese;
    // The test is skipped when no compiled catalogue sits in the tr folder beside the executable.
    if (!chinese.load(QStringLiteral("download_usb_chs"), QCoreApplication::applicationDirPath() + "/tr"))
        GTEST_SKIP() << "no built translations";
    const QString title = chinese.translate("MainWindow", "Error");
    ASSERT_FALSE(title.isEmpty());
    // Ensures the catalogue really translates the title, otherwise the comparisons below would
    // prove nothing.
    ASSERT_NE(title, "Error");
    ASSERT_TRUE(QCoreApplication::installTranslator(&chinese));
    // The custom deleter only uninstalls the translator, on any exit including a failed ASSERT. It
    // is declared after chinese, so it runs before that stack object is destroyed.
    const std::unique_ptr<QTranslator, void (*)(QTranslator *)> removed(
        &chinese, [](QTranslator *t) { QCoreApplication::removeTranslator(t); });
    for (const FailureCase &c : failureCases(root)) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(checkFailing(*this, c));
        EXPECT_EQ(messages.at(0).title, title);
        EXPECT_NE(messages.at(0).text, c.text); // the text is the catalogue's as well
    }
}

TEST_F(FirmwareCheckTest, ChecksumOfTheFileAsItIsNow)
{
    // The first run passes on the original content and sets up the comparison with the changed
    // file.
    ASSERT_TRUE(run());
    // The file changed on disk after its header was read at start-up.
    write("fw.lod", "@02000000\nD9EF0045\n00000009\n#checksum=D9EF0046\n");
    EXPECT_FALSE(run());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).text, "Checksum of the lod file failed!");
    // The failure clears lodChecksumOk, which SetUp had set true.
    EXPECT_FALSE(downloadJobState.lodChecksumOk);
}

TEST_F(FirmwareCheckTest, EraseImagesAndTheirOrder)
{
    // Erase-all wins over erase-factory; the firmware follows the erase image.
    downloadSettings.eraseAll = true;
    downloadSettings.eraseFact = true;
    ASSERT_TRUE(run());
    EXPECT_TRUE(downloadJobState.eraseImageLoaded);
    // The erase-all image at 0x02000000 comes first, followed by the firmware at the same address,
    // and the factory image is not added.
    EXPECT_EQ(sectionAddresses(), (QStringList{"2000000", "2000000"}));

    // Erase-user alone is the first image, and it does not count as an erased factory block.
    downloadSettings.eraseAll = false;
    downloadSettings.eraseFact = false;
    downloadSettings.eraseUser = true;
    ASSERT_TRUE(run());
    // Only a factory or full erase sets eraseImageLoaded.
    EXPECT_FALSE(downloadJobState.eraseImageLoaded);
    EXPECT_EQ(sectionAddresses(), (QStringList{"2010000", "2000000"}));

    downloadSettings.eraseFact = true;
    ASSERT_TRUE(run());
    // The factory image comes before the user image, and the firmware comes last.
    EXPECT_EQ(sectionAddresses(), (QStringList{"2003000", "2010000", "2000000"}));
}

TEST_F(FirmwareCheckTest, HighBaseTakesTheB347EraseFolderOnly)
{
    // Only the folder right after an "erase" folder becomes B347. An earlier B342 folder and the
    // B341 in a file name stay, and a path without an erase folder is unchanged.
    EXPECT_EQ(highBaseErasePath("erase/B341/flsh_B341_fact.lod"), "erase/B347/flsh_B341_fact.lod");
    EXPECT_EQ(highBaseErasePath("/opt/B342/erase/B342/f.lod"), "/opt/B342/erase/B347/f.lod");
    EXPECT_EQ(highBaseErasePath("/opt/tmperase/erase_fact.lod"), "/opt/tmperase/erase_fact.lod");

    downloadJobState.flashBaseHigh = true;
    downloadSettings.eraseFact = true;
    write("fw.lod", "@08000000\n00000001\n");
    ASSERT_TRUE(run());
    // The two B347 factory sections come first, then the firmware at 0x08000000.
    EXPECT_EQ(sectionAddresses(), (QStringList{"8003000", "8003004", "8000000"}));

    // A missing B347 image is reported with the configured path.
    QFile::remove(root + "/erase/B347/fact.lod");
    EXPECT_FALSE(run());
    ASSERT_EQ(messages.size(), 1);
    // The message names the configured B341 path, not the mapped B347 one.
    EXPECT_EQ(messages.at(0).text, "[" + root + "/erase/B341/fact.lod] was not exist,please select the correct file!");
}

TEST_F(FirmwareCheckTest, UpdateFiles)
{
    // A .cfp update without a chosen part adds nothing.
    write("upd.cfp", "@02002000\n00000001\n");
    downloadSettings.isUpdate = true;
    downloadSettings.updateFile = root + "/upd.cfp";
    ASSERT_TRUE(run());
    // Without updCfpRf or another part, the .cfp update adds no section.
    EXPECT_EQ(sectionAddresses(), QStringList{"2000000"});

    downloadSettings.updCfpRf = true;
    ASSERT_TRUE(run());
    // The update section is appended after the firmware.
    EXPECT_EQ(sectionAddresses(), (QStringList{"2000000", "2002000"}));

    write("upd.lod", "@02100000\n00000001\n");
    downloadSettings.updateFile = root + "/upd.lod";
    ASSERT_TRUE(run());
    // A .lod update is added without any part flag.
    EXPECT_EQ(sectionAddresses(), (QStringList{"2000000", "2100000"}));
}

TEST_F(FirmwareCheckTest, MalformedFirmwareSaysWhatIsWrong)
{
    write("fw.lod", "@02000000\nD9EF0045\nnot a word\n");
    EXPECT_FALSE(run());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).text.contains("3")) << messages.at(0).text.toStdString();
    EXPECT_FALSE(messages.at(0).text.contains("was not exist"));
    EXPECT_TRUE(downloadJobState.lodFailed);
}

TEST_F(FirmwareCheckTest, CopyCutShortInsideALineIsNotLoaded)
{
    // An interrupted copy: the checksum line is gone and the last word is half there.
    write("fw.lod", "@02000000\nD9EF0045\n0000b8");
    EXPECT_FALSE(run());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.at(0).text.contains("cut short")) << messages.at(0).text.toStdString();
    EXPECT_TRUE(messages.at(0).text.contains("line 3")) << messages.at(0).text.toStdString();
    // The progress display is closed exactly once before the box.
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(downloadJobState.lodFailed);

    // Cut at a line end the file carries no checksum line and loads as it is.
    write("fw.lod", "@02000000\nD9EF0045\n");
    EXPECT_TRUE(run());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(downloadJobState.lodFailed);
}
