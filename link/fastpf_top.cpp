/*
 * Drives a handset chip over a serial UartPort. Each write is one host frame. Each read sends a
 * one-byte request carrying the request id, then takes reply frames until one has that id and the
 * expected data size, skipping other frames up to a per-call limit. Presence, the XCPU lock and
 * host-mode entry are fixed chains of these writes and reads, and the first failing step returns
 * false. Downloads and calibration and factory reads run in FastpfCommon, which calls back into
 * readBlock, writeBlock, receive, purgeLink and the progress emitters here.
 */
#include "link/fastpf_top.h"

#include "common/wordpack.h"
#include "link/hostframe.h"
#include "platform/clock.h"
#include "platform/eventpump.h"

namespace {
constexpr int kClosePauseMs = 1000;
constexpr int kXcpuPauseMs = 2000;
constexpr int kEntryPauseMs = 1000;
constexpr int kEventPauseMs = 100;
// Bits ORed into the control word only for host-mode entry; the value read before them is written
// back once the host-mode event has arrived.
constexpr uint32_t kControlEntryBits = 0xA0000u;
} // namespace

Fastpf_top::Fastpf_top(LinkVariant variant, QObject *parent)
    : QObject(parent), FastpfCommon(variant), m_port(variant)
{
}

Fastpf_top::~Fastpf_top() = default;

// ---- the port ---------------------------------------------------------------------------

bool Fastpf_top::configurePort(int port, int baud, int flowMode)
{
    return m_port.configure(port, baud, flowMode);
}

bool Fastpf_top::openPort()
{
    if (m_port.isOpen())
        m_port.close();
    return m_port.open();
}

void Fastpf_top::closePort()
{
    m_port.shutdown();
    // The pause runs even after the shutdown, so closePort always takes at least 1000 ms.
    sleepMs(kClosePauseMs);
}

void Fastpf_top::abortLink()
{
    m_port.abort();
}

// ---- memory and register access -------------------------------------------------------------

bool Fastpf_top::writeWord(uint32_t value, uint32_t address)
{
    const auto bytes = WordPack::bytes(value);
    // The word goes out as four bytes in WordPack's order, with the target address in the frame
    // header.
    return m_port.sendFrame(bytes.data(), int(address), 4, HostFrame::WriteWord);
}

bool Fastpf_top::writeByte(uint8_t value, int reg)
{
    return m_port.sendFrame(&value, reg, 1, HostFrame::WriteRegister);
}

bool Fastpf_top::writeBlock(const uint32_t *words, uint32_t address, int count)
{
    // Empty, null and oversized blocks are refused before anything is sent, so one call never
    // needs more than one frame.
    if (count <= 0 || !words || count > ProgrammerMailbox::kMaxFrameWords)
        return false;
    // wordsToBytes packs count words into count * 4 bytes, so 3 words give a 12-byte WriteBlock
    // frame.
    const QByteArray bytes = wordsToBytes(words, count);
    return m_port.sendFrame(reinterpret_cast<const uint8_t *>(bytes.constData()), int(address), int(bytes.size()),
                            HostFrame::WriteBlock);
}

int Fastpf_top::readReply(uint32_t &value, uint8_t command, uint32_t address, int dataSize, int maxFrames,
                          int timeoutMs, bool quick)
{
    // Stale frames are dropped first so that an earlier reply cannot be taken as the answer to
    // this request.
    m_port.purge();
    const uint8_t id = HostFrame::kRequestId;
    // This is the only path that returns -1; probeWord's caller treats it as a lost link.
    if (!m_port.sendFrame(&id, int(address), 1, command))
        return -1;
    const bool pump = m_variant.pumpsEvents();
    // Each frame that is not the reply (wrong id or size, such as an event) uses one try; with
    // maxFrames 3, two events followed by the reply succeed on the third frame.
    for (int frame = 0; frame < maxFrames; ++frame) {
        uint32_t v = 0;
        int size = 0;
        uint8_t replyId = 0;
        const bool got = quick ? m_port.receiveFrameQuick(v, size, replyId, timeoutMs)
                               : m_port.receiveFrame(v, size, replyId, timeoutMs);
        // A receive timeout ends the read at once with 0, not -1.
        if (!got)
            return 0;
        if (replyId == HostFrame::kRequestId && size == dataSize) {
            value = v;
            return 1;
        }
        if (pump)
            pumpEvents(2);
    }
    return 0;
}

