/*
 * Unit tests for LodImage, a loader for text images made of "@address" lines and hex data words,
 * and for the single-line parser parseLodLine. Each test writes small image files into a temporary
 * directory through the fixture's write and block helpers, or uses prepared files under kDataDir.
 * It loads them through load, append, appendAt, loadSplit, loadRamrun or loadProgrammer and
 * compares the result with a table, usually after layout reduces each section to an address and a
 * word count. The fixture saves the global downloadSettings and downloadJobState before each test
 * and restores them afterwards, because applyImageFlashBase writes to both. Further tests cover
 * storage shared between copies, block CRCs and weights, patching across contiguous sections and
 * the calibration-area CRC.
 */
#include "link/lodimage.h"

#include "download/downloadsettings.h"
#include "common/crc24.h"
#include "download/jobstate.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Directory of prepared image files (firmware.lod, bad_line.lod, programmer.lod), built from the
// TEST_DATA_DIR macro, which the build has to define.
const QString kDataDir = QStringLiteral(TEST_DATA_DIR "/lod");

// Address and word count of one section, enough to compare section layouts in tables; the
// operator== and PrintTo below let gtest compare and print vectors of it.
struct Sec
{
    uint32_t address;
    int words;
};

class LodImageTest : public ::testing::Test
{
protected:
    // The globals are copied before every test body so that TearDown can put them back, keeping
    // flash-base changes made by one test out of the next.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedSettings = downloadSettings;
        savedJob = downloadJobState;
    }
    void TearDown() override
    {
        downloadSettings = savedSettings;
        downloadJobState = savedJob;
    }

    // Creates or overwrites the file inside the temporary directory and returns its full path; a
    // failed open is only a non-fatal expectation, and the path is returned anyway.
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    // A text image of one address line and count data words 0, 1, 2, ...
    QString block(const QString &name, uint32_t address, int count, uint32_t firstWord = 0)
    {
        // The address is written as eight lowercase hex digits after '@', so 0x2002000 becomes
        // "@02002000"; each data word gets its own line, padded the same way.
        QByteArray text = QByteArray("@") + QByteArray::number(address, 16).rightJustified(8, '0') + "\n";
        for (int i = 0; i < count; ++i)
            text += QByteArray::number(firstWord + uint32_t(i), 16).rightJustified(8, '0') + "\n";
        return write(name, text);
    }

    // Keeps only address and wordCount per section, so tables compare the shape of an image; word
    // contents and valid flags are checked separately where they matter.
    static std::vector<Sec> layout(const LodImage &image)
    {
        std::vector<Sec> out;
        for (const LodSection &s : image.sections())
            out.push_back({s.address, s.wordCount});
        return out;
    }

    QTemporaryDir dir;
    DownloadSettings savedSettings;
    DownloadJobState savedJob;
};

// Declared in the same namespace as Sec, so argument-dependent lookup finds it when EXPECT_EQ
// compares vectors of Sec.
bool operator==(const Sec &a, const Sec &b)
{
    return a.address == b.address && a.words == b.words;
}

// gtest calls this to print a Sec in failure messages, with the address in hex, e.g. {0x2000000,
// 3}.
void PrintTo(const Sec &s, std::ostream *os)
{
    *os << "{0x" << std::hex << s.address << std::dec << ", " << s.words << "}";
}

// Flattens words into bytes lowest byte first, so 0x12345678 becomes 78 56 34 12; the CRC checks
// below hash the words in this byte order.
std::vector<uint8_t> bytesOf(const QList<uint32_t> &words)
{
    std::vector<uint8_t> b;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k)
            b.push_back(uint8_t(w >> (8 * k)));
    return b;
}

} // namespace

