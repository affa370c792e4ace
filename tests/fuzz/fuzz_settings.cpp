// The settings file reader, and the updater that rewrites the file it read.

#include "fuzzsupport.h"

#include "dlconfig/passwordhash.h"
#include "dlconfig/settingsfile.h"
#include "platform/profile.h"

namespace {
QString storedPassword;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::init();
    toolProfile().withUsb = true;
    // A hash already: the updater then has no password to hash on every run.
    storedPassword = hashPassword(QStringLiteral("5820"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeInput(QStringLiteral("cfg/") + settingsFileName(), fuzz::bytes(data, size));
    (void)path;
    DownloadSettings settings;
    DownloadJobState job;
    const SettingsFileState state = readSettingsFile(fuzz::workDir(), settings, job, fuzz::ignoreMessages());
    if (!state.storeRefused()) {
        settings.password = storedPassword;
        writeSettingsFile(state, settings, fuzz::ignoreMessages());
    }
    return 0;
}
