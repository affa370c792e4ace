/*
 * Tests the settings file of each serial-number writer edition, and the flash-type checks that
 * decide whether a run may start. SnSettingsFileTest is instantiated once per edition; its helpers
 * load and save through a message sink that collects into the fixture's message list, so each test
 * writes a file body, loads it, checks the outcome, the record, the length in force and the
 * messages, then saves and reads the file again. SnFlashTypeTest writes a flash list into a
 * temporary folder and reads it into the global flashList, which SetUp saves and TearDown
 * restores, before selecting types against it.
 */
#include "dlconfig/flashlist.h"
#include "dlconfig/passwordhash.h"
#include "snwriter/snedition.h"
#include "snwriter/snwritersettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include "settingsfixture.h"

using namespace snwriter;

namespace {

// Names each instantiated test after the edition's program field rather than an index.
std::string editionName(const ::testing::TestParamInfo<const SnEdition *> &info)
{
    return info.param->program;
}

// The other edition's root, for a file of the wrong writer.
const SnEdition &otherEdition(const SnEdition &e)
{
    // Compares addresses, not contents, so any edition other than kMbsnEdition maps to
    // kMbsnEdition.
    return &e == &kMbsnEdition ? kPsnEdition : kMbsnEdition;
}

class SnSettingsFileTest : public SettingsFileFixture, public ::testing::WithParamInterface<const SnEdition *>
{
protected:
    // GetParam is already usable in the constructor, so the base fixture gets the edition's root
    // tag before any test body runs.
    SnSettingsFileTest() : SettingsFileFixture(GetParam()->rootTag) {}

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    const SnEdition &edition() const { return *GetParam(); }
    // The fixture's file helpers (writeBody, writeCfg, readCfg) use this path, so they always
    // target the file the loader reads.
    QString cfgPath() const override { return snWriterSettingsPath(edition(), folder()); }
    SettingsFileState load()
    {
        // Cleared first so the assertions after each load see only that call's messages.
        messages.clear();
        // The loader reports the length it puts in force through this pointer; the tests preset it
        // to detect whether it was written.
        return loadSnWriterSettings(edition(), folder(), settings, sink(), &length);
    }
    bool save(const SettingsFileState &state)
    {
        messages.clear();
        return saveSnWriterSettings(edition(), state, settings, sink());
    }
    SnWriterSettings loadAfresh()
    {
        SnWriterSettings fresh;
        int ignored = 0;
        // Reads into a separate record with a default sink, so the result reflects only what is on
        // disk, not the test's own record.
        loadSnWriterSettings(edition(), folder(), fresh, MessageSink(), &ignored);
        return fresh;
    }
    // The length group with one LEN child holding the text (or the group itself as given).
    QByteArray lengthGroup(const QByteArray &inner) const
    {
        // An empty inner text gives an empty length group, which the length test treats like a
        // zero length.
        const QByteArray tag = edition().lengthGroup;
        return "<" + tag + ">" + inner + "</" + tag + ">";
    }
    QByteArray customPair(const QString &init, const QString &mask) const
    {
        // Source type 2 with a CUSTOM init/mask pair; a length group is appended separately so
        // each case can vary the length alone.
        return "<PORT><COM>COM1</COM></PORT><SOURCE><SOURCE_TYPE>2</SOURCE_TYPE><CUSTOM><INIT_NUM>" + init.toUtf8() + "</INIT_NUM><MASK_NUM>"
               + mask.toUtf8() + "</MASK_NUM></CUSTOM></SOURCE>";
    }

    // Values a record holds after defaults. The password is checked with verifyPassword against
    // "5820", since the stored form is a hash, not the clear text.
    void expectDefaults(const SnWriterSettings &s) const
    {
        EXPECT_FALSE(s.useUsb);
        EXPECT_EQ(s.com, "COM1");
        EXPECT_EQ(s.baud, "921600");
        EXPECT_EQ(s.flashType, "flsh_spi32m");
        EXPECT_EQ(s.sourceType, 0);
        EXPECT_EQ(s.excelFile, folder() + "/cfg/" + edition().defaultExcelFile);
        EXPECT_EQ(s.maxNum, 10000);
        EXPECT_EQ(s.initNum, edition().defaultInitNum);
        EXPECT_EQ(s.maskNum, edition().defaultMaskNum);
        EXPECT_EQ(s.snLen, edition().defaultLength);
        EXPECT_FALSE(s.isSet || s.isGet || s.isFun || s.verifyRead);
        EXPECT_EQ(s.setBitFlag, "0x00");
        EXPECT_EQ(s.preBitFlag, "0x00");
        EXPECT_EQ(s.setModeFlag, "0x00");
        EXPECT_TRUE(s.isCanCfg);
        EXPECT_TRUE(verifyPassword("5820", s.password));
        EXPECT_EQ(s.flashBase, 0x02000000u);
    }

