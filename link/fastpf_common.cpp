#include "link/fastpf_common.h"

#include "chipseal/chipseal.h"
#include "common/wordpack.h"
#include "platform/clock.h"
#include "platform/eventpump.h"

#include <algorithm>

namespace {

// One row of kFlashTypes: a masked flash-type word and the name flashTypeNameOf returns for it.
struct FlashTypeEntry
{
    uint32_t value;
    const char *name;
};

// Searched by exact match on the masked word, so row order does not matter; any masked value
// missing from the table reads as "Unknown".
constexpr FlashTypeEntry kFlashTypes[] = {
    {0x00000, "flsh_spi8m"},    {0x01000, "flsh_spi8x2m"},   {0x02000, "flsh_spi16m"},
    {0x03000, "flsh_spi16x2m"}, {0x04000, "flsh_spi32m"},    {0x05000, "flsh_spi32x2m"},
    {0x06000, "flsh_spi64m"},   {0x07000, "flsh_spi64x2m"},  {0x10000, "flsh_spi128m"},
    {0x11000, "flsh_spi128x2m"}, {0x12000, "flsh_spi256m"},  {0x13000, "flsh_spi256x2m"},
};

// The boot-patch descriptor must lie in one of the two views of the boot RAM.
bool inPatchWindow(uint32_t pointer)
{
    // Both bounds are inclusive, and each window spans 64 KiB.
    return (pointer >= 0x81C00000u && pointer <= 0x81C0FFFFu) || (pointer >= 0xA1C00000u && pointer <= 0xA1C0FFFFu);
}

// The control-word bit a gated boot patch requires before it looks for a descriptor.
constexpr uint32_t kControlPatchBit = 0x400000u;
constexpr int kFinishPauseMs = 1000;
// The pause getUid takes after each reply that is not an event.
constexpr int kUidPauseMs = 100;

} // namespace

FastpfCommon::~FastpfCommon() = default;

// ---- set-up -----------------------------------------------------------------------------

void FastpfCommon::setFlashLayout(uint32_t calibBase, uint32_t calibSize, uint32_t factAddr, uint32_t factSize,
                                  uint32_t presenceRegister, uint32_t presenceValue, uint32_t rfSize,
                                  uint32_t audioSize)
{
    // Stored exactly as given; setFlashBase later replaces the top byte of calibBase and factAddr
    // only.
    m_layout.calibBase = calibBase;
    m_layout.calibSize = calibSize;
    m_layout.factAddr = factAddr;
    m_layout.factSize = factSize;
    m_layout.presenceRegister = presenceRegister;
    m_layout.presenceValue = presenceValue;
    m_layout.rfSize = rfSize;
    m_layout.audioSize = audioSize;
}

void FastpfCommon::setFlashBase(uint32_t base)
{
    // The low 24 bits are kept and base is ORed over them, e.g. calibBase 0x12345678 with base
    // 0xAB000000 gives 0xAB345678; any low bits set in base would mix into the address.
    m_layout.calibBase = (m_layout.calibBase & 0x00FFFFFFu) | base;
    m_layout.factAddr = (m_layout.factAddr & 0x00FFFFFFu) | base;
    // The writers program the sections at this handset's factory address, never the last one's.
    if (m_variant.isWriter())
        makeFactorySections();
}

// ---- events, UID, flash type, boot patch ------------------------------------------------------

bool FastpfCommon::getUid(int &uid, int timeoutMs)
{
    const bool pump = m_variant.pumpsEvents();
    // At most kMaxEventFrames replies are examined; a receive that fails or times out ends the
    // search at once.
    for (int frame = 0; frame < kMaxEventFrames; ++frame) {
        HostFrame::Reply reply;
        if (!receive(reply, timeoutMs))
            return false;
        if (reply.isEvent()) {
            // Only an event reply carries the UID, and its value passes through EncryptUID; every
            // other reply is skipped after a pause.
            uid = int(EncryptUID(reply.value));
            return true;
        }
        sleepMs(kUidPauseMs);
        if (pump)
            pumpEvents(2);
    }
    return false;
}

