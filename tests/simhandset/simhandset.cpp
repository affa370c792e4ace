/*
 * Simulates the handset side of the host protocol. A transport hands in unescaped request frames;
 * the frame is parsed, offered to the request hooks, and otherwise executed against a sparse paged
 * memory and six host registers. Every frame that parses is appended to the log, and waiters are
 * woken. Read replies leave through answerRead, which applies the pending reply faults and passes
 * the item to the attached transport. A single mutex guards all state. Hook lists are copied under
 * it and the hooks run without it, so a hook can call any public member without deadlocking on the
 * non-recursive mutex.
 */
#include "simhandset.h"

#include "simframe.h"

#include <chrono>

namespace {
// Returns a snapshot of a hook list taken under the lock, so the caller can run the hooks
// unlocked. A hook added while the snapshot runs is first seen on the next call.
template <typename T>
std::vector<T> copyLocked(std::mutex &mutex, const std::vector<T> &hooks)
{
    std::lock_guard lock(mutex);
    return hooks;
}
} // namespace

SimHandset::SimHandset() = default;

SimHandset::~SimHandset() = default;

// --- transport side -------------------------------------------------------------------------

void SimHandset::attachTransport(SimTransport *transport)
{
    std::lock_guard lock(m_mutex);
    m_transport = transport;
}

void SimHandset::noteProblem(const QString &text)
{
    std::lock_guard lock(m_mutex);
    m_problems.append(text);
}

void SimHandset::handleFrame(const QByteArray &frame, const QByteArray &wire)
{
    // A frame that cannot be parsed is noted as a problem and returns before the log append, so it
    // never appears in requests() and never wakes waitForRequests.
    const auto parsed = simframe::parseRequest(frame);
    if (!parsed) {
        // Only the first 16 bytes are shown in hex; a 40-byte frame prints 16 bytes here.
        noteProblem(QStringLiteral("malformed frame of %1 bytes: %2")
                        .arg(frame.size())
                        .arg(QString::fromLatin1(frame.left(16).toHex(' '))));
        return;
    }
    SimRequest request;
    request.command = parsed->command;
    request.address = parsed->address;
    request.data = parsed->data;
    request.raw = frame;
    // With no wire bytes given, the unescaped frame stands in, so the logged wire field is never
    // empty for a parsed frame.
    request.wire = wire.isEmpty() ? frame : wire;
    request.checkOk = parsed->checkOk;

    // A frame with a bad check byte is neither offered to hooks nor executed, but it is still
    // logged with checkOk false.
    if (!request.checkOk) {
        noteProblem(QStringLiteral("bad check byte in a frame with command 0x%1")
                        .arg(request.command, 2, 16, QLatin1Char('0')));
    } else {
        bool taken = false;
        // Hooks are asked in the order they were added; the first that returns true ends the chain
        // and suppresses the default handling and its reply.
        for (const auto &hook : copyLocked(m_mutex, m_requestHooks)) {
            if (hook(request)) {
                taken = true;
                break;
            }
        }
        if (!taken)
            execute(request);
    }

    {
        // The log entry is added only after execution, so a test woken by waitForRequests already
        // sees the frame's memory or register effects. The notify comes after the lock is
        // released.
        std::lock_guard lock(m_mutex);
        m_log.append(request);
    }
    m_logChanged.notify_all();
}

void SimHandset::execute(const SimRequest &request)
{
    // Reports a data length that does not match the command; the code is printed as two hex
    // digits, e.g. 0x82.
    const auto badSize = [&](int expected) {
        noteProblem(QStringLiteral("command 0x%1 with %2 data bytes (%3 expected)")
                        .arg(request.command, 2, 16, QLatin1Char('0'))
                        .arg(request.data.size())
                        .arg(expected));
    };

    switch (request.command) {
    case ReadHalf:
    case ReadWord:
    case ReadBlock:
    case ReadRegister:
        handleRead(request);
        return;
    case WriteHalf:
    case WriteWord:
    case WriteBlock: {
        // Required data length: 2 for WriteHalf, 4 for WriteWord, and -1 for WriteBlock, meaning
        // any non-empty length. For example, WriteWord with 3 bytes reports "(4 expected)", and an
        // empty WriteBlock reports "(1 expected)".
        const int expected = request.command == WriteHalf ? 2 : request.command == WriteWord ? 4 : -1;
        if ((expected > 0 && request.data.size() != expected) || request.data.isEmpty()) {
            badSize(expected > 0 ? expected : 1);
            return;
        }
        {
            // The bytes are stored under the lock before the write hooks run, so a hook that reads
            // memory sees the new value.
            std::lock_guard lock(m_mutex);
            storeLocked(request.address, request.data);
        }
        for (const auto &hook : copyLocked(m_mutex, m_memoryWriteHooks))
            hook(request.address, request.data);
        return;
    }
    case WriteRegister: {
        if (request.data.size() != 1) {
            badSize(1);
            return;
        }
        // For register commands the register number travels in the address field; only
        // 0..kRegisterCount-1 exist.
        if (request.address >= uint32_t(kRegisterCount)) {
            noteProblem(QStringLiteral("write of host register %1").arg(request.address));
            return;
        }
        const int reg = int(request.address);
        const uint8_t value = uint8_t(request.data[0]);
        {
            std::lock_guard lock(m_mutex);
            m_registers[reg] = value;
        }
        for (const auto &hook : copyLocked(m_mutex, m_registerWriteHooks))
            hook(reg, value);
        return;
    }
    // Unknown commands get no reply; they are only recorded as problems.
    default:
        noteProblem(QStringLiteral("unknown command 0x%1").arg(request.command, 2, 16, QLatin1Char('0')));
        return;
    }
}

