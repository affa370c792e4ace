#include "dlconfig/flashlist.h"
#include "writer/imeiwritersettings.h"
#include "writer/writerflashtype.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

class WriterFlashTypeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedFlash = flashList;
        flashList.clear();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/cfg"));
        QFile f(dir.path() + "/cfg/flashlist.cfg");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray list = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FLASH_LIST>\n";
        for (const Entry &e : entries())
            list += QString("<TYPE><NAME>%1</NAME><FACTADDR>%2</FACTADDR><FACTSIZE>%3</FACTSIZE>"
                            "<CALIBADDR>0xFF7FC000</CALIBADDR><CALIBSIZE>0x2000</CALIBSIZE>"
                            "<ERASEFACT>f.lod</ERASEFACT><HSTRAMRUN>host_%1.lod</HSTRAMRUN>"
                            "<USBRAMRUN>usb_%1.lod</USBRAMRUN></TYPE>\n")
                        .arg(e.name, e.factAddr, e.factSize)
                        .toUtf8();
        list += "</FLASH_LIST>\n";
        f.write(list);
        f.close();
        ASSERT_TRUE(readFlashList(dir.path(), sink, FlashListFields::forWriters()));

        settings.settingsUsable = true;
        settings.flashBase = 0x02000000;
    }
    void TearDown() override { flashList = savedFlash; }

    struct Entry
    {
        QString name;
        QString factAddr;
        QString factSize;
    };
    static std::vector<Entry> entries()
    {
        return {
            {"ok4096", "0x3FE000", "0x1000"},
            {"ok800", "0xFF7FE000", "320"},
            {"small", "0x3FE000", "0x31C"},   // 796
            {"large", "0x3FE000", "0x1004"},  // 4100
            {"odd", "0x3FE000", "0x322"},     // 802, not whole words
            {"badnum", "0x3FE000", "0x10G0"},
        };
    }

    bool select(const QString &name)
    {
        messages.clear();
        settings.flashType = name;
        return selectWriterFlashType(name, settings, sink);
    }

    QTemporaryDir dir;
    ImeiWriterSettings settings;
    QList<UserMessage> messages;
    MessageSink sink = [this](const UserMessage &m) { messages.append(m); };

private:
    QList<FlashTypeRecord> savedFlash;
};

TEST_F(WriterFlashTypeTest, SelectionAppliesTheGeometryToTheWriterSettings)
{
    // The writers keep no erase images.
    ASSERT_FALSE(flashList.isEmpty());
    EXPECT_TRUE(flashList[0].eraseFact.isEmpty());

    EXPECT_EQ(writerRunRefusal(settings).toStdString(),
              "The flash you had selected was not existed in our flash list"); // nothing selected yet
    ASSERT_TRUE(select("ok800"));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(settings.factAddr, 0x027FE000u); // low 24 bits on the flash base
    EXPECT_EQ(settings.factSize, 0x320u);
    EXPECT_EQ(settings.calibAddr, 0x027FC000u);
    EXPECT_EQ(settings.calibSize, 0x2000u);
    EXPECT_EQ(settings.hstRamrunFile, "ramrun/host_ok800.lod");
    EXPECT_EQ(settings.usbRamrunFile, "ramrun/usb_ok800.lod");
    EXPECT_EQ(settings.selectedFlashType, "ok800");
    EXPECT_EQ(settings.flashType, "ok800");
    EXPECT_TRUE(writerRunRefusal(settings).isEmpty());

    settings.flashBase = 0x08000000;
    ASSERT_TRUE(select("ok4096"));
    EXPECT_EQ(settings.factAddr, 0x083FE000u);
    EXPECT_EQ(settings.factSize, 4096u);
    EXPECT_TRUE(writerRunRefusal(settings).isEmpty());

    // A flash type changed without a selection is not the one in force.
    settings.flashType = "ok800";
    EXPECT_FALSE(writerRunRefusal(settings).isEmpty());
}

TEST_F(WriterFlashTypeTest, UnusableTypesAreRefusedAndRunsStayRefused)
{
    struct Case
    {
        const char *name;
        QString messageStart;
    };
    const Case cases[] = {
        {"unknown", "The flash you had selected was not existed in our flash list"},
        {"OK4096", "The flash you had selected was not existed in our flash list"},
        {"small", "The flash type small in the flash list has a factory setting sector of 796 bytes; the writer needs "
                  "a multiple of 4 from 800 to 4096 bytes!"},
        {"large", "The flash type large in the flash list has a factory setting sector of 4100 bytes"},
        {"odd", "The flash type odd in the flash list has a factory setting sector of 802 bytes"},
        {"badnum", "The flash type badnum in the flash list has an invalid FACTSIZE value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(select("ok4096"));
        const ImeiWriterSettings before = settings;
        EXPECT_FALSE(select(c.name));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].icon, MessageIcon::Critical);
        EXPECT_EQ(messages[0].title, "Error");
        EXPECT_TRUE(messages[0].text.startsWith(c.messageStart)) << messages[0].text.toStdString();
        // The geometry in force stays, but no run starts on it.
        EXPECT_EQ(settings.factAddr, before.factAddr);
        EXPECT_EQ(settings.factSize, before.factSize);
        EXPECT_EQ(settings.hstRamrunFile, before.hstRamrunFile);
        EXPECT_TRUE(settings.selectedFlashType.isEmpty());
        // Runs say why, as the selection did.
        EXPECT_EQ(writerRunRefusal(settings), messages[0].text);
    }
}

TEST(WriterFactSize, Bounds)
{
    for (uint32_t size : {800u, 804u, 2048u, 4092u, 4096u})
        EXPECT_TRUE(writerFactSizeUsable(size)) << size;
    for (uint32_t size : {0u, 160u, 796u, 798u, 801u, 802u, 4094u, 4100u, 8192u})
        EXPECT_FALSE(writerFactSizeUsable(size)) << size;
}

TEST(WriterRunRefusal, SettingsNotReadOrUnusable)
{
    ImeiWriterSettings s;
    EXPECT_EQ(writerRunRefusal(s).toStdString(), "The settings have not been read!");
    s.settingsFault = "Error configure file!";
    EXPECT_EQ(writerRunRefusal(s), "Error configure file!");
}

} // namespace
