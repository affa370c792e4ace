// The .lod header parser with its erase images (written into the work folder's
// tmperase folder), and the checksum check of the firmware-file check.

#include "fuzzsupport.h"

#include "download/lodheader.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeInput(QStringLiteral("firmware.lod"), fuzz::bytes(data, size));
    parseLodHeader(path, fuzz::workDir(), [](const QString &flashType) {
        return flashType == QLatin1String("flsh_spi32m");
    }, ChecksumDigits::Upper);
    lodChecksumMatches(path, ChecksumDigits::Upper);
    lodChecksumMatches(path, ChecksumDigits::Lower);
    return 0;
}