    SnWriterSettings settings;
    int length = 0;
};

TEST_P(SnSettingsFileTest, FirstStartWritesTheDefaultFileAndReadsIt)
{
    // The cfg folder must not exist yet, so the loader has to create it along with the default
    // file.
    ASSERT_FALSE(QFileInfo::exists(folder() + "/cfg"));
    const SettingsFileState state = load();
    EXPECT_EQ(state.outcome, SettingsReadOutcome::CreatedDefault);
    EXPECT_EQ(state.path, folder() + "/cfg/" + edition().settingsFileName);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
    EXPECT_EQ(messages[0].title, "Warning");
    EXPECT_EQ(messages[0].text, QString(edition().settingsFileName) + " did not exist,we will create a new file!");
    expectDefaults(settings);
    EXPECT_TRUE(settings.settingsUsable);
    EXPECT_TRUE(settings.lengthValid);
    // The default init number and mask have the default length, so no length warning is raised and
    // the default length is put in force.
    EXPECT_EQ(length, edition().defaultLength); // the init number and mask pass the length test
    EXPECT_TRUE(isPasswordHash(settings.password));

    // The golden file, with the program folder and the password hash masked.
    QString text = QString::fromUtf8(readCfg());
    // The password hash and the temporary folder path differ between runs. The hash is verified
    // first, then both are replaced by placeholders so the text can be compared byte for byte with
    // the edition's golden file.
    const QRegularExpression passwordText(QStringLiteral("<PASSWORD>\\s*<Text>([^<]*)</Text>\\s*</PASSWORD>"));
    const QRegularExpressionMatch m = passwordText.match(text);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_TRUE(verifyPassword("5820", m.captured(1)));
    text.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("@PASSWORD_HASH@"));
    text.replace(folder(), QStringLiteral("@PROGRAM_FOLDER@"));
    const QString goldenName = &edition() == &kMbsnEdition ? "default_vevuz.cfg" : "default_zuve.cfg";
    QFile golden(QStringLiteral(TEST_DATA_DIR "/snwriter/") + goldenName);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // Compared as std::string so a failure prints both texts in full.
    EXPECT_EQ(text.toStdString(), QString::fromUtf8(golden.readAll()).toStdString());

    // The next start reads it without a word; saving it unchanged changes nothing.
    const QByteArray first = readCfg();
    const SettingsFileState again = load();
    EXPECT_EQ(again.outcome, SettingsReadOutcome::Read);
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(save(again));
    EXPECT_TRUE(messages.empty());
    // Saving an unchanged state must reproduce the file exactly, byte for byte.
    EXPECT_EQ(readCfg(), first);
}