bool FastpfCommon::getUid(SharedInt &uid, int timeoutMs)
{
    // The shared value is stored back only on success, so a failed read leaves the row's UID as it
    // was.
    int value = uid.load();
    if (!getUid(value, timeoutMs))
        return false;
    uid.store(value);
    return true;
}

QString FastpfCommon::flashTypeNameOf(uint32_t word)
{
    const uint32_t key = word & kFlashTypeMask;
    for (const FlashTypeEntry &e : kFlashTypes) {
        if (e.value == key)
            return QString::fromLatin1(e.name);
    }
    return QStringLiteral("Unknown");
}

QString FastpfCommon::flashTypeName()
{
    uint32_t word = 0;
    // A failed read also gives "Unknown", so the caller cannot tell a read failure from an
    // unlisted flash type.
    if (!readWord(word, kFlashTypeAddress, kReadTimeoutMs))
        return QStringLiteral("Unknown");
    return flashTypeNameOf(word);
}

bool FastpfCommon::runBootPatch(bool gated)
{
    uint32_t control = 0;
    if (!readWord(control, kControlWordAddress, kReadTimeoutMs))
        return false;
    // Every early "return true" means there is nothing to patch; only a failed read or write
    // returns false.
    if (gated && !(control & kControlPatchBit))
        return true;
    uint32_t pointer = 0;
    if (!readWord(pointer, kBootPatchPointer, kReadTimeoutMs))
        return false;
    if (!inPatchWindow(pointer))
        return true;
    uint32_t tag = 0;
    if (!readWord(tag, pointer + 4, kReadTimeoutMs))
        return false;
    if (tag != kBootPatchTag)
        return true;
    uint32_t first = 0;
    uint32_t second = 0;
    if (!readWord(first, pointer + 8, kReadTimeoutMs) || !readWord(second, pointer + 12, kReadTimeoutMs))
        return false;
    // Descriptor layout: a tag at +4, then two words at +8 and +12. Both words are read before
    // either is written, so a failed read writes nothing.
    return writeWord(first, kBootPatchTarget1) && writeWord(second, kBootPatchTarget2);
}

// ---- ramrun ------------------------------------------------------------------------------------

bool FastpfCommon::loadRamrun()
{
    // The state falls back to Idle only when sending fails; on success it stays Busy.
    m_state = Busy;
    const bool ok = sendRamrun();
    if (!ok)
        m_state = Idle;
    return ok;
}

bool FastpfCommon::writeAndStartRamrun(bool followEvent)
{
    const QList<RamrunSection> &ramruns = m_image.ramruns();
    // Starting a programmer that was never written would run whatever RAM holds.
    if (ramruns.isEmpty())
        return false;
    for (const RamrunSection &section : ramruns) {
        if (!section.valid)
            return false;
        const qsizetype words = section.words.size();
        for (qsizetype done = 0; done < words; done += kRamrunBlockWords) {
            // A section is written in blocks of kRamrunBlockWords; the last block takes the
            // remainder, and each block goes to the section address plus 4 bytes per word already
            // written.
            const int count = int(std::min<qsizetype>(kRamrunBlockWords, words - done));
            if (!writeBlock(section.words.constData() + done, section.address + uint32_t(done) * 4u, count))
                return false;
        }
    }
    // The start value and command go out only after every section is fully written, because any
    // invalid section or failed block returns before this point.
    if (!writeWord(kRamrunStartValue, kRamrunStartAddress) || !writeByte(kCommandStartRamrun, kRegCommand))
        return false;
    // The events must arrive in this order: started, then the follow event when asked for, then
    // the programmer's first acknowledgement.
    if (!waitEvent(HostFrame::kEventRamrunStarted, kEventTimeoutMs))
        return false;
    if (followEvent && !waitEvent(HostFrame::kEventRamrunFollow, kEventTimeoutMs))
        return false;
    if (!waitEvent(ProgrammerMailbox::kAckEvent, kEventTimeoutMs))
        return false;
    m_progress = 1.0f;
    return true;
}