bool Fastpf_top::readWord(uint32_t &value, uint32_t address, int timeoutMs)
{
    // Only a result of 1 counts, so both a send failure and no matching reply become false.
    return readReply(value, HostFrame::ReadWord, address, 4, kMaxWordFrames, timeoutMs, false) == 1;
}

bool Fastpf_top::readByte(uint8_t &value, int reg, int timeoutMs)
{
    uint32_t v = 0;
    // The reply must carry exactly one data byte, and the register's value is the low byte of the
    // frame value.
    if (readReply(v, HostFrame::ReadRegister, uint32_t(reg), 1, kMaxByteFrames, timeoutMs, false) != 1)
        return false;
    value = uint8_t(v);
    return true;
}

int Fastpf_top::probeWord(uint32_t &value, uint32_t address, int timeoutMs)
{
    // Keeps readReply's three-way result so that isTargetPresent can tell an unsent request (-1)
    // from no answer (0).
    return readReply(value, HostFrame::ReadWord, address, 4, kMaxWordFrames, timeoutMs, true);
}

bool Fastpf_top::readWords(uint32_t *out, uint32_t address, int count, int &received, int timeoutMs)
{
    // received is reset first, so every early failure reports 0 stored words.
    received = 0;
    // A count of 0 with a null out is accepted and returns true without touching the port.
    if (count < 0 || (count > 0 && !out))
        return false;
    const bool pump = m_variant.pumpsEvents();
    // The writers take nothing but the replies: a frame of any other kind fails the read.
    const bool strict = m_variant.isWriter();
    m_port.purge();
    const uint8_t id = HostFrame::kRequestId;
    // Every request goes out before any reply is read, at consecutive word addresses: address
    // 0x1000 with count 3 asks for 0x1000, 0x1004 and 0x1008.
    for (int i = 0; i < count; ++i) {
        if (!m_port.sendFrame(&id, int(address + uint32_t(i) * 4u), 1, HostFrame::ReadWord))
            return false;
        if (pump)
            pumpEvents(2);
    }
    // The replies come in request order; anything else in between (an event the
    // handset sends on its own) must not take a word's place.
    for (int i = 0; i < count; ++i) {
        bool matched = false;
        for (int frame = 0; frame < kMaxWordFrames && !matched; ++frame) {
            uint32_t v = 0;
            int size = 0;
            uint8_t replyId = 0;
            // A timeout fails the whole read, and received keeps the number of words already
            // stored in out.
            if (!m_port.receiveFrame(v, size, replyId, timeoutMs))
                return false;
            if (replyId == HostFrame::kRequestId && size == 4) {
                out[i] = v;
                matched = true;
            } else if (strict) {
                return false;
            }
        }
        if (!matched)
            return false;
        // received grows only after a word is stored, so after a failure it counts the valid
        // leading words of out.
        received = i + 1;
        if (pump)
            pumpEvents(2);
    }
    return true;
}

// ---- events ----------------------------------------------------------------------------------------

bool Fastpf_top::receive(HostFrame::Reply &reply, int timeoutMs)
{
    return m_port.receiveFrame(reply.value, reply.dataSize, reply.id, timeoutMs);
}

bool Fastpf_top::waitEvent(uint32_t word, int timeoutMs)
{
    const bool writer = m_variant.isWriter();
    // A receive failure on any frame ends the wait with false; it also ends with false after
    // kMaxEventFrames frames without a match.
    for (int frame = 0; frame < kMaxEventFrames; ++frame) {
        HostFrame::Reply reply;
        if (!receive(reply, timeoutMs))
            return false;
        if (reply.isEvent() && reply.value == word)
            return true;
        // Outside the writers, each non-matching frame adds a 100 ms pause and an event-loop turn
        // before the next receive.
        if (!writer) {
            sleepMs(kEventPauseMs);
            pumpEvents(2);
        }
    }
    return false;
}

