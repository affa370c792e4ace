/*
 * Drives a simulated handset through boot ROM, host mode, ramrun start and the programmer's
 * mailbox protocol, for tests. TestHost builds every step (host-mode entry, boot patch, ramrun
 * load, control-block read, mailbox commands, whole downloads) on seven virtual link primitives.
 * Three classes supply those primitives: UartTestHost over UartPort, UsbTestHost over UsbPort, and
 * DirectTestHost, which hands encoded frames to SimPhone::handleFrame and takes what the phone
 * sends from a SimCaptureLink. The Form chosen at construction selects which sequence
 * enterHostMode, applyBootPatch and loadRamrun follow, and DirectTestHost also shapes its read
 * requests by it. The steps expect a fixed order: lockXcpu (serial only), enterHostMode,
 * loadRamrun, readUid, readProgrammerBlock, then download. Replies and events arrive on one
 * incoming stream, so each reader skips frames of the other kind; only DirectTestHost keeps the
 * events it skips.
 */
#include "simhost.h"

#include "link/hostframe.h"
#include "link/lodimage.h"
#include "link/uartport.h"
#include "link/usbport.h"
#include "platform/clock.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {
// Both key writes, 0x66 then 0x99, go to this address before the 0xFD (host mode) and 0xEE
// (restart) commands on register 5; the tests show the boot ROM refuses either command without
// them in that order.
constexpr uint32_t kKey = 0xA1A25000;
// Read before host mode and written back afterwards; the serial path ORs bits in meanwhile, and
// the tests record a problem when the changed value is left in place.
constexpr uint32_t kControlWord = 0x01A000A0;
// Holds the address of the boot patch descriptor: applyBootPatch reads its tag at +4 and the two
// patch words at +8 and +12.
constexpr uint32_t kPatchPointer = 0x81C00278;
// Must hold 0xFF before register 5 gets 0xFF, otherwise the phone records a start without the
// flag.
constexpr uint32_t kStartFlag = 0x81C000A0;
// First link of a pointer chain: the word at +164 of what it points to is the programmer's control
// block; after a power cycle it reads 0.
constexpr uint32_t kProgrammerPointer = 0x81C0027C;
// Start of the USB boot-state chain: word at p + 24, then the word it points to; a value of 1
// means the handset is already in host mode.
constexpr uint32_t kBootState = 0x81E00FFC;
// 1024 words are 4096 bytes per ramrun write frame.
constexpr int kRamrunBlockWords = 1024;
// 8192 words are 32768 bytes, the span each verify-list entry covers.
constexpr int kVerifyBlockWords = 8192;

// Least significant byte first: 0x01A000A0 becomes the bytes A0 00 A0 01.
QByteArray le32(uint32_t value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(uint8_t(value >> (8 * i)));
    return out;
}

// Serialises words [from, from + count) as little-endian bytes; the caller keeps that range inside
// the list.
QByteArray wordBytes(const QList<uint32_t> &words, qsizetype from, qsizetype count)
{
    QByteArray out;
    out.reserve(count * 4);
    for (qsizetype i = from; i < from + count; ++i)
        out.append(le32(words.at(i)));
    return out;
}
} // namespace

// --- steps ------------------------------------------------------------------------------------------

bool TestHost::expectEvent(uint32_t word, int timeoutMs)
{
    // The event is consumed even when it does not match, so a wrong or early event is lost to the
    // next caller.
    const auto got = nextEvent(timeoutMs);
    return got && *got == word;
}

bool TestHost::writeWords(uint32_t address, const QList<uint32_t> &words)
{
    // The whole list goes out as one block frame, with no splitting; callers keep the list within
    // what the target region accepts.
    return writeBytes(address, wordBytes(words, 0, words.size()));
}

bool TestHost::lockXcpu()
{
    // Register 3 := 0x80, a read of register 0 whose value is ignored (only its arrival matters),
    // register 0 := 8, then register 3 := 0x80 again; && stops at the first failing step.
    return writeRegister(3, 0x80) && readRegister(0) && writeRegister(0, 8) && writeRegister(3, 0x80);
}