// A read request carries the request id (serial form) or the id and a 16-bit count, high
// byte first (USB form). The reply carries the same id.
void SimHandset::handleRead(const SimRequest &request)
{
    // Two forms are accepted: 1 byte (the id) or 3 bytes (id plus count). Any other length gets no
    // reply.
    const QByteArray &d = request.data;
    if (d.size() != 1 && d.size() != 3) {
        noteProblem(QStringLiteral("read command 0x%1 with %2 data bytes")
                        .arg(request.command, 2, 16, QLatin1Char('0'))
                        .arg(d.size()));
        return;
    }
    const uint8_t id = uint8_t(d[0]);
    // The count is big-endian: bytes 0x01 0x00 give 256. The serial form has no count and yields
    // -1.
    const int count = d.size() == 3 ? (int(uint8_t(d[1])) << 8) | int(uint8_t(d[2])) : -1;

    switch (request.command) {
    case ReadRegister: {
        if (request.address >= uint32_t(kRegisterCount)) {
            noteProblem(QStringLiteral("read of host register %1").arg(request.address));
            return;
        }
        // The result always holds a value here, because the fallback in registerForHost is the
        // stored register.
        const auto value = registerForHost(int(request.address));
        answerRead(id, QByteArray(1, char(*value)));
        return;
    }
    case ReadHalf:
        // Half reads return the low two bytes of the little-endian word at the address. Any count
        // carried by half or word reads is ignored here.
        answerRead(id, simframe::le32(wordForHost(request.address)).left(2));
        return;
    case ReadWord:
        answerRead(id, simframe::le32(wordForHost(request.address)));
        return;
    case ReadBlock: {
        // Block reads exist only in the USB form: the count is the number of bytes.
        if (count < 0) {
            noteProblem(QStringLiteral("block read without a count"));
            return;
        }
        // Counts above 0xFFFD are refused with a problem, as the text says such a reply cannot be
        // framed.
        if (count + 2 > 0xFFFF) {
            noteProblem(QStringLiteral("block read of %1 bytes cannot be framed").arg(count));
            return;
        }
        QByteArray data;
        // Reading whole words can overshoot the count by at most three bytes, hence count + 3.
        data.reserve(count + 3);
        // Each word goes through the memory read hooks, and the result is cut back to count. Count
        // 6 reads the words at address and address+4 (8 bytes) and keeps 6. Count 0 sends an empty
        // reply.
        for (int offset = 0; offset < count; offset += 4)
            data.append(simframe::le32(wordForHost(request.address + uint32_t(offset))));
        data.truncate(count);
        answerRead(id, data);
        return;
    }
    default:
        return;
    }
}

uint32_t SimHandset::wordForHost(uint32_t address)
{
    // Memory read hooks receive the host's address unmapped; the address map applies only inside
    // readWord.
    for (const auto &hook : copyLocked(m_mutex, m_memoryReadHooks)) {
        if (const auto value = hook(address))
            return *value;
    }
    // readWord takes the lock itself, so no lock is held at this point.
    return readWord(address);
}

std::optional<uint8_t> SimHandset::registerForHost(int reg)
{
    for (const auto &hook : copyLocked(m_mutex, m_registerReadHooks)) {
        if (const auto value = hook(reg))
            return value;
    }
    return hostRegister(reg);
}