// An address line may have fewer than eight digits ("@8001000" reads as 0x08001000), a data word
// takes at most its first eight digits and ignores case, and blank, whitespace-only and '#' lines
// are Ignored even when indented. A data line with leading whitespace is Bad rather than Ignored.
TEST(LodLineTest, ClassifiesEveryKindOfLine)
{
    const struct
    {
        const char *line;
        LodLine::Kind kind;
        uint32_t value;
    } cases[] = {
        {"@02000000", LodLine::Address, 0x02000000},
        {"@8001000", LodLine::Address, 0x08001000},
        {"12345678", LodLine::Data, 0x12345678},
        {"deadBEEF", LodLine::Data, 0xDEADBEEF},
        {"123456789A", LodLine::Data, 0x12345678}, // the first eight digits make the word
        {"abc", LodLine::Data, 0xABC},
        {"", LodLine::Ignored, 0},
        {"#$mode=flsh", LodLine::Ignored, 0},
        {"   \t", LodLine::Ignored, 0},
        {"  # indented comment", LodLine::Ignored, 0},
        {"@", LodLine::Bad, 0},
        {"@zz", LodLine::Bad, 0},
        {" 12345678", LodLine::Bad, 0}, // would silently drop a word and shift the section
        {"xyz", LodLine::Bad, 0},
        {"G0000000", LodLine::Bad, 0},
    };
    for (const auto &c : cases) {
        const LodLine l = parseLodLine(QByteArray(c.line));
        EXPECT_EQ(l.kind, c.kind) << '"' << c.line << '"';
        // The value is compared only when the line carries a number, so the zero in Ignored and
        // Bad rows is never checked.
        if (l.hasNumber()) {
            EXPECT_EQ(l.value, c.value) << c.line;
        }
    }
}

// Each row loads into a fresh image. Words before any address go to a section at address 0, each
// address line opens a section even when no words follow (an erase image), CRLF and a missing
// final line end are accepted, and a long comment counts as one line. An empty file still loads
// with isLoaded true and no sections.
TEST_F(LodImageTest, LoaderTable)
{
    const struct
    {
        const char *name;
        QByteArray text;
        std::vector<Sec> sections;
    } cases[] = {
        {"empty file", "", {}},
        {"comments and blank lines only", "# header\n\n   \n#checksum=0\n", {}},
        {"words before any address", "00000001\n00000002\n", {{0, 2}}},
        {"two address lines in a row", "@02000000\n@02001000\n00000001\n", {{0x02000000, 0}, {0x02001000, 1}}},
        {"erase image", "@02000000\n@02001000\n@02002000\n", {{0x02000000, 0}, {0x02001000, 0}, {0x02002000, 0}}},
        {"comments between words", "@02000000\n00000001\n# note\n\n00000002\n@02004000\n00000003\n",
         {{0x02000000, 2}, {0x02004000, 1}}},
        {"CRLF line ends", "@02000000\r\n00000001\r\n00000002\r\n", {{0x02000000, 2}}},
        {"no line end at the end", "@02000000\n00000001", {{0x02000000, 1}}},
        {"long comment line is one line", "#" + QByteArray(300, 'a') + "\n@02000000\n00000001\n",
         {{0x02000000, 1}}},
    };
    for (const auto &c : cases) {
        LodImage image;
        // The loader's own message is appended so that a failing row shows why it was refused.
        ASSERT_EQ(image.load(write("case.lod", c.text)), kLodOk) << c.name << ": " << image.lastError().toStdString();
        EXPECT_TRUE(image.isLoaded()) << c.name;
        EXPECT_EQ(image.sectionCount(), int(c.sections.size())) << c.name;
        EXPECT_EQ(layout(image), c.sections) << c.name;
        for (const LodSection &s : image.sections())
            EXPECT_TRUE(s.valid) << c.name;
    }
}

// Words stay in the order of the lines in the file, within each of the two sections of
// firmware.lod.
TEST_F(LodImageTest, WordsKeepFileOrder)
{
    LodImage image;
    ASSERT_EQ(image.load(kDataDir + "/firmware.lod"), kLodOk);
    ASSERT_EQ(image.sectionCount(), 2);
    EXPECT_EQ(image.sections()[0].words, (QList<uint32_t>{0xD9EF0045, 1, 2}));
    EXPECT_EQ(image.sections()[1].words, (QList<uint32_t>{0x12345678, 0x9ABCDEF0}));
}

// A refused append returns kLodBadFile, names the file and the failing line in lastError and
// leaves the sections already loaded unchanged. A refused first load leaves nothing loaded, and
// loadRamrun reports the same file's failure as 0 ramruns.
TEST_F(LodImageTest, BadLineFailsAndKeepsTheImage)
{
    LodImage image;
    ASSERT_EQ(image.load(kDataDir + "/firmware.lod"), kLodOk);
    const auto before = layout(image);

    EXPECT_EQ(image.append(kDataDir + "/bad_line.lod"), kLodBadFile);
    EXPECT_TRUE(image.lastError().contains("Line 4")) << image.lastError().toStdString();
    EXPECT_TRUE(image.lastError().contains("bad_line.lod"));
    EXPECT_EQ(layout(image), before);

    LodImage fresh;
    EXPECT_EQ(fresh.load(kDataDir + "/bad_line.lod"), kLodBadFile);
    EXPECT_FALSE(fresh.isLoaded());
    EXPECT_EQ(fresh.sectionCount(), 0);
    EXPECT_EQ(fresh.loadRamrun(kDataDir + "/bad_line.lod"), 0);
    EXPECT_EQ(fresh.ramrunCount(), 0);
}