bool TestHost::applyBootPatch()
{
    // Returns true when no patch is owed and false only when a read or write fails, so callers can
    // chain it after host-mode entry.
    const auto control = readWord(kControlWord);
    if (!control)
        return false;
    // Over USB the patch is owed only when bit 0x400000 of the control word is set; the serial
    // form ignores that bit.
    if (m_form == Form::Usb && !(*control & 0x400000u))
        return true;
    const auto pointer = readWord(kPatchPointer);
    if (!pointer)
        return false;
    // Either 64 KiB window counts; 0x81C10000 is one byte past the lower window, so a pointer
    // there owes no patch.
    const bool inWindow = (*pointer >= 0x81C00000u && *pointer <= 0x81C0FFFFu)
        || (*pointer >= 0xA1C00000u && *pointer <= 0xA1C0FFFFu);
    if (!inWindow)
        return true;
    const auto tag = readWord(*pointer + 4);
    if (!tag)
        return false;
    // Only an exact tag match owes the patch; a tag of 0xB0075EC6, one below, skips it.
    if (*tag != 0xB0075EC7u)
        return true;
    const auto first = readWord(*pointer + 8);
    const auto second = readWord(*pointer + 12);
    // Both descriptor words are read before either is written; a failed read or write returns
    // false.
    return first && second && writeWord(0x01A0440C, *first) && writeWord(0x01A04418, *second);
}

bool TestHost::enterHostMode()
{
    if (m_form == Form::Uart) {
        // The key arms the control-word change and the later 0xFD; the tests show other writes in
        // between do not disarm it.
        if (!writeWord(kKey, 0x66) || !writeWord(kKey, 0x99))
            return false;
        // The original value is kept in control so it can be restored after host mode is reached.
        const auto control = readWord(kControlWord);
        // ORs 0xA0000 in: an original 0x400000 becomes 0x4A0000, the value the tests name when it
        // is not restored.
        if (!control || !writeWord(kControlWord, *control | 0xA0000u))
            return false;
        // Fixed one-second waits, so this path always takes at least two seconds.
        sleepMs(1000);
        if (!writeRegister(0, 5))
            return false;
        sleepMs(1000);
        // Register 5 := 0xFD is the host-mode command, still armed by the key written at the start
        // of this path.
        if (!writeRegister(3, 0x80) || !writeRegister(1, 2) || !writeRegister(5, 0xFD))
            return false;
        if (!expectEvent(SimPhone::kEventHostMode))
            return false;
        // The control word is restored before the patch, since the tests record a problem if
        // ramrun starts with it changed; a failed restore skips the patch.
        return writeWord(kControlWord, *control) && applyBootPatch();
    }

    // USB: follow the boot-state chain; a handset already in host mode is only re-opened.
    const auto p = readWord(kBootState);
    // Each link of the chain is read only when the previous read succeeded; any failure ends in
    // false below.
    const auto q = p ? readWord(*p + 24) : std::nullopt;
    const auto s = q ? readWord(*q) : std::nullopt;
    if (!s)
        return false;
    // Already in host mode: only the device is re-opened, with no key and no restart, so power-on
    // count and device name stay as they are.
    if (*s == 1) {
        if (!reconnect())
            return false;
        sleepMs(1000);
        return true;
    }
    const auto control = readWord(kControlWord);
    if (!control)
        return false;
    // Restart into the boot ROM: the handset leaves the bus and comes back renamed.
    if (writeWord(kKey, 0x66) && writeWord(kKey, 0x99) && writeRegister(5, 0xEE)) {
        // A failed restart or reconnect does not end the method here; the key and 0xFD below then
        // fail if the handset is not back.
        sleepMs(2000);
        if (reconnect())
            sleepMs(1000);
    }
    // The key is written again because the 0xEE command used it up.
    if (!writeWord(kKey, 0x66) || !writeWord(kKey, 0x99) || !writeRegister(5, 0xFD))
        return false;
    if (!expectEvent(SimPhone::kEventHostMode))
        return false;
    return writeWord(kControlWord, *control) && applyBootPatch();
}

// Reads the presence register, which answers 0x09120711 in the tests; only the arrival of a reply
// matters.
bool TestHost::sync() { return readWord(0x01A24004).has_value(); }