TEST_P(SnSettingsFileTest, TheLengthDecidesWhetherRunsMayStart)
{
    const SnEdition &e = edition();
    const QString init(e.defaultInitNum);
    const QString mask(e.defaultMaskNum);
    // Only %1 is filled here; later .arg calls fill %2 and then %3. For a length of max + 1 the
    // text reads "(max+1) is out of range 3 to max".
    const QString rangeFault = QString("The length of the %1 in the configure file (%2) is out of range 3 to %3!")
                                   .arg(e.listName);
    struct Case
    {
        QString name;
        QByteArray body;
        bool usable;
        // Zero whenever the file's length is refused: no length is put in force.
        int inForce;  // the length in force afterwards
        // What the record holds after the read. Text that is not a number reads as 0, and a
        // missing group leaves the preset 5.
        int snLen;    // the record's length afterwards
        QString fault;
        bool lengthWarning; // the init/mask length box
    };
    const int max = e.maxLength;
    const QByteArray pair = customPair(init, mask);
    const std::vector<Case> cases = {
        {"default length", pair + lengthGroup("<LEN>" + QByteArray::number(e.defaultLength) + "</LEN>"), true,
         e.defaultLength, e.defaultLength, "", false},
        {"another length: the pair is reported, the read counts", pair + lengthGroup("<LEN>18</LEN>"), true, 18, 18,
         "", true},
        {"any name of the first child", pair + lengthGroup("<N>18</N>"), true, 18, 18, "", true},
        {"shortest", customPair("A1B", "A**") + lengthGroup("<LEN>3</LEN>"), true, 3, 3, "", false},
        {"longest", customPair(QString(max, 'A'), QString(max, '*')) + lengthGroup("<LEN>" + QByteArray::number(max) + "</LEN>"),
         true, max, max, "", false},
        {"one above the longest", pair + lengthGroup("<LEN>" + QByteArray::number(max + 1) + "</LEN>"), false, 0,
         max + 1, rangeFault.arg(max + 1).arg(max), false},
        {"below the shortest", pair + lengthGroup("<LEN>2</LEN>"), false, 0, 2, rangeFault.arg(2).arg(max), false},
        {"not a number", pair + lengthGroup("<LEN>x17</LEN>"), false, 0, 0, rangeFault.arg(0).arg(max), false},
        {"a number too large to be read: the text found is shown",
         pair + lengthGroup("<LEN>99999999999</LEN>"), false, 0, 0, rangeFault.arg("99999999999").arg(max), false},
        {"zero", pair + lengthGroup("<LEN>0</LEN>"), false, 0, 0, rangeFault.arg(0).arg(max), false},
        {"a length group without a child", pair + lengthGroup(""), false, 0, 0, rangeFault.arg(0).arg(max), false},
        {"no length group", pair, false, 0, 5,
         QString("The configure file holds no length of the %1 (%2)!").arg(e.listName, e.lengthGroup), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        settings = SnWriterSettings();
        // Presets that show whether the loader wrote anything: 5 survives only when the length
        // group is missing, and 99 would survive only if the loader never reported a length.
        settings.snLen = 5; // a missing length group keeps the value
        length = 99;
        writeBody(c.body);
        const SettingsFileState state = load();
        EXPECT_EQ(state.outcome, SettingsReadOutcome::Read);
        EXPECT_EQ(settings.settingsUsable, c.usable);
        EXPECT_EQ(settings.lengthValid, c.usable);
        EXPECT_EQ(length, c.inForce);
        EXPECT_EQ(settings.snLen, c.snLen);
        EXPECT_EQ(settings.settingsFault, c.fault);
        // A refused length blocks runs with the same fault text that the load reported.
        if (!c.usable) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
            EXPECT_EQ(messages[0].title, "Error");
            EXPECT_TRUE(messages[0].text.startsWith(c.fault + "\n")) << messages[0].text.toStdString();
            EXPECT_EQ(writerRunRefusal(e, settings), c.fault);
            // Saving keeps the length as the file has it, for the user to mend.
            settings.com = "COM4";
            ASSERT_TRUE(save(state));
            const SnWriterSettings after = loadAfresh();
            EXPECT_EQ(after.com, "COM4");
            // Cuts the body from "<LEN>" to the end of "</LEN>" (6 characters), e.g.
            // "<LEN>x17</LEN>", and expects the saved file to hold that element unchanged.
            if (c.body.contains("<LEN>")) {
                const QByteArray len = c.body.mid(c.body.indexOf("<LEN>"));
                EXPECT_TRUE(readCfg().contains(len.left(len.indexOf("</LEN>") + 6)));
            }
            // A missing length group is not invented on save.
            if (!c.body.contains(e.lengthGroup)) {
                EXPECT_FALSE(readCfg().contains(e.lengthGroup));
            }
        } else if (c.lengthWarning) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
            EXPECT_EQ(messages[0].title, "Warning");
            EXPECT_EQ(messages[0].text,
                      QString("The length of init number and mask number must be equal to the length of max length "
                              "of %1!")
                          .arg(e.listName));
            EXPECT_EQ(settings.initNum, init); // values stay as read
        } else {
            // The streamed text is evaluated only when the expectation fails, which is exactly
            // when a message exists.
            EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
        }
    }
}

// The init number "0T10M##%%A0010001" has 17 characters, placeholders included, which matches LEN
// 17.
TEST_P(SnSettingsFileTest, DatePlaceholdersCountAsCharacters)
{
    // "##%%" in an initial number of the configured length passes the length test.
    writeBody(customPair("0T10M##%%A0010001", "0T10M##%%A001****") + lengthGroup("<LEN>17</LEN>"));
    load();
    EXPECT_TRUE(settings.settingsUsable);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(length, 17);
}

