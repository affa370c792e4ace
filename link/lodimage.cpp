/*
 * Reads lod text images, in which "@hex" lines start a section and bare hex lines are data words,
 * into lists of LodSection and keeps them for the download and the writers. parseFile is the one
 * reader behind load, loadSplit, append, appendAt and loadRamrun. It streams the file through
 * LineReader, classifies each line with parseLodLine and can split sections at a word limit, and a
 * caller takes its sections only when the parse succeeds. Later calls edit sections in place,
 * compute per-block CRC24 values and a progress weight, and hand the sections out in order through
 * nextSection. refreshCounts follows each change to the section lists.
 */
#include "link/lodimage.h"

#include "common/crc24.h"
#include "common/wordpack.h"
#include "common/factoryblock.h"
#include "platform/eventpump.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("LodImage", text);
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A short printable form of a line for an error message.
QString showLine(const QByteArray &line)
{
    // Keeps at most 40 bytes and replaces control and non-ASCII bytes with '?'; a 50-byte line
    // shows as its first 40 characters followed by "...".
    QByteArray shown = line.left(40);
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    if (line.size() > shown.size())
        shown += "...";
    return QString::fromLatin1(shown);
}

void appendWordBytes(std::vector<uint8_t> &out, uint32_t w)
{
    const auto b = WordPack::bytes(w);
    out.insert(out.end(), b.begin(), b.end());
}

int sectionWeight(int words)
{
    // This weight is summed into m_totalWeight by computeBlockCrcs: 10 for a section of under 10
    // words, 12 for up to 1024 words, and 15 above that, so a 2048-word section adds 15.
    if (words < 10)
        return 10;
    if (words <= 1024)
        return 12;
    return 15;
}

} // namespace

namespace {

// Digit values of the hex digits, -1 for every other byte (a table, not comparisons:
// firmware words are random digits and letters, which branches would keep mispredicting).
constexpr std::array<int8_t, 256> kHexValues = [] {
    std::array<int8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = int8_t(c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1);
    return t;
}();

int hexValue(char c)
{
    return kHexValues[static_cast<unsigned char>(c)];
}

// "%8x" of the C library's formatted input on text that starts with a hex digit and not
// with a "0x" prefix: the value of the first (at most eight) hex digits. Everything else
// (a prefix, a sign, blanks) goes through sscanf itself, so both read a line alike.
bool plainHex(const char *p, qsizetype n)
{
    // A leading "0x" or "0X" goes to sscanf, which takes the prefix itself. A lone "0", or a 0
    // followed by another digit, stays on the fast path.
    return n > 0 && isHexDigit(p[0]) && !(p[0] == '0' && n > 1 && (p[1] == 'x' || p[1] == 'X'));
}

uint32_t readPlainHex(const char *p, qsizetype n)
{
    uint32_t value = 0;
    // Like %8x, at most eight digits are read, and reading stops at the first non-digit.
    // "1234abcdZ" gives 0x1234abcd, and "123456789" gives 0x12345678 with the ninth digit left
    // over.
    const qsizetype end = std::min<qsizetype>(n, 8);
    for (qsizetype i = 0; i < end; ++i) {
        const int d = hexValue(p[i]);
        if (d < 0)
            break;
        value = value << 4 | uint32_t(d);
    }
    return value;
}

bool scanHex(const char *p, qsizetype n, uint32_t &value)
{
    if (plainHex(p, n)) {
        value = readPlainHex(p, n);
        return true;
    }
    const QByteArray text(p, n); // NUL-terminated for sscanf
    unsigned int v = 0;
    // Any result other than one converted value makes the line Bad.
    if (std::sscanf(text.constData(), "%8x", &v) != 1)
        return false;
    value = v;
    return true;
}

LodLine parseLodLine(const char *p, qsizetype n)
{
    LodLine result;
    // An empty line gets the default result, the same as a comment line.
    if (n <= 0)
        return result;
    const char first = p[0];
    if (first == '@') {
        // Digits directly after '@' take the fast path; "@ 1234" goes to sscanf, which skips the
        // blank.
        if (scanHex(p + 1, n - 1, result.value))
            result.kind = LodLine::Address;
        else
            result.kind = LodLine::Bad;
        return result;
    }
    if (isHexDigit(first)) {
        // Text after the digits is not checked, so "12345678 # note" reads as 0x12345678.
        if (scanHex(p, n, result.value))
            result.kind = LodLine::Data;
        else
            result.kind = LodLine::Bad;
        return result;
    }
    if (first == '#')
        return result;
    if (isBlank(first)) {
        // Blank lines and indented comments are harmless; an indented number is
        // not: dropping it would move every following word of the section.
        qsizetype i = 0;
        while (i < n && isBlank(p[i]))
            ++i;
        if (i == n || p[i] == '#')
            return result;
    }
    // Any other first character, such as 'g' or '-', makes the line Bad, and a Bad line stops the
    // load.
    result.kind = LodLine::Bad;
    return result;
}

// Hands out a file's lines (without their line ends) from large reads, so that a
// firmware image of millions of lines is read at about the speed of the disk cache.
class LineReader
{
public:
    // A small file (an erase image, a programmer) gets a buffer of its own size.
    explicit LineReader(QFile &file)
        : m_file(file)
        , m_buffer(std::clamp<qsizetype>(qsizetype(file.size()) + 1, kMinReadSize, kReadSize), Qt::Uninitialized)
    {
    }

