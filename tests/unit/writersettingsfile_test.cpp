/*
 * Tests how the IMEI writer's settings file is loaded, saved and created with defaults. The file
 * is an XML document rooted at ZAROV_TOOL under the program folder's cfg directory. The fixture
 * wraps loadImeiWriterSettings and saveImeiWriterSettings so that each call first clears the
 * collected messages, which lets a test assert exactly what one step reported. Saving takes the
 * SettingsFileState that an earlier load returned, so tests load before they save. loadAfresh
 * rereads the file into a new record to prove what really reached disk. A separate test covers
 * checkCustomNumber, the rules for a custom initial number and mask.
 */
#include "dlconfig/passwordhash.h"
#include "writer/imeiwritersettings.h"
#include "writer/writersettingsfile.h"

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

// Binds the shared settings-file fixture to the writer's file. The settings member is the one
// record that every load and save in a test fills in place or writes from.
class WriterSettingsFileTest : public SettingsFileFixture
{
protected:
    // ZAROV_TOOL is the root element the writer's file must carry; a file rooted elsewhere loads
    // as WrongRoot in the unusable-file cases.
    WriterSettingsFileTest() : SettingsFileFixture("ZAROV_TOOL") {}

    // The temporary program folder must exist, since every path the tests build lies below it.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Gives the fixture the path the production code computes, folder()/cfg/zarov.cfg as the first
    // test shows, so the fixture's file helpers and the loader agree on one file.
    QString cfgPath() const override { return imeiWriterSettingsPath(folder()); }
    SettingsFileState load()
    {
        // Clearing first means messages afterwards holds only what this load reported, which the
        // size checks rely on.
        messages.clear();
        return loadImeiWriterSettings(folder(), settings, sink());
    }
    bool save(const SettingsFileState &state)
    {
        // The state must come from an earlier load; when that load found the file unusable, the
        // save fails with a message.
        messages.clear();
        return saveImeiWriterSettings(state, settings, sink());
    }
    // Reads into a new default record with a throwaway sink, so neither the shared settings nor
    // messages change; used to prove what a save actually wrote.
    ImeiWriterSettings loadAfresh()
    {
        ImeiWriterSettings fresh;
        loadImeiWriterSettings(folder(), fresh, MessageSink());
        return fresh;
    }

    // The values that a freshly created default file yields. They are also the values left in the
    // record when a file cannot be used.
    void expectDefaults(const ImeiWriterSettings &s) const
    {
        EXPECT_FALSE(s.useUsb);
        EXPECT_EQ(s.com, "COM1");
        EXPECT_EQ(s.baud, "921600");
        EXPECT_EQ(s.flashType, "flsh_spi32m");
        EXPECT_EQ(s.sourceType, 0);
        EXPECT_EQ(s.excelFile, folder() + "/cfg/imei.xls");
        EXPECT_EQ(s.maxNum, 10000);
        EXPECT_TRUE(s.validate);
        EXPECT_TRUE(s.imei14);
        EXPECT_TRUE(s.nextImei);
        EXPECT_EQ(s.initNum, "000000000000000");
        EXPECT_EQ(s.maskNum, "***************");
        EXPECT_EQ(s.initNum14, "00000000000000");
        EXPECT_EQ(s.maskNum14, "**************");
        // imei14 is true by default, so the 14-digit pair is the active one.
        EXPECT_EQ(s.activeInitNum, s.initNum14);
        EXPECT_EQ(s.activeMaskNum, s.maskNum14);
        EXPECT_FALSE(s.isSet);
        EXPECT_FALSE(s.isGet);
        EXPECT_FALSE(s.isFun);
        EXPECT_EQ(s.setBitFlag, "0x00");
        EXPECT_EQ(s.preBitFlag, "0x00");
        EXPECT_EQ(s.setModeFlag, "0x00");
        EXPECT_TRUE(s.isCanCfg);
        EXPECT_FALSE(s.verifyRead);
        EXPECT_EQ(s.imeiNum, 1);
        // The default password lies in the record as a hash, so it is checked through
        // verifyPassword rather than compared as text.
        EXPECT_TRUE(verifyPassword("5820", s.password));
        // flashBase is expected at this fixed value after loading, whether or not the file
        // mentions it.
        EXPECT_EQ(s.flashBase, 0x02000000u);
    }

    // Keys missing from a file keep whatever this record held before the load, so table-driven
    // tests reset it for each row.
    ImeiWriterSettings settings;
};

// ---------------------------------------------------------------------------
// Default file

