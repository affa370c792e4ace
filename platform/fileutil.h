#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// False for an empty path, otherwise whether a file of that path exists.
bool fileExists(const QString &path);

// Replaces the file at path with bytes in one step, the way git replaces its index
// through a lock file: the bytes go to a new file in the same folder, which is
// written whole and forced to the disk, and only then renamed over the old file; the
// folder is forced to the disk after the rename. Every step is checked: a full disk or
// any other failure before the rename removes the new file and leaves the old one
// exactly as it was. After the rename a crash leaves either the old or the new file,
// each complete.
//
// A symbolic link is followed (the file it points at is replaced); the new file keeps
// the old one's permissions. False on failure, with the system's reason in *error
// ("No space left on device" when the disk fills part way through the bytes).
// Every atomic save of the tools goes through here.
bool saveFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// The steps of saveFileAtomically, in order. Write may come more than once: once for
// each write to the system, until every byte is written.
enum class SaveStep { Open, Write, Sync, Rename };

// Stands in for the system at each step of every atomic save of the process: consulted
// in place of the step's call, it returns 0 to let the system make the call, or an
// errno value that becomes the call's own failure (ENOSPC: the file system is full,
// EIO: the disk failed), met by the save exactly as the system's would be. Only tests
// set it, while no save runs; empty (the default) leaves every step to the system.
using SaveFault = std::function<int(SaveStep step, const QString &path)>;
void setSaveFaultForTesting(const SaveFault &fault);

// How many fsync calls the atomic saves of the process have made (for the new file and
// for its folder), whatever the system answered; a step the hook fails makes none. For
// tests: the hook only sees that a save came to the step, this that the call was made.
quint64 saveSyncCallCount();