    // The next line; false at the end of the file or after a read error (failed()).
    // ended: the line had a line end (only the last line of a file can lack one).
    bool next(const char *&line, qsizetype &size, bool &ended)
    {
        for (;;) {
            const char *base = m_buffer.constData();
            // The search covers only the unread part of the buffer, from m_pos to m_end.
            const void *nl = m_pos < m_end ? std::memchr(base + m_pos, '\n', size_t(m_end - m_pos)) : nullptr;
            if (nl) {
                const qsizetype at = static_cast<const char *>(nl) - base;
                line = base + m_pos;
                size = at - m_pos;
                // The returned pointer points into the buffer and holds only until the next call,
                // because fill() may move or grow the buffer.
                m_pos = at + 1;
                trimLineEnd(line, size);
                ended = true;
                return true;
            }
            // At the end of the file, or after a read error, whatever remains without a newline is
            // handed out once as the last line.
            if (m_eof || m_failed) {
                if (m_pos >= m_end)
                    return false;
                line = base + m_pos; // the last line has no line end
                size = m_end - m_pos;
                m_pos = m_end;
                // A final line ending in a lone CR counts as ended, so parseFile does not treat it
                // as cut short.
                ended = size > 0 && line[size - 1] == '\r';
                trimLineEnd(line, size);
                return true;
            }
            fill();
        }
    }
    bool failed() const { return m_failed; }

private:
    // The buffer is the file size plus one, clamped between these two sizes, so a 100-byte erase
    // image gets 4096 bytes.
    static constexpr qsizetype kReadSize = 1 << 20;
    static constexpr qsizetype kMinReadSize = 4096;

    // CR LF and LF line ends. A CR inside a line stays and is judged with the line.
    static void trimLineEnd(const char *line, qsizetype &size)
    {
        // All trailing CR and LF bytes are dropped, so "1234\r\r" gives "1234".
        while (size > 0 && (line[size - 1] == '\r' || line[size - 1] == '\n'))
            --size;
    }

    void fill()
    {
        // Keep the unfinished line, and make room for a line longer than the buffer.
        const qsizetype rest = m_end - m_pos;
        // The unfinished line is moved to the front so that it continues with the bytes read next.
        if (rest > 0 && m_pos > 0)
            std::memmove(m_buffer.data(), m_buffer.constData() + m_pos, size_t(rest));
        m_pos = 0;
        m_end = rest;
        // If less than half the buffer is free, its size doubles, so a line longer than the buffer
        // still gets room to finish. With 600 KiB of an unfinished line in a 1 MiB buffer, the
        // buffer grows to 2 MiB.
        if (m_buffer.size() - m_end < m_buffer.size() / 2)
            m_buffer.resize(m_buffer.size() * 2);
        const qint64 got = m_file.read(m_buffer.data() + m_end, m_buffer.size() - m_end);
        // After a failed read, next() still hands out the remaining buffered bytes before it
        // returns false; parseFile then checks failed().
        if (got < 0)
            m_failed = true;
        else if (got == 0)
            m_eof = true;
        else
            m_end += got;
    }