TEST_F(WriterSettingsFileTest, FirstStartWritesTheDefaultFileAndReadsIt)
{
    // The test starts from an empty program folder, so the loader itself must create the cfg
    // directory.
    ASSERT_FALSE(QFileInfo::exists(folder() + "/cfg"));
    // Only a load that can use the file sets this flag.
    EXPECT_FALSE(settings.settingsUsable); // nothing read yet
    const SettingsFileState state = load();
    EXPECT_EQ(state.outcome, SettingsReadOutcome::CreatedDefault);
    EXPECT_EQ(state.path, folder() + "/cfg/zarov.cfg");
    // The single message is the warning that the file is being created; a successful creation adds
    // no message of its own.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
    EXPECT_EQ(messages[0].title, "Warning");
    EXPECT_EQ(messages[0].text, "zarov.cfg did not exist,we will create a new file!");
    expectDefaults(settings);
    EXPECT_TRUE(isPasswordHash(settings.password));
    EXPECT_TRUE(settings.settingsUsable);
    EXPECT_TRUE(settings.settingsFault.isEmpty());

    // The golden file, with the program folder and the password hash masked.
    QString text = QString::fromUtf8(readCfg());
    // The hash cannot sit in a fixed golden file, so it is checked with verifyPassword and then
    // replaced by a placeholder, as the temporary folder path is.
    const QRegularExpression passwordText(QStringLiteral("<PASSWORD>\\s*<Text>([^<]*)</Text>\\s*</PASSWORD>"));
    const QRegularExpressionMatch m = passwordText.match(text);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_TRUE(verifyPassword("5820", m.captured(1)));
    // The hash is replaced before the folder path because capturedStart and capturedLength refer
    // to the unmodified text; replacing the path first would shift those offsets.
    text.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("@PASSWORD_HASH@"));
    text.replace(folder(), QStringLiteral("@PROGRAM_FOLDER@"));
    QFile golden(QStringLiteral(TEST_DATA_DIR "/writer/default_zarov.cfg"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.toStdString(), QString::fromUtf8(golden.readAll()).toStdString());

    // The next start reads it without a word; saving it unchanged changes nothing.
    const QByteArray first = readCfg();
    // The second start finds the file and returns Read with no message.
    const SettingsFileState again = load();
    EXPECT_EQ(again.outcome, SettingsReadOutcome::Read);
    EXPECT_TRUE(messages.empty());
    // Saving unchanged values must reproduce the file byte for byte, including the existing hash,
    // as the comparison with first shows.
    ASSERT_TRUE(save(again));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(readCfg(), first);
    expectDefaults(loadAfresh());
}

TEST_F(WriterSettingsFileTest, DefaultFileReplacesAnExistingFileWhole)
{
    // 5000 bytes of junk make the old file longer than the default file, so any tail left by an
    // untruncated overwrite would show in the checks below.
    writeBody("<JUNK>" + QByteArray(5000, 'x') + "</JUNK>");
    // Called directly, without a load, to show that creation writes the whole default file
    // whatever already lies at the path.
    ASSERT_TRUE(createImeiWriterSettingsFile(cfgPath(), folder(), sink()));
    EXPECT_FALSE(readCfg().contains("JUNK"));
    EXPECT_TRUE(readCfg().endsWith("</ZAROV_TOOL>\n"));
    expectDefaults(loadAfresh());
}

// ---------------------------------------------------------------------------
// Reading and writing back

