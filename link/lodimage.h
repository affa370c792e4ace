#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

// A firmware image in memory: the flash sections that the flash programmer
// writes, and the RAM sections of the flash programmer itself.
//
// Text image syntax (.lod, .cfp, programmer and erase files), one item a line:
//   @hhhhhhhh   address line: closes the section in progress, opens one here
//   hhhhhhhh    data line: the next 32-bit word of the section in progress
//   # ...       header / comment line, ignored
//   empty lines and blank-only lines are ignored.
// Words before the first address line form a section at address 0; two address
// lines in a row give a section of no words (an erase command for the programmer).
// Any other line is refused with the line number in lastError(): a firmware
// image with a line we cannot read is never loaded. So is a file whose last line
// has no line end and a number of fewer than eight digits: a copy cut short.
//
// Copies of an image share their word lists (Qt implicit sharing with atomic
// reference counts) until one copy changes a section; then only that section's
// words are duplicated. Workers may copy one image from several threads at once
// while nobody writes it.

struct LodSection
{
    bool valid = false;
    uint32_t address = 0;
    int32_t wordCount = 0;
    QList<uint32_t> words;
    QList<uint32_t> blockCrcs; // one CRC-24 per 32 KB block, filled by computeBlockCrcs
};

struct RamrunSection
{
    bool valid = false;
    uint32_t address = 0;
    int32_t wordCount = 0;
    QList<uint32_t> words;
};

// One classified line of a text image.
struct LodLine
{
    enum Kind { Ignored, Address, Data, Bad };
    Kind kind = Ignored;
    uint32_t value = 0; // the address or the data word

    bool hasNumber() const { return kind == Address || kind == Data; }
    bool isAddress() const { return kind == Address; }
};

// Classifies one line (without its line end).
LodLine parseLodLine(const QByteArray &line);

// Results of the loaders (loadRamrun/loadProgrammer return 1 / 0 instead).
enum LodResult {
    kLodOk = 0,
    kLodOpenFailed = -1,      // the file cannot be opened (or, for append, no image is loaded)
    kLodAddressMismatch = -2, // appendAt: an address line differs from the expected address
    kLodBadFile = -3,         // a line that is no image line, or a read error; see lastError()
    kLodBadSize = -4,         // loadSplit/appendAt: a maximum section size below one word
    kLodNotLoaded = -999,     // appendAt: no image is loaded
};

// The two flashes an image can be based in. Bits 24..27 of an address equal to 8 mean
// the 0x08000000 flash, anything else the 0x02000000 flash.
namespace FlashBase {
constexpr uint32_t kLow = 0x02000000u;
constexpr uint32_t kHigh = 0x08000000u;
constexpr bool isHigh(uint32_t address) { return ((address >> 24) & 0xFu) == 8u; }
constexpr uint32_t of(uint32_t address) { return isHigh(address) ? kHigh : kLow; }
constexpr uint32_t forHigh(bool high) { return high ? kHigh : kLow; }
// The address moved into the flash of base (its low 24 bits kept).
constexpr uint32_t rebase(uint32_t address, uint32_t base) { return (address & 0x00FFFFFFu) | base; }
} // namespace FlashBase

// Layout of the calibration area inside the image (byte offsets from its start).
constexpr int kCalibRfCrcBytes = 4960;     // the RF data covered by the stored CRC
constexpr int kCalibCrcOffset = 7416;      // where the stored CRC word lies
constexpr int kBlockCrcBytes = 32768;      // the flash programmer verifies 32 KB blocks

class LodImage
{
public:
    LodImage() = default;
    LodImage(const LodImage &) = default;            // shares the word lists
    LodImage &operator=(const LodImage &) = default; // shares the word lists

    // Loaders. On any failure the image is left exactly as it was before the call.
    int load(const QString &path);
    int loadSplit(uint32_t address, uint32_t maxSectionBytes, const QString &path);
    int append(const QString &path);
    int appendAt(uint32_t expectedAddress, uint32_t maxSectionBytes, const QString &path);
    int loadRamrun(const QString &path);     // 1 ok, 0 failed (see lastError())
    int loadProgrammer(const QString &path); // the same as loadRamrun

