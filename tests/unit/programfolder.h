#pragma once

#include "download/downloadsettings.h"
#include "download/jobstate.h"
#include "platform/profile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

// A program folder as the download tool finds it beside its program, and the working
// directory while it lives (the tools run there): a firmware image "fw.lod" whose header
// names a flash type of "cfg/flashlist.cfg", the flash programmers under "ramrun",
// "cfg/lcdlist.cfg", and a settings file that points at them. The records the tool keeps
// for the whole process (download settings, job state, tool profile) and the working
// directory go back to what they were when it goes, with the image unloaded, the
// serial-number histories closed and the Chinese interface off.
class ProgramFolder
{
public:
    explicit ProgramFolder(const QString &root);
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder &) = delete;
    ProgramFolder &operator=(const ProgramFolder &) = delete;

    const QString &root() const { return m_root; }
    QString path(const QString &name) const { return m_root + "/" + name; }
    // The working directory before the folder took its place.
    const QString &savedCwd() const { return m_savedCwd; }

    // A file of the folder, its folders made as needed.
    void write(const QString &name, const QByteArray &text) const;
    QByteArray read(const QString &name) const;
    // A file of the test data (TEST_DATA_DIR) copied into the folder, over what was there.
    void copyTestData(const QString &from, const QString &to) const;

    // The flash programmer file as "ramrun/host.lod" and "ramrun/usb.lod".
    void writeProgrammers(const QString &programmerFile) const;
    // "cfg/flashlist.cfg" with the one flash type, its factory and calibration sectors of
    // 4 KB at the addresses given and its programmers "host.lod" and "usb.lod"; and
    // "cfg/lcdlist.cfg" with one LCD.
    void writeLists(const QString &flashType, uint32_t factAddr, uint32_t calibAddr) const;
    // The settings file as the tool reads it (made when missing), pointed at "fw.lod" and
    // the flash type, in USB or COM-port mode, with only the COM rows of usedRows ticked;
    // edit: further changes before it is written.
    void writeSettings(const QString &flashType, bool useUsb, const QList<int> &usedRows,
                       const std::function<void(DownloadSettings &)> &edit = {}) const;

private:
    QString m_root;
    QString m_savedCwd;
    DownloadSettings m_settings;
    DownloadJobState m_job;
    ToolProfile m_profile;
};
