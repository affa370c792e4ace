/*
 * Tests how the download tool reads, creates and updates its XML settings file, and how it reports
 * problems through a message sink. readSettingsFile fills a DownloadSettings record and a
 * DownloadJobState in place and returns a SettingsFileState; writeSettingsFile must be given that
 * state, and refuses to write when the read found the file unreadable, broken or foreign. The
 * fixture forces toolProfile().withUsb to true for each test and restores it afterwards, because
 * that global flag picks the file name and whether USE_USB is honoured. Its read() and write()
 * helpers clear messages first, so each check sees only the messages of that one call.
 */
#include "dlconfig/passwordhash.h"
#include "dlconfig/settingsfile.h"
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include "settingsfixture.h"

namespace {

// Fixture holding one settings record and one job state that read() fills, as the tool's start
// would. The name passed to the base matches the root element used by the files in these tests,
// the one root the reader accepts.
class SettingsFileTest : public SettingsFileFixture
{
protected:
    SettingsFileTest() : SettingsFileFixture("DOWNLOAD_TOOL") {}

    void SetUp() override
    {
        // Every path in these tests lies under the temporary folder, so a failed folder stops the
        // test before any file work.
        ASSERT_TRUE(dir.isValid());
        // toolProfile() is state shared by all tests in the process, so the old value is kept here
        // and put back in TearDown.
        savedWithUsb = toolProfile().withUsb;
        // With the flag on, the file is cfg/download_usb.cfg and the USE_USB element is read and
        // written; tests that need the other build flip it themselves.
        toolProfile().withUsb = true;
    }
    // Runs even when a test fails partway, so a test that switched the build to no USB cannot leak
    // that into the next test.
    void TearDown() override { toolProfile().withUsb = savedWithUsb; }

    // Calls settingsFilePath each time, so the path follows the current build flag:
    // download_usb.cfg with USB, download.cfg without.
    QString cfgPath() const override { return settingsFilePath(folder()); }
    SettingsFileState read()
    {
        // Without this clear, messages from an earlier read or write in the same test would be
        // counted again.
        messages.clear();
        // Elements missing from the file leave the record's current values alone, so tests that
        // care reset settings before calling this.
        return readSettingsFile(folder(), settings, job, sink());
    }
    bool write(const SettingsFileState &state)
    {
        messages.clear();
        // The state must come from an earlier read (or be built by hand with a path and outcome);
        // its outcome decides whether the write is allowed at all.
        return writeSettingsFile(state, settings, sink());
    }
    // Reads the file afresh into a new record, as the next start of the tool would.
    DownloadSettings readBack()
    {
        // New records, so nothing set in memory by the test can hide a value that the write failed
        // to store.
        DownloadSettings fresh;
        DownloadJobState freshJob;
        // A default-constructed sink, so any message from this read does not land in messages and
        // cannot disturb a later count.
        readSettingsFile(folder(), fresh, freshJob, MessageSink());
        return fresh;
    }

    bool hasMessage(const QString &startOfText) const
    {
        for (const UserMessage &m : messages)
            if (m.text.startsWith(startOfText))
                return true;
        return false;
    }

    // The values a missing, unreadable or broken file leaves in memory: 16 used rows, a hashed
    // default password, lengths 16 and 20 mirrored into the job state, and the Excel path under
    // the program folder.
    void expectDefaultsInMemory() const
    {
        ASSERT_EQ(settings.portList.size(), 16);
        for (int r = 0; r < 16; ++r) {
            EXPECT_TRUE(settings.portList[r].used);
            // Row r names port r + 1: row 0 is COM1, row 15 is COM16.
            EXPECT_EQ(settings.portList[r].com, QStringLiteral("COM%1").arg(r + 1));
            EXPECT_EQ(settings.portList[r].baud, "921600");
        }
        EXPECT_EQ(settings.flashType, "flsh_spi32m");
        EXPECT_EQ(settings.downloadFile, "Undefined");
        // Compared through verifyPassword, because the stored value is not the clear text and
        // differs from one run to the next.
        EXPECT_TRUE(verifyPassword("5820", settings.password));
        EXPECT_EQ(settings.bsnLen, 16);
        EXPECT_EQ(settings.psnLen, 20);
        // The job state carries its own copy of both lengths, so both records are checked.
        EXPECT_EQ(job.mbsnLength, 16);
        EXPECT_EQ(job.psnLength, 20);
        EXPECT_EQ(settings.mbsnExcelFile, folder() + "/cfg/mbsn.xls");
    }