    QFile &m_file;
    QByteArray m_buffer;
    // m_pos is the first unread byte and m_end is one past the last valid byte.
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    bool m_eof = false;
    bool m_failed = false;
};

// Whether the number of an address or data line is written with fewer than
// eight hexadecimal digits.
bool shortNumber(const char *p, qsizetype n, const LodLine &parsed)
{
    // Address lines skip their '@'.
    const qsizetype from = parsed.isAddress() ? 1 : 0;
    qsizetype digits = 0;
    // Only the leading digits count, up to eight: "@1234" has four and counts as short.
    while (from + digits < n && digits < 8 && isHexDigit(p[from + digits]))
        ++digits;
    return digits < 8;
}

} // namespace

LodLine parseLodLine(const QByteArray &line)
{
    return parseLodLine(line.constData(), line.size());
}

// sawAddress and lastAddress record the last "@" line, which loadSplit uses. pumpPerSection is
// cleared by loadRamrun.
struct LodImage::ParsedFile
{
    QList<LodSection> sections;
    bool sawAddress = false;
    uint32_t lastAddress = 0;
    bool pumpPerSection = true;
};

int LodImage::parseFile(const QString &path, uint32_t maxWords, ParsedFile &out, bool checkAddress,
                        uint32_t expectedAddress)
{
    QFile file(path);
    // Binary mode: the reader takes CR LF and LF line ends alike.
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = tr("Cannot open [%1]: %2").arg(path, file.errorString());
        return kLodOpenFailed;
    }

    bool inSection = false;
    LodSection current;
    // Marks the section valid, sets wordCount from the words and appends a copy. When
    // pumpPerSection is set, it then runs the event pump.
    auto closeSection = [&] {
        current.valid = true;
        current.wordCount = int32_t(current.words.size());
        out.sections.append(current);
        current = LodSection();
        inSection = false;
        if (out.pumpPerSection)
            pumpEvents(2);
    };
    auto openSection = [&](uint32_t address) {
        current = LodSection();
        current.address = address;
        inSection = true;
    };

    LineReader reader(file);
    int lineNumber = 0;
    const char *line = nullptr;
    qsizetype size = 0;
    bool ended = true;
    while (reader.next(line, size, ended)) {
        ++lineNumber;
        // A UTF-8 byte order mark is skipped, and only at the start of the first line.
        if (lineNumber == 1 && size >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) {
            line += 3;
            size -= 3;
        }
        if (size > 0 && line[0] == '\x1A')
            break; // end-of-file mark of old DOS tools

        const LodLine parsed = parseLodLine(line, size);
        // A copy cut short inside a line leaves a last line without its line end
        // and with part of its number; shorter words of whole lines stay as they are.
        if (!ended && parsed.hasNumber() && shortNumber(line, size, parsed)) {
            // A last line "1234" with no line end is refused as cut short, while "12345678" with
            // no line end is accepted.
            m_lastError = tr("[%1] is cut short: its last line, line %2, ends inside a number: \"%3\"")
                              .arg(path)
                              .arg(lineNumber)
                              .arg(showLine(QByteArray(line, size)));
            return kLodBadFile;
        }
        switch (parsed.kind) {
        case LodLine::Ignored:
            break;
        case LodLine::Bad:
            m_lastError = tr("Line %1 of [%2] is not a valid lod line: \"%3\"")
                              .arg(lineNumber)
                              .arg(path, showLine(QByteArray(line, size)));
            return kLodBadFile;
        case LodLine::Address:
            // Every address line of the file is checked, not only the first.
            if (checkAddress && parsed.value != expectedAddress) {
                m_lastError = tr("Line %1 of [%2]: address 0x%3 differs from the expected address 0x%4")
                                  .arg(lineNumber)
                                  .arg(path)
                                  .arg(parsed.value, 8, 16, QLatin1Char('0'))
                                  .arg(expectedAddress, 8, 16, QLatin1Char('0'));
                return kLodAddressMismatch;
            }
            // An address line closes the open section even if it has no words: "@100" directly
            // followed by "@200" leaves an empty valid section at 0x100.
            if (inSection)
                closeSection();
            openSection(parsed.value);
            out.sawAddress = true;
            out.lastAddress = parsed.value;
            break;
        case LodLine::Data:
            // Data before any address line goes into a section at address 0.
            if (!inSection)
                openSection(0);
            // With maxWords 256 and a section at 0x1000, the 257th word opens a new section at
            // 0x1000 + 256 * 4 = 0x1400. A maxWords of 0 never splits.
            if (maxWords != 0 && uint32_t(current.words.size()) >= maxWords) {
                const uint32_t next = current.address + uint32_t(current.words.size()) * 4u;
                closeSection();
                openSection(next);
            }
            current.words.append(parsed.value);
            break;
        }
    }
    // This is checked after the loop because next() returns false on a read error just as it does
    // at the end of the file.
    if (reader.failed() || file.error() != QFileDevice::NoError) {
        m_lastError = tr("Reading [%1] failed: %2").arg(path, file.errorString());
        return kLodBadFile;
    }
    // The open section is closed here even if it holds no words.
    if (inSection)
        closeSection();
    return kLodOk;
}

