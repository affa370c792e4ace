/*
 * Derives progress weights and the verify command's block list from a loaded image, reusing each
 * section's stored block CRCs and computing them here only where a section's stored list has the
 * wrong length.
 */
#include "link/programmermailbox.h"

#include "link/lodimage.h"

#include <algorithm>
#include <vector>

int programmerSectionWeight(int words)
{
    if (words < 10)
        return 10;
    if (words <= 1024)
        return 12;
    return 15;
}

QList<uint32_t> buildProgrammerBlockList(const LodImage &image, const std::function<bool(const LodSection &)> &skip,
                                         const std::function<void()> &perBlock)
{
    using namespace ProgrammerMailbox;
    QList<uint32_t> list;
    std::vector<uint8_t> bytes;
    for (const LodSection &section : image.sections()) {
        // Valid sections that come after the first invalid one are never listed.
        if (!section.valid)
            break;
        if (skip && skip(section))
            continue;
        const qsizetype words = section.words.size();
        // Rounds up: 20000 words give three blocks of 8192, 8192 and 3616 words, the last one
        // listed as 14464 bytes; an empty section adds no entry.
        const qsizetype blocks = (words + kBlockWords - 1) / kBlockWords;
        // A stored list of any other length no longer fits the words, so every block of this
        // section is computed afresh.
        const bool haveCrcs = section.blockCrcs.size() == blocks;
        for (qsizetype b = 0; b < blocks; ++b) {
            const qsizetype first = b * kBlockWords;
            const qsizetype count = std::min<qsizetype>(kBlockWords, words - first);
            uint32_t crc = 0;
            if (haveCrcs) {
                crc = section.blockCrcs.at(b);
            } else {
                // Each word is laid out least significant byte first before the CRC is taken.
                bytes.clear();
                for (qsizetype i = first; i < first + count; ++i) {
                    const uint32_t w = section.words.at(i);
                    for (int k = 0; k < 4; ++k)
                        bytes.push_back(uint8_t(w >> (8 * k)));
                }
                crc = LodImage::blockCrcValue(bytes.data(), bytes.size());
            }
            // Flash offset of the block: a section at 0x08010000 gives block 1 the offset 0x010000
            // + 32768 = 0x018000.
            list.append((section.address & kFlashOffsetMask) + uint32_t(first) * 4u);
            list.append(uint32_t(count) * 4u);
            list.append(crc);
            if (perBlock)
                perBlock();
        }
    }
    return list;
}