bool TestHost::startRamrun(const QList<HostSection> &ramrun)
{
    for (const HostSection &section : ramrun) {
        // A 1500-word section goes out as 1024 words at its address and 476 words at address +
        // 4096.
        for (qsizetype first = 0; first < section.words.size(); first += kRamrunBlockWords) {
            const qsizetype count = std::min<qsizetype>(kRamrunBlockWords, section.words.size() - first);
            if (!writeBytes(section.address + uint32_t(first) * 4, wordBytes(section.words, first, count)))
                return false;
        }
    }
    // The start flag and the start command follow all the data; a failed block write returns
    // before either is sent.
    return writeWord(kStartFlag, 0xFF) && writeRegister(5, 0xFF);
}

bool TestHost::loadRamrun(const QList<HostSection> &ramrun)
{
    if (!startRamrun(ramrun))
        return false;
    // Events must arrive in this order: ramrun started, the serial-only event, then taken; each
    // waits up to the default 6 s.
    if (!expectEvent(SimPhone::kEventRamrunStarted))
        return false;
    if (m_form == Form::Uart && !expectEvent(SimPhone::kEventRamrunSerial))
        return false;
    return expectEvent(SimPhone::kEventTaken);
}

// Returns the first event after the ramrun start as it came, without checking that it is a UID.
std::optional<uint32_t> TestHost::readUid(int timeoutMs) { return nextEvent(timeoutMs); }

std::optional<ProgrammerBlock> TestHost::readProgrammerBlock()
{
    const auto p = readWord(kProgrammerPointer);
    const auto block = p ? readWord(*p + 164) : std::nullopt;
    // The word at the block address is read only to prove the block is readable; its value is not
    // used.
    if (!block || !readWord(*block))
        return std::nullopt;
    ProgrammerBlock out;
    out.block = *block;
    // The mailboxes are 20 bytes apart, the size of one five-word record that writeCommand writes.
    out.mailbox[0] = *block + 4;
    out.mailbox[1] = *block + 24;
    for (int b = 0; b < 3; ++b) {
        // Three buffer addresses at +44, +48 and +52, then the buffer size at +56; any failed read
        // gives nothing.
        const auto address = readWord(*block + 44 + 4 * uint32_t(b));
        if (!address)
            return std::nullopt;
        out.buffer[b] = *address;
    }
    const auto size = readWord(*block + 56);
    if (!size)
        return std::nullopt;
    out.bufferBytes = *size;
    return out;
}

bool TestHost::writeCommand(uint32_t mailbox, uint32_t code, uint32_t offset, uint32_t buffer, uint32_t size,
                            bool twoSteps)
{
    // Record layout after the code word: offset, buffer, size and a zero word, each 32-bit
    // little-endian, 20 bytes with the code.
    const QByteArray tail = le32(offset) + le32(buffer) + le32(size) + le32(0);
    if (!twoSteps)
        return writeBytes(mailbox, le32(code) + tail);
    // Two steps: the whole record with code 0 first, then the code alone over the first word; the
    // tests record a section start written in one step as a problem. A failed first write skips
    // the second.
    return writeBytes(mailbox, le32(0) + tail) && writeBytes(mailbox, le32(code));
}