bool FastpfCommon::readProgrammerControl(ProgrammerControl &control)
{
    using namespace ProgrammerMailbox;
    uint32_t pointer = 0;
    uint32_t block = 0;
    uint32_t unused = 0;
    // The pointer chain runs control pointer, then block link, then block. The first word of the
    // block must be readable, but its value is not kept.
    if (!readWord(pointer, kControlPointer, kReadTimeoutMs) ||
        !readWord(block, pointer + kControlBlockLink, kReadTimeoutMs) ||
        !readWord(unused, block, kReadTimeoutMs))
        return false;
    ProgrammerControl c;
    c.block = block;
    c.mailbox[0] = block + kMailbox0Offset;
    c.mailbox[1] = block + kMailbox1Offset;
    for (int i = 0; i < kBuffers; ++i) {
        if (!readWord(c.buffer[i], block + kBufferOffsets[i], kReadTimeoutMs))
            return false;
    }
    uint32_t sizeBytes = 0;
    if (!readWord(sizeBytes, block + kBufferSizeOffset, kReadTimeoutMs))
        return false;
    // The size is given in bytes and converted to whole words, e.g. 1026 bytes gives 256 words.
    c.bufferWords = sizeBytes / 4;
    control = c;
    return true;
}

// ---- stops held back while the factory data is programmed -----------------------------------------

void FastpfCommon::abort()
{
    // The lock makes this check and beginProtectedWrite/endProtectedWrite exclusive, so a stop
    // cannot slip in between the window opening and the cut.
    std::lock_guard lock(m_abortLock);
    if (m_inProtectedWrite) {
        m_abortHeld = true; // takes effect once the protected programming has ended
        return;
    }
    // m_abortCuts counts only the stops that actually cut the link.
    m_abortCuts.fetch_add(1);
    abortLink();
}

bool FastpfCommon::abortHeld() const
{
    std::lock_guard lock(m_abortLock);
    return m_abortHeld;
}

void FastpfCommon::beginProtectedWrite()
{
    std::lock_guard lock(m_abortLock);
    m_inProtectedWrite = true;
}

void FastpfCommon::endProtectedWrite(bool linkFailed)
{
    std::lock_guard lock(m_abortLock);
    m_inProtectedWrite = false;
    if (m_abortHeld) {
        m_abortHeld = false;
        // After a failure of the link's own the stop cut nothing: it only ends what follows.
        if (!linkFailed)
            m_abortCuts.fetch_add(1);
        abortLink();
    }
}

bool FastpfCommon::isProtectedSection(int index, const LodSection &section) const
{
    // Without the writer variant, only the section index recorded by replaceFactoryBlock or
    // addFactoryBlock counts; when that index is -1, nothing matches.
    if (!m_variant.isWriter())
        return index >= 0 && index == m_factorySection;
    // The writer variant matches by address, and includes the backup copy only when more than one
    // factory copy is configured.
    return section.address == m_layout.factAddr ||
           (m_variant.factoryCopies > 1 && section.address == m_layout.factAddr + kFactoryBackupOffset);
}

// The protected window of one download: open from the section start of the first protected
// section until the last protected section's commands are all written and acknowledged;
// closed as well on every other way out of the download (a failed write or a missing
// acknowledgement: the link failed by itself). Each mailbox holds at most one command that
// is not acknowledged yet, so an acknowledgement settles that mailbox.
class FastpfCommon::ProtectedWindow
{
public:
    explicit ProtectedWindow(FastpfCommon &link) : m_link(link) {}
    // Any way out of the download before the window closed by itself: the link failed.
    ~ProtectedWindow() { close(true); }
    ProtectedWindow(const ProtectedWindow &) = delete;
    ProtectedWindow &operator=(const ProtectedWindow &) = delete;

    void open()
    {
        // m_done keeps a closed window closed, so one download opens it at most once.
        if (m_open || m_done)
            return;
        m_open = true;
        m_link.beginProtectedWrite();
    }
    // A command went into the mailbox.
    void issued(int mailbox)
    {
        // Commands issued after the last protected section is written are not tracked, so their
        // acknowledgements cannot hold the window open.
        if (m_open && !m_lastWritten)
            m_owed[mailbox] = true;
    }
    void acknowledged(int mailbox)
    {
        m_owed[mailbox] = false;
        closeWhenDone();
    }
    // Every command of the last protected section is written.
    void lastSectionWritten()
    {
        m_lastWritten = true;
        closeWhenDone();
    }

private:
    void closeWhenDone()
    {
        // The window closes only when the last protected section is fully written and neither
        // mailbox still owes an acknowledgement.
        if (m_open && m_lastWritten && !m_owed[0] && !m_owed[1])
            close(false);
    }
    void close(bool linkFailed)
    {
        if (!m_open)
            return;
        m_open = false;
        m_done = true;
        m_link.endProtectedWrite(linkFailed);
    }

