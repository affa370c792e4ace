// The one atomic save of the tools (saveFileAtomically): every step is checked, and a
// full or failing disk at any step leaves the old file exactly as it was, on a simulated
// failure at each step and on a real full file system.

#include "testscopes.h"

#include "dlconfig/passwordhash.h"
#include "dlconfig/settingsfile.h"
#include "download/jobstate.h"
#include "platform/fileutil.h"
#include "platform/profile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace {

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class AtomicSaveTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name = QStringLiteral("settings.cfg")) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(AtomicSaveTest, EveryStepIsTakenInOrderAndTheFileKeepsItsPlaceAndRights)
{
    writeBytes(path(), "old contents");
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0640), 0);
    // A link to the file: the file it points at is replaced, the link stays.
    ASSERT_TRUE(QFile::link(path(), path("link.cfg")));

    SaveFaultScope record(std::nullopt);
    QString error = "untouched";
    ASSERT_TRUE(saveFileAtomically(path("link.cfg"), "new contents", &error));
    EXPECT_EQ(record.steps, kSaveSteps);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(readBytes(path()), "new contents");
    EXPECT_TRUE(QFileInfo(path("link.cfg")).isSymLink());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir.path()), QStringList({"link.cfg", "settings.cfg"}));

    // A new file; and an empty one.
    ASSERT_TRUE(saveFileAtomically(path("new.cfg"), "first"));
    EXPECT_EQ(readBytes(path("new.cfg")), "first");
    ASSERT_TRUE(saveFileAtomically(path("new.cfg"), QByteArray()));
    EXPECT_EQ(readBytes(path("new.cfg")), "");
}

TEST_F(AtomicSaveTest, AFailedStepLeavesTheOldFileWholeAndNoNewFileBehind)
{
    const QByteArray old = "<old>" + QByteArray(10000, 'o') + "</old>";
    const QByteArray wanted = "<new>" + QByteArray(20000, 'n') + "</new>";
    for (SaveStep step : kSaveSteps) {
        for (int err : {ENOSPC, EIO}) {
            SCOPED_TRACE(std::string(saveStepName(step)) + " " + std::to_string(err));
            writeBytes(path(), old);
            QString error;
            {
                SaveFaultScope fault(step, err);
                EXPECT_FALSE(saveFileAtomically(path(), wanted, &error));
                EXPECT_EQ(fault.failures, 1);
                EXPECT_EQ(fault.steps.last(), step); // nothing after the failed step
            }
            EXPECT_EQ(error, qt_error_string(err));
            EXPECT_EQ(readBytes(path()), old);
            EXPECT_EQ(entries(dir.path()), QStringList{"settings.cfg"});

            // No file where there was none.
            SaveFaultScope fault(step, err);
            EXPECT_FALSE(saveFileAtomically(path("missing.cfg"), wanted));
            EXPECT_EQ(entries(dir.path()), QStringList{"settings.cfg"});
        }
    }
    // The faults only ever came from the test: the save goes through again.
    ASSERT_TRUE(saveFileAtomically(path(), wanted));
    EXPECT_EQ(readBytes(path()), wanted);
}

// The new file is forced to the disk (a real fsync call) after its last byte and before
// it takes the old one's place, and the folder after the rename; a sync the disk fails
// ends the save there, with the old file whole and no new file left.
TEST_F(AtomicSaveTest, TheNewFileIsSyncedBeforeTheRenameAndAFailedSyncEndsTheSave)
{
    const QByteArray old = "old contents";
    const QByteArray wanted = QByteArray(30000, 'n');
    for (const int failingSync : {0, EIO}) {
        SCOPED_TRACE(failingSync);
        writeBytes(path(), old);
        QList<SaveStep> steps;
        QByteArray atSync = "<no sync>";
        const quint64 syncsBefore = saveSyncCallCount();
        quint64 syncsAtRename = 0;
        setSaveFaultForTesting([&](SaveStep step, const QString &) {
            steps << step;
            if (step == SaveStep::Rename)
                syncsAtRename = saveSyncCallCount() - syncsBefore;
            if (step != SaveStep::Sync)
                return 0;
            atSync = readBytes(path()); // the old file is still in its place
            return failingSync;
        });
        QString error = "untouched";
        const bool saved = saveFileAtomically(path(), wanted, &error);
        setSaveFaultForTesting({});
        const quint64 syncs = saveSyncCallCount() - syncsBefore;

        EXPECT_EQ(atSync, old);
        if (failingSync) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(error, qt_error_string(EIO));
            EXPECT_EQ(steps, QList<SaveStep>({SaveStep::Open, SaveStep::Write, SaveStep::Sync}));
            EXPECT_EQ(syncs, 0u); // the failure stood in for the call
            EXPECT_EQ(readBytes(path()), old);
        } else {
            EXPECT_TRUE(saved);
            EXPECT_EQ(error, "untouched");
            EXPECT_EQ(steps, kSaveSteps);
            EXPECT_EQ(syncsAtRename, 1u); // the new file's
            EXPECT_EQ(syncs, 2u);         // and its folder's
            EXPECT_EQ(readBytes(path()), wanted);
        }
        EXPECT_EQ(entries(dir.path()), QStringList{"settings.cfg"});
    }
}