TEST_P(SnSettingsFileTest, AnotherWritersFileIsRefusedAndKept)
{
    const SnEdition &other = otherEdition(edition());
    const QByteArray content = kDeclaration + "<" + other.rootTag + "><PORT><COM>COM9</COM></PORT></" + other.rootTag
                               + ">\n";
    writeCfg(content);
    // Sentinel: it must still be 7 afterwards, showing that no length from the foreign file took
    // effect.
    length = 7;
    const SettingsFileState state = load();
    EXPECT_EQ(state.outcome, SettingsReadOutcome::WrongRoot);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Error");
    EXPECT_TRUE(messages[0].text.startsWith("Error configure file!\n" + cfgPath()));
    EXPECT_TRUE(messages[0].text.contains(QString("The root element is <%1>, not <%2>.")
                                              .arg(other.rootTag, edition().rootTag)));
    EXPECT_FALSE(settings.settingsUsable);
    EXPECT_EQ(length, 7); // nothing of the file is in force
    EXPECT_NE(writerRunRefusal(edition(), settings), QString());
    // The record falls back to defaults instead of taking COM9 from the foreign file.
    expectDefaults(settings);
    EXPECT_NE(settings.com, "COM9");
    // Saving is refused for a wrong root, and the foreign file stays byte for byte as written.
    EXPECT_FALSE(save(state));
    EXPECT_EQ(readCfg(), content);
}

TEST_P(SnSettingsFileTest, SaveWritesEveryKeyBackAndKeepsTheRest)
{
    // Holds a comment, an unknown EXTRA element and a clear password; the save must keep the first
    // two and replace the clear password with a hash.
    writeCfg(kDeclaration + "<!-- kept -->\n<" + edition().rootTag
             + ">\n"
               "  <PORT><USEUSB>No</USEUSB><COM>COM1</COM><BAUD>921600</BAUD><EXTRA>keep</EXTRA></PORT>\n"
               "  <FLASH><TYPE>flsh_spi32m</TYPE></FLASH>\n"
               "  <SOURCE><SOURCE_TYPE>0</SOURCE_TYPE><FROM_EXCEL>a.xls</FROM_EXCEL><MAX_NUM>1</MAX_NUM>"
               "<CUSTOM><INIT_NUM>A1B</INIT_NUM><MASK_NUM>A**</MASK_NUM></CUSTOM></SOURCE>\n"
               "  <SETFLAG><SETBIT><ISSET>No</ISSET><FLAG>0x00</FLAG></SETBIT><PREBIT><ISGET>No</ISGET><FLAG>0x00</FLAG>"
               "</PREBIT><SETMODE><ISFUN>No</ISFUN><FLAG>0</FLAG></SETMODE><ISCANCFG>No</ISCANCFG></SETFLAG>\n"
               "  <VERIFY><READ>No</READ></VERIFY>\n"
               "  <PASSWORD><Text>5820</Text></PASSWORD>\n  "
             + lengthGroup("<LEN>3</LEN>") + "\n</" + edition().rootTag + ">\n");
    const SettingsFileState state = load();
    ASSERT_TRUE(settings.settingsUsable);
    // A clear password from an older file verifies.
    EXPECT_TRUE(verifyPassword("5820", settings.password));

    // Every key is changed, so the reload below shows that each one is written back.
    settings.useUsb = true;
    settings.com = "COM12";
    settings.baud = "115200";
    settings.flashType = "flsh_spi64m";
    settings.sourceType = 2;
    settings.excelFile = "/x/sn.xls";
    settings.maxNum = 500;
    settings.initNum = "Z9Z";
    settings.maskNum = "Z**";
    settings.isSet = settings.isGet = settings.isFun = settings.verifyRead = settings.isCanCfg = true;
    settings.setBitFlag = "0x02";
    settings.preBitFlag = "0x01";
    settings.setModeFlag = "3";
    settings.snLen = 3;
    ASSERT_TRUE(save(state));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(isPasswordHash(settings.password));

    const QByteArray text = readCfg();
    // The declaration and the comment before the root survive, while the body is re-indented by
    // four spaces.
    EXPECT_TRUE(text.startsWith(kDeclaration + "<!-- kept -->\n<" + edition().rootTag + ">\n    <PORT>"));
    EXPECT_TRUE(text.contains("<EXTRA>keep</EXTRA>"));
    EXPECT_FALSE(text.contains(">5820<")); // no clear password (a hash may hold any digits)

    const SnWriterSettings b = loadAfresh();
    EXPECT_TRUE(b.useUsb);
    EXPECT_EQ(b.com, "COM12");
    EXPECT_EQ(b.baud, "115200");
    EXPECT_EQ(b.flashType, "flsh_spi64m");
    EXPECT_EQ(b.sourceType, 2);
    EXPECT_EQ(b.excelFile, "/x/sn.xls");
    EXPECT_EQ(b.maxNum, 500);
    EXPECT_EQ(b.initNum, "Z9Z");
    EXPECT_EQ(b.maskNum, "Z**");
    EXPECT_TRUE(b.isSet && b.isGet && b.isFun && b.verifyRead && b.isCanCfg);
    EXPECT_EQ(b.setBitFlag, "0x02");
    EXPECT_EQ(b.preBitFlag, "0x01");
    EXPECT_EQ(b.setModeFlag, "3");
    EXPECT_EQ(b.snLen, 3);
    EXPECT_TRUE(verifyPassword("5820", b.password));

    const QString hash = settings.password;
    // A second save of an already hashed password must leave the stored hash as it is.
    ASSERT_TRUE(save(state)); // saved again: the same hash, not a new one
    EXPECT_EQ(loadAfresh().password, hash);
}