    FastpfCommon &m_link;
    bool m_open = false;
    bool m_done = false;
    bool m_lastWritten = false;
    bool m_owed[2] = {false, false};
};

// ---- the programmer mailbox ----------------------------------------------------------------------

int FastpfCommon::downloadFlash(int flag)
{
    // Any non-negative programFlash result is reported as 0 and leaves the state Busy; a negative
    // result is passed through and resets the state to Idle.
    m_state = Busy;
    const int r = programFlash(flag);
    if (r >= 0)
        return 0;
    m_state = Idle;
    return r;
}

bool FastpfCommon::writeWords(const uint32_t *words, uint32_t address, qsizetype count)
{
    while (count > 0) {
        // The words are split into frames of at most kMaxFrameWords, with the address advancing by
        // 4 bytes per word.
        const int n = int(std::min<qsizetype>(count, ProgrammerMailbox::kMaxFrameWords));
        if (!writeBlock(words, address, n))
            return false;
        words += n;
        address += uint32_t(n) * 4u;
        count -= n;
    }
    return true;
}

bool FastpfCommon::writeCommand(uint32_t mailbox, const ProgrammerCommand &command, bool twoSteps)
{
    // In two steps the programmer sees a complete record before the code turns non-zero.
    const auto record = command.words(twoSteps ? 0 : command.code);
    if (!writeBlock(record.data(), mailbox, int(record.size())))
        return false;
    if (!twoSteps)
        return true;
    const uint32_t code = command.code;
    return writeBlock(&code, mailbox, 1);
}

void FastpfCommon::setProgress(float percent)
{
    // emitProgress receives the truncated value, e.g. 37.9 gives 37.
    m_progress = percent;
    emitProgress(int(percent));
}

