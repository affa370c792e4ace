#pragma once

#include <QList>

#include <array>
#include <cstdint>
#include <functional>

class LodImage;
struct LodSection;

// The flash programmer's mailbox in target RAM. Once the programmer (the ramrun) runs,
// a control block names two 20-byte command mailboxes and three data buffers. The tool
// writes data into the buffers and commands into the mailboxes with ordinary host-frame
// writes; the programmer acknowledges each command with the event 0xF0 + mailbox number.
namespace ProgrammerMailbox {

// Where the control block is found: the word at kControlPointer is P, the word at
// P + kControlBlockLink is the block.
constexpr uint32_t kControlPointer = 0x81C0027Cu;
constexpr uint32_t kControlBlockLink = 164;
constexpr uint32_t kMailbox0Offset = 4;
constexpr uint32_t kMailbox1Offset = 24;
constexpr uint32_t kBufferOffsets[3] = {44, 48, 52};
constexpr uint32_t kBufferSizeOffset = 56; // in bytes

constexpr int kMailboxes = 2;
constexpr int kBuffers = 3;
constexpr int kRecordWords = 5;

// Command codes.
enum Code : uint32_t {
    ProgramChunk = 1,
    SectionStart = 2,
    Finish = 4,
    Verify = 5,
    RfCalibCrc = 8,
};

constexpr uint32_t kSectionStartSize = 0x10000;
constexpr uint32_t kFlashOffsetMask = 0x00FFFFFFu;
constexpr uint32_t kAckEvent = 0xF0u;       // + mailbox number
constexpr uint32_t kRfCrcDoneEvent = 0xB0u;
constexpr int kAckTimeoutMs = 6000;

// The programmer checks the flash in blocks of 8192 words (32 KB); the block list holds
// three words per block: flash offset, length in bytes, CRC-24.
constexpr int kBlockWords = 8192;
constexpr int kListEntryWords = 3;

// Magic word of a complete image (UART downloads of an image based at 0x02000000).
constexpr uint32_t kMagicSectionAddress = 0x02000000u;
constexpr int kMagicMinWords = 9;
constexpr uint32_t kMagicAddress = 0x82000000u;
constexpr uint32_t kMagicValue = 0xD9EF0045u;

// The largest data part of one host frame: its length field (data + 6) is 16 bits.
constexpr int kMaxFrameDataBytes = 0xFFFF - 6;
constexpr int kMaxFrameWords = kMaxFrameDataBytes / 4;

// Results of a download.
enum Result {
    Finished = 1,
    ControlFailed = -1, // the control block could not be read, or it names no usable buffer
    NoAck = -2,         // a section start or program command was not acknowledged
    WriteFailed = -3,   // a data or block-list write failed, or the list does not fit a buffer
    VerifyFailed = -4,
    FinishFailed = -5,
    RfCrcFailed = -6,
    MagicMissing = -7,
    SectionRefused = -8, // the section gate refused a section: nothing of it was sent
};

} // namespace ProgrammerMailbox

// The control block as read before every download.
struct ProgrammerControl
{
    uint32_t block = 0;
    uint32_t mailbox[ProgrammerMailbox::kMailboxes] = {};
    uint32_t buffer[ProgrammerMailbox::kBuffers] = {};
    uint32_t bufferWords = 0; // the programmer states the size in bytes; this is bytes / 4
};

// One mailbox record: five words, least significant byte first on the target.
struct ProgrammerCommand
{
    uint32_t code = 0;
    uint32_t offset = 0; // flash offset (target address AND 0x00FFFFFF), or 0
    uint32_t buffer = 0; // data buffer address, or 0
    uint32_t size = 0;   // size or count, by command

    std::array<uint32_t, ProgrammerMailbox::kRecordWords> words(uint32_t withCode) const
    {
        return {withCode, offset, buffer, size, 0};
    }
};

// Progress weight of a section by its word count: 10 below 10 words, 12 up to 1024, 15 above.
int programmerSectionWeight(int words);

// The verify command's block list for an image: for every section in order up to the
// first one not marked valid, one entry per 8192-word block (offset, bytes, CRC-24).
// The CRCs come from the sections' block lists (LodImage::computeBlockCrcs); a section
// whose list does not match its words gets its values computed here. skip() leaves
// sections out; perBlock() runs once per block.
QList<uint32_t> buildProgrammerBlockList(const LodImage &image,
                                         const std::function<bool(const LodSection &)> &skip = {},
                                         const std::function<void()> &perBlock = {});