TEST_F(WriterSettingsFileTest, ReadingRules)
{
    // Each row holds a body for writeBody, an optional preset of the record and checks on the
    // loaded values.
    struct Case
    {
        const char *name;
        QByteArray body;
        std::function<void(ImeiWriterSettings &)> prepare;
        std::function<void(const ImeiWriterSettings &)> check;
    };
    const std::vector<Case> cases = {
        {"Yes/No and true/false are exact",
         "<PORT><USEUSB>yes</USEUSB></PORT><SOURCE><VALIDATE>YES</VALIDATE><CUSTOM><IMEI14>TRUE</IMEI14>"
         "<NEXT_IMEI>true</NEXT_IMEI></CUSTOM></SOURCE><VERIFY><READ>Yes</READ></VERIFY>"
         "<SETFLAG><ISCANCFG> Yes</ISCANCFG><SETBIT><ISSET/></SETBIT></SETFLAG>",
         [](ImeiWriterSettings &s) { s.useUsb = s.validate = s.imei14 = s.isCanCfg = s.isSet = true; },
         [](const ImeiWriterSettings &s) {
             // Only the exact words Yes and true count as true. yes, YES, TRUE, a leading space
             // and an empty ISSET all read false over the true presets, while true and Yes set
             // nextImei and verifyRead.
             EXPECT_FALSE(s.useUsb);
             EXPECT_FALSE(s.validate);
             EXPECT_FALSE(s.imei14);
             EXPECT_TRUE(s.nextImei);
             EXPECT_TRUE(s.verifyRead);
             EXPECT_FALSE(s.isCanCfg);
             EXPECT_FALSE(s.isSet);
         }},
        {"a number that is not one reads as 0", "<SOURCE><MAX_NUM>abc</MAX_NUM><SOURCE_TYPE>1x</SOURCE_TYPE></SOURCE>",
         [](ImeiWriterSettings &s) { s.maxNum = 7; s.sourceType = 2; },
         [](const ImeiWriterSettings &s) {
             // Text that is not wholly a number, including 1x with a trailing letter, yields 0
             // rather than keeping the presets 7 and 2.
             EXPECT_EQ(s.maxNum, 0);
             EXPECT_EQ(s.sourceType, 0);
         }},
        {"texts are taken as they are, an empty element as the empty text",
         "<PORT><COM/><BAUD> 115200 </BAUD></PORT><FLASH><TYPE>flsh_x</TYPE></FLASH>",
         [](ImeiWriterSettings &s) { s.com = "COM9"; },
         [](const ImeiWriterSettings &s) {
             // Text is not trimmed: BAUD keeps its spaces, and an empty COM overwrites the preset
             // COM9.
             EXPECT_EQ(s.com, "");
             EXPECT_EQ(s.baud, " 115200 ");
             EXPECT_EQ(s.flashType, "flsh_x");
         }},
        {"keys are found only in their own group",
         "<COM>COM7</COM><PORT><READ>Yes</READ></PORT><SETFLAG><FLAG>0x08</FLAG><SETMODE><FLAG>2</FLAG></SETMODE></SETFLAG>",
         [](ImeiWriterSettings &s) { s.com = "COM3"; s.setBitFlag = "0x01"; s.preBitFlag = "0x02"; },
         [](const ImeiWriterSettings &s) {
             // COM at the root, READ under PORT and FLAG directly under SETFLAG are all ignored.
             // SETMODE's FLAG reaches only setModeFlag, so the preset bit flags stay.
             EXPECT_EQ(s.com, "COM3");
             EXPECT_FALSE(s.verifyRead);
             EXPECT_EQ(s.setBitFlag, "0x01");
             EXPECT_EQ(s.preBitFlag, "0x02");
             EXPECT_EQ(s.setModeFlag, "2");
         }},
        {"two PORT groups: the later wins", "<PORT><COM>COM2</COM></PORT><PORT><COM>COM4</COM></PORT>", nullptr,
         [](const ImeiWriterSettings &s) { EXPECT_EQ(s.com, "COM4"); }},
        {"IMEINUM and PASSWORD through their first child, whatever its name",
         "<IMEINUM><COUNT>3</COUNT></IMEINUM><PASSWORD><PW>1234</PW></PASSWORD>", nullptr,
         [](const ImeiWriterSettings &s) {
             // The first child's text is taken whatever its name, and a clear password is kept as
             // written on load.
             EXPECT_EQ(s.imeiNum, 3);
             EXPECT_EQ(s.password, "1234");
         }},
        {"a PASSWORD without a child stores the empty password", "<PASSWORD/>",
         [](ImeiWriterSettings &s) { s.password = "x"; },
         [](const ImeiWriterSettings &s) { EXPECT_EQ(s.password, ""); }},
        {"IMEI14 false: the 15-digit pair is in use",
         "<SOURCE><CUSTOM><IMEI14>false</IMEI14><INIT_NUM>123456789012345</INIT_NUM><MASK_NUM>12345678901****</MASK_NUM>"
         "<INIT_NUM14>11111111111111</INIT_NUM14><MASK_NUM14>1111111111****</MASK_NUM14></CUSTOM></SOURCE>",
         nullptr,
         [](const ImeiWriterSettings &s) {
             // With IMEI14 false, INIT_NUM and MASK_NUM become the active pair, and the 14-digit
             // keys in the same group are passed over.
             EXPECT_EQ(s.activeInitNum, "123456789012345");
             EXPECT_EQ(s.activeMaskNum, "12345678901****");
         }},
        {"a missing key keeps its value; flashBase is set", "<VERIFY/>",
         [](ImeiWriterSettings &s) { s.baud = "57600"; s.imeiNum = 2; s.maxNum = 5; },
         [](const ImeiWriterSettings &s) {
             // Keys absent from the file leave the preset values as they were.
             EXPECT_EQ(s.baud, "57600");
             EXPECT_EQ(s.imeiNum, 2);
             EXPECT_EQ(s.maxNum, 5);
             EXPECT_EQ(s.flashBase, 0x02000000u);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset so that each row sees only its own preset and none of the values left by the row
        // before it.
        settings = ImeiWriterSettings();
        settings.imeiNum = 1; // in range unless a case says otherwise
        if (c.prepare)
            c.prepare(settings);
        writeBody(c.body);
        const SettingsFileState state = load();
        // Every row is a well-formed file under the right root, so the outcome is Read whatever
        // the values.
        EXPECT_EQ(state.outcome, SettingsReadOutcome::Read);
        EXPECT_TRUE(settings.settingsUsable);
        c.check(settings);
    }
}

TEST_F(WriterSettingsFileTest, ValuesAreCheckedAtLoad)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        QString message; // start of the one message expected, empty for none
        std::function<void(const ImeiWriterSettings &)> check;
    };
    // A 14-digit custom pair under IMEI14 true; the two placeholders receive the initial number
    // and the mask through arg.
    const QByteArray custom14 = "<CUSTOM><IMEI14>true</IMEI14><INIT_NUM14>%1</INIT_NUM14><MASK_NUM14>%2</MASK_NUM14></CUSTOM>";
    // Builds a SOURCE group with the given source type and pair, plus an IMEINUM of 1 so that the
    // only possible message concerns the custom number. For example, customSource("1234", "1*2*",
    // 0) uses source type 0, manual input, for which the pair is not checked.
    auto customSource = [&](const char *init, const char *mask, int sourceType) {
        return QString("<SOURCE><SOURCE_TYPE>%1</SOURCE_TYPE>").arg(sourceType).toUtf8()
               + QString::fromUtf8(custom14).arg(init, mask).toUtf8() + "</SOURCE><IMEINUM><N>1</N></IMEINUM>";
    };
    // Out-of-range numbers are clamped with a warning. NUMBER 0 or 5 and a childless IMEINUM (read
    // as 0) fall back to 1, while MAX_NUM -5 becomes 0 and 100001 becomes 100000. A bad custom
    // pair only warns and is kept as it stands.
    const std::vector<Case> cases = {
        {"NUMBER 0", "<IMEINUM><NUMBER>0</NUMBER></IMEINUM>",
         "The number of IMEIs per handset in the configure file (0) is out of range 1 to 4, 1 is used!",
         [](const ImeiWriterSettings &s) { EXPECT_EQ(s.imeiNum, 1); }},
        {"NUMBER 5", "<IMEINUM><NUMBER>5</NUMBER></IMEINUM>", "The number of IMEIs per handset in the configure file (5)",
         [](const ImeiWriterSettings &s) { EXPECT_EQ(s.imeiNum, 1); }},
        {"IMEINUM without a child", "<IMEINUM/>", "The number of IMEIs per handset in the configure file (0)",
         [](const ImeiWriterSettings &s) { EXPECT_EQ(s.imeiNum, 1); }},
        {"NUMBER 4", "<IMEINUM><NUMBER>4</NUMBER></IMEINUM>", "",
         [](const ImeiWriterSettings &s) { EXPECT_EQ(s.imeiNum, 4); }},
        {"MAX_NUM negative", "<IMEINUM><N>1</N></IMEINUM><SOURCE><MAX_NUM>-5</MAX_NUM></SOURCE>",
         "The max limited number in the configure file (-5) is out of range 0 to 100000, 0 is used!",
         [](const ImeiWriterSettings &s) { EXPECT_EQ(s.maxNum, 0); }},
        {"MAX_NUM above 100000", "<IMEINUM><N>1</N></IMEINUM><SOURCE><MAX_NUM>100001</MAX_NUM></SOURCE>",
         "The max limited number in the configure file (100001) is out of range 0 to 100000, 100000 is used!",
         [](const ImeiWriterSettings &s) { EXPECT_EQ(s.maxNum, 100000); }},
        {"MAX_NUM 100000", "<IMEINUM><N>1</N></IMEINUM><SOURCE><MAX_NUM>100000</MAX_NUM></SOURCE>", "",
         [](const ImeiWriterSettings &s) { EXPECT_EQ(s.maxNum, 100000); }},
        {"custom source with a good pair", customSource("12345678901234", "1234567890****", 2), "", nullptr},
        {"custom source with a mask with a digit between stars", customSource("12345678901234", "123456789*1***", 2),
         "The custom number in the configure file (initial number \"12345678901234\", mask \"123456789*1***\") can not "
         "be used: Mask is invalid.",
         [](const ImeiWriterSettings &s) { EXPECT_EQ(s.activeMaskNum, "123456789*1***"); }},
        {"custom source with a 15-digit number under IMEI14", customSource("123456789012345", "12345678901****", 2),
         "The custom number in the configure file", nullptr},
        {"a bad pair is no matter with manual input", customSource("1234", "1*2*", 0), "", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset so that clamped values from one row do not become the starting values of the next.
        settings = ImeiWriterSettings();
        writeBody(c.body);
        // Snapshot of the file, so the last check can show that clamping and warnings never
        // rewrite it.
        const QByteArray before = readCfg();
        load();
        // Out-of-range or invalid values only warn; the file stays usable.
        EXPECT_TRUE(settings.settingsUsable);
        if (c.message.isEmpty()) {
            // The message text is streamed only when the expectation fails, which happens only
            // when messages holds an entry, so front() then has an element to read.
            EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
            EXPECT_EQ(messages[0].title, "Warning");
            // startsWith lets a row give only the fixed start of a longer message.
            EXPECT_TRUE(messages[0].text.startsWith(c.message)) << messages[0].text.toStdString();
        }
        if (c.check)
            c.check(settings);
        EXPECT_EQ(readCfg(), before); // reading never writes
    }
}

TEST_F(WriterSettingsFileTest, SaveWritesEveryKeyBackAndKeepsTheRest)
{
    // A file with an attribute, a comment, an unknown EXTRA key and a misplaced COM. The save must
    // update each known key in place and leave every unknown node as it was.
    writeCfg(kDeclaration
             + "<!-- line 3 -->\n<ZAROV_TOOL>\n"
               "  <PORT a=\"1\"><USEUSB>No</USEUSB><COM>COM1</COM><BAUD>921600</BAUD><EXTRA>keep</EXTRA></PORT>\n"
               "  <COM>misplaced</COM>\n"
               "  <FLASH><TYPE>flsh_spi32m</TYPE></FLASH>\n"
               "  <SOURCE><SOURCE_TYPE>0</SOURCE_TYPE><FROM_EXCEL>a.xls</FROM_EXCEL><MAX_NUM>1</MAX_NUM>"
               "<VALIDATE>Yes</VALIDATE><CUSTOM><IMEI14>false</IMEI14><INIT_NUM>000000000000000</INIT_NUM>"
               "<MASK_NUM>***************</MASK_NUM><INIT_NUM14>99999999999999</INIT_NUM14>"
               "<MASK_NUM14>9999999999****</MASK_NUM14><NEXT_IMEI>true</NEXT_IMEI></CUSTOM></SOURCE>\n"
               "  <SETFLAG><SETBIT><ISSET>No</ISSET><FLAG>0x00</FLAG></SETBIT><PREBIT><ISGET>No</ISGET><FLAG>0x00</FLAG>"
               "</PREBIT><SETMODE><ISFUN>No</ISFUN><FLAG>0</FLAG></SETMODE><ISCANCFG>Yes</ISCANCFG></SETFLAG>\n"
               "  <VERIFY><READ>No</READ></VERIFY>\n"
               "  <IMEINUM><NUMBER>1</NUMBER></IMEINUM>\n"
               "  <PASSWORD><Text>5820</Text></PASSWORD>\n"
               "</ZAROV_TOOL>\n");
    // IMEI14 is false in this file, so the 15-digit pair is active while the record is edited.
    const SettingsFileState state = load();
    ASSERT_TRUE(settings.settingsUsable);

    // What the setup dialog and the password dialog would change.
    settings.useUsb = true;
    settings.com = "COM12";
    settings.baud = "115200";
    settings.flashType = "flsh_spi64m";
    settings.sourceType = 2;
    settings.excelFile = "/x/imei.xls";
    settings.maxNum = 500;
    settings.validate = false;
    // Only the active pair is edited; save decides by imei14 which keys receive it.
    settings.activeInitNum = "354000000000010";
    settings.activeMaskNum = "35400000000****";
    settings.nextImei = false;
    settings.isSet = settings.isGet = settings.isFun = true;
    settings.setBitFlag = "0x02";
    settings.preBitFlag = "0x01";
    settings.setModeFlag = "3";
    settings.verifyRead = true;
    settings.imeiNum = 4;
    // A clear password; save replaces it with a hash both in the record and in the file.
    settings.password = "7777";
    ASSERT_TRUE(save(state));
    EXPECT_TRUE(messages.empty());

    // The active pair went back under the 15-digit keys, the 14-digit pair is kept.
    EXPECT_EQ(settings.initNum, "354000000000010");
    EXPECT_EQ(settings.initNum14, "99999999999999");
    EXPECT_TRUE(isPasswordHash(settings.password));

    const QByteArray text = readCfg();
    // The declaration, the comment and PORT's attribute survive. The indentation of PORT changes
    // from two spaces to four, so save rewrites the layout but not the content it does not know.
    EXPECT_TRUE(text.startsWith(kDeclaration + "<!-- line 3 -->\n<ZAROV_TOOL>\n    <PORT a=\"1\">\n"));
    EXPECT_TRUE(text.contains("<EXTRA>keep</EXTRA>"));
    // A COM outside PORT is not a key: it is neither changed to COM12 nor removed.
    EXPECT_TRUE(text.contains("<COM>misplaced</COM>"));
    // The inactive 14-digit pair goes back unchanged.
    EXPECT_TRUE(text.contains("<MASK_NUM14>9999999999****</MASK_NUM14>"));
    EXPECT_FALSE(text.contains(">5820<")); // no clear password (a hash may hold any digits)
    EXPECT_FALSE(text.contains(">7777<"));

    // Reading into a fresh record shows that every edited value came from the file rather than
    // from memory.
    const ImeiWriterSettings b = loadAfresh();
    EXPECT_TRUE(b.useUsb);
    EXPECT_EQ(b.com, "COM12");
    EXPECT_EQ(b.baud, "115200");
    EXPECT_EQ(b.flashType, "flsh_spi64m");
    EXPECT_EQ(b.sourceType, 2);
    EXPECT_EQ(b.excelFile, "/x/imei.xls");
    EXPECT_EQ(b.maxNum, 500);
    EXPECT_FALSE(b.validate);
    EXPECT_FALSE(b.imei14);
    EXPECT_EQ(b.activeInitNum, "354000000000010");
    EXPECT_EQ(b.activeMaskNum, "35400000000****");
    EXPECT_EQ(b.initNum14, "99999999999999");
    EXPECT_FALSE(b.nextImei);
    // isCanCfg was not edited; it reads back true from the original file.
    EXPECT_TRUE(b.isSet && b.isGet && b.isFun && b.verifyRead && b.isCanCfg);
    EXPECT_EQ(b.setBitFlag, "0x02");
    EXPECT_EQ(b.preBitFlag, "0x01");
    EXPECT_EQ(b.setModeFlag, "3");
    EXPECT_EQ(b.imeiNum, 4);
    EXPECT_TRUE(verifyPassword("7777", b.password));
}

TEST_F(WriterSettingsFileTest, ElementsWithoutTextGetOneOnSave)
{
    // Every kind of key saved once empty (or with its value in the wrong place)
    // must take the next value, so that it reads back.
    writeBody("<PORT><USEUSB/><COM/><BAUD><!-- c --></BAUD></PORT><FLASH><TYPE/></FLASH>"
              "<SOURCE><SOURCE_TYPE/><FROM_EXCEL/><MAX_NUM/><VALIDATE/><CUSTOM><IMEI14/><INIT_NUM14/><MASK_NUM14/>"
              "<NEXT_IMEI/></CUSTOM></SOURCE><SETFLAG><SETBIT><ISSET/><FLAG/></SETBIT><ISCANCFG/></SETFLAG>"
              "<VERIFY><READ/></VERIFY><IMEINUM>2</IMEINUM><PASSWORD/>");
    // IMEINUM holds its number as bare text, not in a child element, which is the wrong place
    // named above; after the save it must read back as 3.
    const SettingsFileState state = load();
    settings.useUsb = true;
    settings.com = "COM5";
    settings.baud = "921600";
    settings.flashType = "flsh_spi32m";
    settings.sourceType = 1;
    settings.excelFile = "/e.xls";
    settings.maxNum = 33;
    settings.validate = true;
    settings.imei14 = true;
    settings.activeInitNum = "12345678901234";
    settings.activeMaskNum = "1234567890****";
    settings.nextImei = true;
    settings.isSet = true;
    settings.setBitFlag = "0x04";
    settings.isCanCfg = true;
    settings.verifyRead = true;
    settings.imeiNum = 3;
    settings.password = "4321";
    // Save has to put text into each empty element, and into BAUD whose only content is a comment,
    // so that every key reads back.
    ASSERT_TRUE(save(state));

    const ImeiWriterSettings b = loadAfresh();
    EXPECT_TRUE(b.useUsb);
    EXPECT_EQ(b.com, "COM5");
    EXPECT_EQ(b.baud, "921600");
    EXPECT_EQ(b.flashType, "flsh_spi32m");
    EXPECT_EQ(b.sourceType, 1);
    EXPECT_EQ(b.excelFile, "/e.xls");
    EXPECT_EQ(b.maxNum, 33);
    EXPECT_TRUE(b.validate);
    EXPECT_TRUE(b.imei14);
    EXPECT_EQ(b.activeInitNum, "12345678901234");
    EXPECT_EQ(b.activeMaskNum, "1234567890****");
    EXPECT_TRUE(b.nextImei);
    EXPECT_TRUE(b.isSet);
    EXPECT_EQ(b.setBitFlag, "0x04");
    EXPECT_TRUE(b.isCanCfg);
    EXPECT_TRUE(b.verifyRead);
    EXPECT_EQ(b.imeiNum, 3);
    EXPECT_TRUE(verifyPassword("4321", b.password));
    // Missing keys are not added.
    EXPECT_FALSE(readCfg().contains("INIT_NUM>"));
    // PREBIT was absent from the file, so save adds no group for preBitFlag.
    EXPECT_FALSE(readCfg().contains("PREBIT"));
}

TEST_F(WriterSettingsFileTest, ClearPasswordFromAnOlderFileVerifiesAndIsHashedAtTheNextSave)
{
    // The password stands in clear text inside a Text child.
    writeBody("<PASSWORD><Text>5820</Text></PASSWORD><IMEINUM><NUMBER>1</NUMBER></IMEINUM>");
    const SettingsFileState state = load();
    // Load keeps the clear text, and verifyPassword accepts a clear stored value as well as a
    // hash.
    EXPECT_EQ(settings.password, "5820");
    EXPECT_TRUE(verifyPassword("5820", settings.password));
    EXPECT_FALSE(verifyPassword("5821", settings.password));

    ASSERT_TRUE(save(state));
    // The first save's hash is kept to compare with the result of the second save.
    const QString hash = settings.password;
    EXPECT_TRUE(isPasswordHash(hash));
    EXPECT_FALSE(readCfg().contains(">5820<"));
    EXPECT_TRUE(verifyPassword("5820", loadAfresh().password));

    ASSERT_TRUE(save(state)); // saved again: the same hash, not a new one
    EXPECT_EQ(loadAfresh().password, hash);
}

// ---------------------------------------------------------------------------
// Files the writer cannot use

TEST_F(WriterSettingsFileTest, UnusableFilesAreReportedRefuseRunsAndAreKept)
{
    // Each row holds the file content, the expected outcome, the start of the message and a
    // fragment of the reason. That fragment must appear both in the message and in settingsFault.
    struct Case
    {
        const char *name;
        QByteArray content;
        SettingsReadOutcome outcome;
        QString start;  // start of the message
        QString detail; // part of the reason
    };
    const std::vector<Case> cases = {
        {"truncated", kDeclaration + "<ZAROV_TOOL>\n<PORT>\n<COM>COM3</COM>\n<BAUD", SettingsReadOutcome::Malformed,
         "Error configure file!", "Line 5, column "},
        {"mismatched tag", kDeclaration + "<ZAROV_TOOL>\n  <PORT><COM>x</PORT>\n</ZAROV_TOOL>\n",
         SettingsReadOutcome::Malformed, "Error configure file!", "Line 3, column "},
        {"empty", "", SettingsReadOutcome::Malformed, "Error configure file!", "Line "},
        {"another writer's file", kDeclaration + "<WBSN_TOOL><PORT><COM>COM9</COM></PORT></WBSN_TOOL>\n",
         SettingsReadOutcome::WrongRoot, "Error configure file!", "The root element is <WBSN_TOOL>, not <ZAROV_TOOL>."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings = ImeiWriterSettings();
        writeCfg(c.content);
        const SettingsFileState state = load();
        EXPECT_EQ(state.outcome, c.outcome);
        // The refusal travels in the state, so any later save made with it must fail.
        EXPECT_TRUE(state.storeRefused());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
        EXPECT_EQ(messages[0].title, "Error");
        // The message gives its headline first, then the file path on the next line.
        EXPECT_TRUE(messages[0].text.startsWith(c.start + "\n" + cfgPath())) << messages[0].text.toStdString();
        EXPECT_TRUE(messages[0].text.contains(c.detail)) << messages[0].text.toStdString();
        EXPECT_FALSE(settings.settingsUsable);
        EXPECT_TRUE(settings.settingsFault.contains(c.detail));
        // A writing run is refused with exactly the text stored in settingsFault.
        EXPECT_EQ(writerRunRefusal(settings), settings.settingsFault);
        expectDefaults(settings); // sane values to show, never an empty record

        // An edit must not reach disk: saving with the refused state fails, and the file keeps its
        // exact bytes.
        settings.com = "COM2";
        EXPECT_FALSE(save(state));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "Error");
        EXPECT_TRUE(messages[0].text.startsWith("Write Configure file failed!"));
        EXPECT_EQ(readCfg(), c.content);
    }
}

TEST_F(WriterSettingsFileTest, UnreadableFileIsReportedAndNeverReplaced)
{
    // A folder in the file's place cannot be read (permissions do not stop root).
    ASSERT_TRUE(QDir().mkpath(cfgPath()));
    // A directory at the file's path makes reading fail as Unreadable rather than as missing, so
    // no default file is created over it.
    const SettingsFileState state = load();
    EXPECT_EQ(state.outcome, SettingsReadOutcome::Unreadable);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Error");
    EXPECT_TRUE(messages[0].text.startsWith("Can not read configure file!"));
    EXPECT_TRUE(messages[0].text.contains(cfgPath()));
    EXPECT_FALSE(settings.settingsUsable);
    EXPECT_FALSE(save(state));
    // The directory is still in place after the failed save.
    EXPECT_TRUE(QFileInfo(cfgPath()).isDir());
}

TEST_F(WriterSettingsFileTest, SaveFailuresAreReportedAndLeaveTheFile)
{
    // The file broken after the start: not rewritten.
    const SettingsFileState state = load();
    const QByteArray broken = kDeclaration + "<ZAROV_TOOL><PORT>";
    writeCfg(broken);
    settings.com = "COM8";
    EXPECT_FALSE(save(state));
    ASSERT_EQ(messages.size(), 1u);
    // Save failures use the Warning icon, while load failures use Critical.
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(messages[0].title, "Error");
    EXPECT_TRUE(messages[0].text.startsWith("Write Configure file failed!"));
    EXPECT_TRUE(messages[0].text.contains("Line 2, column")) << messages[0].text.toStdString();
    EXPECT_EQ(readCfg(), broken);

    // The file deleted while the program runs: reported, not created.
    ASSERT_TRUE(QFile::remove(state.path));
    // Saving does not recreate a deleted file.
    EXPECT_FALSE(save(state));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Write Configure file failed!"));
    EXPECT_FALSE(QFileInfo::exists(state.path));

    // A path below a regular file can be neither created nor written.
    QFile plain(folder() + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    messages.clear();
    EXPECT_FALSE(createImeiWriterSettingsFile(folder() + "/plain/zarov.cfg", folder(), sink()));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(messages[0].title, "Error");
    EXPECT_TRUE(messages[0].text.startsWith("Create configure error!"));

    // A program folder that is a file: both failures reported, the defaults in force.
    messages.clear();
    ImeiWriterSettings s;
    // With plain as the program folder, the file is missing and cannot be created. Load reports
    // both failures in order and leaves the defaults in the record.
    const SettingsFileState none = loadImeiWriterSettings(folder() + "/plain", s, sink());
    EXPECT_EQ(none.outcome, SettingsReadOutcome::DefaultsOnly);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "zarov.cfg did not exist,we will create a new file!");
    EXPECT_TRUE(messages[1].text.startsWith("Create configure error!"));
    EXPECT_EQ(s.imeiNum, 1);
    EXPECT_EQ(s.flashBase, 0x02000000u);
}

TEST_F(WriterSettingsFileTest, SaveReplacesTheFileAtomically)
{
    const SettingsFileState state = load();
    // A handle opened before the save still reads the old content afterwards. So save puts a new
    // file in place rather than rewriting the old one where it lies.
    QFile old(state.path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    settings.flashType = "flsh_replaced";
    ASSERT_TRUE(save(state));
    EXPECT_TRUE(old.readAll().contains("<TYPE>flsh_spi32m</TYPE>"));
    EXPECT_TRUE(readCfg().contains("<TYPE>flsh_replaced</TYPE>"));
    // Only zarov.cfg remains in cfg, hidden files included, so the save leaves no temporary file
    // behind.
    EXPECT_EQ(QDir(folder() + "/cfg").entryList(QDir::Files | QDir::Hidden), QStringList{"zarov.cfg"});
}

// ---------------------------------------------------------------------------
// The custom source's initial number and mask

TEST(CustomNumberCheck, SetupDialogRules)
{
    using F = CustomNumberCheck;
    // Each row holds a pair, the IMEI14 mode, the field that checkCustomNumber blames and its
    // message; None with an empty message means the pair is accepted.
    struct Case
    {
        const char *init;
        const char *mask;
        bool imei14;
        F::Field field;
        const char *message;
    };
    // Under IMEI14 the initial number must be 14 digits, and without it 15; letters are refused. A
    // mask must be digits followed only by stars, with at least one star; an all-star mask passes.
    // A mask whose length or digits differ from the initial number fails as a mismatch blamed on
    // the initial number. For example, 123456789012345 against 12345678909**** differs at the
    // eleventh place, 1 against 9.
    const Case cases[] = {
        {"123456789012345", "12345678901****", false, F::None, ""},
        {"12345678901234", "1234567890****", true, F::None, ""},
        {"12345678901234", "**************", true, F::None, ""},
        {"12345678901234", "1234567890****", false, F::InitNumber, "Initial number must be digits and consist of 14 characters."},
        {"123456789012345", "12345678901****", true, F::InitNumber, "Initial number must be digits and consist of 14 characters."},
        {"1234567890123a", "1234567890****", true, F::InitNumber, "Initial number must be digits and consist of 14 characters."},
        {"123456789012345", "123456789012345", false, F::Mask, "Mask is invalid."},
        {"123456789012345", "", false, F::Mask, "Mask is invalid."},
        {"123456789012345", "1234567890*1***", false, F::Mask, "Mask is invalid."},
        {"123456789012345", "*2345678901****", false, F::Mask, "Mask is invalid."},
        {"123456789012345", "1234567890****", false, F::InitNumber, "Initial number and Mask should match"},
        {"123456789012345", "12345678909****", false, F::InitNumber, "Initial number and Mask should match"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.init << " / " << c.mask);
        // The check is a free function on plain strings, so it needs no fixture or file.
        const CustomNumberCheck r = checkCustomNumber(c.init, c.mask, c.imei14);
        EXPECT_EQ(r.field, c.field);
        EXPECT_EQ(r.message.toStdString(), c.message);
    }
}

} // namespace