int FastpfCommon::runDownload(const DownloadRules &rules)
{
    using namespace ProgrammerMailbox;

    ProgrammerControl control;
    if (!readProgrammerControl(control))
        return ControlFailed;
    // A buffer that cannot hold one word could never take a chunk.
    if (control.bufferWords < 1)
        return ControlFailed;
    // A chunk is limited by both the data buffer and one frame; e.g. a 1000-word buffer with a
    // 256-word frame limit gives 256-word chunks.
    const qsizetype chunkLimit = std::min<qsizetype>(control.bufferWords, kMaxFrameWords);

    const auto skipped = [&rules](const LodSection &s) {
        // With skipZeroOffset, a section whose flash offset is 0 is left out both here and in the
        // verify list.
        return rules.skipZeroOffset && (s.address & kFlashOffsetMask) == 0;
    };
    ProtectedWindow window(*this);
    const auto ack = [this, &window](int mailbox) {
        if (!waitEvent(kAckEvent + uint32_t(mailbox), kAckTimeoutMs))
            return false;
        window.acknowledged(mailbox);
        return true;
    };
    const int totalWeight = m_image.totalWeight();

    // The last section a stop must not cut (the walk stops at the first invalid section).
    int lastProtected = -1;
    // This scan uses the same index numbering as the main loop, so lastProtected can be compared
    // with index there.
    for (int index = 0; index < int(m_image.sections().size()); ++index) {
        const LodSection &s = m_image.sections().at(index);
        if (!s.valid)
            break;
        if (!skipped(s) && isProtectedSection(index, s))
            lastProtected = index;
    }

    // Commands alternate between mailboxes 0 and 1, and m always names the one the next command
    // goes to.
    int m = 0;          // mailbox for the next command
    int k = 0;          // chunks written (the data buffer rotates over three)
    int issued = 0;     // section starts written
    bool waiting = false;
    int weights = 0;
    bool magic = false;

    m_image.rewind();
    for (int index = 0;; ++index) {
        const LodSection *section = m_image.nextSection();
        if (!section || !section->valid)
            break;
        if (skipped(*section))
            continue;
        // A stop held for the protected sections takes effect once they are programmed:
        // what is still owed of them is awaited (the older command waits in mailbox m), and
        // nothing of a later section goes out.
        if (lastProtected >= 0 && index > lastProtected && abortHeld()) {
            // Awaiting the owed acknowledgements lets the window close, which releases the held
            // stop through endProtectedWrite; the download then ends with NoAck.
            if (rules.pipelined) {
                if (waiting)
                    ack(m);
                ack(1 - m);
            }
            return NoAck;
        }
        if (m_sectionGate) {
            if (!m_sectionGate(index, *section))
                return SectionRefused;
            // The gate may rewrite the section, so the pointer is refetched rather than reused.
            section = &m_image.sections().at(index); // as the gate left it
        }
        // Serial: the mailbox takes a command only after its previous one was acknowledged.
        if (rules.pipelined && waiting && !ack(m))
            return NoAck;

        const qsizetype words = section->words.size();
        // The magic word is checked after the finish command only if a section at
        // kMagicSectionAddress with enough words was programmed.
        if (rules.magicCheck && section->address == kMagicSectionAddress && words >= kMagicMinWords)
            magic = true;
        weights += programmerSectionWeight(int(words));

        const uint32_t sectionOffset = section->address & kFlashOffsetMask;
        ProgrammerCommand start;
        start.code = SectionStart;
        start.offset = sectionOffset;
        // The section start names the buffer with the same index as its mailbox, and carries only
        // kSectionStartSize.
        start.buffer = control.buffer[m];
        start.size = kSectionStartSize;
        // From this section start on, a stop waits until the factory data is programmed.
        if (index <= lastProtected && isProtectedSection(index, *section))
            window.open();
        if (!writeCommand(control.mailbox[m], start, true))
            return NoAck;
        window.issued(m);
        ++issued;
        if (rules.pipelined) {
            // In pipelined mode the first two commands fill both mailboxes without waiting; from
            // then on each mailbox must acknowledge its previous command before it takes a new
            // one.
            if (issued >= 2)
                waiting = true;
        } else if (!ack(m)) {
            return NoAck;
        }
        m = 1 - m;

        uint32_t offset = sectionOffset;
        for (qsizetype done = 0; done < words;) {
            const qsizetype chunk = std::min(words - done, chunkLimit);
            // Chunk data rotates over kBuffers buffers, independently of the mailbox alternation.
            const uint32_t buffer = control.buffer[k % kBuffers];
            if (!writeWords(section->words.constData() + done, buffer, chunk))
                return WriteFailed;
            // The chunk's data is written before the wait, so the transfer overlaps the
            // programmer's work on the command still in flight.
            if (rules.pipelined && waiting && !ack(m))
                return NoAck;
            ProgrammerCommand program;
            program.code = ProgramChunk;
            program.offset = offset;
            program.buffer = buffer;
            program.size = uint32_t(chunk) * 4u;
            if (!writeCommand(control.mailbox[m], program, true))
                return NoAck;
            window.issued(m);
            if (rules.pipelined)
                waiting = true;
            else if (!ack(m))
                return NoAck;
            offset += uint32_t(chunk) * 4u;
            done += chunk;
            ++k;
            pumpEvents(1);
            m = 1 - m;
        }
        if (index == lastProtected)
            window.lastSectionWritten();

        // Progress is this section's share of the total weight, e.g. 30 of 120 gives 25%. It is
        // clamped to 1 to 95 so that 100 is reached only after finishing, and a total weight of 0
        // shows 95.
        float percent = totalWeight > 0 ? float(weights) * 100.0f / float(totalWeight) : 95.0f;
        percent = std::clamp(percent, 1.0f, 95.0f);
        setProgress(percent);
        pumpEvents(2);
    }
    // The wait before the next section also runs once after the last one.
    if (rules.pipelined && waiting && !ack(m))
        return NoAck;

    m_image.rewind();
    // The verify list is built over the same sections the loop programmed, with the same skip
    // rule.
    const QList<uint32_t> list = buildProgrammerBlockList(m_image, skipped, [] { pumpEvents(1); });
    if (!list.isEmpty()) {
        if (list.size() > qsizetype(control.bufferWords))
            return WriteFailed; // the list would run past its data buffer
        const uint32_t buffer = control.buffer[k % kBuffers];
        if (!writeWords(list.constData(), buffer, list.size()))
            return WriteFailed;
        ProgrammerCommand verify;
        verify.code = Verify;
        verify.buffer = buffer;
        // The size field counts list entries, not bytes or words.
        verify.size = uint32_t(list.size() / kListEntryWords);
        if (!writeCommand(control.mailbox[m], verify, true))
            return VerifyFailed;
        // Serial: the last program command is still in flight in the other mailbox.
        if (rules.pipelined && !ack(1 - m))
            return NoAck;
        if (!ack(m))
            return VerifyFailed;
        pumpEvents(1);
        m = 1 - m;
    }

    ProgrammerCommand finish;
    finish.code = Finish;
    // The finish command is written in one step and must be acknowledged in the same mailbox.
    if (!writeCommand(control.mailbox[m], finish, false) || !ack(m))
        return FinishFailed;

    if (rules.pauseAfterFinish)
        sleepMs(kFinishPauseMs);
    if (magic) {
        uint32_t word = 0;
        if (!readWord(word, kMagicAddress, kReadTimeoutMs) || word != kMagicValue)
            return MagicMissing;
    }
    if (rules.rfCalibCrc) {
        ProgrammerCommand crc;
        crc.code = RfCalibCrc;
        crc.offset = m_layout.calibBase;
        // The finish command went to mailbox m, so the CRC command uses the other mailbox; its
        // completion comes as kRfCrcDoneEvent, not as a mailbox acknowledgement.
        if (!writeCommand(control.mailbox[1 - m], crc, false) || !waitEvent(kRfCrcDoneEvent, kAckTimeoutMs))
            return RfCrcFailed;
    }

    pumpEvents(2);
    setProgress(100.0f);
    return Finished;
}

