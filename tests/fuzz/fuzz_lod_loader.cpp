// The text image loader (.lod, .cfp, programmer and erase files) with everything
// that walks a loaded image: sections, block CRCs, the calibration CRC, copies.

#include "fuzzsupport.h"

#include "link/lodimage.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    parseLodLine(input.left(input.indexOf('\n')));

    const QString path = fuzz::writeInput(QStringLiteral("image.lod"), input);
    LodImage image;
    if (image.load(path) == kLodOk) {
        const uint32_t first = image.sections().isEmpty() ? 0 : image.sections().first().address;
        LodImage copy;
        copy.assign(image);
        copy.updateCalibCrc(first);
        copy.computeBlockCrcs();
        while (copy.nextSection()) {
        }
        image.findDataSection(first);
        const uint8_t patch[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        image.patchSection(first, patch, 4, 8);
        image.append(path);
        image.appendAt(first, 4096, path);
    }
    LodImage split;
    split.loadSplit(0, 4096, path);
    split.loadRamrun(path);
    for (int i = 0; i < split.ramrunCount(); ++i)
        split.ramrunSection(i);
    return 0;
}