TEST_F(AtomicSaveTest, RefusalsOfTheSystemAreReportedWithTheirReason)
{
    // The file's place is taken by a folder, and a folder that is a file.
    ASSERT_TRUE(QDir().mkpath(path("folder.cfg")));
    QString error;
    EXPECT_FALSE(saveFileAtomically(path("folder.cfg"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(path("folder.cfg")).isDir());

    writeBytes(path("plain"), "plain");
    error.clear();
    EXPECT_FALSE(saveFileAtomically(path("plain/settings.cfg"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readBytes(path("plain")), "plain");
}

// ---------------------------------------------------------------------------
// A real full file system: a small tmpfs as the program folder. Needs root and the right
// to mount; skipped otherwise.

namespace {

class FullDiskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        tmpfs.emplace(dir.filePath("program"), 256 * 1024);
        if (!tmpfs->mounted)
            GTEST_SKIP() << tmpfs->why;
        folder = tmpfs->folder;
        savedProfile = toolProfile();
        toolProfile().withUsb = true;
    }
    void TearDown() override
    {
        if (tmpfs && tmpfs->mounted)
            toolProfile() = savedProfile;
    }

    QTemporaryDir dir;
    std::optional<TmpfsScope> tmpfs;
    QString folder;
    ToolProfile savedProfile;
};

} // namespace

TEST_F(FullDiskTest, APasswordSavedToAFullDiskKeepsEveryByteOfTheSettingsFile)
{
    DownloadSettings settings;
    DownloadJobState job;
    const SettingsFileState state = readSettingsFile(folder, settings, job, {}); // writes the default file
    ASSERT_EQ(state.outcome, SettingsReadOutcome::CreatedDefault);
    const QByteArray before = readBytes(state.path);
    ASSERT_TRUE(before.contains("<DOWNLOAD_TOOL>"));

    ASSERT_TRUE(tmpfs->fill());
    settings.password = hashPassword("4711");
    std::vector<UserMessage> messages;
    EXPECT_FALSE(writeSettingsFile(state, settings, [&](const UserMessage &m) { messages.push_back(m); }));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("Write Configure file failed!"));
    EXPECT_TRUE(messages[0].text.contains(qt_error_string(ENOSPC))) << messages[0].text.toStdString();
    EXPECT_EQ(readBytes(state.path), before);
    EXPECT_EQ(entries(folder + "/cfg"), QStringList{"download_usb.cfg"});

    // Room again: the same save goes through.
    ASSERT_TRUE(QFile::remove(tmpfs->filler()));
    ASSERT_TRUE(writeSettingsFile(state, settings, {}));
    DownloadSettings reread;
    readSettingsFile(folder, reread, job, {});
    EXPECT_TRUE(verifyPassword("4711", reread.password));
}

TEST_F(FullDiskTest, TheWriteThatMeetsTheFullDiskFailsTheSave)
{
    const QString target = folder + "/settings.cfg";
    writeBytes(target, "old");
    ASSERT_TRUE(tmpfs->fill());
    // Small enough for any buffer: only a checked write sees the disk full.
    QString error;
    EXPECT_FALSE(saveFileAtomically(target, QByteArray(100, 'n'), &error));
    EXPECT_EQ(error, qt_error_string(ENOSPC));
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(entries(folder), QStringList({"filler", "settings.cfg"}));
    QFile::remove(tmpfs->filler());
    EXPECT_TRUE(saveFileAtomically(target, QByteArray(100, 'n')));
}

// The disk fills part way through the bytes: the first write takes what fits, and only
// the next one says that the disk is full. The save fails with that reason.
TEST_F(FullDiskTest, ADiskThatFillsPartWayFailsTheSaveWithItsReason)
{
    const QString target = folder + "/settings.cfg";
    const QByteArray old = "<old>" + QByteArray(3000, 'o') + "</old>";
    writeBytes(target, old);
    ASSERT_TRUE(tmpfs->fill(16 * 1024));
    const QByteArray wanted(64 * 1024, 'n');
    QString error;
    EXPECT_FALSE(saveFileAtomically(target, wanted, &error));
    EXPECT_EQ(error, qt_error_string(ENOSPC));
    EXPECT_EQ(readBytes(target), old);
    EXPECT_EQ(entries(folder), QStringList({"filler", "settings.cfg"}));
    EXPECT_EQ(tmpfs->freeBytes(), 16 * 1024); // nothing of the new file is left either

    ASSERT_TRUE(QFile::remove(tmpfs->filler()));
    EXPECT_TRUE(saveFileAtomically(target, wanted));
    EXPECT_EQ(readBytes(target), wanted);
}