// A last line without a line end is accepted only when it is complete: a full eight-digit word, a
// full address or a comment. Anything shorter counts as a truncated file, and the error must
// contain "cut short", the line number and the path. Short words on lines that do end are fine,
// and a trailing CR counts as a line end.
TEST_F(LodImageTest, CopyCutInsideItsLastLineIsRefused)
{
    const QByteArray head = "#$mode=flsh_test16m\n@02000000\n00000001\n";
    const struct
    {
        const char *name;
        QByteArray text;
        int cutLine; // 0: the file loads
        std::vector<Sec> sections;
    } cases[] = {
        {"word cut short", head + "b857", 4, {}},
        {"one digit left", head + "0", 4, {}},
        {"address cut short", head + "@0200", 4, {}},
        {"whole last word without a line end", head + "0000b857", 0, {{0x02000000, 2}}},
        {"whole last address without a line end", head + "@02001000", 0, {{0x02000000, 1}, {0x02001000, 0}}},
        {"cut after a CR", head + "0000b857\r", 0, {{0x02000000, 2}}},
        {"cut at a line end", head, 0, {{0x02000000, 1}}},
        {"short words on whole lines", head + "b857\n1\r\n", 0, {{0x02000000, 3}}},
        {"comment without a line end", head + "#checksum=1", 0, {{0x02000000, 1}}},
    };
    for (const auto &c : cases) {
        const QString path = write("cut.lod", c.text);
        LodImage image;
        const int r = image.load(path);
        // Rows expected to load are checked only for their layout; continue skips the refusal
        // checks.
        if (c.cutLine == 0) {
            ASSERT_EQ(r, kLodOk) << c.name << ": " << image.lastError().toStdString();
            EXPECT_EQ(layout(image), c.sections) << c.name;
            continue;
        }
        EXPECT_EQ(r, kLodBadFile) << c.name;
        EXPECT_FALSE(image.isLoaded()) << c.name;
        const std::string error = image.lastError().toStdString();
        EXPECT_TRUE(image.lastError().contains("cut short")) << c.name << ": " << error;
        EXPECT_TRUE(image.lastError().contains(QString("line %1").arg(c.cutLine))) << c.name << ": " << error;
        EXPECT_TRUE(image.lastError().contains(path)) << c.name << ": " << error;

        // Every loader refuses it and keeps what it had.
        LodImage loaded;
        ASSERT_EQ(loaded.load(kDataDir + "/firmware.lod"), kLodOk);
        const auto before = layout(loaded);
        // Both append paths must leave the two sections of firmware.lod exactly as they were.
        EXPECT_EQ(loaded.append(path), kLodBadFile) << c.name;
        EXPECT_EQ(loaded.appendAt(0x02000000, 4096, path), kLodBadFile) << c.name;
        EXPECT_EQ(layout(loaded), before) << c.name;
        // image already failed to load this file, so these two calls check that loadSplit and
        // loadRamrun refuse it as well.
        EXPECT_EQ(image.loadSplit(0, 4096, path), kLodBadFile) << c.name;
        EXPECT_EQ(image.loadRamrun(path), 0) << c.name;
        EXPECT_EQ(image.ramrunCount(), 0) << c.name;
    }
}

// A missing path gives kLodOpenFailed with a non-empty message. On an image with nothing loaded,
// append of an existing file still returns kLodOpenFailed. appendAt returns kLodNotLoaded for an
// existing file but kLodOpenFailed for a missing one, so the open failure is reported ahead of the
// unloaded state.
TEST_F(LodImageTest, MissingFileAndUnloadedImage)
{
    LodImage image;
    const QString missing = dir.filePath("none.lod");
    EXPECT_EQ(image.load(missing), kLodOpenFailed);
    EXPECT_FALSE(image.lastError().isEmpty());
    EXPECT_EQ(image.loadRamrun(missing), 0);

    const QString cfp = block("cal.cfp", 0x02002000, 4);
    EXPECT_EQ(image.append(cfp), kLodOpenFailed); // nothing loaded yet
    EXPECT_EQ(image.appendAt(0x02002000, 4096, cfp), kLodNotLoaded);
    EXPECT_EQ(image.appendAt(0x02002000, 4096, missing), kLodOpenFailed);
    EXPECT_EQ(image.nextSection(), nullptr);
}

