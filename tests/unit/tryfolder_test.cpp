// The program folder that scripts/try.sh prepares for each program (try.sh --prepare-only):
// the copy of the program finds its libraries there, the Chinese builds their translation,
// a workbook chosen in Setup is read by the reader in the folder, and the program's own
// start-up takes the folder without a single message: the download tools read their
// settings, take the flash layout from the firmware header and load the firmware and the
// flash programmer; the writers read their settings and programmer and would start a run.
// No program is started here; the windows are built as main builds them.

#include "programfolder.h"

#include "dialogs/appstartup.h"
#include "dialogs/messagebox.h"
#include "dlconfig/flashlist.h"
#include "dltool/mainwindow.h"
#include "link/lodimage.h"
#include "platform/profile.h"
#include "platform/xlsreader.h"
#include "snwriter/snedition.h"
#include "snwriter/snmainwindow.h"
#include "snwriter/snsource.h"
#include "snwriter/snwritersettings.h"
#include "writer/imeimainwindow.h"
#include "writer/imeisource.h"
#include "writer/imeiwritersettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

enum class Kind { Download, Imei, Sn };

struct TryCase
{
    const char *program;
    Kind kind;
    bool withUsb = false;                 // download tools
    const snwriter::SnEdition *edition = nullptr; // serial-number writers
    const char *translation = nullptr;    // Chinese builds: their file in "tr"
};

std::ostream &operator<<(std::ostream &os, const TryCase &c) { return os << c.program; }

const TryCase kCases[] = {
    {"dltool_usb", Kind::Download, true},
    {"dltool_usb_chs", Kind::Download, true, nullptr, "download_usb_chs.qm"},
    {"dltool", Kind::Download, false},
    {"dltool_chs", Kind::Download, false, nullptr, "download_chs.qm"},
    {"imeiwriter", Kind::Imei},
    {"imeiwriter_chs", Kind::Imei, false, nullptr, "zarov_chs.qm"},
    {"mbsnwriter", Kind::Sn, false, &snwriter::kMbsnEdition},
    {"mbsnwriter_chs", Kind::Sn, false, &snwriter::kMbsnEdition, "vevuz_chs.qm"},
    {"psnwriter", Kind::Sn, false, &snwriter::kPsnEdition},
    {"psnwriter_chs", Kind::Sn, false, &snwriter::kPsnEdition, "zuve_chs.qm"},
};

QString repoRoot() { return QDir(QStringLiteral(TEST_DATA_DIR "/../..")).canonicalPath(); }

// What the process keeps for the whole run and the writers' windows change, put back.
class WriterScope
{
public:
    explicit WriterScope(const QString &folder)
        : m_cwd(QDir::currentPath()), m_flash(flashList), m_imei(imeiWriterSettings),
          m_sn(snwriter::snWriterSettings), m_length(snwriter::snLength)
    {
        QDir::setCurrent(folder);
    }
    ~WriterScope()
    {
        QDir::setCurrent(m_cwd);
        flashList = m_flash;
        imeiWriterSettings = m_imei;
        imeiPool.reset();
        snwriter::snWriterSettings = m_sn;
        snwriter::snLength = m_length;
        snwriter::snPool.reset();
        snwriter::snPool.setHistory(nullptr);
        chineseUiLoaded = false;
    }

private:
    QString m_cwd;
    QList<FlashTypeRecord> m_flash;
    ImeiWriterSettings m_imei;
    snwriter::SnWriterSettings m_sn;
    int m_length;
};

class TryFolderTest : public ::testing::TestWithParam<TryCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        bin = QCoreApplication::applicationDirPath();
        const QString program = QString::fromLatin1(GetParam().program);
        if (!QFileInfo(bin + "/" + program).isExecutable() || !QFileInfo(bin + "/simhandset_tool").isExecutable()
            || !QFileInfo(bin + "/xlsread").isExecutable())
            GTEST_SKIP() << "build every program first: " << program.toStdString() << " is not in "
                         << bin.toStdString();

        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TRY_BIN_DIR", bin);
        env.insert("TMPDIR", tmp.path());
        script.setProcessEnvironment(env);
        script.start("bash", {repoRoot() + "/scripts/try.sh", "--prepare-only", program});
        ASSERT_TRUE(script.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(script.readAllStandardOutput()).trimmed();
        ASSERT_EQ(script.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        folder = out.section(QLatin1Char('\n'), -1);
        ASSERT_TRUE(folder.startsWith(tmp.path() + "/try-" + program + "-")) << out.toStdString();
        ASSERT_TRUE(QFileInfo(folder).isDir());
    }

    QTemporaryDir tmp;
    QString bin;
    QString folder;
};