    // Overwritten in SetUp before any test body runs; the initializer only gives TearDown a
    // defined value.
    bool savedWithUsb = true;
    DownloadSettings settings;
    DownloadJobState job;
};

// ---------------------------------------------------------------------------
// Default file

TEST_F(SettingsFileTest, FirstStartCreatesFolderAndDefaultFileThenReadsIt)
{
    // The cfg folder is absent before the first read, so this proves the reader creates the folder
    // as well as the file.
    ASSERT_FALSE(QFileInfo::exists(folder() + "/cfg"));
    const SettingsFileState state = read();
    // The file name comes from the USB build flag set in SetUp.
    EXPECT_EQ(state.outcome, SettingsReadOutcome::CreatedDefault);
    EXPECT_EQ(state.path, folder() + "/cfg/download_usb.cfg");
    // Exactly one message: the notice that the file was missing. Its icon is Critical while its
    // title reads Warning, and both are checked as they stand.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
    EXPECT_EQ(messages[0].title, "Warning");
    EXPECT_EQ(messages[0].text, "download_usb.cfg did not exist,we will create a new file!");
    EXPECT_TRUE(QFileInfo::exists(state.path));
    expectDefaultsInMemory();
    EXPECT_TRUE(isPasswordHash(settings.password));
    // USE_USB defaults to off even in a build with USB.
    EXPECT_FALSE(settings.useUsb);
    EXPECT_FALSE(settings.isCfgCanCfg);
    EXPECT_TRUE(settings.isAudOnly);
    EXPECT_TRUE(settings.isSet);
    EXPECT_EQ(settings.setBitFlag, "0x01");
    EXPECT_EQ(settings.lcdId, "0x0000916300000000");
    EXPECT_EQ(settings.mbsnMaskNum, "T10MZZZ20101****");
    EXPECT_EQ(settings.psnMaskNum, "000000000000********");
    EXPECT_EQ(settings.mbsnSourceType, 1);
    EXPECT_EQ(settings.psnMaxNum, 10000);

    // The next start reads it without a word.
    EXPECT_EQ(read().outcome, SettingsReadOutcome::Read);
    // A second read finds the file just written, so it says nothing.
    EXPECT_TRUE(messages.empty());
    expectDefaultsInMemory();
}

// Compares the default file of each build, byte for byte after masking, with a golden copy under
// the test data folder.
TEST_F(SettingsFileTest, DefaultFilesMatchGolden)
{
    struct Case
    {
        // Picks the build: true gives download_usb.cfg, false gives download.cfg.
        bool withUsb;
        const char *golden;
        const char *fileName;
        const char *missingText;
    };
    const Case cases[] = {
        {true, "default_usb.cfg", "download_usb.cfg", "download_usb.cfg did not exist,we will create a new file!"},
        {false, "default_nousb.cfg", "download.cfg", "download.cfg did not exist,we will create a new file!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.golden);
        // The flag changes both the file name and the default of isCfgCanCfg, which is on only in
        // the build without USB.
        toolProfile().withUsb = c.withUsb;
        EXPECT_EQ(settingsFileName(), c.fileName);
        // Removing the whole program folder makes each case go through the missing-file path
        // again, even after the first case made a file.
        QDir(folder()).removeRecursively();
        // The program folder itself is made again, but not its cfg folder, which the reader must
        // create.
        ASSERT_TRUE(QDir().mkpath(folder()));

        read();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.missingText);
        EXPECT_EQ(settings.isCfgCanCfg, !c.withUsb);

        // Read as UTF-8 text so the password and folder path can be replaced before comparing.
        QString text = QString::fromUtf8(readCfg());
        // The password is stored as a salted hash of "5820": check it, then mask it.
        const QRegularExpression passwordText(
            QStringLiteral("<PASSWORD>\\s*<Text>([^<]*)</Text>\\s*</PASSWORD>"));
        // The capture is the text inside the Text child of PASSWORD; a file without that shape
        // fails here rather than at the golden compare.
        const QRegularExpressionMatch m = passwordText.match(text);
        ASSERT_TRUE(m.hasMatch());
        EXPECT_TRUE(isPasswordHash(m.captured(1)));
        EXPECT_TRUE(verifyPassword("5820", m.captured(1)));
        // The hash is salted and changes each run, so after checking it the test swaps it for a
        // fixed marker used in the golden files.
        text.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("@PASSWORD_HASH@"));
        // The temporary folder differs each run; the Excel paths that hold it are masked the same
        // way.
        text.replace(folder(), QStringLiteral("@PROGRAM_FOLDER@"));

        // TEST_DATA_DIR is a string macro, so the path is joined at compile time before adding the
        // case's file name.
        QFile golden(QStringLiteral(TEST_DATA_DIR "/settings/") + c.golden);
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
        // Compared as std::string so a mismatch prints both full texts.
        EXPECT_EQ(text.toStdString(), QString::fromUtf8(golden.readAll()).toStdString());
    }
}

// Checks that making the default file truncates whatever was at the path instead of writing over
// its start.
TEST_F(SettingsFileTest, DefaultFileReplacesWholeContentOfExistingFile)
{
    // 5000 bytes is longer than the default file, so any leftover tail of the old content would
    // show after the new text.
    writeBody("<JUNK>" + QByteArray(5000, 'x') + "</JUNK>");
    ASSERT_TRUE(createDefaultSettingsFile(cfgPath(), folder(), sink()));
    const QByteArray text = readCfg();
    EXPECT_FALSE(text.contains("JUNK"));
    // The file must end with the closing root element and one newline, nothing after it.
    EXPECT_TRUE(text.endsWith("</DOWNLOAD_TOOL>\n"));
    // The new file then reads back silently with the default values.
    read();
    EXPECT_TRUE(messages.empty());
    expectDefaultsInMemory();
}

// ---------------------------------------------------------------------------
// Reading rules