// A 2048-word block at 0x0800E000 is cut into 4096-byte pieces: 1024 words at 0x0800E000 and 1024
// words at 0x0800F000, the second starting with word value 1024. The flash base found is
// 0x08000000. Applying it sets flashBaseHigh and moves calibAddr and factAddr from
// 0x0200E000/0x0200F000 to the same offsets above 0x08000000.
TEST_F(LodImageTest, LoadSplitCutsSectionsAndFindsTheFlashBase)
{
    downloadSettings.calibAddr = 0x0200E000;
    downloadSettings.factAddr = 0x0200F000;
    // An ASSERT inside this void lambda returns only from the lambda, so the test body goes on
    // after a failure there.
    const auto applyFound = [](const LodImage &image) {
        ASSERT_TRUE(image.foundFlashBase().has_value());
        applyImageFlashBase(downloadSettings, downloadJobState, *image.foundFlashBase());
    };

    LodImage image;
    ASSERT_EQ(image.loadSplit(0, 4096, block("cal.cfp", 0x0800E000, 2048)), kLodOk);
    EXPECT_EQ(layout(image), (std::vector<Sec>{{0x0800E000, 1024}, {0x0800F000, 1024}}));
    EXPECT_EQ(image.sections()[1].words.first(), 1024u);
    EXPECT_EQ(image.foundFlashBase(), std::optional<uint32_t>(0x08000000u));
    applyFound(image);
    EXPECT_EQ(downloadSettings.flashBase, 0x08000000u);
    EXPECT_TRUE(downloadJobState.flashBaseHigh);
    EXPECT_EQ(downloadSettings.calibAddr, 0x0800E000u);
    EXPECT_EQ(downloadSettings.factAddr, 0x0800F000u);

    // The last address line decides.
    LodImage second;
    // The file has 0x08000000 first and 0x02000000 last; the base becomes 0x02000000,
    // flashBaseHigh clears and calibAddr moves back to 0x0200E000.
    ASSERT_EQ(second.loadSplit(0, 4096, write("two.cfp", "@08000000\n00000001\n@02000000\n00000002\n")), kLodOk);
    applyFound(second);
    EXPECT_EQ(downloadSettings.flashBase, 0x02000000u);
    EXPECT_FALSE(downloadJobState.flashBaseHigh);
    EXPECT_EQ(downloadSettings.calibAddr, 0x0200E000u);

    // A file that fails to load changes neither the image nor the flash base.
    LodImage third;
    EXPECT_EQ(third.loadSplit(0, 4096, write("bad.cfp", "@08000000\n00000001\n?\n")), kLodBadFile);
    EXPECT_FALSE(third.foundFlashBase().has_value());
    EXPECT_EQ(downloadSettings.flashBase, 0x02000000u);
    EXPECT_EQ(third.sectionCount(), 0);

    // A split size of 3 is refused with kLodBadSize before any section is made.
    EXPECT_EQ(third.loadSplit(0, 3, block("tiny.cfp", 0x02000000, 2)), kLodBadSize);
}

// appendAt(0x02002000, 4096, file) takes a file whose only address line is the expected one. A
// file with a second address line is refused with kLodAddressMismatch and none of it is kept.
TEST_F(LodImageTest, AppendAtChecksTheAddress)
{
    LodImage image;
    ASSERT_EQ(image.load(kDataDir + "/firmware.lod"), kLodOk);

    EXPECT_EQ(image.appendAt(0x02002000, 4096,
                             write("wrong.cfp", "@02002000\n00000001\n@02003000\n00000002\n")),
              kLodAddressMismatch);
    EXPECT_EQ(image.sectionCount(), 2); // nothing of the refused file is kept

    // 1500 words are cut into 1024 words at 0x02002000 and 476 at 0x02003000, appended after the
    // two sections of firmware.lod.
    ASSERT_EQ(image.appendAt(0x02002000, 4096, block("right.cfp", 0x02002000, 1500)), kLodOk);
    EXPECT_EQ(layout(image), (std::vector<Sec>{{0x02000000, 3}, {0x02001000, 2}, {0x02002000, 1024},
                                               {0x02003000, 476}}));
}