// ---- calibration and factory reads ---------------------------------------------------------------

bool FastpfCommon::isUniformArea(const QList<uint32_t> &words, int count)
{
    // The count is clamped to the list's size, so an empty list or a count of 0 or less is never
    // uniform.
    count = std::min<int>(count, int(words.size()));
    if (count <= 0)
        return false;
    const uint32_t first = words.at(0);
    // An all-0xFFFFFFFF area is not counted as uniform, e.g. {0, 0, 0} is uniform but {0xFFFFFFFF,
    // 0xFFFFFFFF} is not.
    if (first == 0xFFFFFFFFu)
        return false;
    for (int i = 1; i < count; ++i) {
        if (words.at(i) != first)
            return false;
    }
    return true;
}

bool FastpfCommon::readArea(QList<uint32_t> &out, const AreaRead &area)
{
    // The list starts zero-filled at full length; a negative word count gives an empty list and no
    // reads.
    out = QList<uint32_t>(std::max(area.words, 0), 0u);
    int done = 0;
    while (done < area.words) {
        const int n = std::min(kAreaBlockWords, area.words - done);
        int received = 0;
        if (!readBlock(out.data() + done, area.address + uint32_t(done) * 4u, n, received, area.timeoutMs))
            return false;
        // A block that brings nothing would be asked for again and again.
        if (received <= 0 || received > n)
            return false;
        // A short block is accepted, and the next request starts at the first word it did not
        // bring.
        done += received;
        if (area.pump)
            pumpEvents(2);
    }
    // With uniformTest, an area whose words are all one value other than 0xFFFFFFFF counts as a
    // failed read even though every block arrived.
    return !(area.uniformTest && isUniformArea(out, area.words));
}

bool FastpfCommon::readFactory(QList<uint32_t> &out, int timeoutMs, bool pump, bool uniformTest)
{
    AreaRead area;
    area.address = m_layout.factAddr;
    area.words = kFactoryReadWords;
    area.timeoutMs = timeoutMs;
    area.pump = pump;
    area.uniformTest = uniformTest;
    const bool ok = readArea(out, area);
    // On success the list is padded with 0xFFFFFFFF to cover the whole factory block, e.g.
    // factSize 4096 gives 1024 words. A failed read is left as readArea returned it.
    const int total = std::max<int>(kFactoryReadWords, int(m_layout.factSize / 4));
    if (ok)
        out.resize(total, 0xFFFFFFFFu);
    return ok;
}

