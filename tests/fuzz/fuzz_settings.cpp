// The settings file reader, and the updater that rewrites the file it read; the stored
// password goes through the same checks as in the setup dialog's password check.

#include "fuzzsupport.h"

#include "dlconfig/passwordhash.h"
#include "dlconfig/settingsfile.h"
#include "platform/profile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::init();
    toolProfile().withUsb = true;
    // The real key derivation is slow on purpose; the fuzzer hashes on every run.
    useCheapPasswordHashForFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::writeInput(QStringLiteral("cfg/") + settingsFileName(), fuzz::bytes(data, size));
    DownloadSettings settings;
    DownloadJobState job;
    const SettingsFileState state = readSettingsFile(fuzz::workDir(), settings, job, fuzz::ignoreMessages());
    verifyPassword(QStringLiteral("5820"), settings.password);
    if (!state.storeRefused()) {
        // Whatever the file held, a saved password is a hash from then on.
        if (writeSettingsFile(state, settings, fuzz::ignoreMessages()) && !isPasswordHash(settings.password))
            std::abort();
    }
    return 0;
}