void LodImage::refreshCounts()
{
    m_sectionCount = int(m_sections.size());
    m_ramrunCount = int(m_ramruns.size());
}

int LodImage::load(const QString &path)
{
    ParsedFile parsed;
    // The sections are appended to any already held, not put in their place; a failed parse leaves
    // the image unchanged.
    const int r = parseFile(path, 0, parsed, false, 0);
    if (r != kLodOk)
        return r;
    m_sections.append(parsed.sections);
    m_sectionsPresent = true;
    m_loaded = true;
    refreshCounts();
    m_lastError.clear();
    return kLodOk;
}

int LodImage::loadSplit(uint32_t /*address*/, uint32_t maxSectionBytes, const QString &path)
{
    // Below 4 bytes not even one word fits, so a size of 3 is refused.
    if (maxSectionBytes / 4 == 0) {
        m_lastError = tr("Cannot load [%1]: the section size %2 is too small").arg(path).arg(maxSectionBytes);
        return kLodBadSize;
    }
    ParsedFile parsed;
    const int r = parseFile(path, maxSectionBytes / 4, parsed, false, 0);
    if (r != kLodOk)
        return r;
    m_sections.append(parsed.sections);
    m_sectionsPresent = true;
    m_loaded = true;
    refreshCounts();
    // The last address line decides the flash the image is based in.
    m_foundFlashBase = parsed.sawAddress ? std::optional<uint32_t>(FlashBase::of(parsed.lastAddress)) : std::nullopt;
    m_lastError.clear();
    return kLodOk;
}

int LodImage::append(const QString &path)
{
    if (!m_loaded) {
        m_lastError = tr("Cannot add [%1]: no image is loaded").arg(path);
        return kLodOpenFailed;
    }
    ParsedFile parsed;
    const int r = parseFile(path, 0, parsed, false, 0);
    if (r != kLodOk)
        return r;
    m_sections.append(parsed.sections);
    refreshCounts();
    m_lastError.clear();
    return kLodOk;
}

int LodImage::appendAt(uint32_t expectedAddress, uint32_t maxSectionBytes, const QString &path)
{
    {
        // The probe reports an unreadable file before the not-loaded check; it is closed at the
        // end of this block.
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly | QIODevice::Text)) {
            m_lastError = tr("Cannot open [%1]: %2").arg(path, probe.errorString());
            return kLodOpenFailed;
        }
    }
    if (!m_loaded) {
        m_lastError = tr("Cannot add [%1]: no image is loaded").arg(path);
        return kLodNotLoaded;
    }
    if (maxSectionBytes / 4 == 0) {
        m_lastError = tr("Cannot load [%1]: the section size %2 is too small").arg(path).arg(maxSectionBytes);
        return kLodBadSize;
    }
    ParsedFile parsed;
    const int r = parseFile(path, maxSectionBytes / 4, parsed, true, expectedAddress);
    if (r != kLodOk)
        return r;
    m_sections.append(parsed.sections);
    refreshCounts();
    m_lastError.clear();
    return kLodOk;
}