// ---- image hand-over ----------------------------------------------------------------------------------

void FastpfCommon::takeImage(const LodImage &image)
{
    m_image.assign(image);
    // A new image has no factory section yet, until replaceFactoryBlock or addFactoryBlock records
    // one.
    m_sectionCount = m_image.sectionCount();
    m_factorySection = -1;
}

bool FastpfCommon::loadProgrammerFile(const QString &path)
{
    // Only a loader result of exactly 1 counts as success.
    return m_image.loadProgrammer(path) == 1;
}

bool FastpfCommon::loadRamrunFile(const QString &path)
{
    return m_image.loadRamrun(path) == 1;
}

QByteArray FastpfCommon::wordsToBytes(const uint32_t *words, qsizetype count)
{
    // Each word becomes four bytes through WordPack; a count of 0 or less gives an empty array.
    QByteArray bytes(std::max<qsizetype>(count, 0) * 4, Qt::Uninitialized);
    if (count > 0)
        WordPack::storeAll(words, size_t(count), reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

QByteArray FastpfCommon::wordsToBytes(const QList<uint32_t> &words)
{
    return wordsToBytes(words.constData(), words.size());
}

QList<uint32_t> FastpfCommon::bytesToWords(const QByteArray &bytes)
{
    QList<uint32_t> words;
    words.reserve(bytes.size() / 4);
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
    // Trailing bytes that do not make a full word are dropped, e.g. 10 bytes give 2 words.
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4)
        words.append(WordPack::load(b + i));
    return words;
}

bool FastpfCommon::replaceFactoryBlock(const QByteArray &block)
{
    // The block must cover factSize bytes and the image must already contain a section at
    // factAddr; any bytes beyond factSize are ignored.
    if (block.size() < qsizetype(m_layout.factSize) || m_image.findSection(m_layout.factAddr) < 0)
        return false;
    const QList<uint32_t> words = bytesToWords(block.left(qsizetype(m_layout.factSize)));
    m_image.replaceSection(words.constData(), m_layout.factAddr, int(m_layout.factSize));
    // The section index is looked up again after the replacement, so refreshFactoryBlock and
    // isProtectedSection use the current index.
    m_factorySection = m_image.findSection(m_layout.factAddr);
    return true;
}

bool FastpfCommon::addFactoryBlock(const QByteArray &block)
{
    if (block.size() < qsizetype(m_layout.factSize))
        return false;
    const QList<uint32_t> words = bytesToWords(block.left(qsizetype(m_layout.factSize)));
    m_image.addSection(words.constData(), m_layout.factAddr, int(m_layout.factSize));
    m_sectionCount = m_image.sectionCount();
    // addSection appends, so the new factory section is the last one in the list.
    m_factorySection = int(m_image.sections().size()) - 1;
    return true;
}

bool FastpfCommon::refreshFactoryBlock(const QByteArray &block)
{
    // A factory section must already have been recorded by replaceFactoryBlock or addFactoryBlock.
    if (m_factorySection < 0 || block.size() < qsizetype(m_layout.factSize))
        return false;
    return m_image.setSectionWords(m_factorySection, bytesToWords(block.left(qsizetype(m_layout.factSize))));
}

bool FastpfCommon::mergeCalibData(const uint8_t *bytes, int offset, int count)
{
    // Patches bytes of the section at calibBase, starting offset bytes into it.
    return m_image.patchSection(m_layout.calibBase, bytes, offset, count);
}

bool FastpfCommon::mergeCalibData(const QList<uint32_t> &words, int offset)
{
    const QByteArray bytes = wordsToBytes(words);
    return mergeCalibData(reinterpret_cast<const uint8_t *>(bytes.constData()), offset, int(bytes.size()));
}

bool FastpfCommon::updateCalibCrc()
{
    return m_image.updateCalibCrc(m_layout.calibBase);
}

void FastpfCommon::prepareImage()
{
    // Computes the image's block CRCs; in runDownload those blocks feed the verify list.
    m_image.computeBlockCrcs();
}

bool FastpfCommon::checkCalibCrc(const QList<uint32_t> &rfWords, uint32_t storedWord)
{
    return LodImage::checkCalibCrc(rfWords, storedWord);
}
