#include "download/downloadsettings.h"
#include "dlconfig/flashlist.h"
#include "platform/profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class FlashListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedFlash = flashList;
        savedLcd = lcdList;
        savedSettings = downloadSettings;
        savedProfile = toolProfile();
        flashList.clear();
        lcdList.clear();
        toolProfile() = ToolProfile{};
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        flashList = savedFlash;
        lcdList = savedLcd;
        downloadSettings = savedSettings;
        toolProfile() = savedProfile;
    }

    QString cfgPath(const QString &name) const { return dir.path() + "/cfg/" + name; }

    void writeCfg(const QString &name, const QByteArray &content)
    {
        QDir().mkpath(dir.path() + "/cfg");
        QFile f(cfgPath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    void copyFixture(const QString &name)
    {
        QFile src(QStringLiteral(TEST_DATA_DIR "/flashlist/") + name);
        ASSERT_TRUE(src.open(QIODevice::ReadOnly)) << qPrintable(src.fileName());
        writeCfg(name, src.readAll());
    }

    // A flash list with one entry of the given number texts.
    void writeOneType(const QString &factAddr, const QString &factSize, const QString &calibAddr,
                      const QString &calibSize)
    {
        writeCfg("flashlist.cfg", QString("<FLASH_LIST><TYPE><NAME>t</NAME>"
                                          "<FACTADDR>%1</FACTADDR><FACTSIZE>%2</FACTSIZE>"
                                          "<CALIBADDR>%3</CALIBADDR><CALIBSIZE>%4</CALIBSIZE>"
                                          "<HSTRAMRUN>h.lod</HSTRAMRUN></TYPE></FLASH_LIST>")
                                      .arg(factAddr, factSize, calibAddr, calibSize)
                                      .toUtf8());
        ASSERT_TRUE(readFlashList(dir.path(), sink));
    }

    QTemporaryDir dir;
    QList<UserMessage> messages;
    MessageSink sink = [this](const UserMessage &m) { messages.append(m); };

private:
    QList<FlashTypeRecord> savedFlash;
    QList<LcdTypeRecord> savedLcd;
    DownloadSettings savedSettings;
    ToolProfile savedProfile;
};

TEST_F(FlashListTest, ReadsShippedListInFileOrder)
{
    copyFixture("flashlist.cfg");
    ASSERT_TRUE(readFlashList(dir.path(), sink));
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_EQ(flashList.size(), 4); // duplicates kept
    const FlashTypeRecord &a = flashList[0];
    EXPECT_EQ(a.name, "flsh_spi32m");
    EXPECT_EQ(a.eraseCalib, "calib_32m.lod");
    EXPECT_EQ(a.eraseFact, "fact_32m.lod");
    EXPECT_EQ(a.eraseUser, "user_32m.lod");
    EXPECT_EQ(a.eraseAll, "all_32m.lod");
    EXPECT_EQ(a.factAddr, "0x3FE000");
    EXPECT_EQ(a.factSize, "0x1000");
    EXPECT_EQ(a.calibAddr, "0x3FC000");
    EXPECT_EQ(a.calibSize, "0x2000");
    EXPECT_EQ(a.hstRamrun, "host_32m.lod");
    EXPECT_EQ(a.usbRamrun, "usb_32m.lod");
    EXPECT_EQ(flashList[2].name, "flsh_spi32m");
    EXPECT_EQ(flashList[2].eraseAll, ""); // missing element: empty field
    EXPECT_EQ(flashList[3].name, "flsh_spi16m"); // NAME last
    EXPECT_EQ(flashList[3].usbRamrun, "usb_16m.lod");

    // A second read appends.
    ASSERT_TRUE(readFlashList(dir.path(), sink));
    EXPECT_EQ(flashList.size(), 8);
}

TEST_F(FlashListTest, ElementCases)
{
    const struct
    {
        const char *what;
        const char *body; // inside FLASH_LIST
        int entries;
        QString FlashTypeRecord::*field;
        const char *expected;
    } cases[] = {
        {"any order", "<TYPE><HSTRAMRUN>h</HSTRAMRUN><NAME>n</NAME></TYPE>", 1, &FlashTypeRecord::name, "n"},
        {"unknown child ignored", "<TYPE><NAME>n</NAME><SPEED>9</SPEED></TYPE>", 1, &FlashTypeRecord::name, "n"},
        {"empty element", "<TYPE><NAME>n</NAME><FACTADDR/></TYPE>", 1, &FlashTypeRecord::factAddr, ""},
        {"comment first is no text", "<TYPE><NAME><!--c-->n</NAME></TYPE>", 1, &FlashTypeRecord::name, ""},
        {"names are case-sensitive", "<TYPE><name>n</name><NAME>N</NAME></TYPE>", 1, &FlashTypeRecord::name, "N"},
        {"lower-case type ignored", "<type><NAME>x</NAME></type><TYPE><NAME>y</NAME></TYPE>", 1,
         &FlashTypeRecord::name, "y"},
        {"other root children ignored", "<NAME>x</NAME>text<TYPE><NAME>y</NAME></TYPE>", 1, &FlashTypeRecord::name,
         "y"},
        {"text kept verbatim", "<TYPE><NAME> flsh x </NAME></TYPE>", 1, &FlashTypeRecord::name, " flsh x "},
        {"empty type", "<TYPE/>", 1, &FlashTypeRecord::name, ""},
    };
    for (const auto &c : cases) {
        flashList.clear();
        writeCfg("flashlist.cfg", QByteArray("<FLASH_LIST>") + c.body + "</FLASH_LIST>");
        ASSERT_TRUE(readFlashList(dir.path(), sink)) << c.what;
        ASSERT_EQ(flashList.size(), c.entries) << c.what;
        EXPECT_EQ(flashList[0].*c.field, QString(c.expected)) << c.what;
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(FlashListTest, FieldsKeptByEachProgram)
{
    copyFixture("flashlist.cfg");
    const struct
    {
        bool withUsb, writer;
        bool erase, usb;
    } cases[] = {
        {true, false, true, true},  // download tool with USB
        {false, false, true, false}, // download tool without USB
        {true, true, false, true},  // writers
    };
    for (const auto &c : cases) {
        flashList.clear();
        const FlashListFields fields =
            c.writer ? FlashListFields::forWriters() : FlashListFields::forDownloadTool(c.withUsb);
        ASSERT_TRUE(readFlashList(dir.path(), sink, fields));
        const FlashTypeRecord &r = flashList[0];
        EXPECT_EQ(r.eraseFact.isEmpty(), !c.erase);
        EXPECT_EQ(r.eraseAll.isEmpty(), !c.erase);
        EXPECT_EQ(r.usbRamrun.isEmpty(), !c.usb);
        EXPECT_EQ(r.hstRamrun, "host_32m.lod");
        EXPECT_EQ(r.factSize, "0x1000");
    }
}

TEST_F(FlashListTest, ReadsLcdList)
{
    copyFixture("lcdlist.cfg");
    ASSERT_TRUE(readLcdList(dir.path(), sink));
    ASSERT_EQ(lcdList.size(), 3);
    EXPECT_EQ(lcdList[0].id, "LCD 9163");
    EXPECT_EQ(lcdList[0].value, "0x0000916300000000");
    EXPECT_EQ(lcdList[1].id, "LCD 7535");
    EXPECT_EQ(lcdList[1].value, "0x0000753500000000");
    EXPECT_EQ(lcdList[2].value, "");
}

TEST_F(FlashListTest, BrokenOrMissingFiles)
{
    const struct
    {
        const char *file;
        const char *content; // nullptr: no file
        const char *title;
        const char *text; // nullptr: no message
    } cases[] = {
        {"flashlist.cfg", nullptr, "Warning", "flashlist.cfg did not exist!"},
        {"lcdlist.cfg", nullptr, "Warning", "lcdlist.cfg did not exist!"},
        {"flashlist.cfg", "<FLASH_LIST><TYPE><NAME>x</NAME></TYPE>", nullptr, nullptr},
        {"flashlist.cfg", "", nullptr, nullptr},
        {"lcdlist.cfg", "not xml at all", nullptr, nullptr},
        {"flashlist.cfg", "<LCD_LIST><TYPE><NAME>x</NAME></TYPE></LCD_LIST>", "Error", "Error configure file!"},
        {"lcdlist.cfg", "<FLASH_LIST><TYPE><ID>x</ID></TYPE></FLASH_LIST>", "Error", "Error configure file!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + (c.content ? c.content : "(missing)"));
        QTemporaryDir programDir;
        ASSERT_TRUE(programDir.isValid());
        if (c.content) {
            QDir().mkpath(programDir.path() + "/cfg");
            QFile f(programDir.path() + "/cfg/" + c.file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        messages.clear();
        const bool flash = QString(c.file) == "flashlist.cfg";
        EXPECT_FALSE(flash ? readFlashList(programDir.path(), sink) : readLcdList(programDir.path(), sink));
        EXPECT_TRUE(flashList.isEmpty());
        EXPECT_TRUE(lcdList.isEmpty());
        EXPECT_TRUE(QDir(programDir.path() + "/cfg").exists()); // the folder is made when missing
        if (!c.text) {
            EXPECT_TRUE(messages.isEmpty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
        EXPECT_EQ(messages[0].title, c.title);
        EXPECT_EQ(messages[0].text, c.text);
    }
}

TEST_F(FlashListTest, SelectionSetsGeometryOnFlashBase)
{
    copyFixture("flashlist.cfg");
    ASSERT_TRUE(readFlashList(dir.path(), sink));
    const struct
    {
        const char *name;
        uint32_t base;
        uint32_t factAddr, factSize, calibAddr, calibSize;
        const char *host;
    } cases[] = {
        {"flsh_spi32m", 0x02000000, 0x023FE000, 0x1000, 0x023FC000, 0x2000, "ramrun/host_32m.lod"}, // first of two
        {"flsh_spi32m", 0x08000000, 0x083FE000, 0x1000, 0x083FC000, 0x2000, "ramrun/host_32m.lod"},
        {"flsh_spi64m", 0x02000000, 0x027FE000, 0x1000, 0x027FC000, 0x2000, "ramrun/host_64m.lod"}, // top byte dropped
        {"flsh_spi64m", 0x08000000, 0x087FE000, 0x1000, 0x087FC000, 0x2000, "ramrun/host_64m.lod"},
        {"flsh_spi16m", 0x08000000, 0x080FE000, 0x1000, 0x080FC000, 0x1000, "ramrun/host_16m.lod"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        downloadSettings.flashBase = c.base;
        downloadSettings.flashType = "unchanged";
        ASSERT_TRUE(selectFlashType(c.name, sink, true));
        EXPECT_EQ(downloadSettings.factAddr, c.factAddr);
        EXPECT_EQ(downloadSettings.factSize, c.factSize);
        EXPECT_EQ(downloadSettings.calibAddr, c.calibAddr);
        EXPECT_EQ(downloadSettings.calibSize, c.calibSize);
        EXPECT_EQ(downloadSettings.hstRamrunFile, c.host);
        EXPECT_EQ(downloadSettings.flashType, "unchanged");
    }
    EXPECT_TRUE(messages.isEmpty());

    ASSERT_TRUE(selectFlashType("flsh_spi32m", sink, true));
    EXPECT_EQ(downloadSettings.usbRamrunFile, "ramrun/usb_32m.lod");
    EXPECT_EQ(downloadSettings.eraseCalibFile, "erase/B341/calib_32m.lod");
    EXPECT_EQ(downloadSettings.eraseFactFile, "erase/B341/fact_32m.lod");
    EXPECT_EQ(downloadSettings.eraseUserFile, "erase/B341/user_32m.lod");
    EXPECT_EQ(downloadSettings.eraseAllFile, "erase/B341/all_32m.lod");

    // The build without USB keeps the USB programmer path as it was.
    downloadSettings.usbRamrunFile = "kept";
    ASSERT_TRUE(selectFlashType("flsh_spi64m", sink, false));
    EXPECT_EQ(downloadSettings.usbRamrunFile, "kept");
    EXPECT_EQ(downloadSettings.hstRamrunFile, "ramrun/host_64m.lod");
}

TEST_F(FlashListTest, UnknownNameChangesNothing)
{
    copyFixture("flashlist.cfg");
    ASSERT_TRUE(readFlashList(dir.path(), sink));
    downloadSettings.flashBase = 0x02000000;
    ASSERT_TRUE(selectFlashType("flsh_spi32m", sink, true));
    const DownloadSettings before = downloadSettings;

    for (const char *name : {"FLSH_SPI32M", "flsh_spi32m ", ""}) {
        messages.clear();
        EXPECT_FALSE(selectFlashType(name, sink, true)) << name;
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
        EXPECT_EQ(messages[0].title, "Error");
        EXPECT_EQ(messages[0].text, "The flash you had selected was not existed in our flash list");
    }
    EXPECT_EQ(downloadSettings.factAddr, before.factAddr);
    EXPECT_EQ(downloadSettings.hstRamrunFile, before.hstRamrunFile);

    flashList.clear();
    messages.clear();
    EXPECT_FALSE(selectFlashType("flsh_spi32m", sink, true));
    EXPECT_EQ(messages.size(), 1);
}

// A number that does not convert, or a factory sector too small for the factory
// block, must stop the selection: going on with 0 would put the factory block and
// calibration sector at the flash base.
TEST_F(FlashListTest, BadNumbersFailTheSelection)
{
    const struct
    {
        const char *factAddr, *factSize, *calibAddr, *calibSize;
        bool ok;
        const char *inText;
    } cases[] = {
        {"0x3FE000", "0x1000", "0x3FC000", "0x2000", true, nullptr},
        {" 0X3fe000 ", "A0", "3FC000", "2000", true, nullptr}, // 160 bytes is enough
        {"", "0x1000", "0x3FC000", "0x2000", false, "FACTADDR"},
        {"0x3FE00G", "0x1000", "0x3FC000", "0x2000", false, "FACTADDR"},
        {"0x3FE000", "0x", "0x3FC000", "0x2000", false, "FACTSIZE"},
        {"0x3FE000", "0x1000", "-3FC000", "0x2000", false, "CALIBADDR"},
        {"0x3FE000", "0x1000", "0x3FC000", "0x100000000", false, "CALIBSIZE"},
        {"0x3FE000", "0x1000", "0x3FC000", "20 00", false, "CALIBSIZE"},
        {"0x3FE000", "0x9F", "0x3FC000", "0x2000", false, "159"},
        {"0x3FE000", "0", "0x3FC000", "0x2000", false, "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.factAddr) + " " + c.factSize + " " + c.calibAddr + " " + c.calibSize);
        flashList.clear();
        messages.clear();
        writeOneType(c.factAddr, c.factSize, c.calibAddr, c.calibSize);
        downloadSettings.flashBase = 0x08000000;
        downloadSettings.factAddr = 0x11111111;
        downloadSettings.factSize = 0x22222222;
        downloadSettings.calibAddr = 0x33333333;
        downloadSettings.calibSize = 0x44444444;
        downloadSettings.hstRamrunFile = "old";
        EXPECT_EQ(selectFlashType("t", sink, true), c.ok);
        if (c.ok) {
            EXPECT_TRUE(messages.isEmpty());
            EXPECT_EQ(downloadSettings.factAddr, 0x083FE000u);
            EXPECT_EQ(downloadSettings.calibAddr, 0x083FC000u);
            continue;
        }
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
        EXPECT_EQ(messages[0].title, "Error");
        EXPECT_TRUE(messages[0].text.contains(c.inText)) << qPrintable(messages[0].text);
        EXPECT_EQ(downloadSettings.factAddr, 0x11111111u);
        EXPECT_EQ(downloadSettings.factSize, 0x22222222u);
        EXPECT_EQ(downloadSettings.calibAddr, 0x33333333u);
        EXPECT_EQ(downloadSettings.calibSize, 0x44444444u);
        EXPECT_EQ(downloadSettings.hstRamrunFile, "old");
    }
}

TEST(ParseHex32, Texts)
{
    const struct
    {
        const char *text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"0x1000", true, 0x1000}, {"1000", true, 0x1000},         {"0XffFFffFF", true, 0xFFFFFFFF},
        {"\n 0x00A0\t", true, 0xA0}, {"0x", false, 0},            {"", false, 0},
        {"+10", false, 0},           {"0x1_0", false, 0},         {"1FFFFFFFF", false, 0},
        {"0000000000010", true, 0x10},
    };
    for (const auto &c : cases) {
        uint32_t v = 0xDEAD;
        EXPECT_EQ(parseHex32(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

} // namespace