QList<uint32_t> TestHost::blockList(const QList<HostSection> &sections)
{
    QList<uint32_t> list;
    for (const HostSection &section : sections) {
        // The low 24 bits are the flash offset: 0x02003000 gives 0x3000 and 0x823FE000 gives
        // 0x3FE000.
        const uint32_t offset = section.address & 0x00FFFFFFu;
        for (qsizetype first = 0; first < section.words.size(); first += kVerifyBlockWords) {
            const qsizetype count = std::min<qsizetype>(kVerifyBlockWords, section.words.size() - first);
            const QByteArray bytes = wordBytes(section.words, first, count);
            // Three words per entry: offset, byte length, CRC. A 1500-word section gives one entry
            // (0, 6000, CRC); 20000 words give three, of 32768, 32768 and 14464 bytes. An empty
            // section adds none.
            list << offset + uint32_t(first) * 4 << uint32_t(bytes.size())
                 << LodImage::blockCrcValue(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        }
    }
    return list;
}

int TestHost::download(const QList<HostSection> &sections, const ProgrammerBlock &pb, bool pipelined, int ackTimeoutMs)
{
    // The chunk loops below advance by bufferWords, so a size of 0 would never end them; -1 is
    // returned before anything is sent.
    const int bufferWords = int(pb.bufferBytes / 4);
    if (bufferWords <= 0)
        return -1;
    // m alternates between the two mailboxes; k counts chunks so that data buffers rotate k % 3.
    int m = 0;
    int k = 0;
    // The acknowledgement of mailbox m is kEventTaken + m: 0xF0 for mailbox 0 and 0xF1 for mailbox
    // 1 in the tests.
    auto ack = [&](int mailbox) { return expectEvent(SimPhone::kEventTaken + uint32_t(mailbox), ackTimeoutMs); };
    const QList<uint32_t> list = blockList(sections);

    if (!pipelined) {
        for (const HostSection &section : sections) {
            uint32_t offset = section.address & 0x00FFFFFFu;
            // Section start, code 2: the buffer field carries the mailbox number, not an address.
            // Each command is acknowledged before the next is written.
            if (!writeCommand(pb.mailbox[m], 2, offset, uint32_t(m), 0x10000))
                return -3;
            if (!ack(m))
                return -2;
            m = 1 - m;
            for (qsizetype first = 0; first < section.words.size(); first += bufferWords) {
                const qsizetype count = std::min<qsizetype>(bufferWords, section.words.size() - first);
                const uint32_t buffer = pb.buffer[k % 3];
                // The data is in its buffer before the command naming that buffer is written.
                if (!writeBytes(buffer, wordBytes(section.words, first, count))
                    || !writeCommand(pb.mailbox[m], 1, offset, buffer, uint32_t(count) * 4))
                    return -3;
                if (!ack(m))
                    return -2;
                // The next chunk continues exactly where this one ended; the programmer records a
                // chunk that does not.
                offset += uint32_t(count) * 4;
                ++k;
                m = 1 - m;
            }
        }
        // Verify, code 5: the size field is the number of entries, list.size() / 3. Sections
        // without words produce no list, and the verify is skipped.
        if (!list.isEmpty()) {
            const uint32_t buffer = pb.buffer[k % 3];
            if (!writeWords(buffer, list) || !writeCommand(pb.mailbox[m], 5, 0, buffer, uint32_t(list.size() / 3)))
                return -3;
            // A missing verify acknowledgement is told apart (-4); the tests show a failed verify
            // sends no event.
            if (!ack(m))
                return -4;
            m = 1 - m;
        }
        // The finish, code 4, is written whole in one step.
        if (!writeCommand(pb.mailbox[m], 4, 0, 0, 0, false))
            return -3;
        return ack(m) ? 1 : -5;
    }

    // Two commands in flight: a mailbox is written again only after its previous command
    // was acknowledged, and three buffers rotate so that none is overwritten while in use.
    int issued = 0;
    // True while mailbox m still holds an unacknowledged command; it turns true once both
    // mailboxes have one.
    bool waiting = false;
    for (const HostSection &section : sections) {
        // Before a section start reuses mailbox m, its previous command must be acknowledged.
        if (waiting && !ack(m))
            return -2;
        uint32_t offset = section.address & 0x00FFFFFFu;
        // Pipelined, the section start names data buffer m by address; the tests record a start
        // naming another mailbox's buffer.
        if (!writeCommand(pb.mailbox[m], 2, offset, pb.buffer[m], 0x10000))
            return -3;
        if (++issued >= 2)
            waiting = true;
        m = 1 - m;
        for (qsizetype first = 0; first < section.words.size(); first += bufferWords) {
            const qsizetype count = std::min<qsizetype>(bufferWords, section.words.size() - first);
            const uint32_t buffer = pb.buffer[k % 3];
            // The data goes into its buffer before the wait, so the copy overlaps the commands
            // still running; only the mailbox write waits.
            if (!writeBytes(buffer, wordBytes(section.words, first, count)))
                return -3;
            if (waiting && !ack(m))
                return -2;
            if (!writeCommand(pb.mailbox[m], 1, offset, buffer, uint32_t(count) * 4))
                return -3;
            waiting = true;
            offset += uint32_t(count) * 4;
            ++k;
            m = 1 - m;
        }
    }
    // Waits for the older outstanding command, so only the last one (in mailbox 1 - m) is in
    // flight before the verify.
    if (waiting && !ack(m))
        return -2;
    if (!list.isEmpty()) {
        const uint32_t buffer = pb.buffer[k % 3];
        if (!writeWords(buffer, list) || !writeCommand(pb.mailbox[m], 5, 0, buffer, uint32_t(list.size() / 3)))
            return -3;
        // Acknowledgements come in issue order: first the last chunk's in the other mailbox (-2 if
        // missing), then the verify's own (-4).
        if (!ack(1 - m))
            return -2;
        if (!ack(m))
            return -4;
        m = 1 - m;
    }
    // The finish goes whole to the mailbox whose command has just been acknowledged.
    if (!writeCommand(pb.mailbox[m], 4, 0, 0, 0, false))
        return -3;
    return ack(m) ? 1 : -5;
}

// --- serial -------------------------------------------------------------------------------------------

UartTestHost::UartTestHost(int com, int baud) : TestHost(Form::Uart), m_port(std::make_unique<UartPort>())
{
    // XON/XOFF flow control at the given rate; whether open succeeded is reported by isOpen, not
    // here.
    m_port->configure(com, baud, UartPort::FlowXonXoff);
    m_port->open();
}

UartTestHost::~UartTestHost() { m_port->shutdown(); }

bool UartTestHost::isOpen() const { return m_port->isOpen(); }

bool UartTestHost::writeWord(uint32_t address, uint32_t value)
{
    const QByteArray data = le32(value);
    // The address travels in the frame header and the four value bytes are the payload.
    return m_port->sendFrame(reinterpret_cast<const uint8_t *>(data.constData()), int(address), 4, HostFrame::WriteWord);
}

bool UartTestHost::writeBytes(uint32_t address, const QByteArray &bytes)
{
    return m_port->sendFrame(reinterpret_cast<const uint8_t *>(bytes.constData()), int(address), int(bytes.size()),
                             HostFrame::WriteBlock);
}

bool UartTestHost::writeRegister(int reg, uint8_t value)
{
    return m_port->sendFrame(&value, reg, 1, HostFrame::WriteRegister);
}

std::optional<uint32_t> UartTestHost::readReply(uint8_t command, uint32_t address, int dataSize)
{
    // Discards any input already pending, so a left-over frame is not taken for this request's
    // reply.
    m_port->purge();
    const uint8_t id = HostFrame::kRequestId;
    // The payload is the single request-id byte; the reply is matched by that id.
    if (!m_port->sendFrame(&id, int(address), 1, command))
        return std::nullopt;
    // Up to 11 frames, each awaited up to 3000 ms; frames of another id or size, such as events,
    // are dropped, and a receive failure ends at once.
    for (int i = 0; i < 11; ++i) {
        uint32_t value = 0;
        int size = 0;
        uint8_t gotId = 0;
        if (!m_port->receiveFrame(value, size, gotId, 3000))
            return std::nullopt;
        // The size must equal the one asked for: 4 for a word, 1 for a register. A reply with
        // extra words is refused, and the next read works again.
        if (gotId == HostFrame::kRequestId && size == dataSize)
            return value;
    }
    return std::nullopt;
}

std::optional<uint32_t> UartTestHost::readWord(uint32_t address) { return readReply(HostFrame::ReadWord, address, 4); }

std::optional<uint8_t> UartTestHost::readRegister(int reg)
{
    const auto value = readReply(HostFrame::ReadRegister, uint32_t(reg), 1);
    return value ? std::optional<uint8_t>(uint8_t(*value)) : std::nullopt;
}

// The serial form has no block read: count word reads, stopping at the first failure; a count of 0
// gives an empty list.
std::optional<QList<uint32_t>> UartTestHost::readWords(uint32_t address, int count)
{
    QList<uint32_t> out;
    for (int i = 0; i < count; ++i) {
        const auto word = readWord(address + 4 * uint32_t(i));
        if (!word)
            return std::nullopt;
        out.append(*word);
    }
    return out;
}

std::optional<uint32_t> UartTestHost::nextEvent(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        uint32_t value = 0;
        int size = 0;
        uint8_t id = 0;
        // Each receive gets the time left, at least 1 ms; replies and other non-event frames are
        // dropped and the loop goes on until the deadline.
        if (!m_port->receiveFrame(value, size, id, int(std::max<qint64>(timeoutMs - clock.elapsed(), 1))))
            return std::nullopt;
        if (id == HostFrame::kEventId && size == 4)
            return value;
    }
    return std::nullopt;
}