int LodImage::loadRamrun(const QString &path)
{
    ParsedFile parsed;
    // There is no event pump per section; the pump runs once after loading.
    parsed.pumpPerSection = false;
    // Returns 1 or 0 rather than a kLod code. On success the ramruns take the place of the earlier
    // ones instead of being added to them.
    if (parseFile(path, 0, parsed, false, 0) != kLodOk)
        return 0;
    QList<RamrunSection> ramruns;
    ramruns.reserve(parsed.sections.size());
    for (const LodSection &s : std::as_const(parsed.sections)) {
        RamrunSection r;
        r.valid = s.valid;
        r.address = s.address;
        r.wordCount = s.wordCount;
        r.words = s.words;
        ramruns.append(r);
    }
    m_ramruns = ramruns;
    m_ramrunLoaded = true;
    m_ramrunReady = true;
    refreshCounts();
    m_lastError.clear();
    pumpEvents(2);
    return 1;
}

int LodImage::loadProgrammer(const QString &path)
{
    return loadRamrun(path);
}

void LodImage::addSection(const uint32_t *words, uint32_t address, int byteCount)
{
    LodSection s;
    s.valid = true;
    s.address = address;
    // The byte count is rounded down to whole words: 10 bytes give 2 words. A null pointer or a
    // count of zero or less gives an empty valid section.
    const int n = byteCount > 0 ? byteCount / 4 : 0;
    if (n > 0 && words)
        s.words = QList<uint32_t>(words, words + n);
    s.wordCount = int32_t(s.words.size());
    m_sections.append(s);
    refreshCounts();
}

bool LodImage::makeFactorySections(uint32_t factAddr, uint32_t factSize, int copies)
{
    const int words = int(factSize / 4);
    // Copies start kFactoryCopyStride bytes apart, so with more than one copy a sector larger than
    // the stride would overlap the next copy. On success the loaded sections are dropped and each
    // copy is filled with 0xFFFFFFFF.
    if (words < 1 || copies < 1 || (copies > 1 && factSize > kFactoryCopyStride))
        return false;
    m_sections.clear();
    const QList<uint32_t> erased(words, 0xFFFFFFFFu);
    for (int i = 0; i < copies; ++i) {
        LodSection s;
        s.valid = true;
        s.address = factAddr + uint32_t(i) * kFactoryCopyStride;
        s.words = erased;
        s.wordCount = int32_t(words);
        m_sections.append(s);
    }
    // Rewinds nextSection to the first copy.
    m_nextIndex = 0;
    m_sectionsPresent = true;
    m_loaded = true;
    refreshCounts();
    return true;
}

void LodImage::replaceSection(const uint32_t *words, uint32_t address, int byteCount)
{
    // Works on the first section at the address and does nothing if there is none. The new word
    // count may differ from the old one.
    const int index = findSection(address);
    if (index < 0)
        return;
    const int n = byteCount > 0 && words ? byteCount / 4 : 0;
    LodSection &s = m_sections[index];
    s.words = n > 0 ? QList<uint32_t>(words, words + n) : QList<uint32_t>();
    s.wordCount = int32_t(s.words.size());
    // CRCs made before belong to the words replaced.
    if (!s.blockCrcs.isEmpty())
        s.blockCrcs = blockCrcsOf(s.words);
}