void SimHandset::answerRead(uint8_t id, const QByteArray &data)
{
    std::lock_guard lock(m_mutex);
    // A dropped reply is neither sent nor counted in repliesSent. Because this returns before the
    // reset, one-shot faults such as garbage or a bad check stay pending for the next reply that
    // does go out.
    if (m_faults.drop > 0) {
        --m_faults.drop;
        return;
    }
    SimOutgoing item;
    item.frame = simframe::replyFrame(id, data);
    item.prefix = m_faults.garbage;
    if (m_faults.badCheck)
        item.frame[item.frame.size() - 1] = char(~uint8_t(item.frame.back()));
    item.badEscape = m_faults.badEscape;
    // The one-shot and standing delays add up: delayNextReply(50) with setReplyDelay(10) holds
    // this reply 60 ms and later ones 10 ms.
    item.delayMs = m_faults.delayOnceMs + m_faults.delayEveryMs;
    const int keepDelay = m_faults.delayEveryMs;
    const int keepDrop = m_faults.drop;
    // Clears the one-shot faults and keeps the standing delay and the remaining drop count.
    m_faults = Faults{};
    m_faults.delayEveryMs = keepDelay;
    m_faults.drop = keepDrop;
    ++m_repliesSent;
    // The transport's transmit runs under m_mutex, so it must not call back into any member that
    // takes that lock.
    if (m_transport)
        m_transport->transmit(item);
}

// Used by the send* members, which bypass reply faults and are not counted in repliesSent.
void SimHandset::transmit(const SimOutgoing &item)
{
    std::lock_guard lock(m_mutex);
    if (m_transport)
        m_transport->transmit(item);
}

// --- memory and registers -------------------------------------------------------------------

void SimHandset::storeLocked(uint32_t address, const QByteArray &bytes)
{
    // Each byte is mapped and placed separately, so a run may cross pages or map regions. Two
    // bytes at 0x1FFF land at offset 0xFFF of page 0x1000 and offset 0 of page 0x2000.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        uint32_t at = address + uint32_t(i);
        if (m_addressMap)
            at = m_addressMap(at);
        // kPageSize is a power of two, so masking gives the page start: 0x12345 becomes 0x12000.
        const uint32_t base = at & ~(kPageSize - 1);
        auto it = m_pages.find(base);
        if (it == m_pages.end())
            it = m_pages.emplace(base, Page(kPageSize, m_fill)).first;
        it->second[at - base] = uint8_t(bytes[i]);
    }
}

uint8_t SimHandset::byteLocked(uint32_t address) const
{
    if (m_addressMap)
        address = m_addressMap(address);
    const uint32_t base = address & ~(kPageSize - 1);
    const auto it = m_pages.find(base);
    // Bytes on pages never written read as the current fill value.
    return it == m_pages.end() ? m_fill : it->second[address - base];
}

void SimHandset::writeMemory(uint32_t address, const QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    storeLocked(address, bytes);
}

// A count of zero or less returns an empty array.
QByteArray SimHandset::readMemory(uint32_t address, int count) const
{
    std::lock_guard lock(m_mutex);
    QByteArray out;
    out.reserve(qMax(count, 0));
    for (int i = 0; i < count; ++i)
        out.append(char(byteLocked(address + uint32_t(i))));
    return out;
}

void SimHandset::writeWord(uint32_t address, uint32_t value) { writeMemory(address, simframe::le32(value)); }

uint32_t SimHandset::readWord(uint32_t address) const { return simframe::readLe32(readMemory(address, 4), 0); }

void SimHandset::setRegister(int reg, uint8_t value)
{
    // Out-of-range register numbers are ignored silently, with no problem recorded.
    if (reg < 0 || reg >= kRegisterCount)
        return;
    std::lock_guard lock(m_mutex);
    m_registers[reg] = value;
}

uint8_t SimHandset::hostRegister(int reg) const
{
    if (reg < 0 || reg >= kRegisterCount)
        return 0;
    std::lock_guard lock(m_mutex);
    return m_registers[reg];
}

void SimHandset::setMemoryFill(uint8_t fill)
{
    std::lock_guard lock(m_mutex);
    m_fill = fill;
}

void SimHandset::setAddressMap(AddressMap map)
{
    std::lock_guard lock(m_mutex);
    m_addressMap = map;
}

// Dropping every page makes all memory read as the fill value; registers and the address map are
// kept.
void SimHandset::clearMemory()
{
    std::lock_guard lock(m_mutex);
    m_pages.clear();
}

// --- hooks ------------------------------------------------------------------------------------

void SimHandset::addRequestHook(RequestHook hook)
{
    std::lock_guard lock(m_mutex);
    m_requestHooks.push_back(std::move(hook));
}