    // After loadSplit: the flash the file's last address line lies in (none when the file
    // had no address line). The caller applies it to its own records.
    std::optional<uint32_t> foundFlashBase() const { return m_foundFlashBase; }

    // Why the last loader call failed: the file, and for a bad line its number and text.
    QString lastError() const { return m_lastError; }

    // Section edits.
    void addSection(const uint32_t *words, uint32_t address, int byteCount);
    void replaceSection(const uint32_t *words, uint32_t address, int byteCount);
    // The section at index gets new words of the same count (false, nothing changed,
    // otherwise); block CRCs it had are made anew. Also while the image is iterated.
    bool setSectionWords(int index, const QList<uint32_t> &words);
    // Overwrites byteCount bytes from byteOffset of the data section at address,
    // running on into the following section when the section is too short. The
    // following section must start where this one ends and the patch must reach it
    // without a gap; otherwise nothing changes and the result is false.
    bool patchSection(uint32_t address, const uint8_t *bytes, int byteOffset, int byteCount);

    // The writers' image: the flash sections become `copies` sections of factSize / 4
    // words of 0xFFFFFFFF, the first at factAddr and each further one 4096 bytes after
    // the one before (the factory sector's backup copy); the programmer stays. False,
    // nothing changed, for a size below one word, copies below 1, or copies that would
    // overlap (factSize above 4096 with more than one copy).
    bool makeFactorySections(uint32_t factAddr, uint32_t factSize, int copies);
    static constexpr uint32_t kFactoryCopyStride = 4096;

    int findSection(uint32_t address) const;
    int findDataSection(uint32_t address) const;

    // Iteration for the flash programmer. The pointer stays valid until the image changes.
    const LodSection *nextSection();
    void rewind() { m_nextIndex = 0; }

    int sectionCount() const { return m_sectionCount; }
    int ramrunCount() const { return m_ramrunCount; }
    int totalWeight() const { return m_totalWeight; }
    bool isLoaded() const { return m_loaded; }
    bool isRamrunLoaded() const { return m_ramrunLoaded; }
    bool sectionsPresent() const { return m_sectionsPresent; }
    const QList<LodSection> &sections() const { return m_sections; }
    const QList<RamrunSection> &ramruns() const { return m_ramruns; }

    // Progress weights (10 / 12 / 15 by size) and block CRCs; rewinds.
    void computeBlockCrcs();

    // The RF calibration CRC: CRC-24 over bytes 0..4959 of the calibration area,
    // stored as a word at byte 7416 of the area. The area is followed from the first
    // section at calibAddress with words through the sections that continue it
    // without a gap. When those bytes are not all present nothing changes (false).
    bool updateCalibCrc(uint32_t calibAddress);
    // True when the stored word equals the CRC-24 over the first 4960 RF bytes;
    // false when fewer bytes are given.
    static bool checkCalibCrc(const uint8_t *rfBytes, size_t size, uint32_t storedWord);
    static bool checkCalibCrc(const QList<uint32_t> &rfWords, uint32_t storedWord);

    const RamrunSection *ramrunSection(int index) const;

    void clear();
    void assign(const LodImage &other);

    // The CRC value as the programmer's block list holds it (output bytes reversed).
    static uint32_t blockCrcValue(const uint8_t *data, size_t size);
    // The block CRCs of a section's words, one per 32 KB block.
    static QList<uint32_t> blockCrcsOf(const QList<uint32_t> &words);

private:
    struct ParsedFile;
    int parseFile(const QString &path, uint32_t maxWords, ParsedFile &out, bool checkAddress,
                  uint32_t expectedAddress);
    void refreshCounts();
    // Indexes of the sections that hold the contiguous bytes [0, bytesNeeded) of
    // the area that starts at address, or empty when they are not all present.
    QList<int> contiguousArea(uint32_t address, qint64 bytesNeeded) const;

    QList<LodSection> m_sections;
    QList<RamrunSection> m_ramruns;
    int m_sectionCount = 0;
    int m_ramrunCount = 0;
    int m_nextIndex = 0;
    bool m_ramrunLoaded = false;
    bool m_sectionsPresent = false;
    bool m_ramrunReady = false;
    bool m_loaded = false;
    int m_totalWeight = 0;
    QString m_lastError;
    std::optional<uint32_t> m_foundFlashBase;
};