bool LodImage::patchSection(uint32_t address, const uint8_t *bytes, int byteOffset, int byteCount)
{
    if (!bytes || byteOffset < 0 || byteCount < 0)
        return false;
    // A section with at most one word at that address is passed over.
    const int index = findDataSection(address);
    if (index < 0)
        return false;
    const qint64 have = m_sections.at(index).words.size();
    // Offset and count are rounded down to whole words: a byteOffset of 6 starts at word 1, and a
    // byteCount of 7 patches one word.
    const qint64 off = byteOffset / 4;
    const qint64 n = byteCount / 4;
    if (off + n > have) {
        // The patch continues in the following section, which must carry on
        // the flash right after this one; otherwise the words would land at a
        // wrong flash address.
        if (index + 1 >= m_sections.size())
            return false;
        const LodSection &here = m_sections.at(index);
        const LodSection &next = m_sections.at(index + 1);
        if (quint64(next.address) != quint64(here.address) + quint64(have) * 4u)
            return false;
        // The patch may end by appending to the following section but may not leave a gap in it.
        // With a 4-word next section, writing may start at most at its word 4.
        if (std::max<qint64>(0, off - have) > next.words.size())
            return false;
    }
    for (qint64 i = 0; i < n; ++i) {
        const uint32_t w = WordPack::load(bytes + 4 * i);
        const qint64 pos = off + i;
        if (pos < have) {
            m_sections[index].words[pos] = w;
        } else {
            QList<uint32_t> &next = m_sections[index + 1].words;
            const qint64 p = pos - have;
            if (p < next.size())
                next[p] = w;
            else
                next.append(w);
        }
    }
    // Only the following section can have grown, so only its wordCount is refreshed.
    if (off + n > have)
        m_sections[index + 1].wordCount = int32_t(m_sections.at(index + 1).words.size());
    return true;
}

int LodImage::findSection(uint32_t address) const
{
    // A linear search that returns the first section at the address.
    for (int i = 0; i < m_sections.size(); ++i)
        if (m_sections.at(i).address == address)
            return i;
    return -1;
}

int LodImage::findDataSection(uint32_t address) const
{
    for (int i = 0; i < m_sections.size(); ++i)
        if (m_sections.at(i).address == address && m_sections.at(i).words.size() > 1)
            return i;
    return -1;
}

const LodSection *LodImage::nextSection()
{
    // The pointer refers into m_sections and holds only while the list is unchanged.
    if (!m_loaded || m_nextIndex < 0 || m_nextIndex >= m_sections.size())
        return nullptr;
    return &m_sections.at(m_nextIndex++);
}

uint32_t LodImage::blockCrcValue(const uint8_t *data, size_t size)
{
    const uint32_t v = crc24(data, size);
    // Swaps the low and high bytes of the 24-bit CRC: 0x123456 becomes 0x563412.
    return (v & 0xFFu) << 16 | (v & 0xFF00u) | (v >> 16 & 0xFFu);
}

QList<uint32_t> LodImage::blockCrcsOf(const QList<uint32_t> &words)
{
    std::vector<uint8_t> block;
    block.reserve(kBlockCrcBytes);
    const int wordsPerBlock = kBlockCrcBytes / 4;
    QList<uint32_t> crcs;
    // One CRC per kBlockCrcBytes, with the last block possibly short: a section two and a half
    // blocks long gets three CRCs, the last over half a block. An empty section gets none.
    for (qsizetype start = 0; start < words.size(); start += wordsPerBlock) {
        const qsizetype end = std::min<qsizetype>(words.size(), start + wordsPerBlock);
        block.clear();
        for (qsizetype k = start; k < end; ++k)
            appendWordBytes(block, words.at(k));
        crcs.append(blockCrcValue(block.data(), block.size()));
    }
    return crcs;
}

void LodImage::computeBlockCrcs()
{
    // Also rewinds nextSection, so this belongs before the sections are handed out.
    m_totalWeight = 0;
    for (int i = 0; i < m_sections.size(); ++i) {
        const QList<uint32_t> &words = m_sections.at(i).words;
        m_totalWeight += sectionWeight(int(words.size()));
        // Writing only the CRC list keeps the words shared with the image we copied.
        m_sections[i].blockCrcs = blockCrcsOf(words);
    }
    m_nextIndex = 0;
}

bool LodImage::setSectionWords(int index, const QList<uint32_t> &words)
{
    // The word count must stay the same. CRCs are recomputed only if they were computed before.
    if (index < 0 || index >= m_sections.size() || m_sections.at(index).words.size() != words.size())
        return false;
    LodSection &s = m_sections[index];
    s.words = words;
    if (!s.blockCrcs.isEmpty())
        s.blockCrcs = blockCrcsOf(words);
    return true;
}