// assign makes the copy point at the same word storage as the source, which is checked by
// comparing constData pointers per section and for the ramrun. Computing block CRCs on the copy
// fills only the copy's blockCrcs. Patching one section gives only that section its own storage.
TEST_F(LodImageTest, CopiesShareWordsUntilWritten)
{
    LodImage source;
    ASSERT_EQ(source.load(block("a.lod", 0x02000000, 2048)), kLodOk);
    ASSERT_EQ(source.append(block("b.lod", 0x02002000, 1024, 0x100)), kLodOk);
    ASSERT_EQ(source.loadRamrun(kDataDir + "/programmer.lod"), 1);

    LodImage copy;
    copy.assign(source);
    ASSERT_EQ(copy.sectionCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(copy.sections()[i].words.constData(), source.sections()[i].words.constData()) << i;
    EXPECT_EQ(copy.ramruns()[0].words.constData(), source.ramruns()[0].words.constData());

    // Block CRCs are per copy, the words stay shared.
    copy.computeBlockCrcs();
    EXPECT_EQ(copy.sections()[0].words.constData(), source.sections()[0].words.constData());
    EXPECT_TRUE(source.sections()[0].blockCrcs.isEmpty());

    // Writing one section duplicates that section only.
    const uint8_t patch[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    // Offset 8 is byte 8 of the section at 0x02002000, i.e. word 2. Bytes AA BB CC DD land as
    // 0xDDCCBBAA, while the source keeps 0x102 (first word 0x100 plus index 2).
    ASSERT_TRUE(copy.patchSection(0x02002000, patch, 8, 4));
    EXPECT_NE(copy.sections()[1].words.constData(), source.sections()[1].words.constData());
    EXPECT_EQ(copy.sections()[0].words.constData(), source.sections()[0].words.constData());
    EXPECT_EQ(copy.sections()[1].words[2], 0xDDCCBBAAu);
    EXPECT_EQ(source.sections()[1].words[2], 0x102u);
}

// Sixteen threads make 20 copies each of one source, patch word 0 of the second section with their
// thread index and compute CRCs. Each copy must see its own word and still share the first
// section's storage with the source, and the source must stay at 0x5000. Each thread writes only
// its own ok entry, so the result vector needs no lock.
TEST_F(LodImageTest, ManyThreadsCopyOneImage)
{
    LodImage source;
    ASSERT_EQ(source.load(block("a.lod", 0x02000000, 4096)), kLodOk);
    ASSERT_EQ(source.append(block("cal.lod", 0x02010000, 2048, 0x5000)), kLodOk);
    const uint32_t *shared = source.sections()[0].words.constData();

    std::vector<std::thread> workers;
    std::vector<int> ok(16, 0);
    for (int t = 0; t < 16; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                LodImage mine;
                mine.assign(source);
                const uint8_t word[4] = {uint8_t(t), 0, 0, 0};
                mine.patchSection(0x02010000, word, 0, 4);
                mine.computeBlockCrcs();
                // Leaving early keeps ok[t] at 0, which the checks after join report for that
                // thread.
                if (mine.sections()[1].words[0] != uint32_t(t) || mine.sections()[0].words.constData() != shared)
                    return;
            }
            ok[t] = 1;
        });
    }
    for (auto &w : workers)
        w.join();
    for (int t = 0; t < 16; ++t)
        EXPECT_EQ(ok[t], 1) << t;
    EXPECT_EQ(source.sections()[1].words[0], 0x5000u);
}