TEST_F(SettingsFileTest, ReadingRules)
{
    // One reading rule per case: the body placed in the file, an optional step that seeds values
    // before reading, and a check run on both records.
    struct Case
    {
        const char *name;
        QByteArray body;
        // May be empty; the loop calls it only when set. Seeded values show whether the read
        // overwrote or kept a field.
        std::function<void(DownloadSettings &)> prepare;
        std::function<void(const DownloadSettings &, const DownloadJobState &)> check;
    };
    const std::vector<Case> cases = {
        {"a flag is true only for exactly Yes",
         "<PROBETYPE><ISWAIT>yes</ISWAIT></PROBETYPE><FILEPATH><ISUPDATE>Yes</ISUPDATE><CFP_AUDIO>1</CFP_AUDIO>"
         "<CFP_RF></CFP_RF><CFP_GPADC> Yes</CFP_GPADC><CFP_ALL>YES</CFP_ALL><SELLCD/></FILEPATH>",
         [](DownloadSettings &s) { s.isWait = s.cfpAudio = s.cfpRf = s.cfpGpadc = s.cfpAll = s.selLcd = true; },
         [](const DownloadSettings &s, const DownloadJobState &) {
             // Lower-case yes is not Yes, so ISWAIT reads false despite the seeded true.
             EXPECT_FALSE(s.isWait);
             // The exact text Yes is the only true value.
             EXPECT_TRUE(s.isUpdate);
             // A 1 is not Yes.
             EXPECT_FALSE(s.cfpAudio);
             // An empty element sets false rather than keeping the seeded true.
             EXPECT_FALSE(s.cfpRf);
             // The leading space is not trimmed, so " Yes" is false.
             EXPECT_FALSE(s.cfpGpadc);
             // Upper-case YES is false too.
             EXPECT_FALSE(s.cfpAll);
             // A self-closing element reads like an empty one: false.
             EXPECT_FALSE(s.selLcd);
         }},
        {"USE_USB holding its value directly reads as false", "<USE_USB>Yes</USE_USB>",
         [](DownloadSettings &s) { s.useUsb = true; },
         [](const DownloadSettings &s, const DownloadJobState &) { EXPECT_FALSE(s.useUsb); }},
        {"USE_USB value is the first child's text whatever the child's name",
         "<USE_USB><Anything>Yes</Anything><Text>No</Text></USE_USB>", nullptr,
         [](const DownloadSettings &s, const DownloadJobState &) { EXPECT_TRUE(s.useUsb); }},
        {"USE_USB with a comment first reads as false", "<USE_USB><!-- c --><Text>Yes</Text></USE_USB>",
         [](DownloadSettings &s) { s.useUsb = true; },
         [](const DownloadSettings &s, const DownloadJobState &) { EXPECT_FALSE(s.useUsb); }},
        {"PSNLEN and BSNLEN from the first child of any name, copied into the job state",
         "<PSNLEN><X>12</X></PSNLEN><BSNLEN><LEN>30</LEN></BSNLEN>", nullptr,
         [](const DownloadSettings &s, const DownloadJobState &j) {
             // The child here is named X and still gives the value; the job state gets the same
             // number.
             EXPECT_EQ(s.psnLen, 12);
             EXPECT_EQ(j.psnLength, 12);
             // The BSNLEN child is named LEN, as in real files, and gives 30 for both records.
             EXPECT_EQ(s.bsnLen, 30);
             EXPECT_EQ(j.mbsnLength, 30);
         }},
        {"PASSWORD from the first child's first text", "<PASSWORD><Foo>ab<!--x-->cd</Foo></PASSWORD>", nullptr,
         [](const DownloadSettings &s, const DownloadJobState &) { EXPECT_EQ(s.password, "ab"); }},
        {"numbers are decimal, anything else reads as 0",
         "<SNSELECT><MBSNSOURCE><SOURCE_TYPE>A</SOURCE_TYPE><MAX_NUM>0x10</MAX_NUM></MBSNSOURCE>"
         "<PSNSOURCE><SOURCE_TYPE>3</SOURCE_TYPE><MAX_NUM>250</MAX_NUM></PSNSOURCE></SNSELECT>",
         [](DownloadSettings &s) { s.mbsnSourceType = s.mbsnMaxNum = 7; },
         [](const DownloadSettings &s, const DownloadJobState &) {
             // A letter parses as no number, so the seeded 7 becomes 0, not kept.
             EXPECT_EQ(s.mbsnSourceType, 0);
             // 0x10 is not read as hexadecimal 16: parsing is decimal only, so it gives 0.
             EXPECT_EQ(s.mbsnMaxNum, 0);
             EXPECT_EQ(s.psnSourceType, 3);
             EXPECT_EQ(s.psnMaxNum, 250);
         }},
        {"texts are verbatim",
         "<FILEPATH><DOWNLOAD_FILE>D:/固件/a &amp; b .lod</DOWNLOAD_FILE><LCDID>0xABC</LCDID></FILEPATH>", nullptr,
         [](const DownloadSettings &s, const DownloadJobState &) {
             // The entity is decoded to an ampersand, inner spaces and non-ASCII letters are kept.
             EXPECT_EQ(s.downloadFile, QStringLiteral("D:/固件/a & b .lod"));
             EXPECT_EQ(s.lcdId, "0xABC");
         }},
        {"a text whose first child is not text reads as empty", "<FLASH><TYPE><!--c-->flsh_x</TYPE></FLASH>",
         [](DownloadSettings &s) { s.flashType = "keep"; },
         [](const DownloadSettings &s, const DownloadJobState &) { EXPECT_EQ(s.flashType, ""); }},
        {"missing elements keep their value", "<PROBETYPE><ISWAIT>Yes</ISWAIT></PROBETYPE>",
         [](DownloadSettings &s) {
             // None of these fields has an element in the body, so each seeded value must survive
             // the read.
             s.flashType = "keep";
             s.password = "old";
             s.useUsb = true;
             s.mbsnInitNum = "M1";
             s.psnMaxNum = 5;
         },
         [](const DownloadSettings &s, const DownloadJobState &j) {
             EXPECT_TRUE(s.isWait);
             EXPECT_EQ(s.flashType, "keep");
             EXPECT_EQ(s.password, "old");
             EXPECT_TRUE(s.useUsb);
             EXPECT_EQ(s.mbsnInitNum, "M1");
             EXPECT_EQ(s.psnMaxNum, 5);
             // With no BSNLEN in the body, the job length equals the bsnLen of 16 the loop sets
             // before each read.
             EXPECT_EQ(j.mbsnLength, 16);
         }},
        {"elements at the wrong place or in other case are ignored",
         "<ISWAIT>Yes</ISWAIT><TYPE>root_type</TYPE><FLASH><ISWAIT>Yes</ISWAIT><type>lower</type></FLASH>"
         "<PROBETYPE><PROBETYPE><ISWAIT>Yes</ISWAIT></PROBETYPE><iswait>Yes</iswait></PROBETYPE>"
         "<SNSELECT><MBSNSOURCE><INIT_NUM>direct</INIT_NUM></MBSNSOURCE><CUSTOM><INIT_NUM>up</INIT_NUM></CUSTOM>"
         "</SNSELECT><FILEPATH><LEN>3</LEN></FILEPATH>",
         [](DownloadSettings &s) {
             s.flashType = "keep";
             s.mbsnInitNum = "M1";
         },
         [](const DownloadSettings &s, const DownloadJobState &) {
             // ISWAIT counts only as a direct child of a top-level PROBETYPE in upper case; at the
             // root, inside FLASH, inside a nested PROBETYPE or in lower case it is skipped.
             EXPECT_FALSE(s.isWait);
             // TYPE at the root and lower-case type inside FLASH are both skipped, so the seeded
             // value stays.
             EXPECT_EQ(s.flashType, "keep");
             // INIT_NUM is taken only from the CUSTOM child of MBSNSOURCE; directly under
             // MBSNSOURCE, or under a CUSTOM that sits beside it, it is skipped.
             EXPECT_EQ(s.mbsnInitNum, "M1");
         }},
        {"the three FLAG texts belong to their own groups",
         "<SETFLAG><FLAG>0x20</FLAG><SETBIT><FLAG>0x02</FLAG><ISSET>Yes</ISSET></SETBIT>"
         "<PREBIT><FLAG>0x04</FLAG></PREBIT><ISRFCHK>Yes</ISRFCHK></SETFLAG>",
         [](DownloadSettings &s) { s.setFunFlag = "keep"; },
         [](const DownloadSettings &s, const DownloadJobState &) {
             // The FLAG inside SETBIT is the set-bit flag.
             EXPECT_EQ(s.setBitFlag, "0x02");
             EXPECT_TRUE(s.isSet);
             // The FLAG inside PREBIT is the pre-bit flag.
             EXPECT_EQ(s.preBitFlag, "0x04");
             // The FLAG placed directly in SETFLAG is not the function flag, so the seeded value
             // stays.
             EXPECT_EQ(s.setFunFlag, "keep");
             EXPECT_TRUE(s.isRfChk);
         }},
        {"ports in file order, comments and other elements add no row, short list padded to 16 unused rows",
         "<PORT_LIST><PORT><USED>Yes</USED><COM>COM7</COM></PORT><!-- c --><PORT/>"
         "<NOTPORT><COM>COM9</COM></NOTPORT>"
         "<PORT><COM>COM3</COM><COM>COM4</COM><BAUD>115200</BAUD><USED>No</USED></PORT></PORT_LIST>",
         [](DownloadSettings &s) { s.portList.resize(16); },
         [](const DownloadSettings &s, const DownloadJobState &) {
             // Rows follow the PORT elements in file order: first PORT is row 0 with COM7 and,
             // lacking BAUD, 921600.
             ASSERT_EQ(s.portList.size(), 16);
             EXPECT_TRUE(s.portList[0].used);
             EXPECT_EQ(s.portList[0].com, "COM7");
             EXPECT_EQ(s.portList[0].baud, "921600");
             // The self-closing PORT still makes a row: unused, with empty COM.
             EXPECT_FALSE(s.portList[1].used);
             EXPECT_EQ(s.portList[1].com, "");
             EXPECT_EQ(s.portList[1].baud, "921600");
             // The NOTPORT element and the comment add no row, so the third PORT is row 2. Of its
             // two COM elements the later one wins: COM4.
             EXPECT_EQ(s.portList[2].com, "COM4");
             EXPECT_EQ(s.portList[2].baud, "115200");
             // Three rows came from the file, so rows 3 to 15 are padding: unused, not running,
             // named after their position (row 3 is COM4) at 921600.
             for (int r = 3; r < 16; ++r) {
                 EXPECT_FALSE(s.portList[r].used);
                 EXPECT_FALSE(s.portList[r].running);
                 EXPECT_EQ(s.portList[r].com, QStringLiteral("COM%1").arg(r + 1));
                 EXPECT_EQ(s.portList[r].baud, "921600");
             }
         }},
        {"no PORT_LIST at all still gives 16 rows", "",
         nullptr,
         [](const DownloadSettings &s, const DownloadJobState &) {
             // An empty body still yields 16 padded rows; row 15 is COM16 and unused.
             ASSERT_EQ(s.portList.size(), 16);
             EXPECT_EQ(s.portList[15].com, "COM16");
             EXPECT_FALSE(s.portList[15].used);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record per case, so values from the previous case cannot pass for kept values.
        settings = DownloadSettings();
        // Most bodies hold no BSNLEN or PSNLEN, and missing elements keep their values; starting
        // from the defaults 16 and 20 keeps the length checks quiet, so messages stays empty.
        settings.bsnLen = 16;
        settings.psnLen = 20;
        // The job state is also reset, so its lengths show what this read copied in.
        job = DownloadJobState();
        // Runs after the reset, so seeded values are the only ones besides the two lengths.
        if (c.prepare)
            c.prepare(settings);
        writeBody(c.body);
        // Every body here is a well-formed file, so the outcome is a plain read with no message.
        EXPECT_EQ(read().outcome, SettingsReadOutcome::Read);
        EXPECT_TRUE(messages.empty());
        c.check(settings, job);
    }
}

// Twenty PORT elements go in; the reader keeps only the first 16, and the writer updates only the
// PORT elements it has rows for.
TEST_F(SettingsFileTest, LongPortListIsCutTo16AndExtraElementsAreLeftByTheUpdater)
{
    QByteArray ports;
    // Each port r is used, named COMr and set to 921600, so rows 17 to 20 are all Yes before the
    // write.
    for (int r = 1; r <= 20; ++r)
        ports += QStringLiteral("<PORT><USED>Yes</USED><COM>COM%1</COM><BAUD>921600</BAUD></PORT>").arg(r).toUtf8();
    writeBody("<PORT_LIST>" + ports + "</PORT_LIST>");
    const SettingsFileState state = read();
    ASSERT_EQ(settings.portList.size(), 16);
    EXPECT_EQ(settings.portList[15].com, "COM16");

    // Marking every row unused makes the written rows countable as No.
    for (PortRecord &p : settings.portList)
        p.used = false;
    ASSERT_TRUE(write(state));
    const QByteArray text = readCfg();
    // 16 updated rows read No.
    EXPECT_EQ(text.count("<USED>No</USED>"), 16);
    EXPECT_EQ(text.count("<USED>Yes</USED>"), 4); // rows 17..20 untouched
    // The 20th PORT element is left in the file, not removed.
    EXPECT_TRUE(text.contains("<COM>COM20</COM>"));
}

// In custom mode the init and mask strings must each match the configured length; a mismatch gives
// a warning, and Excel mode or an unused number gives none.
TEST_F(SettingsFileTest, CustomSerialNumberLengthWarnings)
{
    // The texts are compared exactly, spelling included, so they cannot be reworded without
    // changing this test.
    const QString mbsnWarning = "The length of Init or Mask code of MBSN error!";
    const QString psnWarning = "The length of the PSN was not equal to the length of the custum string!";
    struct Case
    {
        const char *name;
        QByteArray mbsn;
        QByteArray psn;
        QStringList expected;
    };
    // The init string has 15 characters while BSNLEN is 16; the mask has 16. SOURCE_TYPE 3 selects
    // the custom strings.
    const QByteArray mbsnShortInit = "<USEMBSN>Yes</USEMBSN><SOURCE_TYPE>3</SOURCE_TYPE>"
                                     "<CUSTOM><INIT_NUM>T10MZZZ20101000</INIT_NUM><MASK_NUM>T10MZZZ20101****</MASK_NUM></CUSTOM>";
    // Both PSN strings are 20 long: 20 zeros, and 12 zeros plus 8 stars, matching PSNLEN 20.
    const QByteArray psnMatching = "<USEPSN>Yes</USEPSN><SOURCE_TYPE>3</SOURCE_TYPE>"
                                   "<CUSTOM><INIT_NUM>00000000000000000000</INIT_NUM><MASK_NUM>000000000000********</MASK_NUM></CUSTOM>";
    // The mask has only 7 stars, 19 characters in all, one short of 20.
    const QByteArray psnShortMask = "<USEPSN>Yes</USEPSN><SOURCE_TYPE>3</SOURCE_TYPE>"
                                    "<CUSTOM><INIT_NUM>00000000000000000000</INIT_NUM><MASK_NUM>000000000000*******</MASK_NUM></CUSTOM>";
    QByteArray mbsnShortFromExcel = mbsnShortInit;
    // Source type 1 takes numbers from Excel, so the short init string is not checked.
    mbsnShortFromExcel.replace("<SOURCE_TYPE>3</SOURCE_TYPE>", "<SOURCE_TYPE>1</SOURCE_TYPE>");
    QByteArray mbsnShortUnused = mbsnShortInit;
    // With USEMBSN set to No the mainboard strings are not checked either.
    mbsnShortUnused.replace("<USEMBSN>Yes</USEMBSN>", "<USEMBSN>No</USEMBSN>");
    const std::vector<Case> cases = {
        {"mainboard init one short", mbsnShortInit, "", {mbsnWarning}},
        {"mainboard from Excel", mbsnShortFromExcel, "", {}},
        {"mainboard not used", mbsnShortUnused, "", {}},
        {"phone custom matching", mbsnShortFromExcel, psnMatching, {}},
        {"both wrong, phone first", mbsnShortInit, psnShortMask, {psnWarning, mbsnWarning}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes PSNLEN 20 and BSNLEN 16, the lengths the strings are measured against.
        writeBody("<SNSELECT><MBSNSOURCE>" + c.mbsn + "</MBSNSOURCE><PSNSOURCE>" + c.psn
                  + "</PSNSOURCE></SNSELECT><PSNLEN><LEN>20</LEN></PSNLEN><BSNLEN><LEN>16</LEN></BSNLEN>");
        read();
        QStringList texts;
        for (const UserMessage &m : messages) {
            texts << m.text;
            // Each warning uses a Critical icon with the title Warning.
            EXPECT_EQ(m.icon, MessageIcon::Critical);
            EXPECT_EQ(m.title, "Warning");
        }
        // The list order matters: with both wrong, the phone warning comes before the mainboard
        // one.
        EXPECT_EQ(texts, c.expected);
    }
}

// A length outside its range is reported and replaced by its default, 16 for BSNLEN and 20 for
// PSNLEN, in both records.
TEST_F(SettingsFileTest, OutOfRangeLengthsAreReportedAndReplacedByDefaults)
{
    struct Case
    {
        QByteArray bsn;
        QByteArray psn;
        int bsnLen;
        int psnLen;
        int messages;
    };
    // The cases bound the ranges: BSNLEN 1 to 49 passes and 50 fails; PSNLEN 1 to 52 passes and 53
    // fails. Text, 0 and -1 fail too; with both lengths bad, two messages come.
    const Case cases[] = {
        {"16", "20", 16, 20, 0},  {"1", "1", 1, 1, 0},     {"49", "52", 49, 52, 0},
        {"0", "20", 16, 20, 1},   {"50", "20", 16, 20, 1}, {"ab", "20", 16, 20, 1},
        {"16", "53", 16, 20, 1},  {"16", "-1", 16, 20, 1}, {"99999", "0", 16, 20, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(("BSNLEN " + c.bsn + ", PSNLEN " + c.psn).toStdString());
        writeBody("<PSNLEN><LEN>" + c.psn + "</LEN></PSNLEN><BSNLEN><LEN>" + c.bsn + "</LEN></BSNLEN>");
        read();
        EXPECT_EQ(settings.bsnLen, c.bsnLen);
        EXPECT_EQ(settings.psnLen, c.psnLen);
        EXPECT_EQ(job.mbsnLength, c.bsnLen);
        EXPECT_EQ(job.psnLength, c.psnLen);
        // One message per bad length, each saying the value is out of range.
        EXPECT_EQ(int(messages.size()), c.messages);
        for (const UserMessage &m : messages)
            EXPECT_TRUE(m.text.contains("out of range")) << m.text.toStdString();
    }
}

// ---------------------------------------------------------------------------
// Updating

TEST_F(SettingsFileTest, UpdateRoundTripKeepsCommentsOrderAndUnknownElements)
{
    // A hand-written file with comments, unknown elements, MASK_NUM placed before INIT_NUM and a
    // clear password, to show what an update keeps.
    writeCfg(kDeclaration + R"(<!-- line 3 settings -->
<DOWNLOAD_TOOL>
    <VENDOR_NOTE>keep me</VENDOR_NOTE>
    <BSNLEN>
        <LEN>16</LEN>
    </BSNLEN>
    <PORT_LIST>
        <!-- the first port is the one at the left -->
        <PORT>
            <USED>Yes</USED>
            <COM>COM1</COM>
            <BAUD>921600</BAUD>
            <NOTE>bench A</NOTE>
        </PORT>
        <PORT>
            <USED>Yes</USED>
            <COM>COM2</COM>
            <BAUD>921600</BAUD>
        </PORT>
    </PORT_LIST>
    <FLASH>
        <TYPE>flsh_spi32m</TYPE>
        <ERASE_ALL>No</ERASE_ALL>
    </FLASH>
    <SETFLAG>
        <ISRFCRC>No</ISRFCRC>
    </SETFLAG>
    <SNSELECT>
        <MBSNSOURCE>
            <CUSTOM>
                <MASK_NUM>T10MZZZ20101****</MASK_NUM>
                <INIT_NUM>T10MZZZ201010001</INIT_NUM>
            </CUSTOM>
            <MAX_NUM>10000</MAX_NUM>
        </MBSNSOURCE>
    </SNSELECT>
    <PASSWORD>
        <Text>5820</Text>
    </PASSWORD>
    <PSNLEN>
        <LEN>20</LEN>
    </PSNLEN>
    <USE_USB>
        <Text>No</Text>
    </USE_USB>
</DOWNLOAD_TOOL>
)");
    // The state returned here is the one the write needs.
    const SettingsFileState state = read();
    ASSERT_EQ(state.outcome, SettingsReadOutcome::Read);
    ASSERT_TRUE(messages.empty());

    settings.useUsb = true;
    settings.portList[0].used = false;
    settings.portList[0].com = "COM21";
    settings.portList[1].baud = "115200";
    // The file has only two PORT elements, so this change must not add a sixth.
    settings.portList[5].used = true; // no sixth PORT element: not added
    settings.flashType = "flsh_spi64m";
    settings.eraseAll = true;
    settings.isRfCrc = true;
    // SETFLAG has no ISRFCHK element, and the updater adds none for it.
    settings.isRfChk = true; // no ISRFCHK element: not added
    settings.mbsnInitNum = "T10MZZZ201010500";
    settings.mbsnMaxNum = 250;
    settings.bsnLen = 18;
    // The write changes only elements that exist, in place.
    ASSERT_TRUE(write(state));
    EXPECT_TRUE(messages.empty());

    const QByteArray text = readCfg();
    // The XML declaration at the top stays as it was.
    EXPECT_TRUE(text.startsWith(kDeclaration)) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("<!-- line 3 settings -->"));
    EXPECT_TRUE(text.contains("<!-- the first port is the one at the left -->"));
    EXPECT_TRUE(text.contains("<VENDOR_NOTE>keep me</VENDOR_NOTE>"));
    EXPECT_TRUE(text.contains("<NOTE>bench A</NOTE>"));
    EXPECT_FALSE(text.contains("ISRFCHK"));
    // Still exactly the two PORT elements the file had.
    EXPECT_EQ(text.count("<PORT>"), 2);
    // Element order stays as it was.
    const QList<QByteArray> order = {"VENDOR_NOTE", "BSNLEN", "PORT_LIST", "FLASH", "SETFLAG", "SNSELECT",
                                     "MASK_NUM",    "INIT_NUM", "PASSWORD", "PSNLEN", "USE_USB"};
    // Each tag must appear after the one before it, so a moved element would break the order;
    // MASK_NUM stays ahead of INIT_NUM.
    qsizetype last = -1;
    for (const QByteArray &tag : order) {
        const qsizetype at = text.indexOf("<" + tag + ">");
        EXPECT_GT(at, last) << tag.constData();
        last = at;
    }
    // The password was not changed in memory, yet the clear text is replaced by its hash when the
    // file is written.
    EXPECT_FALSE(text.contains("<Text>5820</Text>")); // the clear password is gone

    // The values are checked by a fresh read, not from memory.
    const DownloadSettings back = readBack();
    EXPECT_TRUE(back.useUsb);
    EXPECT_FALSE(back.portList[0].used);
    EXPECT_EQ(back.portList[0].com, "COM21");
    EXPECT_EQ(back.portList[1].baud, "115200");
    // Row 5 had no element to hold it, so the true value was lost.
    EXPECT_FALSE(back.portList[5].used);
    EXPECT_EQ(back.flashType, "flsh_spi64m");
    EXPECT_TRUE(back.eraseAll);
    EXPECT_TRUE(back.isRfCrc);
    // Likewise ISRFCHK was never written.
    EXPECT_FALSE(back.isRfChk);
    EXPECT_EQ(back.mbsnInitNum, "T10MZZZ201010500");
    // The mask was not changed and still reads back.
    EXPECT_EQ(back.mbsnMaskNum, "T10MZZZ20101****");
    EXPECT_EQ(back.mbsnMaxNum, 250);
    EXPECT_EQ(back.bsnLen, 18);
    // PSNLEN was not changed in memory, and its stored 20 remains.
    EXPECT_EQ(back.psnLen, 20);
    EXPECT_TRUE(verifyPassword("5820", back.password));
}

// The default file holds an element for each key checked here, so every changed value must be
// stored and read back.
TEST_F(SettingsFileTest, DefaultFileRoundTripStoresEveryKey)
{
    SettingsFileState state = read();
    ASSERT_EQ(state.outcome, SettingsReadOutcome::CreatedDefault);
    // Flags are flipped both ways, some from false to true and some from true to false.
    settings.isWait = settings.isUpdate = settings.cfpRf = settings.updCfpAll = settings.isCfgCanCfg = true;
    settings.isAudOnly = false;
    settings.selLcd = settings.isLcdCanCfg = settings.eraseUser = settings.isEraseCanCfg = true;
    settings.isSet = false;
    settings.isGet = settings.isFun = settings.isCanCfg = settings.isSetUid = true;
    settings.setFunFlag = "0x05";
    settings.preBitFlag = "0x02";
    settings.downloadFile = "/fw/x.lod";
    settings.updateFile = "/fw/y.cfp";
    settings.useMbsn = settings.usePsn = true;
    settings.psnSourceType = 3;
    settings.psnExcelFile = "/x/psn.xls";
    settings.psnInitNum = "P1";
    settings.psnMaskNum = "P*";
    settings.psnLen = 2;
    // A hash placed in memory before the write.
    settings.password = hashPassword("9999");
    const QString storedHash = settings.password;
    ASSERT_TRUE(write(state));

    const DownloadSettings b = readBack();
    EXPECT_TRUE(b.isWait && b.isUpdate && b.cfpRf && b.updCfpAll && b.isCfgCanCfg);
    EXPECT_FALSE(b.isAudOnly);
    EXPECT_TRUE(b.selLcd && b.isLcdCanCfg && b.eraseUser && b.isEraseCanCfg);
    EXPECT_FALSE(b.isSet);
    EXPECT_TRUE(b.isGet && b.isFun && b.isCanCfg && b.isSetUid);
    // Flags not touched keep their false defaults.
    EXPECT_FALSE(b.cfpAudio || b.eraseCalib || b.isRfChk);
    EXPECT_EQ(b.setFunFlag, "0x05");
    EXPECT_EQ(b.preBitFlag, "0x02");
    // The set-bit flag keeps its default 0x01.
    EXPECT_EQ(b.setBitFlag, "0x01");
    EXPECT_EQ(b.downloadFile, "/fw/x.lod");
    EXPECT_EQ(b.updateFile, "/fw/y.cfp");
    EXPECT_TRUE(b.useMbsn && b.usePsn);
    EXPECT_EQ(b.psnSourceType, 3);
    EXPECT_EQ(b.psnExcelFile, "/x/psn.xls");
    EXPECT_EQ(b.psnInitNum, "P1");
    EXPECT_EQ(b.psnMaskNum, "P*");
    EXPECT_EQ(b.psnLen, 2);
    EXPECT_EQ(b.password, storedHash); // a hash is stored as it is, not hashed again
    EXPECT_TRUE(verifyPassword("9999", b.password));
}

// In the build without USB, USE_USB is neither read nor written; the build with USB writes its own
// value into the same element.
TEST_F(SettingsFileTest, BuildWithoutUsbIgnoresAndKeepsUseUsb)
{
    toolProfile().withUsb = false;
    // The file name follows the build flag through cfgPath.
    ASSERT_EQ(cfgPath(), folder() + "/cfg/download.cfg");
    writeBody("<USE_USB><Text>Yes</Text></USE_USB><PROBETYPE><ISWAIT>No</ISWAIT></PROBETYPE>");
    const SettingsFileState state = read();
    // The file says Yes, but this build reads it as false.
    EXPECT_FALSE(settings.useUsb);
    settings.isWait = true;
    // The write keeps the stored Yes although memory says false, while ISWAIT is updated.
    ASSERT_TRUE(write(state));
    EXPECT_TRUE(readCfg().contains("<Text>Yes</Text>"));
    EXPECT_TRUE(readCfg().contains("<ISWAIT>Yes</ISWAIT>"));

    // The build with USB stores its own value there.
    toolProfile().withUsb = true;
    // With the flag back on, the path now names download_usb.cfg.
    const QString usbPath = settingsFilePath(folder());
    ASSERT_TRUE(QFile::copy(folder() + "/cfg/download.cfg", usbPath));
    settings.useUsb = false;
    // A state built by hand with outcome Read, so the write is allowed on the copied file.
    ASSERT_TRUE(write(SettingsFileState{usbPath, SettingsReadOutcome::Read}));
    // readCfg follows cfgPath, which now names the USB file; there the false value is stored as
    // No.
    EXPECT_TRUE(readCfg().contains("<Text>No</Text>"));
}

// Elements present but empty, holding only a comment, or lacking their child, still take the
// values written later.
TEST_F(SettingsFileTest, ElementsSavedEmptyTakeLaterValues)
{
    writeBody("<PORT_LIST><PORT><USED/><COM/><BAUD/></PORT></PORT_LIST>"
              "<FILEPATH><DOWNLOAD_FILE/><ISUPDATE></ISUPDATE></FILEPATH>"
              "<SNSELECT><MBSNSOURCE><FROM_EXCEL/><SOURCE_TYPE/><MAX_NUM><!-- n --></MAX_NUM></MBSNSOURCE></SNSELECT>"
              "<PASSWORD><Text/></PASSWORD><PSNLEN/><BSNLEN>18</BSNLEN><USE_USB><!-- c --></USE_USB>");
    const SettingsFileState state = read();
    settings.portList[0].used = true;
    settings.portList[0].com = "COM5";
    settings.portList[0].baud = "460800";
    settings.downloadFile = "/fw/a.lod";
    settings.isUpdate = true;
    settings.mbsnExcelFile = "/x/mbsn.xls";
    settings.mbsnSourceType = 3;
    settings.mbsnMaxNum = 77;
    // A clear password set in memory; the write stores it as a hash, checked by verifyPassword
    // below.
    settings.password = "4321";
    settings.psnLen = 22;
    settings.bsnLen = 18;
    settings.useUsb = true;
    // Writing fills the empty elements that exist in the file.
    ASSERT_TRUE(write(state));

    const DownloadSettings b = readBack();
    EXPECT_TRUE(b.portList[0].used);
    EXPECT_EQ(b.portList[0].com, "COM5");
    EXPECT_EQ(b.portList[0].baud, "460800");
    EXPECT_EQ(b.downloadFile, "/fw/a.lod");
    EXPECT_TRUE(b.isUpdate);
    EXPECT_EQ(b.mbsnExcelFile, "/x/mbsn.xls");
    EXPECT_EQ(b.mbsnSourceType, 3);
    EXPECT_EQ(b.mbsnMaxNum, 77);
    EXPECT_TRUE(verifyPassword("4321", b.password));
    EXPECT_EQ(b.psnLen, 22);
    EXPECT_EQ(b.bsnLen, 18);
    EXPECT_TRUE(b.useUsb);
    // The comment inside MAX_NUM is kept next to the new value.
    EXPECT_TRUE(readCfg().contains("<!-- n -->"));
}

// A clear password in the file is accepted as it stands; the first write stores it as a hash.
TEST_F(SettingsFileTest, ClearPasswordFromOlderFileIsAcceptedThenStoredAsHash)
{
    writeBody("<PASSWORD><Text>1234</Text></PASSWORD><PSNLEN><LEN>20</LEN></PSNLEN><BSNLEN><LEN>16</LEN></BSNLEN>");
    const SettingsFileState state = read();
    // The read keeps the clear text verbatim, and verifyPassword still accepts it.
    EXPECT_EQ(settings.password, "1234");
    EXPECT_TRUE(verifyPassword("1234", settings.password));

    ASSERT_TRUE(write(state));
    // The write also puts the hash into the record in memory.
    EXPECT_TRUE(isPasswordHash(settings.password));
    const QString hash = settings.password;
    EXPECT_TRUE(readCfg().contains(hash.toUtf8()));
    EXPECT_FALSE(readCfg().contains(">1234<")); // no clear password (a hash may hold any digits)

    const DownloadSettings b = readBack();
    EXPECT_EQ(b.password, hash);
    EXPECT_TRUE(verifyPassword("1234", b.password));
    // The default password does not match the stored one.
    EXPECT_FALSE(verifyPassword("5820", b.password));

    // The record already holds a hash, so the second write stores it unchanged rather than salting
    // again.
    ASSERT_TRUE(write(state)); // saved again: the same hash, not a new one
    EXPECT_EQ(readBack().password, hash);
}

// ---------------------------------------------------------------------------
// Files the tool cannot use

TEST_F(SettingsFileTest, UnreadableFileIsReportedAndNeverReplaced)
{
    // A folder in the file's place cannot be read (permissions do not stop root).
    ASSERT_TRUE(QDir().mkpath(cfgPath()));
    // A folder at the file's path cannot be read as a file.
    const SettingsFileState state = read();
    EXPECT_EQ(state.outcome, SettingsReadOutcome::Unreadable);
    // An unreadable file marks the state so later writes are refused.
    EXPECT_TRUE(state.storeRefused());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
    EXPECT_EQ(messages[0].title, "Error");
    EXPECT_TRUE(messages[0].text.startsWith("Can not read configure file!"));
    // The message names the full path.
    EXPECT_TRUE(messages[0].text.contains(cfgPath()));
    // Defaults apply in memory even though the file is refused.
    expectDefaultsInMemory();

    // The refused write reports once and leaves the folder in place.
    EXPECT_FALSE(write(state));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Error");
    EXPECT_TRUE(messages[0].text.startsWith("Write Configure file failed!"));
    EXPECT_TRUE(QFileInfo(cfgPath()).isDir());
}

// Malformed files and files with another root are reported, defaults apply, and a later write
// leaves the bytes as they were.
TEST_F(SettingsFileTest, BrokenFilesAreReportedDefaultsApplyAndFileIsKept)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        SettingsReadOutcome outcome;
        // Text the message must contain: a line and column for parse errors, for the wrong root
        // none.
        QString detail;
    };
    const std::vector<Case> cases = {
        {"truncated", kDeclaration + "<DOWNLOAD_TOOL>\n<FLASH>\n<TYPE>flsh_x</TYPE>\n<ERASE", SettingsReadOutcome::Malformed,
         "Line 5, column "},
        {"mismatched tag", kDeclaration + "<DOWNLOAD_TOOL>\n  <FLASH><TYPE>x</FLASH>\n</DOWNLOAD_TOOL>\n",
         SettingsReadOutcome::Malformed, "Line 3, column "},
        {"empty", "", SettingsReadOutcome::Malformed, "Line "},
        {"other tool's file", kDeclaration + "<ZAROV_TOOL><FLASH><TYPE>flsh_x</TYPE></FLASH></ZAROV_TOOL>\n",
         SettingsReadOutcome::WrongRoot, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record so defaults in memory come from the read, not from a previous case.
        settings = DownloadSettings();
        writeCfg(c.content);
        const SettingsFileState state = read();
        EXPECT_EQ(state.outcome, c.outcome);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
        EXPECT_EQ(messages[0].title, "Error");
        // The message starts with the fixed text, a newline and the file's path.
        EXPECT_TRUE(messages[0].text.startsWith("Error configure file!\n" + cfgPath())) << messages[0].text.toStdString();
        EXPECT_TRUE(messages[0].text.contains(c.detail)) << messages[0].text.toStdString();
        expectDefaultsInMemory();

        // A change in memory, so a write, if allowed, would alter the file.
        settings.flashType = "flsh_new";
        EXPECT_FALSE(write(state));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.startsWith("Write Configure file failed!"));
        // The file stays byte for byte as it was.
        EXPECT_EQ(readCfg(), c.content);
    }
}

// The file was fine at the read but broken later; the write parses it again before updating and
// refuses.
TEST_F(SettingsFileTest, FileBrokenAfterStartIsNotRewritten)
{
    const SettingsFileState state = read();
    const QByteArray broken = kDeclaration + "<DOWNLOAD_TOOL><FLASH>";
    writeCfg(broken);
    EXPECT_FALSE(write(state));
    ASSERT_EQ(messages.size(), 1u);
    // A refused write of this kind uses a Warning icon with the title Error.
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(messages[0].title, "Error");
    EXPECT_TRUE(messages[0].text.startsWith("Write Configure file failed!"));
    // The parse error's line and column appear in the message.
    EXPECT_TRUE(messages[0].text.contains("Line 2, column")) << messages[0].text.toStdString();
    EXPECT_EQ(readCfg(), broken);
}

// A file deleted after the read is not recreated by a write.
TEST_F(SettingsFileTest, MissingFileIsNeverCreatedEmptyByTheUpdater)
{
    const SettingsFileState state = read();
    ASSERT_TRUE(QFile::remove(state.path));
    EXPECT_FALSE(write(state));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Write Configure file failed!"));
    // No file appears at the old path.
    EXPECT_FALSE(QFileInfo::exists(state.path));
}

// Failures to create the default file, to update it, and to make the cfg folder all give messages.
TEST_F(SettingsFileTest, WriteFailuresAreReported)
{
    // A path below a regular file can be neither read nor written.
    QFile plain(folder() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString path = folder() + "/plain/download_usb.cfg";

    messages.clear();
    // The path lies below a regular file, so the default file cannot be made.
    EXPECT_FALSE(createDefaultSettingsFile(path, folder(), sink()));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(messages[0].title, "Error");
    EXPECT_TRUE(messages[0].text.startsWith("Create configure error!"));

    // A hand-made Read state still fails, since the path cannot be opened.
    EXPECT_FALSE(write(SettingsFileState{path, SettingsReadOutcome::Read}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(messages[0].title, "Error");
    EXPECT_TRUE(messages[0].text.startsWith("Write Configure file failed!"));

    // A program folder that is a file: no cfg folder, no default file, defaults in memory.
    messages.clear();
    // With the program folder being a file, no cfg folder can be made, so the outcome is defaults
    // only.
    const SettingsFileState state = readSettingsFile(folder() + "/plain", settings, job, sink());
    EXPECT_EQ(state.outcome, SettingsReadOutcome::DefaultsOnly);
    // Two messages: the notice that the file was missing, then the failure to create it.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "download_usb.cfg did not exist,we will create a new file!");
    EXPECT_TRUE(messages[1].text.startsWith("Create configure error!"));
    // The defaults still fill memory.
    ASSERT_EQ(settings.portList.size(), 16);
    EXPECT_EQ(job.mbsnLength, 16);
}

// A handle opened before the write still reads the old content whole afterwards, so the write
// replaces the file rather than rewriting it in place.
TEST_F(SettingsFileTest, UpdateReplacesFileAtomically)
{
    const SettingsFileState state = read();
    // A reader that holds the old file open keeps seeing the old content whole.
    QFile old(state.path);
    // Opened before the write so it holds the old file.
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    settings.flashType = "flsh_replaced";
    ASSERT_TRUE(write(state));
    // The old handle sees the default flash type; the path now holds the new one.
    EXPECT_TRUE(old.readAll().contains("<TYPE>flsh_spi32m</TYPE>"));
    EXPECT_TRUE(readCfg().contains("<TYPE>flsh_replaced</TYPE>"));
    // Hidden files are listed too, so a leftover temporary file of any name would show here.
    EXPECT_EQ(QDir(folder() + "/cfg").entryList(QDir::Files | QDir::Hidden), QStringList{"download_usb.cfg"}); // no temporary left
}

} // namespace