// The copy of the program (the tools take their folder from the executable's real path,
// so a link would not do) finds every library it needs, and each link of the folder leads
// somewhere.
TEST_P(TryFolderTest, TheProgramRunsFromItsOwnFolder)
{
    const TryCase &c = GetParam();
    const QFileInfo program(folder + "/" + c.program);
    ASSERT_TRUE(program.isFile());
    EXPECT_FALSE(program.isSymLink());
    EXPECT_TRUE(program.isExecutable());

    QProcess ldd;
    ldd.start("ldd", {program.filePath()});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    EXPECT_FALSE(libraries.contains("not found")) << libraries.toStdString();
    EXPECT_TRUE(libraries.contains(folder + "/libhs_")) << libraries.toStdString();

    // The workbook reader the program starts from its own folder reads a workbook.
    XlsReadOptions beside;
    beside.program = folder + "/xlsread";
    const XlsList list = readXlsList(QStringLiteral(TEST_DATA_DIR "/xls/serials.xls"), "psn", 1, beside);
    EXPECT_EQ(list.status, XlsList::Status::Complete) << int(list.fault);
    EXPECT_EQ(list.rows, (QList<QStringList>{{"12345678"}, {"87654321"}, {"99999999"}}));

    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (entry.isSymLink()) {
            EXPECT_TRUE(QFileInfo::exists(entry.symLinkTarget())) << entry.filePath().toStdString();
        }
    }
    if (c.translation) {
        EXPECT_TRUE(QFileInfo(folder + "/tr/" + c.translation).isFile());
    }
    for (const char *sub : {"cfg", "ramrun", "erase/B341", "erase/B347", "doc"}) {
        EXPECT_TRUE(QFileInfo(folder + "/" + sub).isDir()) << sub;
    }
}

// The program's own start-up reads the folder without a message and is ready to run on
// the simulated handsets' ports COM1.., with the flash type they report.
TEST_P(TryFolderTest, TheProgramStartsReadyToRun)
{
    const TryCase &c = GetParam();
    MessageRecorder recorder;
    if (c.kind == Kind::Download) {
        ProgramFolder scope(folder);
        toolProfile().withUsb = c.withUsb;
        flashList.clear();
        {
            MainWindow window(folder);
            window.resize(1200, 700);
            window.show();
            window.bindWorkers();
            window.reload();
            EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString();
            EXPECT_FALSE(downloadImage.sections().isEmpty());
            EXPECT_FALSE(downloadJobState.flashFromList);
            EXPECT_EQ(downloadSettings.flashType, QStringLiteral("flsh_spi32m"));
            EXPECT_EQ(downloadSettings.downloadFile, folder + "/firmware.lod");
            if (c.withUsb) {
                EXPECT_FALSE(downloadSettings.useUsb);
            }
            ASSERT_EQ(downloadSettings.portList.size(), 16);
            for (int row = 0; row < 16; ++row) {
                EXPECT_EQ(downloadSettings.portList[row].used, row < 4) << row;
                EXPECT_EQ(downloadSettings.portList[row].com, QStringLiteral("COM%1").arg(row + 1)) << row;
            }
        }
        flashList.clear();
        return;
    }

    WriterScope scope(folder);
    const WriterSettings *settings = nullptr;
    QString refusal;
    std::unique_ptr<QMainWindow> window;
    if (c.kind == Kind::Imei) {
        auto w = std::make_unique<imeiwriter::MainWindow>(folder);
        w->show();
        w->applySettings();
        refusal = w->runRefusal();
        settings = &imeiWriterSettings;
        window = std::move(w);
    } else {
        auto w = std::make_unique<snwriter::MainWindow>(*c.edition, folder);
        w->show();
        w->applySettings();
        refusal = w->runRefusal();
        settings = &snwriter::snWriterSettings;
        window = std::move(w);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.texts().isEmpty()) << recorder.texts().join("\n").toStdString();
    EXPECT_EQ(refusal, QString());
    EXPECT_EQ(settings->com, QStringLiteral("COM1"));
    EXPECT_FALSE(settings->useUsb);
    EXPECT_EQ(settings->sourceType, 0);
    EXPECT_TRUE(settings->verifyRead);
    EXPECT_EQ(settings->selectedFlashType, QStringLiteral("flsh_spi32m"));
    LodImage programmer;
    EXPECT_EQ(programmer.loadRamrun(settings->hstRamrunFile), 1) << programmer.lastError().toStdString();
    window.reset();
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, TryFolderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TryCase> &info) {
                             return std::string(info.param.program);
                         });

} // namespace