// --- USB -------------------------------------------------------------------------------------------------

UsbTestHost::UsbTestHost() : TestHost(Form::Usb), m_port(std::make_unique<UsbPort>())
{
    // Opens the first free device of the handset vendor id; success is reported by isOpen.
    m_port->openFree(UsbPort::kHandsetVendorId, 1, 0);
}

UsbTestHost::~UsbTestHost() { m_port->closeDevice(); }

bool UsbTestHost::isOpen() const { return m_port->isOpen(); }

bool UsbTestHost::writeWord(uint32_t address, uint32_t value)
{
    const QByteArray data = le32(value);
    // The port returns a transfer count; more than zero counts as written.
    return m_port->sendFrame(reinterpret_cast<const uint8_t *>(data.constData()), address, 4, HostFrame::WriteWord) > 0;
}

bool UsbTestHost::writeBytes(uint32_t address, const QByteArray &bytes)
{
    return m_port->sendFrame(reinterpret_cast<const uint8_t *>(bytes.constData()), address, int(bytes.size()),
                             HostFrame::WriteBlock)
        > 0;
}

bool UsbTestHost::writeRegister(int reg, uint8_t value)
{
    return m_port->sendFrame(&value, uint32_t(reg), 1, HostFrame::WriteRegister) > 0;
}