// Sections of 0, 9, 1024, 1025 and 8193 words, whose expected weights are summed in the
// totalWeight check. A block holds 32768 bytes (8192 words): the empty section has no block CRC,
// 1024 words fit one block and 8193 words need two, the second holding the one remaining word.
TEST_F(LodImageTest, BlockCrcsAndWeights)
{
    LodImage image;
    ASSERT_EQ(image.load(write("e.lod", "@02000000\n")), kLodOk); // no words
    ASSERT_EQ(image.append(block("s9.lod", 0x02001000, 9)), kLodOk);
    ASSERT_EQ(image.append(block("s1024.lod", 0x02010000, 1024)), kLodOk);
    ASSERT_EQ(image.append(block("s1025.lod", 0x02020000, 1025)), kLodOk);
    ASSERT_EQ(image.append(block("s8193.lod", 0x02100000, 8193)), kLodOk);
    // Advancing the iteration before computeBlockCrcs lets the final check show that iteration
    // starts again at the first section afterwards.
    image.nextSection();
    image.computeBlockCrcs();

    EXPECT_EQ(image.totalWeight(), 10 + 10 + 12 + 15 + 15);
    const QList<LodSection> &s = image.sections();
    EXPECT_TRUE(s[0].blockCrcs.isEmpty());
    EXPECT_EQ(s[2].blockCrcs.size(), 1);
    ASSERT_EQ(s[4].blockCrcs.size(), 2);

    // First block: 32768 bytes; the last block holds the one remaining word.
    const std::vector<uint8_t> bytes = bytesOf(s[4].words);
    // Swaps the low and high bytes of a 24-bit value, so 0xABCDEF becomes 0xEFCDAB; a stored block
    // CRC is crc24 in this byte order.
    auto reversed = [](uint32_t v) { return (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF); };
    EXPECT_EQ(s[4].blockCrcs[0], reversed(crc24(bytes.data(), 32768)));
    EXPECT_EQ(s[4].blockCrcs[1], reversed(crc24(bytes.data() + 32768, 4)));
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(LodImage::blockCrcValue(abc, 3), 0x9E703Du);

    // The iteration starts over.
    const LodSection *first = image.nextSection();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->address, 0x02000000u);
}

// Two sections share address 0x02000000: findSection returns the first, index 0, while
// findDataSection passes over the one-word section to index 1. nextSection walks all three
// sections, then keeps returning nullptr until rewind.
TEST_F(LodImageTest, IterationAndLookup)
{
    LodImage image;
    ASSERT_EQ(image.load(write("x.lod", "@02000000\n00000001\n@02000000\n00000001\n00000002\n@02001000\n")),
              kLodOk);
    EXPECT_EQ(image.findSection(0x02000000), 0);
    EXPECT_EQ(image.findDataSection(0x02000000), 1); // a one-word section is no data section
    EXPECT_EQ(image.findSection(0x02005000), -1);

    int seen = 0;
    while (image.nextSection())
        ++seen;
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(image.nextSection(), nullptr);
    image.rewind();
    EXPECT_NE(image.nextSection(), nullptr);

    const uint32_t words[3] = {7, 8, 9};
    // The last argument is a byte count: 12 bytes replace the section with three words, and
    // addSection below takes 8 bytes, i.e. two words.
    image.replaceSection(words, 0x02001000, 12);
    EXPECT_EQ(image.sections()[2].words, (QList<uint32_t>{7, 8, 9}));
    EXPECT_EQ(image.sections()[2].wordCount, 3);
    image.addSection(words, 0x02100000, 8);
    EXPECT_EQ(image.sectionCount(), 4);
    EXPECT_EQ(image.sections()[3].words, (QList<uint32_t>{7, 8}));
    EXPECT_TRUE(image.sections()[3].valid);

    image.clear();
    EXPECT_EQ(image.sectionCount(), 0);
    EXPECT_FALSE(image.isLoaded());
    EXPECT_EQ(image.nextSection(), nullptr);
}

// loadSplit(0, 16) cuts the eight words at 0x1000 into two 4-word sections at 0x1000 and 0x1010.
// Offset and count are bytes from 0x1000, and every patched word becomes 0xEEEEEEEE. Offset 8 with
// 16 bytes covers words 2 to 5, two in each section. Offset 24 with 12 bytes covers words 6, 7 and
// one word past the end, growing the second section to 5 words. Offset 40 is word 10, past that
// end, and is refused.
TEST_F(LodImageTest, PatchSectionTable)
{
    // Two contiguous sections of 4 words at 0x1000 and 0x1010, words 0..7.
    const struct
    {
        const char *name;
        int offset;
        int count;
        bool patched;
        std::vector<int> first;  // expected words of the first section (-1: the patch word)
        std::vector<int> second;
    } cases[] = {
        {"inside", 4, 8, true, {0, -1, -1, 3}, {4, 5, 6, 7}},
        {"straddles", 8, 16, true, {0, 1, -1, -1}, {-1, -1, 6, 7}},
        {"in the following", 20, 8, true, {0, 1, 2, 3}, {4, -1, -1, 7}},
        {"appends one past the end", 24, 12, true, {0, 1, 2, 3}, {4, 5, -1, -1, -1}},
        {"gap after the following", 40, 4, false, {0, 1, 2, 3}, {4, 5, 6, 7}},
    };
    for (const auto &c : cases) {
        LodImage split;
        // The image is rebuilt for every row so that patches from earlier rows never carry over.
        ASSERT_EQ(split.loadSplit(0, 16, write("p.lod", "@00001000\n0\n1\n2\n3\n4\n5\n6\n7\n")), kLodOk);
        std::vector<uint8_t> bytes(size_t(c.count), 0xEE);
        EXPECT_EQ(split.patchSection(0x1000, bytes.data(), c.offset, c.count), c.patched) << c.name;
        // The size ASSERT returns only from this lambda, so a wrong size still lets the next row
        // run.
        auto check = [&](const QList<uint32_t> &got, const std::vector<int> &want) {
            ASSERT_EQ(got.size(), qsizetype(want.size())) << c.name;
            for (size_t i = 0; i < want.size(); ++i)
                EXPECT_EQ(got[i], want[i] < 0 ? 0xEEEEEEEEu : uint32_t(want[i])) << c.name << " word " << i;
        };
        check(split.sections()[0].words, c.first);
        check(split.sections()[1].words, c.second);
        EXPECT_EQ(split.sections()[1].wordCount, int(c.second.size())) << c.name;
    }
}

