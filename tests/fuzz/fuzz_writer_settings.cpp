// The writers' settings files (zarov.cfg, vevuz.cfg, zuve.cfg): the reader, the updater
// that rewrites the file it read (the stored password checked and hashed as the tools
// do), and the serial-number codec on the values read. The first byte of the input
// chooses the file; the rest is its content.

#include "fuzzsupport.h"

#include "dlconfig/passwordhash.h"
#include "snwriter/sncodec.h"
#include "snwriter/snedition.h"
#include "snwriter/snwritersettings.h"
#include "writer/writersettingsfile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::init();
    // The real key derivation is slow on purpose; the fuzzer hashes on every run.
    useCheapPasswordHashForFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray content = fuzz::bytes(data + 1, size - 1);
    const int which = data[0] % 3;
    if (which == 0) {
        fuzz::writeInput(QStringLiteral("cfg/zarov.cfg"), content);
        ImeiWriterSettings settings;
        const SettingsFileState state = loadImeiWriterSettings(fuzz::workDir(), settings, fuzz::ignoreMessages());
        verifyPassword(QStringLiteral("5820"), settings.password);
        // Whatever the file held, a saved password is a hash from then on.
        if (!state.storeRefused() && saveImeiWriterSettings(state, settings, fuzz::ignoreMessages())
            && !isPasswordHash(settings.password))
            std::abort();
        return 0;
    }
    using namespace snwriter;
    const SnEdition &edition = which == 1 ? kMbsnEdition : kPsnEdition;
    fuzz::writeInput(QStringLiteral("cfg/") + QLatin1String(edition.settingsFileName), content);
    SnWriterSettings settings;
    int length = 0;
    const SettingsFileState state =
        loadSnWriterSettings(edition, fuzz::workDir(), settings, fuzz::ignoreMessages(), &length);
    verifyPassword(QStringLiteral("5820"), settings.password);
    if (!state.storeRefused() && saveSnWriterSettings(edition, state, settings, fuzz::ignoreMessages())
        && !isPasswordHash(settings.password))
        std::abort();
    // Whatever the file held, the codec stays inside its buffers.
    QByteArray sector(800, '\xFF');
    for (const QString &number : {settings.initNum, settings.maskNum}) {
        if (putSn(edition, number, length, sector) != checkSn(number, length))
            std::abort();
        checkSnMask(number, length);
    }
    getSn(edition, content.left(kReadBackBytes), settings.snLen);
    getSn(edition, sector.mid(qsizetype(edition.readBackOffset), kReadBackBytes), length);
    return 0;
}