QList<int> LodImage::contiguousArea(uint32_t address, qint64 bytesNeeded) const
{
    QList<int> chain;
    int i = 0;
    // Starts at the first non-empty section at the address and follows sections that continue end
    // to end until bytesNeeded is covered. For example, 64 words at 0x100 followed by a section at
    // 0x200 cover 300 bytes as two sections. A gap, an empty section or too few bytes gives an
    // empty list.
    while (i < m_sections.size()
           && !(m_sections.at(i).address == address && !m_sections.at(i).words.isEmpty()))
        ++i;
    if (i == m_sections.size())
        return {};
    qint64 have = 0;
    quint64 end = address;
    for (; i < m_sections.size() && have < bytesNeeded; ++i) {
        const LodSection &s = m_sections.at(i);
        if (s.address != end || s.words.isEmpty())
            return {};
        chain.append(i);
        have += s.words.size() * 4;
        end += quint64(s.words.size()) * 4u;
    }
    if (have < bytesNeeded)
        return {};
    return chain;
}

bool LodImage::updateCalibCrc(uint32_t calibAddress)
{
    // The chain has to reach the stored CRC word itself, which is the 4 bytes at kCalibCrcOffset.
    const QList<int> chain = contiguousArea(calibAddress, kCalibCrcOffset + 4);
    if (chain.isEmpty())
        return false;

    std::vector<uint8_t> rf;
    rf.reserve(kCalibRfCrcBytes);
    for (int index : chain) {
        for (uint32_t w : m_sections.at(index).words) {
            if (rf.size() >= size_t(kCalibRfCrcBytes))
                break;
            appendWordBytes(rf, w);
        }
    }
    // The raw CRC24 is stored here, without the byte swap of blockCrcValue.
    const uint32_t crc = crc24(rf.data(), kCalibRfCrcBytes);

    // The chain is walked, subtracting each section's word count, to find the section holding the
    // CRC word.
    qsizetype wordIndex = kCalibCrcOffset / 4;
    for (int index : chain) {
        const qsizetype n = m_sections.at(index).words.size();
        if (wordIndex < n) {
            m_sections[index].words[wordIndex] = crc;
            return true;
        }
        wordIndex -= n;
    }
    return false; // not reached: the chain covers the stored word
}

bool LodImage::checkCalibCrc(const uint8_t *rfBytes, size_t size, uint32_t storedWord)
{
    return ::checkCalibCrc(rfBytes, size, storedWord);
}

bool LodImage::checkCalibCrc(const QList<uint32_t> &rfWords, uint32_t storedWord)
{
    // The words are turned into bytes in the same WordPack order that updateCalibCrc uses.
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(rfWords.size()) * 4);
    for (uint32_t w : rfWords)
        appendWordBytes(bytes, w);
    return checkCalibCrc(bytes.data(), bytes.size(), storedWord);
}

const RamrunSection *LodImage::ramrunSection(int index) const
{
    // Both ramrun flags must be set, and the index must be below both the count and the list size.
    if (!m_ramrunReady || !m_ramrunLoaded || index < 0 || index >= m_ramrunCount
        || index >= m_ramruns.size())
        return nullptr;
    return &m_ramruns.at(index);
}

void LodImage::clear()
{
    m_sections.clear();
    m_ramruns.clear();
    m_sectionCount = 0;
    m_ramrunCount = 0;
    m_nextIndex = 0;
    m_ramrunLoaded = false;
    m_sectionsPresent = false;
    m_ramrunReady = false;
    m_loaded = false;
    m_totalWeight = 0;
    m_lastError.clear();
}

void LodImage::assign(const LodImage &other)
{
    // Assigning an image to itself only rewinds nextSection.
    if (this == &other) {
        m_nextIndex = 0;
        return;
    }
    // Takes the other image's ramruns and sections and marks both as present and loaded whatever
    // the other image's flags are. It rewinds nextSection; m_foundFlashBase and the last error are
    // kept as they were.
    m_ramruns = other.m_ramruns;
    m_ramrunLoaded = true;
    m_ramrunReady = true;
    m_ramrunCount = other.m_ramrunCount;

    m_sections = other.m_sections;
    m_sectionCount = other.m_sectionCount;
    m_totalWeight = other.m_totalWeight;
    m_nextIndex = 0;
    m_sectionsPresent = true;
    m_loaded = true;
}