// Offset 4 with 8 bytes covers words 1 and 2, but the section at 0x1000 has two words and the next
// one starts at 0x9000, not right after it. The patch is refused and neither section changes; a
// base address with no section is refused too.
TEST_F(LodImageTest, PatchNeverSpillsIntoAnUnrelatedSection)
{
    LodImage image;
    ASSERT_EQ(image.load(write("p.lod", "@00001000\n0\n1\n@00009000\n5\n6\n")), kLodOk);
    const uint8_t bytes[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    EXPECT_FALSE(image.patchSection(0x1000, bytes, 4, 8)); // would run into 0x9000
    EXPECT_EQ(image.sections()[0].words, (QList<uint32_t>{0, 1}));
    EXPECT_EQ(image.sections()[1].words, (QList<uint32_t>{5, 6}));
    EXPECT_FALSE(image.patchSection(0x5000, bytes, 0, 8)); // no such section
}

// loadProgrammer fills the ramrun list (two sections from programmer.lod) and returns 1, leaving
// the flash sections empty. ramrunSection returns nullptr before any load and for indexes 2 and
// -1. A later loadRamrun replaces the whole list, while a failed one keeps the previous
// programmer.
TEST_F(LodImageTest, RamrunLoader)
{
    LodImage image;
    EXPECT_EQ(image.ramrunSection(0), nullptr);
    ASSERT_EQ(image.loadProgrammer(kDataDir + "/programmer.lod"), 1);
    EXPECT_TRUE(image.isRamrunLoaded());
    EXPECT_EQ(image.ramrunCount(), 2);
    EXPECT_EQ(image.sectionCount(), 0); // the flash list is untouched
    const RamrunSection *r0 = image.ramrunSection(0);
    ASSERT_NE(r0, nullptr);
    EXPECT_TRUE(r0->valid);
    EXPECT_EQ(r0->address, 0xA1C00000u);
    EXPECT_EQ(r0->words, (QList<uint32_t>{0x10, 0x20, 0x30}));
    EXPECT_EQ(r0->wordCount, 3);
    EXPECT_EQ(image.ramrunSection(1)->words, (QList<uint32_t>{0xDEADBEEF}));
    EXPECT_EQ(image.ramrunSection(2), nullptr);
    EXPECT_EQ(image.ramrunSection(-1), nullptr);

    // A new programmer replaces the old one; a failed load keeps it.
    ASSERT_EQ(image.loadRamrun(block("p2.lod", 0xA1C20000, 2048)), 1);
    EXPECT_EQ(image.ramrunCount(), 1);
    EXPECT_EQ(image.ramrunSection(0)->wordCount, 2048);
    EXPECT_EQ(image.loadRamrun(kDataDir + "/bad_line.lod"), 0);
    EXPECT_EQ(image.ramrunSection(0)->address, 0xA1C20000u);
}

// The calibration area: 5000 bytes RF data, CRC-24 over bytes 0..4959 stored at 7416.
TEST_F(LodImageTest, CalibCrcIsAddressedByAreaOffset)
{
    // Each row spreads the same area over different runs, numbering words across all runs, so byte
    // offsets within the area do not depend on the split. The stored CRC sits at byte 7416, word
    // 1854. A second run of 830 words ends at word 1854 (1024 + 830), just before it, and a run at
    // calib + 8192 leaves a gap; both rows expect no update.
    const uint32_t calib = 0x0200E000;
    struct Run
    {
        uint32_t address;
        int firstWord; // index of the run's first word in the area
        int words;
    };
    const struct
    {
        const char *name;
        std::vector<Run> runs;
        bool updated;
    } cases[] = {
        {"two 4096-byte sections", {{calib, 0, 1024}, {calib + 4096, 1024, 1024}}, true},
        {"one 8192-byte section", {{calib, 0, 2048}}, true},
        {"eight 1024-byte sections",
         {{calib, 0, 256}, {calib + 1024, 256, 256}, {calib + 2048, 512, 256}, {calib + 3072, 768, 256},
          {calib + 4096, 1024, 256}, {calib + 5120, 1280, 256}, {calib + 6144, 1536, 256},
          {calib + 7168, 1792, 256}},
         true},
        {"second section ends before the stored word", {{calib, 0, 1024}, {calib + 4096, 1024, 830}}, false},
        {"second section missing", {{calib, 0, 1024}}, false},
        {"second section not contiguous", {{calib, 0, 1024}, {calib + 8192, 1024, 1024}}, false},
    };
    auto hex = [](uint32_t v) { return QByteArray::number(v, 16).rightJustified(8, '0'); };
    for (const auto &c : cases) {
        // An erase section at the calibration address first, as with an erase image loaded.
        QByteArray text = "@" + hex(calib) + "\n";
        for (const Run &p : c.runs) {
            text += "@" + hex(p.address) + "\n";
            for (int w = p.firstWord; w < p.firstWord + p.words; ++w)
                text += hex(0x01010101u * uint32_t(w % 251)) + "\n";
        }
        LodImage image;
        ASSERT_EQ(image.load(write("cal.lod", text)), kLodOk) << c.name;
        // The unchanged copy lets the check below prove that at most the stored word changes.
        const LodImage before = image;

        EXPECT_EQ(image.updateCalibCrc(calib), c.updated) << c.name;

        auto areaOf = [](const LodImage &img) {
            QList<uint32_t> area;
            for (const LodSection &s : img.sections())
                area += s.words;
            return area;
        };
        const QList<uint32_t> area = areaOf(image);
        QList<uint32_t> expected = areaOf(before);
        // The erase section holds no words, so concatenating the sections gives the area exactly.
        // After an update only word 1854 differs, holding crc24 over the first 4960 bytes, and
        // checkCalibCrc accepts the result; without an update the area must match the copy word
        // for word.
        if (c.updated) {
            const std::vector<uint8_t> bytes = bytesOf(area);
            const uint32_t crc = crc24(bytes.data(), 4960);
            expected[7416 / 4] = crc; // only the stored word changes
            EXPECT_TRUE(LodImage::checkCalibCrc(bytes.data(), 5000, area[7416 / 4])) << c.name;
        }
        EXPECT_EQ(area, expected) << c.name;
    }
}

// The stored word must equal crc24 over the first 4960 bytes, with its top byte clear. A buffer of
// only 4956 bytes is refused, and bytes past 4960 (such as 4970) do not count. The word overload
// packs the same bytes into 1250 words lowest byte first and gives the same answer.
TEST(CalibCrcCheck, StoredWordMustEqualTheCrc)
{
    std::vector<uint8_t> rf(5000);
    for (size_t i = 0; i < rf.size(); ++i)
        rf[i] = uint8_t(i * 7);
    const uint32_t crc = crc24(rf.data(), 4960);
    EXPECT_TRUE(LodImage::checkCalibCrc(rf.data(), rf.size(), crc));
    EXPECT_FALSE(LodImage::checkCalibCrc(rf.data(), rf.size(), crc | 0x01000000u)); // top byte set
    EXPECT_FALSE(LodImage::checkCalibCrc(rf.data(), rf.size(), crc ^ 1));
    EXPECT_FALSE(LodImage::checkCalibCrc(rf.data(), 4956, crc)); // not all bytes there
    rf[4970] ^= 0xFF; // beyond the covered bytes
    EXPECT_TRUE(LodImage::checkCalibCrc(rf.data(), rf.size(), crc));

    QList<uint32_t> words(1250);
    for (int i = 0; i < 1250; ++i)
        words[i] = uint32_t(rf[4 * i]) | uint32_t(rf[4 * i + 1]) << 8 | uint32_t(rf[4 * i + 2]) << 16
                   | uint32_t(rf[4 * i + 3]) << 24;
    EXPECT_TRUE(LodImage::checkCalibCrc(words, crc));
}