TEST_P(SnSettingsFileTest, TheProcessWideLengthFollowsTheRead)
{
    // snLength is process-wide state, so its value is restored at the end to keep other tests
    // unaffected.
    const int saved = snLength;
    snLength = 0;
    SnWriterSettings s;
    // This overload takes no length pointer, yet the global length still follows the read.
    loadSnWriterSettings(edition(), folder(), s, MessageSink());
    EXPECT_EQ(snLength, edition().defaultLength);
    snLength = saved;
}

INSTANTIATE_TEST_SUITE_P(Editions, SnSettingsFileTest, ::testing::Values(&kMbsnEdition, &kPsnEdition), editionName);

// ---------------------------------------------------------------------------
// Flash type and run refusal

class SnFlashTypeTest : public ::testing::TestWithParam<const SnEdition *>
{
protected:
    void SetUp() override
    {
        // Cleared so readFlashList fills the list with only this test's entries; the previous list
        // is restored in TearDown.
        savedFlash = flashList;
        flashList.clear();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/cfg"));
        QFile f(dir.path() + "/cfg/flashlist.cfg");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray list = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FLASH_LIST>\n";
        // Size text without a prefix, "320", gives a fact size of 800 (see the checks below), so
        // the field is read as hexadecimal. The listed sizes cover 800, 4096, 8192, 65536, 796,
        // 802, 65540 and a value near the 32-bit maximum.
        const std::pair<const char *, const char *> entries[] = {
            {"ok800", "320"},   {"ok4096", "0x1000"}, {"ok8192", "0x2000"},    {"ok64k", "0x10000"},
            {"small", "0x31C"}, {"odd", "0x322"},     {"above64k", "0x10004"}, {"huge", "0xFFFFFFFC"}};
        for (const auto &[name, size] : entries)
            list += QString("<TYPE><NAME>%1</NAME><FACTADDR>0xFF7FE000</FACTADDR><FACTSIZE>%2</FACTSIZE>"
                            "<CALIBADDR>0xFF7FC000</CALIBADDR><CALIBSIZE>0x2000</CALIBSIZE>"
                            "<HSTRAMRUN>host_%1.lod</HSTRAMRUN><USBRAMRUN>usb_%1.lod</USBRAMRUN></TYPE>\n")
                        .arg(name, size)
                        .toUtf8();
        list += "</FLASH_LIST>\n";
        f.write(list);
        f.close();
        ASSERT_TRUE(readFlashList(dir.path(), MessageSink(), FlashListFields::forWriters()));
        // Defaults, then marked usable, so the run refusals below come only from the flash type,
        // the length or the sector size.
        applyDefaultSnWriterSettings(edition(), settings, dir.path());
        settings.settingsUsable = true;
    }
    void TearDown() override { flashList = savedFlash; }

    const SnEdition &edition() const { return *GetParam(); }
    bool select(const QString &name)
    {
        messages.clear();
        settings.flashType = name;
        // Collects every message shown during the selection, so the checks can count them.
        return selectWriterFlashType(edition(), name, settings, [this](const UserMessage &m) { messages << m; });
    }