bool Fastpf_top::waitBootEvent()
{
    // The boot event is awaited with a 1000 ms timeout per frame.
    return waitEvent(HostFrame::kEventBoot, 1000);
}

// ---- handset control -------------------------------------------------------------------------------

bool Fastpf_top::isTargetPresent(int timeoutMs)
{
    // The writers wake the host port first; when even that cannot go out, the adapter
    // or cable is gone.
    if (m_variant.isWriter() && !writeByte(0x80, kRegHost)) {
        // In this file only this probe sets the flag; the worker clears it through clearLinkLost.
        m_linkLost = true;
        return false;
    }
    uint32_t word = 0;
    const int r = probeWord(word, m_layout.presenceRegister, timeoutMs);
    if (r < 0) {
        m_linkLost = true;
        return false;
    }
    // No matching answer means absent, but the link is not marked lost.
    if (r == 0)
        return false;
    // Three answers count as present: the layout's presence value, all ones, and the alternate
    // value.
    return word == m_layout.presenceValue || word == 0xFFFFFFFFu || word == kPresenceAlternate;
}

bool Fastpf_top::lockXcpu()
{
    uint8_t unused = 0;
    // Wake the host port, read the control register (its value is not used), set control to 8,
    // then wake the host port again; the pause runs only if every step passed.
    if (!writeByte(0x80, kRegHost) || !readByte(unused, kRegControl, kReadTimeoutMs) ||
        !writeByte(8, kRegControl) || !writeByte(0x80, kRegHost))
        return false;
    // A stopped port ends the pause (and the lock with it).
    return sleepMsUnless(kXcpuPauseMs, [this] { return m_port.isAborted(); });
}

bool Fastpf_top::relockXcpu()
{
    uint8_t unused = 0;
    // The lockXcpu chain without the first host write and without the pause; && stops at the first
    // failing step.
    return readByte(unused, kRegControl, kReadTimeoutMs) && writeByte(8, kRegControl) && writeByte(0x80, kRegHost);
}

bool Fastpf_top::enterHostMode()
{
    return runHostModeEntry();
}

bool Fastpf_top::runHostModeEntry()
{
    // Cleared first so that no earlier frame can satisfy the host-mode event wait below.
    m_port.purgeBuffers();
    // Both unlock words go to the same address, in this order, before the control word is changed.
    if (!writeWord(kUnlockFirst, kUnlockAddress) || !writeWord(kUnlockSecond, kUnlockAddress))
        return false;
    uint32_t control = 0;
    // For example, a control value of 0x00000003 is written as 0x000A0003 here and restored to
    // 0x00000003 after the event.
    if (!readWord(control, kControlWordAddress, kReadTimeoutMs) ||
        !writeWord(control | kControlEntryBits, kControlWordAddress))
        return false;
    // A stopped port ends the pauses; what follows fails on it.
    const auto stopped = [this] { return m_port.isAborted(); };
    // Control register 5 is written between two 1000 ms pauses; an abort during either pause
    // returns false before the next step.
    if (!sleepMsUnless(kEntryPauseMs, stopped) || !writeByte(5, kRegControl) ||
        !sleepMsUnless(kEntryPauseMs, stopped))
        return false;
    // The host-port wake, mode register 2, then the enter-host command; only the event below
    // confirms host mode.
    if (!writeByte(0x80, kRegHost) || !writeByte(2, kRegMode) || !writeByte(kCommandEnterHost, kRegCommand))
        return false;
    if (!waitEvent(HostFrame::kEventHostMode, kEventTimeoutMs))
        return false;
    if (!writeWord(control, kControlWordAddress))
        return false;
    // The serial form of the boot patch (false) runs only after the control word has been
    // restored.
    if (!applyBootPatch())
        return false;
    // A second clear drops whatever the entry left behind before the caller's next command.
    m_port.purgeBuffers();
    return true;
}