std::optional<uint32_t> UsbTestHost::readReply(uint8_t command, uint32_t address, int dataSize)
{
    // No purge here: the tests show a reply left queued by a timed-out read is what the next read
    // gets.
    if (m_port->sendRequest(HostFrame::kRequestId, address, 1, command) <= 0)
        return std::nullopt;
    for (int i = 0; i < 11; ++i) {
        uint32_t value = 0;
        int size = 0;
        uint8_t id = 0;
        // No timeout argument: each receive waits as long as the port's own default.
        if (!m_port->receiveFrame(value, size, id))
            return std::nullopt;
        if (id == HostFrame::kRequestId && size == dataSize)
            return value;
    }
    return std::nullopt;
}

std::optional<uint32_t> UsbTestHost::readWord(uint32_t address) { return readReply(HostFrame::ReadWord, address, 4); }

std::optional<uint8_t> UsbTestHost::readRegister(int reg)
{
    const auto value = readReply(HostFrame::ReadRegister, uint32_t(reg), 1);
    return value ? std::optional<uint8_t>(uint8_t(*value)) : std::nullopt;
}

std::optional<QList<uint32_t>> UsbTestHost::readWords(uint32_t address, int count)
{
    // One block request for 4 * count bytes; a reply with more or fewer words than count is
    // refused.
    if (m_port->sendRequest(HostFrame::kRequestId, address, 4 * count, HostFrame::ReadBlock) <= 0)
        return std::nullopt;
    QList<uint32_t> words(count);
    int got = 0;
    uint8_t id = 0;
    if (!m_port->receiveWords(words.data(), count, got, id) || got != count)
        return std::nullopt;
    return words;
}

std::optional<uint32_t> UsbTestHost::nextEvent(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // A do-while: at least one receive runs even with a timeout of 0, and a receive can run past
    // timeoutMs because the port sets its length.
    do {
        uint32_t value = 0;
        int size = 0;
        uint8_t id = 0;
        if (!m_port->receiveFrame(value, size, id))
            return std::nullopt;
        if (id == HostFrame::kEventId && size == 4)
            return value;
    } while (clock.elapsed() < timeoutMs);
    return std::nullopt;
}

bool UsbTestHost::reconnect() { return m_port->reconnect(); }

// --- straight into the core ---------------------------------------------------------------------------

DirectTestHost::DirectTestHost(SimPhone &phone)
    : TestHost(phone.link() == SimPhone::Link::Uart ? Form::Uart : Form::Usb), m_phone(phone), m_capture(phone)
{
}

void DirectTestHost::send(uint8_t command, uint32_t address, const QByteArray &data)
{
    // The frame reaches the phone's core at once, with no transport in between, so the write
    // helpers below return true unconditionally.
    m_phone.handleFrame(HostFrame::encodeRequest(command, address, data));
}

