/*
 * ProgramFolder makes one directory act as the program's working folder for a test and undoes its
 * effects afterwards. The constructor snapshots the global download settings, job state and tool
 * profile and the current directory, then switches into the root. The destructor unloads both
 * serial histories, returns to the saved directory, clears the download image and restores the
 * snapshots. The other methods write, read or copy files under the root through path().
 */
#include "programfolder.h"

#include "dlconfig/settingsfile.h"
#include "dlconfig/snhistory.h"
#include "dltool/startup.h"
#include "link/lodimage.h"
#include "platform/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

ProgramFolder::ProgramFolder(const QString &root)
    : m_root(root), m_savedCwd(QDir::currentPath()), m_settings(downloadSettings), m_job(downloadJobState),
      m_profile(toolProfile())
{
    // The initializer list has already stored the caller's directory in m_savedCwd, so switching
    // only now keeps the directory that the destructor restores correct.
    QDir::setCurrent(m_root);
    chineseUiLoaded = false;
}

ProgramFolder::~ProgramFolder()
{
    unloadSerialHistory(MainboardSerial);
    unloadSerialHistory(PhoneSerial);
    QDir::setCurrent(m_savedCwd);
    downloadImage.clear();
    downloadSettings = m_settings;
    downloadJobState = m_job;
    toolProfile() = m_profile;
    chineseUiLoaded = false;
}

void ProgramFolder::write(const QString &name, const QByteArray &text) const
{
    // Creates missing parent directories so nested names such as "ramrun/host.lod" can be written.
    QDir().mkpath(QFileInfo(path(name)).path());
    QFile f(path(name));
    // A failed ASSERT here ends only this helper; the calling test goes on unless it checks for a
    // fatal failure.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray ProgramFolder::read(const QString &name) const
{
    QFile f(path(name));
    // A missing or unreadable file returns an empty array, which cannot be told apart from an
    // empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void ProgramFolder::copyTestData(const QString &from, const QString &to) const
{
    QDir().mkpath(QFileInfo(path(to)).path());
    // QFile::copy refuses to overwrite an existing file, so any earlier copy is removed first.
    QFile::remove(path(to));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEST_DATA_DIR) + "/" + from, path(to)));
}

void ProgramFolder::writeProgrammers(const QString &programmerFile) const
{
    QFile programmer(programmerFile);
    ASSERT_TRUE(programmer.open(QIODevice::ReadOnly));
    const QByteArray text = programmer.readAll();
    // The same bytes go under both names that the flash list below gives as HSTRAMRUN and
    // USBRAMRUN.
    write("ramrun/host.lod", text);
    write("ramrun/usb.lod", text);
}

void ProgramFolder::writeLists(const QString &flashType, uint32_t factAddr, uint32_t calibAddr) const
{
    // Formats a value as uppercase hex with a "0x" prefix, e.g. 4128768 becomes "0x3F0000".
    const auto hex = [](uint32_t value) { return "0x" + QByteArray::number(value, 16).toUpper(); };
    write("cfg/flashlist.cfg", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FLASH_LIST>\n<TYPE>\n"
                               "<NAME>" + flashType.toLatin1() + "</NAME>"
                               "<FACTADDR>" + hex(factAddr) + "</FACTADDR><FACTSIZE>0x1000</FACTSIZE>"
                               "<CALIBADDR>" + hex(calibAddr) + "</CALIBADDR><CALIBSIZE>0x1000</CALIBSIZE>"
                               "<ERASEFACT>f.lod</ERASEFACT><ERASECALIB>c.lod</ERASECALIB>"
                               "<ERASEUSR>u.lod</ERASEUSR><ERASEALL>a.lod</ERASEALL>"
                               "<HSTRAMRUN>host.lod</HSTRAMRUN><USBRAMRUN>usb.lod</USBRAMRUN>\n"
                               "</TYPE>\n</FLASH_LIST>\n");
    write("cfg/lcdlist.cfg", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<LCD_LIST>\n"
                             "<TYPE><ID>LCD 9163</ID><VALUE>0x0000916300000000</VALUE></TYPE>\n</LCD_LIST>\n");
}

void ProgramFolder::writeSettings(const QString &flashType, bool useUsb, const QList<int> &usedRows,
                                  const std::function<void(DownloadSettings &)> &edit) const
{
    DownloadSettings s;
    DownloadJobState j;
    const MessageSink ignore = [](const UserMessage &) {};
    // Starts from whatever settings file already exists, ignoring its messages, and hands the
    // returned state back to writeSettingsFile.
    SettingsFileState state = readSettingsFile(m_root, s, j, ignore);
    s.downloadFile = path("fw.lod");
    s.flashType = flashType;
    s.useUsb = useUsb;
    // Marks each row used exactly when its index is in usedRows; indices past the end of portList
    // have no effect.
    for (int row = 0; row < s.portList.size(); ++row)
        s.portList[row].used = usedRows.contains(row);
    // The callback runs last, so it can override the file, flash type, USB flag and port flags set
    // above.
    if (edit)
        edit(s);
    ASSERT_TRUE(writeSettingsFile(state, s, ignore));
}