bool Fastpf_top::applyBootPatch()
{
    return runBootPatch(false);
}

// ---- ramrun and download ------------------------------------------------------------------------------

bool Fastpf_top::sendRamrun()
{
    // Passes true here, while the USB class passes false for its ramrun load.
    return writeAndStartRamrun(true);
}

// The flag is not used on the serial link.
int Fastpf_top::programFlash(int /*flag*/)
{
    DownloadRules rules;
    rules.pipelined = true;
    // Serial downloads are always pipelined; writers start the writer progress scale instead of
    // the magic check and the pause after finishing.
    if (m_variant.isWriter()) {
        // The writers program only the factory sector: no firmware magic word to look for.
        startWriterProgress();
    } else {
        rules.magicCheck = true;
        rules.pauseAfterFinish = true;
    }
    return runDownload(rules);
}

void Fastpf_top::emitProgress(int percent)
{
    // Writers get the percent mapped through writerProgress; other variants get it unchanged.
    if (m_variant.isWriter())
        emit setWriteProgress(writerProgress(percent));
    else
        emit setProgressValue(percent);
}

void Fastpf_top::emitReadProgress(int percent)
{
    emit setReadProgress(percent);
}

// ---- calibration and factory reads ---------------------------------------------------------------------

void Fastpf_top::purgeLink()
{
    m_port.purge();
}

bool Fastpf_top::readBlock(uint32_t *out, uint32_t address, int count, int &received, int timeoutMs)
{
    // On the serial link a block read is readWords' one request per word.
    return readWords(out, address, count, received, timeoutMs);
}

bool Fastpf_top::readRfCalib(QList<uint32_t> &words)
{
    // rfSize is in bytes, so an RF area of 0x1000 bytes reads 1024 words; readRfArea reads the
    // same range with both trailing flags false.
    return readArea(words, {m_layout.calibBase, int(m_layout.rfSize / 4), kBlockTimeoutMs, true, true});
}

bool Fastpf_top::readAudioCalib(QList<uint32_t> &words)
{
    // The audio area starts right after the RF area, at calibBase + rfSize.
    return readArea(words, {m_layout.calibBase + m_layout.rfSize, int(m_layout.audioSize / 4), kBlockTimeoutMs, true,
                            true});
}

bool Fastpf_top::readOtherCalib(QList<uint32_t> &words)
{
    // The remaining calibration follows RF and audio and has a fixed word count.
    return readArea(words, {m_layout.calibBase + m_layout.rfSize + m_layout.audioSize, kOtherCalibWords,
                            kBlockTimeoutMs, true, true});
}

bool Fastpf_top::readRfArea(QList<uint32_t> &words)
{
    return readArea(words, {m_layout.calibBase, int(m_layout.rfSize / 4), kBlockTimeoutMs, false, false});
}

bool Fastpf_top::readCalibCrc(uint32_t &word)
{
    purgeLink();
    return readWord(word, m_layout.calibBase + uint32_t(kCalibCrcOffset), kReadTimeoutMs);
}

bool Fastpf_top::readFactoryBlock(QList<uint32_t> &words)
{
    // Writers read the whole factory sector through readFactoryCopy with the variant's
    // uniform-sector rule; other variants use readFactory with the block timeout.
    if (m_variant.isWriter())
        return readFactoryCopy(words, m_layout.factAddr, m_variant.refuseUniformSector);
    return readFactory(words, kBlockTimeoutMs, true, true);
}

bool Fastpf_top::readFactoryBackup(QList<uint32_t> &words)
{
    // The backup copy sits kFactoryBackupOffset bytes past the primary factory address.
    return readFactoryCopy(words, m_layout.factAddr + kFactoryBackupOffset, m_variant.refuseUniformSector);
}

bool Fastpf_top::readFactoryHead(QList<uint32_t> &words)
{
    return readFactoryWindow(words);
}