void SimHandset::addMemoryWriteHook(MemoryWriteHook hook)
{
    std::lock_guard lock(m_mutex);
    m_memoryWriteHooks.push_back(std::move(hook));
}

void SimHandset::addRegisterWriteHook(RegisterWriteHook hook)
{
    std::lock_guard lock(m_mutex);
    m_registerWriteHooks.push_back(std::move(hook));
}

void SimHandset::addMemoryReadHook(MemoryReadHook hook)
{
    std::lock_guard lock(m_mutex);
    m_memoryReadHooks.push_back(std::move(hook));
}

void SimHandset::addRegisterReadHook(RegisterReadHook hook)
{
    std::lock_guard lock(m_mutex);
    m_registerReadHooks.push_back(std::move(hook));
}

// A hook snapshot that is already running completes; the cleared lists take effect from the next
// frame.
void SimHandset::clearHooks()
{
    std::lock_guard lock(m_mutex);
    m_requestHooks.clear();
    m_memoryWriteHooks.clear();
    m_registerWriteHooks.clear();
    m_memoryReadHooks.clear();
    m_registerReadHooks.clear();
}

// --- sending ------------------------------------------------------------------------------------

void SimHandset::sendEvent(uint32_t word) { sendFrame(simframe::eventFrame(word)); }

// Goes straight to the transport, so reply faults do not apply and repliesSent is not increased.
void SimHandset::sendReply(uint8_t id, const QByteArray &data) { sendFrame(simframe::replyFrame(id, data)); }

// Like sendReply, this bypasses fault injection and the reply count.
void SimHandset::sendFrame(const QByteArray &frame)
{
    SimOutgoing item;
    item.frame = frame;
    transmit(item);
}

// The bytes travel as the prefix with an empty frame, so the transport sends them exactly as
// given.
void SimHandset::sendRaw(const QByteArray &bytes)
{
    SimOutgoing item;
    item.prefix = bytes;
    transmit(item);
}

// --- faults ----------------------------------------------------------------------------------------

void SimHandset::injectGarbageBeforeNextReply(const QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    m_faults.garbage = bytes;
}

void SimHandset::corruptNextReplyCheck()
{
    std::lock_guard lock(m_mutex);
    m_faults.badCheck = true;
}

void SimHandset::corruptNextReplyEscape()
{
    std::lock_guard lock(m_mutex);
    m_faults.badEscape = true;
}

void SimHandset::delayNextReply(int ms)
{
    std::lock_guard lock(m_mutex);
    // Negative delays clamp to 0.
    m_faults.delayOnceMs = qMax(ms, 0);
}

void SimHandset::setReplyDelay(int ms)
{
    std::lock_guard lock(m_mutex);
    m_faults.delayEveryMs = qMax(ms, 0);
}

void SimHandset::dropNextReplies(int count)
{
    std::lock_guard lock(m_mutex);
    // Replaces any remaining drop count rather than adding to it; negative counts clamp to 0.
    m_faults.drop = qMax(count, 0);
}

void SimHandset::clearFaults()
{
    std::lock_guard lock(m_mutex);
    // Also resets the standing delay and the drop count, not only the one-shot faults.
    m_faults = Faults{};
}

// --- log ----------------------------------------------------------------------------------------------

QList<SimRequest> SimHandset::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

int SimHandset::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_log.size());
}

void SimHandset::clearRequests()
{
    std::lock_guard lock(m_mutex);
    // Nobody is notified; a later count-based wait counts from this empty log.
    m_log.clear();
}

bool SimHandset::waitForRequests(int count, int timeoutMs) const
{
    // For example, count 3 returns as soon as three frames have been logged since the last clear.
    return waitForRequests([count](const QList<SimRequest> &log) { return log.size() >= count; }, timeoutMs);
}

bool SimHandset::waitForRequests(const std::function<bool(const QList<SimRequest> &)> &pred, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // The predicate is checked before any waiting, and the result at timeout is its last value. A
    // negative timeout becomes 0, so that case is a single check.
    return m_logChanged.wait_for(lock, std::chrono::milliseconds(qMax(timeoutMs, 0)), [&] { return pred(m_log); });
}

QList<QString> SimHandset::problems() const
{
    std::lock_guard lock(m_mutex);
    return m_problems;
}

void SimHandset::clearProblems()
{
    std::lock_guard lock(m_mutex);
    m_problems.clear();
}

// Counts only replies that answerRead actually passed on, not dropped ones or send* items.
int SimHandset::repliesSent() const
{
    std::lock_guard lock(m_mutex);
    return m_repliesSent;
}