    QTemporaryDir dir;
    SnWriterSettings settings;
    QList<UserMessage> messages;
    QList<FlashTypeRecord> savedFlash;
};

TEST_P(SnFlashTypeTest, RunsNeedAUsableFlashTypeAndLength)
{
    const SnEdition &e = edition();
    EXPECT_EQ(writerRunRefusal(e, SnWriterSettings()).toStdString(), "The settings have not been read!");
    // The default flash type "flsh_spi32m" is not in this test's list, so a usable record is still
    // refused.
    EXPECT_EQ(writerRunRefusal(e, settings).toStdString(),
              "The flash you had selected was not existed in our flash list");

    for (const char *name : {"ok800", "ok4096", "ok8192", "ok64k"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(select(name));
        EXPECT_TRUE(messages.isEmpty());
        // Each accepted type sets the fact address to 0x027FE000, not the listed 0xFF7FE000, and
        // the ramrun file gets a "ramrun/" prefix.
        EXPECT_EQ(settings.factAddr, 0x027FE000u);
        EXPECT_EQ(settings.hstRamrunFile, QString("ramrun/host_%1.lod").arg(name));
        EXPECT_TRUE(writerRunRefusal(e, settings).isEmpty());
    }
    // The last accepted type is ok64k, 0x10000 bytes, the largest size accepted.
    EXPECT_EQ(settings.factSize, 0x10000u); // one sector, no backup copy: up to 64 KiB

    // Too small, not whole words, above 64 KiB: refused with the sizes the writer takes.
    const std::pair<const char *, uint32_t> refused[] = {
        {"small", 0x31C}, {"odd", 0x322}, {"above64k", 0x10004}, {"huge", 0xFFFFFFFCu}, {"unknown", 0}};
    // Each refusal starts from ok800, so the check at 406 shows that a failed selection keeps the
    // 800-byte geometry. The sizes are 796 (below 800), 802 (not a multiple of 4), 65540 (above 64
    // KiB), a huge value, and a name missing from the list.
    for (const auto &[name, size] : refused) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(select("ok800"));
        EXPECT_FALSE(select(name));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].title, "Error");
        // The unknown type has no size, so its text is checked only after the loop.
        if (size != 0) {
            EXPECT_EQ(messages[0].text, writerFactSizeFault(name, size, snFactSizeRule(e, settings.snLen)));
        }
        EXPECT_EQ(settings.factSize, 800u); // the geometry in force stays
        EXPECT_FALSE(writerRunRefusal(e, settings).isEmpty());
    }
    // Still holds the message from the last refused entry, "unknown".
    EXPECT_TRUE(messages[0].text.startsWith("The flash you had selected was not existed in our flash list"));

    // The length is checked again before a run, whatever the record holds.
    ASSERT_TRUE(select("ok800"));
    // writerRunRefusal checks the length itself, so a length one above the edition's maximum
    // blocks runs even with a valid flash type.
    settings.snLen = e.maxLength + 1;
    EXPECT_EQ(writerRunRefusal(e, settings),
              QString("The length of the %1 in the configure file (%2) is out of range 3 to %3!")
                  .arg(e.listName)
                  .arg(e.maxLength + 1)
                  .arg(e.maxLength));
    settings.snLen = e.maxLength;
    EXPECT_TRUE(writerRunRefusal(e, settings).isEmpty());
    // A sector too small for the field (only reachable through a record changed by hand).
    settings.factSize = 796;
    EXPECT_EQ(writerRunRefusal(e, settings), writerFactSizeFault("ok800", 796, snFactSizeRule(e, settings.snLen)));
    EXPECT_TRUE(writerRunRefusal(e, settings).contains("from 800 to 65536 bytes"));
}

TEST(SnFactSize, AtLeastTheFieldAndTheFlagWords)
{
    // Both editions need 800 bytes for these lengths, and each field ends at the byte offset
    // checked below.
    EXPECT_EQ(minFactSize(kMbsnEdition, 38), 800u);
    EXPECT_EQ(minFactSize(kPsnEdition, 36), 800u);
    EXPECT_EQ(kMbsnEdition.fieldEnd(38), 80u); // inside the window 40..79
    EXPECT_EQ(kPsnEdition.fieldEnd(36), 128u); // inside the window 88..127
}

INSTANTIATE_TEST_SUITE_P(Editions, SnFlashTypeTest, ::testing::Values(&kMbsnEdition, &kPsnEdition), editionName);

} // namespace