bool DirectTestHost::writeWord(uint32_t address, uint32_t value)
{
    send(HostFrame::WriteWord, address, le32(value));
    return true;
}

bool DirectTestHost::writeBytes(uint32_t address, const QByteArray &bytes)
{
    send(HostFrame::WriteBlock, address, bytes);
    return true;
}

bool DirectTestHost::writeRegister(int reg, uint8_t value)
{
    send(HostFrame::WriteRegister, uint32_t(reg), QByteArray(1, char(value)));
    return true;
}

std::optional<QByteArray> DirectTestHost::readReply(uint8_t command, uint32_t address, int count)
{
    // Serial form: the payload is the request-id byte, as over the serial port. USB form: the
    // count goes into the request as given, 1 for word and register reads and a byte count for
    // block reads.
    if (form() == Form::Uart)
        m_phone.handleFrame(HostFrame::encodeRequest(command, address, QByteArray(1, char(HostFrame::kRequestId))));
    else
        m_phone.handleFrame(HostFrame::encodeUsbRead(command, address, uint16_t(count)));
    // Events that come before the reply are kept for nextEvent.
    for (int i = 0; i < 11; ++i) {
        // Each frame is awaited up to m_replyTimeoutMs, 1000 ms unless set; the tests use 50 ms to
        // see silence quickly.
        const auto frame = m_capture.take(m_replyTimeoutMs);
        if (!frame)
            return std::nullopt;
        // The first frame with the request id is the reply, whatever its size; the callers check
        // the size.
        if (frame->id == HostFrame::kRequestId)
            return frame->data;
        // Events are kept in arrival order for nextEvent; other frames are dropped.
        if (frame->isEvent())
            m_events.append(frame->word());
    }
    return std::nullopt;
}

std::optional<uint32_t> DirectTestHost::readWord(uint32_t address)
{
    const auto data = readReply(HostFrame::ReadWord, address, 1);
    if (!data || data->size() != 4)
        return std::nullopt;
    // Little-endian: bytes 11 22 33 44 give 0x44332211.
    return uint32_t(uint8_t((*data)[0])) | uint32_t(uint8_t((*data)[1])) << 8 | uint32_t(uint8_t((*data)[2])) << 16
        | uint32_t(uint8_t((*data)[3])) << 24;
}

std::optional<uint8_t> DirectTestHost::readRegister(int reg)
{
    const auto data = readReply(HostFrame::ReadRegister, uint32_t(reg), 1);
    if (!data || data->size() != 1)
        return std::nullopt;
    return uint8_t((*data)[0]);
}

std::optional<QList<uint32_t>> DirectTestHost::readWords(uint32_t address, int count)
{
    // The serial form refuses block reads, so count word reads follow, as over UartTestHost.
    if (form() == Form::Uart) {
        QList<uint32_t> out;
        for (int i = 0; i < count; ++i) {
            const auto word = readWord(address + 4 * uint32_t(i));
            if (!word)
                return std::nullopt;
            out.append(*word);
        }
        return out;
    }
    // USB form: one block read whose data must be exactly 4 * count bytes.
    const auto data = readReply(HostFrame::ReadBlock, address, 4 * count);
    if (!data || data->size() != 4 * count)
        return std::nullopt;
    QList<uint32_t> out;
    for (int i = 0; i < count; ++i) {
        uint32_t w = 0;
        for (int b = 0; b < 4; ++b)
            w |= uint32_t(uint8_t((*data)[4 * i + b])) << (8 * b);
        out.append(w);
    }
    return out;
}

std::optional<uint32_t> DirectTestHost::nextEvent(int timeoutMs)
{
    // Events saved during earlier reads come first, oldest first, with no wait.
    if (!m_events.isEmpty())
        return m_events.takeFirst();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The time left never drops below 0; a stray reply is skipped, and the loop ends only on
        // an event or a take that yields nothing.
        const auto frame = m_capture.take(int(std::max<qint64>(timeoutMs - clock.elapsed(), 0)));
        if (!frame)
            return std::nullopt;
        if (frame->isEvent())
            return frame->word();
    }
}

// Waits up to 5 s for the phone to reach the boot-ROM state again.
bool DirectTestHost::reconnect()
{
    // No bus here: the handset is back when it has powered on again.
    return m_phone.waitForState(SimPhone::State::BootRom, 5000);
}
