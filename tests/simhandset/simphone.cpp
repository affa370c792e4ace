/*
 * Simulates a handset's life on top of the core: unplugged, boot ROM, host mode, a running flash
 * programmer (Ramrun), or hung. Hooks installed in the constructor watch host requests, memory
 * writes and register writes. They drive the state from the key sequence, the register 5 commands
 * and the start flag, and they record every protocol deviation as a problem. The flash is a
 * separate SimFlash object mapped at the flash base; reads inside that window are served from it
 * by a memory read hook. Programmer commands written into two mailboxes are queued and finished
 * one at a time by scheduler tasks after an estimated time, then acknowledged with events. m_epoch
 * is captured by each scheduled task and raised by power cycles, unplugging, hangs and programmer
 * starts, which turns stale tasks into no-ops.
 */
#include "simphone.h"

#include "simcrc24.h"
#include "simframe.h"

#include <algorithm>
#include <utility>

namespace {
// A mailbox record is five little-endian words: code, offset, buffer, size, reserved.
constexpr uint32_t kRecordBytes = 20;
// One bit per record byte: 20 bits, i.e. 0xFFFFF, means all 20 bytes have been written.
constexpr uint32_t kFullRecord = (1u << kRecordBytes) - 1;
// A verify list entry is three words: flash offset, length, CRC.
constexpr uint32_t kVerifyEntryBytes = 12;
// The size field a section start command must carry.
constexpr uint32_t kSectionStartSize = 0x10000;
// The RF CRC covers this many bytes from the area start and is stored at kRfCrcOffset within it.
constexpr uint32_t kRfCrcBytes = 4960;
constexpr uint32_t kRfCrcOffset = 7416;
// The boot-state chain the USB host follows: 0x81E00FFC -> P, P + 24 -> Q, Q -> S.
constexpr uint32_t kBootStateP = 0x81E00E00;
// The word at Q is the boot-state word that setStateLocked may update.
constexpr uint32_t kBootStateQ = 0x81E00E80;

// No padding: 26 prints as 0x1a.
QString hex(uint32_t value) { return QStringLiteral("0x%1").arg(value, 0, 16); }

// Names programmer command codes for problem and activity messages; other codes print as "command
// N".
QString commandName(uint32_t code)
{
    switch (code) {
    case 1: return QStringLiteral("program chunk");
    case 2: return QStringLiteral("section start");
    case 4: return QStringLiteral("finish");
    case 5: return QStringLiteral("verify");
    case 8: return QStringLiteral("RF calibration CRC");
    default: return QStringLiteral("command %1").arg(code);
    }
}

// Reads are 0x01..0x04; memory writes are 0x81..0x83, so the register write 0x84 is excluded.
bool isRead(uint8_t command) { return command >= 0x01 && command <= 0x04; }
bool isMemoryWrite(uint8_t command) { return command == 0x81 || command == 0x82 || command == 0x83; }

// Half-open ranges with 64-bit ends, so a range reaching 2^32 does not wrap. [0x10,0x20) overlaps
// [0x1F,0x30) but not [0x20,0x30).
bool overlap(uint32_t a, uint64_t aEnd, uint32_t b, uint64_t bEnd) { return a < bEnd && b < aEnd; }

// Ranges kept as begin -> end, merged and sorted.
using RangeMap = std::map<uint32_t, uint32_t>;

// Merges overlapping and touching ranges: adding [10,20) to {[0,10),[20,30)} leaves {[0,30)}.
// Empty or reversed input is ignored.
void addRange(RangeMap &map, uint32_t begin, uint32_t end)
{
    if (begin >= end)
        return;
    // Starts from the range before begin when that range reaches begin, so a touching predecessor
    // is merged too.
    auto it = map.upper_bound(begin);
    if (it != map.begin() && std::prev(it)->second >= begin)
        --it;
    while (it != map.end() && it->first <= end) {
        begin = std::min(begin, it->first);
        end = std::max(end, it->second);
        it = map.erase(it);
    }
    map.emplace(begin, end);
}

// Rebuilds the map, trimming or splitting ranges: removing [5,8) from [0,10) leaves [0,5) and
// [8,10).
void removeRange(RangeMap &map, uint32_t begin, uint32_t end)
{
    RangeMap kept;
    for (const auto &[b, e] : map) {
        if (e <= begin || b >= end) {
            kept.emplace(b, e);
            continue;
        }
        if (b < begin)
            kept.emplace(b, begin);
        if (e > end)
            kept.emplace(end, e);
    }
    map.swap(kept);
}

// The first stretch of [begin, end) that map holds, or an empty one.
std::pair<uint32_t, uint32_t> firstOverlap(const RangeMap &map, uint32_t begin, uint32_t end)
{
    // Relies on the sorted keys: ranges ending at or before begin are skipped, and the scan stops
    // at the first range starting at or past end. Callers detect "none" by first == second.
    for (const auto &[b, e] : map) {
        if (e <= begin)
            continue;
        if (b >= end)
            break;
        return {std::max(b, begin), std::min(e, end)};
    }
    return {0, 0};
}

// Sizes not in the table get the same word as 4 MiB.
uint32_t flashTypeForSize(uint32_t size)
{
    switch (size) {
    case 1u << 20: return 0x00000;
    case 2u << 20: return 0x02000;
    case 4u << 20: return 0x04000;
    case 8u << 20: return 0x06000;
    case 16u << 20: return 0x10000;
    case 32u << 20: return 0x12000;
    default: return 0x04000;
    }
}
} // namespace

// --- options ------------------------------------------------------------------------------------

SimPhoneOptions SimPhoneOptions::forModel(uint16_t model)
{
    // Only the model is set; every other field keeps its default.
    SimPhoneOptions o;
    o.model = model;
    return o;
}

uint32_t SimPhoneOptions::effectiveFlashBase() const
{
    if (flashBase)
        return *flashBase;
    // With no explicit base, model 0xB347 puts the flash at 0x08000000 and every other model at
    // 0x02000000.
    return model == 0xB347 ? 0x08000000u : 0x02000000u;
}

uint32_t SimPhoneOptions::effectiveChipIdWord() const
{
    // By default the low 15 bits of the model fill the upper half-word: 0xB341 gives 0x33410000.
    return chipIdWord ? *chipIdWord : uint32_t(model & 0x7FFFu) << 16;
}

uint32_t SimPhoneOptions::effectiveFlashTypeWord() const
{
    return flashTypeWord ? *flashTypeWord : flashTypeForSize(flashSize);
}

// --- construction -------------------------------------------------------------------------------

uint32_t SimPhone::physical(uint32_t address)
{
    // Addresses with top bits 10 (0x80000000..0xBFFFFFFF) drop to their low 29 bits, so 0xA1A25000
    // and 0x81A25000 both become 0x01A25000. Other addresses are unchanged.
    return (address & 0xC0000000u) == 0x80000000u ? address & 0x1FFFFFFFu : address;
}

// The flash base is kept in physical form, so every window test compares physical addresses.
SimPhone::SimPhone(Link link, const SimPhoneOptions &options)
    : m_link(link),
      m_flash(std::make_shared<SimFlash>(options.flashSize, options.sectorMap)),
      m_flashBase(physical(options.effectiveFlashBase())),
      m_options(options)
{
    // Test flash contents are loaded into SimFlash directly, bypassing the core's memory and every
    // hook.
    for (const SimFlashData &data : options.flashData)
        loadFlash(data.address, data.bytes);
    // With this map the 0x8... and 0xA... aliases share one core memory.
    setAddressMap(&SimPhone::physical);
    // This request hook is added first, so hooks added later (such as issue hooks) never see the
    // requests it swallows by returning true.
    addRequestHook([this](const SimRequest &r) { return onRequest(r); });
    addMemoryWriteHook([this](uint32_t a, const QByteArray &b) { onMemoryWrite(a, b); });
    addRegisterWriteHook([this](int reg, uint8_t value) { onRegisterWrite(reg, value); });
    // Reads inside the flash window come from SimFlash. Other addresses return nullopt, so the
    // core reads its stored word instead.
    addMemoryReadHook([this](uint32_t address) -> std::optional<uint32_t> {
        const uint32_t p = physical(address);
        if (!inFlashWindow(p))
            return std::nullopt;
        return m_flash->word(p - m_flashBase);
    });
    // Only the state is powered on here; joining the link and the boot event come from startLife.
    std::lock_guard lock(m_lock);
    if (options.plugged)
        powerOnLocked();
}

// Raising the epoch and stopping the scheduler keeps queued tasks from touching a destroyed phone.
SimPhone::~SimPhone() { stopActivity(); }

// Takes a snapshot under the lock and acts outside it. The boot event is skipped if the epoch
// changed (power cycle, unplug, hang) or the state left BootRom before the delay ran out.
void SimPhone::startLife()
{
    bool plugged = false;
    bool bootEvent = false;
    int delay = 0;
    unsigned epoch = 0;
    {
        std::lock_guard lock(m_lock);
        plugged = m_state != State::Unplugged;
        bootEvent = m_options.bootEventAtPowerOn;
        delay = m_options.bootEventDelayMs;
        epoch = m_epoch;
    }
    if (!plugged)
        return;
    joinLink();
    if (bootEvent) {
        m_scheduler.post(delay, [this, epoch] {
            {
                std::lock_guard lock(m_lock);
                if (epoch != m_epoch || m_state != State::BootRom)
                    return;
            }
            sendEvent(kEventBoot);
        });
    }
}

// m_active false blocks plugIn, powerOnLater and kickLocked. The notify wakes waitIdle, which
// gives up once inactive.
void SimPhone::stopActivity()
{
    {
        std::lock_guard lock(m_lock);
        m_active = false;
        ++m_epoch;
    }
    m_scheduler.stop();
    m_changed.notify_all();
}

SimPhoneOptions SimPhone::options() const
{
    std::lock_guard lock(m_lock);
    return m_options;
}

// The edit works on a copy. The flash geometry and flash data are then restored, so edits to them
// have no effect. If a model change would move the effective base, the old base is pinned so
// SimFlash and m_flashBase stay valid.
void SimPhone::changeOptions(const std::function<void(SimPhoneOptions &)> &edit)
{
    SimTiming timing;
    {
        std::lock_guard lock(m_lock);
        SimPhoneOptions changed = m_options;
        edit(changed);
        changed.flashBase = m_options.flashBase;
        changed.flashSize = m_options.flashSize;
        changed.sectorMap = m_options.sectorMap;
        changed.flashData = m_options.flashData;
        if (changed.effectiveFlashBase() != m_options.effectiveFlashBase())
            changed.flashBase = m_options.effectiveFlashBase();  // a model change keeps the flash where it is
        m_options = changed;
        timing = changed.timing;
    }
    // Called after the lock is released, because setTiming takes m_lock itself.
    setTiming(timing);  // the link's pacing too
}

// --- flash access ---------------------------------------------------------------------------------

bool SimPhone::inFlashWindow(uint32_t p) const { return p >= m_flashBase && p - m_flashBase < m_flash->size(); }

// Addresses inside the window become offsets; anything else is taken as an offset already. With
// base 0x02000000, 0x82000010 gives 0x10, and 0x10 stays 0x10.
uint32_t SimPhone::flashOffset(uint32_t address) const
{
    const uint32_t p = physical(address);
    return inFlashWindow(p) ? p - m_flashBase : address;
}

QByteArray SimPhone::readFlash(uint32_t address, int count) const { return m_flash->read(flashOffset(address), count); }

// Uses noteProblem rather than problem(), so a misfit is recorded in the core's problem list only,
// not in the activity list.
void SimPhone::loadFlash(uint32_t address, const QByteArray &bytes)
{
    const uint32_t offset = flashOffset(address);
    if (!m_flash->contains(offset, uint32_t(bytes.size())))
        noteProblem(QStringLiteral("test data of %1 bytes for %2 does not fit into the flash (%3 bytes at %4)")
                        .arg(bytes.size())
                        .arg(hex(address), hex(m_flash->size()), hex(m_flashBase)));
    m_flash->load(offset, bytes);
}

// --- state ------------------------------------------------------------------------------------------

SimPhone::State SimPhone::state() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

bool SimPhone::waitForState(State state, int timeoutMs) const
{
    std::unique_lock lock(m_lock);
    // The predicate is checked first, so a state already reached returns true at once.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_state == state; });
}

bool SimPhone::xcpuStopped() const
{
    std::lock_guard lock(m_lock);
    return m_xcpuStopped;
}

int SimPhone::xcpuLockCount() const
{
    std::lock_guard lock(m_lock);
    return m_xcpuLocks;
}

int SimPhone::powerOnCount() const
{
    std::lock_guard lock(m_lock);
    return m_powerOns;
}

// Records in both the activity list and the core's problem list; callers hold m_lock, which also
// guards m_activity.
void SimPhone::problem(const QString &text)
{
    m_activity.append(QStringLiteral("PROBLEM: ") + text);
    noteProblem(text);
}

// Callers hold m_lock.
void SimPhone::note(const QString &text)
{
    // A long download writes many lines; the oldest go first.
    if (m_activity.size() >= 20000)
        m_activity.remove(0, 5000);
    m_activity.append(text);
}

// When the bootStateWord option is negative, the word at Q follows the state: 1 in HostMode or
// Ramrun, 0 otherwise. A fixed option value stays as written at power-on. Each change wakes
// waitForState and the other waiters.
void SimPhone::setStateLocked(State state)
{
    m_state = state;
    if (m_options.bootStateWord < 0) {
        const bool host = state == State::HostMode || state == State::Ramrun;
        writeWord(kBootStateQ, host ? 1 : 0);
    }
    m_changed.notify_all();
}

// Power-on: RAM forgets everything, the boot ROM sets up its words, the flash stays.
void SimPhone::powerOnLocked()
{
    // The new epoch cancels scheduled events and command completions from the previous life.
    ++m_epoch;
    ++m_powerOns;
    clearMemory();
    for (int reg = 0; reg < kRegisterCount; ++reg)
        setRegister(reg, 0);
    writeWord(kChipIdAddress, m_options.effectiveChipIdWord());
    writeWord(kPresenceAddress, m_options.presenceValue);
    writeWord(kFlashTypeAddress, m_options.effectiveFlashTypeWord());
    writeWord(kControlWordAddress, m_options.controlWord);
    writeWord(kPatchPointerAddress, m_options.bootPatchPointer);
    // The patch descriptor is written only for a non-zero pointer: tag at +4, two words at +8 and
    // +12.
    if (m_options.bootPatchPointer != 0) {
        writeWord(m_options.bootPatchPointer + 4, m_options.bootPatchTag);
        writeWord(m_options.bootPatchPointer + 8, m_options.bootPatchWords[0]);
        writeWord(m_options.bootPatchPointer + 12, m_options.bootPatchWords[1]);
    }
    // Builds the chain pointer -> P, P+24 -> Q, Q -> boot-state word, with 0 when the option is
    // negative.
    writeWord(kBootStatePointerAddress, kBootStateP);
    writeWord(kBootStateP + 24, kBootStateQ);
    writeWord(kBootStateQ, m_options.bootStateWord < 0 ? 0 : uint32_t(m_options.bootStateWord));
    // Key progress, XCPU and patch tracking, and the programmer queue start over.
    m_keyStage = 0;
    m_xcpuStopped = false;
    m_xcpuLocks = 0;
    m_patchWritten = false;
    m_entryChecked = false;
    m_ramrunBytes = 0;
    m_commands.clear();
    m_queue.clear();
    m_busy = false;
    m_stalled = false;
    m_finished = false;
    m_sectionOpen = false;
    note(QStringLiteral("power on"));
    setStateLocked(State::BootRom);
}

// Ignored after stopActivity. An already plugged phone is power-cycled again, which clears RAM.
void SimPhone::plugIn()
{
    {
        std::lock_guard lock(m_lock);
        if (!m_active)
            return;
        powerOnLocked();
    }
    startLife();
}

// RAM is not cleared here; that happens at the next power-on. Leaving the link happens outside the
// lock.
void SimPhone::unplug()
{
    {
        std::lock_guard lock(m_lock);
        ++m_epoch;
        m_queue.clear();
        m_busy = false;
        note(QStringLiteral("unplugged"));
        setStateLocked(State::Unplugged);
    }
    leaveLink();
}

// The phone stays on the link, but onRequest swallows every request, so the host gets no answers
// until a power-on.
void SimPhone::hang()
{
    std::lock_guard lock(m_lock);
    ++m_epoch;
    m_queue.clear();
    m_busy = false;
    note(QStringLiteral("hung"));
    setStateLocked(State::Hung);
}

// Sends a boot event on request in any live state, whatever boot ROM or programmer stage it is in.
void SimPhone::sendBootEvent()
{
    {
        std::lock_guard lock(m_lock);
        if (m_state == State::Unplugged || m_state == State::Hung)
            return;
    }
    sendEvent(kEventBoot);
}

// The phone leaves the link and powers on again after reenumerateDelayMs. A negative delay leaves
// it unplugged until plugIn.
void SimPhone::restart()
{
    int delay = 0;
    unsigned epoch = 0;
    {
        std::lock_guard lock(m_lock);
        ++m_epoch;
        m_queue.clear();
        m_busy = false;
        note(QStringLiteral("restart"));
        setStateLocked(State::Unplugged);
        delay = m_options.reenumerateDelayMs;
        // The epoch is captured after the bump, so the power-on runs only if nothing else raised
        // the epoch in the meantime.
        epoch = m_epoch;
    }
    leaveLinkForRestart();
    if (delay >= 0)
        powerOnLater(delay, epoch);
}

// A power-on posted for a stale epoch, or after stopActivity, does nothing.
void SimPhone::powerOnLater(int delayMs, unsigned epoch)
{
    m_scheduler.post(delayMs, [this, epoch] {
        {
            std::lock_guard lock(m_lock);
            if (epoch != m_epoch || !m_active)
                return;
            powerOnLocked();
        }
        startLife();
    });
}

// --- faults and timing ----------------------------------------------------------------------------

void SimPhone::dropAckOfCommand(int n)
{
    // n is the 1-based command number within the current programmer run, since numbering restarts
    // at each start. completeCommand erases the number, so each entry drops one acknowledgement.
    std::lock_guard lock(m_lock);
    m_faults.dropAcks.insert(n);
}

void SimPhone::dropAckOfNextFinish()
{
    std::lock_guard lock(m_lock);
    // Consumed only when a finish command (code 4) completes; other commands leave it set.
    m_faults.dropFinishAck = true;
}

void SimPhone::failNextVerify()
{
    std::lock_guard lock(m_lock);
    m_faults.failVerify = true;
}

void SimPhone::replyWithExtraWords(int extraWords)
{
    std::lock_guard lock(m_lock);
    // Negative counts clamp to 0; the fault is consumed by the next read request.
    m_faults.extraWords = std::max(extraWords, 0);
}

void SimPhone::setReenumerateDelay(int ms)
{
    std::lock_guard lock(m_lock);
    m_options.reenumerateDelayMs = ms;
}

void SimPhone::setTiming(const SimTiming &timing)
{
    std::lock_guard lock(m_lock);
    m_options.timing = timing;
}

SimTiming SimPhone::timing() const
{
    std::lock_guard lock(m_lock);
    return m_options.timing;
}

// --- the programmer's view for tests ----------------------------------------------------------------

QList<SimProgrammerCommand> SimPhone::commands() const
{
    std::lock_guard lock(m_lock);
    return m_commands;
}

// Counts commands that have completed, not merely commands that have been issued.
bool SimPhone::waitForCommands(int count, int timeoutMs) const
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::count_if(m_commands.cbegin(), m_commands.cend(), [](const auto &c) { return c.done; }) >= count;
    });
}

// One deadline for both phases. First it waits until the queue is empty, the programmer is stalled
// or the phone is inactive, then it gives the scheduler what is left. A 1000 ms timeout whose
// first phase took 300 ms leaves about 700 ms.
bool SimPhone::waitIdle(int timeoutMs) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    {
        std::unique_lock lock(m_lock);
        if (!m_changed.wait_until(lock, until, [&] { return m_queue.empty() || m_stalled || !m_active; }))
            return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return m_scheduler.waitIdle(int(std::max<int64_t>(left.count(), 0)));
}

bool SimPhone::programmerFinished() const
{
    std::lock_guard lock(m_lock);
    return m_finished;
}

// Mailbox 0 is at control block + 4 and mailbox 1 at + 24. Only the low bit counts, so 2 means
// mailbox 0.
uint32_t SimPhone::mailboxAddress(int mailbox) const { return kControlBlock + 4 + 20 * uint32_t(mailbox & 1); }

// Reports each command the host issues by a block write to a mailbox. The hook runs before the
// core stores the data and always returns false, so the normal handling still happens.
void SimPhone::addIssueHook(IssueHook hook)
{
    addRequestHook([this, hook = std::move(hook)](const SimRequest &r) {
        if (r.command != WriteBlock)
            return false;
        for (int mailbox = 0; mailbox < 2; ++mailbox) {
            // Compares physical addresses, so both window aliases of a mailbox match.
            if (physical(r.address) != physical(mailboxAddress(mailbox)))
                continue;
            // The code word alone completes the record written before it; a whole record
            // with its code is issued at once.
            QByteArray record = readMemory(mailboxAddress(mailbox), 20);
            if (r.data.size() == 20)
                record = r.data;
            else if (r.data.size() == 4)
                record.replace(0, 4, r.data);
            else
                return false;
            SimProgrammerCommand c;
            c.mailbox = mailbox;
            c.code = simframe::readLe32(record, 0);
            c.offset = simframe::readLe32(record, 4);
            c.buffer = simframe::readLe32(record, 8);
            c.size = simframe::readLe32(record, 12);
            c.reserved = simframe::readLe32(record, 16);
            // A code of 0 is a record prepared without its code, so nothing is reported.
            if (c.code != 0)
                hook(c);
            return false;
        }
        return false;
    });
}

// The buffer size is rounded up to 4 KiB with a minimum of 4 bytes: 0x1800 gives 0x2000, 0x1000
// stays, and 0 gives 0x1000.
uint32_t SimPhone::bufferStrideLocked() const
{
    const uint32_t size = std::max<uint32_t>(m_options.bufferSize, 4);
    return (size + 0xFFFu) & ~0xFFFu;
}

uint32_t SimPhone::bufferAddress(int buffer) const
{
    std::lock_guard lock(m_lock);
    return kFirstBuffer + uint32_t(buffer) * bufferStrideLocked();
}

QStringList SimPhone::activity() const
{
    std::lock_guard lock(m_lock);
    return m_activity;
}

// --- hooks --------------------------------------------------------------------------------------------

bool SimPhone::onRequest(const SimRequest &request)
{
    // Returning true swallows a request: no execution and no reply, though the core still logs it.
    // Unplugged and hung phones swallow everything.
    std::unique_lock lock(m_lock);
    if (m_state == State::Unplugged || m_state == State::Hung)
        return true;  // nobody there to answer
    const uint8_t command = request.command;

    if (isRead(command)) {
        // The serial link allows no block reads and expects the id byte only. USB reads must carry
        // id plus count, and a count other than 1 on a non-block read is noted but still served.
        if (m_link == Link::Uart) {
            if (command == SimHandset::ReadBlock) {
                problem(QStringLiteral("block read (0x03) at %1 over the serial link").arg(hex(request.address)));
                return true;
            }
            if (request.data.size() != 1) {
                problem(QStringLiteral("serial read request 0x%1 at %2 with %3 data bytes (the request id only expected)")
                            .arg(command, 2, 16, QLatin1Char('0')).arg(hex(request.address)).arg(request.data.size()));
                return true;
            }
        } else {
            if (request.data.size() != 3) {
                problem(QStringLiteral("USB read request 0x%1 at %2 without its count")
                            .arg(command, 2, 16, QLatin1Char('0')).arg(hex(request.address)));
                return true;
            }
            const int count = int(uint8_t(request.data[1])) << 8 | int(uint8_t(request.data[2]));
            if (command != SimHandset::ReadBlock && count != 1)
                problem(QStringLiteral("USB read request 0x%1 at %2 with count %3 (1 expected)")
                            .arg(command, 2, 16, QLatin1Char('0')).arg(hex(request.address)).arg(count));
        }
        // The extra-words fault is consumed by this read. m_lock is released first, and
        // serveOversizedRead builds and sends the reply itself.
        if (m_faults.extraWords > 0) {
            const int extra = m_faults.extraWords;
            m_faults.extraWords = 0;
            lock.unlock();
            serveOversizedRead(request, extra);
            return true;
        }
        return false;
    }

    // Compares physical addresses. A memory write that touches the flash window is refused and
    // noted.
    if (isMemoryWrite(command) && !request.data.isEmpty()) {
        const uint32_t p = physical(request.address);
        if (overlap(p, uint64_t(p) + uint64_t(request.data.size()), m_flashBase, uint64_t(m_flashBase) + m_flash->size())) {
            problem(QStringLiteral("direct write of %1 bytes to the flash at %2; only the programmer writes the flash")
                        .arg(request.data.size()).arg(hex(request.address)));
            return true;
        }
        // Block writes in boot ROM are noted but still executed. Later they add to m_ramrunBytes,
        // which startProgrammerLocked requires to be non-zero.
        if (command == SimHandset::WriteBlock) {
            if (m_state == State::BootRom)
                problem(QStringLiteral("block write (0x83) of %1 bytes at %2 before host mode")
                            .arg(request.data.size()).arg(hex(request.address)));
            else
                m_ramrunBytes += request.data.size();
        }
    }
    return false;
}

// Builds the normal payload and appends the extra words 0xE0E0E0E0, 0xE0E0E0E1 and so on; a half
// read with 2 extra words returns 2 + 8 bytes. The reply goes through answerRead, so reply faults
// still apply.
void SimPhone::serveOversizedRead(const SimRequest &request, int extraWords)
{
    const uint8_t id = uint8_t(request.data[0]);
    int bytes = 4;
    if (request.command == SimHandset::ReadRegister)
        bytes = 1;
    else if (request.command == SimHandset::ReadHalf)
        bytes = 2;
    else if (request.command == SimHandset::ReadBlock)
        bytes = int(uint8_t(request.data[1])) << 8 | int(uint8_t(request.data[2]));
    QByteArray data;
    if (request.command == SimHandset::ReadRegister) {
        // Reads the stored register, bypassing register read hooks.
        data.append(char(hostRegister(int(request.address))));
    } else {
        for (int offset = 0; offset < bytes; offset += 4) {
            const uint32_t p = physical(request.address + uint32_t(offset));
            // Flash words come from SimFlash and everything else from core memory, bypassing any
            // memory read hooks.
            const uint32_t word = inFlashWindow(p) ? m_flash->word(p - m_flashBase) : readWord(p);
            data.append(simframe::le32(word));
        }
        data.truncate(bytes);
    }
    for (int i = 0; i < extraWords; ++i)
        data.append(simframe::le32(0xE0E0E0E0u + uint32_t(i)));
    answerRead(id, data);
}

// Runs as a write hook, after the core stored the bytes.
void SimPhone::onMemoryWrite(uint32_t address, const QByteArray &bytes)
{
    std::lock_guard lock(m_lock);
    if (m_state == State::Unplugged || m_state == State::Hung)
        return;
    const uint32_t p = physical(address);
    const int n = int(bytes.size());
    // Only 4-byte writes to the key address count: 0x66 gives stage 1, then 0x99 gives stage 2,
    // and any other value resets to 0. Writes of other lengths there leave the stage unchanged.
    if (p == kKeyAddress && n == 4) {
        const uint32_t value = simframe::readLe32(bytes, 0);
        if (value == 0x66)
            m_keyStage = 1;
        else if (value == 0x99 && m_keyStage == 1)
            m_keyStage = 2;
        else
            m_keyStage = 0;
    }
    // Any write touching either 4-byte patch target counts as patching, for the check at
    // programmer start.
    for (uint32_t target : kPatchTargets)
        if (overlap(p, uint64_t(p) + uint64_t(n), target, uint64_t(target) + 4))
            m_patchWritten = true;
    if (m_state == State::Ramrun)
        programmerWriteLocked(p, n);
}

// Register 0 := 8 marks the XCPU stopped and counts it in any live state. Register 5 selects host
// mode (0xFD) or restart (0xEE), both needing the key, or a programmer start (0xFF). A missing key
// leaves the key stage as it was.
void SimPhone::onRegisterWrite(int reg, uint8_t value)
{
    bool hostModeEvent = false;
    bool doRestart = false;
    int eventDelay = 0;
    unsigned epoch = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_state == State::Unplugged || m_state == State::Hung)
            return;
        if (reg == 0 && value == 8) {
            m_xcpuStopped = true;
            ++m_xcpuLocks;
        }
        if (reg != 5)
            return;
        switch (value) {
        case 0xFD:
            if (m_keyStage != 2) {
                problem(QStringLiteral("host register 5 := 0xFD without the 0x66, 0x99 key at 0xA1A25000"));
                return;
            }
            m_keyStage = 0;
            enterHostModeLocked();
            hostModeEvent = true;
            eventDelay = m_options.timing.hostModeEventMs;
            // Captured after enterHostModeLocked raised the epoch. A power cycle or a programmer
            // start before the delay ends therefore cancels the host-mode event.
            epoch = m_epoch;
            break;
        case 0xEE:
            if (m_keyStage != 2) {
                problem(QStringLiteral("host register 5 := 0xEE without the 0x66, 0x99 key at 0xA1A25000"));
                return;
            }
            m_keyStage = 0;
            doRestart = true;
            break;
        case 0xFF:
            startProgrammerLocked();
            return;
        default:
            problem(QStringLiteral("host register 5 := 0x%1, which the chip does not know").arg(value, 2, 16, QLatin1Char('0')));
            return;
        }
    }
    // restart() takes m_lock, so it runs only after the lock above is released.
    if (doRestart) {
        restart();
        return;
    }
    if (hostModeEvent) {
        m_scheduler.post(eventDelay, [this, epoch] {
            {
                std::lock_guard lock(m_lock);
                if (epoch != m_epoch)
                    return;
            }
            sendEvent(kEventHostMode);
        });
    }
}

// --- boot ROM -------------------------------------------------------------------------------------------

void SimPhone::enterHostModeLocked()
{
    // Resets the load tracking so programmer start checks only what the host does in this
    // host-mode session.
    ++m_epoch;  // a programmer still running stops here
    m_queue.clear();
    m_busy = false;
    m_ramrunBytes = 0;
    m_entryChecked = false;
    m_patchWritten = false;
    // What the host is to patch, by the descriptor as the boot ROM holds it now (the
    // programmer load may overwrite that RAM later).
    m_patchPointer = readWord(kPatchPointerAddress);
    // The descriptor counts only if the pointer lies in 0x81C00000..0x81C0FFFF or its 0xA1C...
    // alias and the tag at +4 matches. USB also needs control word bit 0x400000; serial needs
    // nothing more. A pointer 0x81C01000 with a tag match expects the words from +8 and +12.
    const bool inWindow = (m_patchPointer >= 0x81C00000u && m_patchPointer <= 0x81C0FFFFu)
        || (m_patchPointer >= 0xA1C00000u && m_patchPointer <= 0xA1C0FFFFu);
    const bool tagged = inWindow && readWord(m_patchPointer + 4) == kBootPatchTag;
    const bool gateOpen = m_link == Link::Uart || (m_options.controlWord & 0x400000u);
    m_patchExpected.reset();
    if (tagged && gateOpen)
        m_patchExpected = std::make_pair(readWord(m_patchPointer + 8), readWord(m_patchPointer + 12));
    note(QStringLiteral("host mode"));
    setStateLocked(State::HostMode);
}

// Each failed precondition notes a problem and leaves the state unchanged. Starting again from
// Ramrun restarts the programmer, but m_ramrunBytes was cleared, so new block writes are needed.
bool SimPhone::startProgrammerLocked()
{
    if (m_state != State::HostMode && m_state != State::Ramrun) {
        problem(QStringLiteral("ramrun started (host register 5 := 0xFF) outside host mode"));
        return false;
    }
    if (readWord(kStartFlagAddress) != 0xFF) {
        problem(QStringLiteral("ramrun started without 0xFF at 0x81C000A0"));
        return false;
    }
    if (m_ramrunBytes == 0) {
        problem(QStringLiteral("ramrun started with no programmer loaded"));
        return false;
    }
    // The entry checks run once per host-mode session. The control word must equal its power-on
    // value. Expected patch words must be at the targets; without an expected patch, the targets
    // must not have been written.
    if (!m_entryChecked) {
        m_entryChecked = true;
        const uint32_t control = readWord(kControlWordAddress);
        if (control != m_options.controlWord)
            problem(QStringLiteral("control word at 0x01A000A0 left at %1 (%2 at power-on)")
                        .arg(hex(control), hex(m_options.controlWord)));
        if (m_patchExpected) {
            const uint32_t got[2] = {readWord(kPatchTargets[0]), readWord(kPatchTargets[1])};
            if (got[0] != m_patchExpected->first || got[1] != m_patchExpected->second)
                problem(QStringLiteral("boot patch not applied: 0x01A0440C/0x01A04418 hold %1/%2, the descriptor at %3 says %4/%5")
                            .arg(hex(got[0]), hex(got[1]), hex(m_patchPointer), hex(m_patchExpected->first),
                                 hex(m_patchExpected->second)));
        } else if (m_patchWritten) {
            problem(QStringLiteral("boot patch targets written although no patch applies (descriptor pointer %1)")
                        .arg(hex(m_patchPointer)));
        }
    }
    // The first RAM word that differs from the expected image aborts the start.
    for (const SimRamSection &section : m_options.expectedRamrun) {
        for (int i = 0; i < section.words.size(); ++i) {
            const uint32_t at = section.address + 4u * uint32_t(i);
            if (readWord(at) != section.words.at(i)) {
                problem(QStringLiteral("the programmer in RAM differs from the expected one at %1 (%2, expected %3)")
                            .arg(hex(at), hex(readWord(at)), hex(section.words.at(i))));
                return false;
            }
        }
    }

    // The programmer runs: a new run with empty mailboxes, its structures in RAM.
    ++m_epoch;
    // The new epoch cancels anything left from an earlier run and guards the start events below.
    const unsigned epoch = m_epoch;
    m_ramrunBytes = 0;
    m_commands.clear();
    m_queue.clear();
    // Mailbox tracking, erased sectors and programmed ranges start over, so each sector is erased
    // at most once per run.
    for (Mailbox &mailbox : m_mailboxes)
        mailbox = Mailbox{};
    m_busy = false;
    m_stalled = false;
    m_finished = false;
    m_sectionOpen = false;
    m_sectionNext = 0;
    m_erasedThisRun.clear();
    m_programmed.clear();
    // These writes use the core's accessors, which run no hooks, so clearing the mailbox records
    // does not look like a host write. Layout: info + 164 points to the control block, whose
    // status word is followed by two zeroed records, buffer addresses at +44/+48/+52 and the
    // buffer size at +56.
    writeWord(kStartFlagAddress, 0);
    writeWord(kProgrammerPointerAddress, kProgrammerInfo);
    writeWord(kProgrammerInfo + 164, kControlBlock);
    writeWord(kControlBlock, 0x50524F47);  // the programmer's own status word
    writeMemory(kControlBlock + 4, QByteArray(2 * kRecordBytes, '\0'));
    for (int b = 0; b < 3; ++b)
        writeWord(kControlBlock + 44 + 4 * uint32_t(b), kFirstBuffer + uint32_t(b) * bufferStrideLocked());
    writeWord(kControlBlock + 56, m_options.bufferSize);
    note(QStringLiteral("programmer started"));
    setStateLocked(State::Ramrun);

    const bool serial = m_link == Link::Uart;
    const uint32_t uid = m_options.uid;
    const bool sendsUid = m_options.sendsUid;
    // After ramrunStartMs the start events go out in order, the serial-only one and the UID when
    // configured; a changed epoch skips them all.
    m_scheduler.post(m_options.timing.ramrunStartMs, [this, epoch, serial, uid, sendsUid] {
        {
            std::lock_guard lock(m_lock);
            if (epoch != m_epoch)
                return;
        }
        sendEvent(kEventRamrunStarted);
        if (serial)
            sendEvent(kEventRamrunSerial);
        sendEvent(kEventTaken);
        if (sendsUid)
            sendEvent(uid);
    });
    return true;
}

// --- the programmer: mailboxes and buffers --------------------------------------------------------------

int SimPhone::bufferIndexLocked(uint32_t address) const
{
    // Matches only a buffer's start address, in either alias. An address inside a buffer gives -1.
    const uint32_t p = physical(address);
    for (int b = 0; b < 3; ++b)
        if (p == physical(kFirstBuffer + uint32_t(b) * bufferStrideLocked()))
            return b;
    return -1;
}

// Runs on every host memory write in Ramrun.
void SimPhone::programmerWriteLocked(uint32_t p, int count)
{
    const uint64_t end = uint64_t(p) + uint64_t(count);

    // Data buffers: nothing may touch the bytes a command has not finished with.
    for (int index : m_queue) {
        const SimProgrammerCommand &c = m_commands.at(index);
        uint32_t bytes = 0;
        if (c.code == 1)
            bytes = c.size;
        else if (c.code == 5)
            bytes = c.size * kVerifyEntryBytes;
        if (bytes == 0 || bufferIndexLocked(c.buffer) < 0)
            continue;
        const uint32_t b = physical(c.buffer);
        if (overlap(p, end, b, uint64_t(b) + bytes))
            problem(QStringLiteral("data buffer %1 written while command #%2 (%3) still uses it")
                        .arg(bufferIndexLocked(c.buffer)).arg(c.number).arg(commandName(c.code)));
    }
    for (int b = 0; b < 3; ++b) {
        const uint32_t start = physical(kFirstBuffer + uint32_t(b) * bufferStrideLocked());
        // Catches only writes that start inside a buffer and end past its size: with 0x1000-byte
        // buffers, 0x20 bytes at start + 0xFF0 are reported.
        if (p >= start && p < uint64_t(start) + m_options.bufferSize && end > uint64_t(start) + m_options.bufferSize)
            problem(QStringLiteral("a write of %1 bytes at %2 runs past the end of data buffer %3 (%4 bytes)")
                        .arg(count).arg(hex(p)).arg(b).arg(m_options.bufferSize));
    }

    // Mailboxes.
    for (int m = 0; m < 2; ++m) {
        const uint32_t mb = physical(mailboxAddress(m));
        if (!overlap(p, end, mb, uint64_t(mb) + kRecordBytes))
            continue;
        // A write crossing the record edge is noted but still counted for the bytes inside the
        // record.
        if (p < mb || end > uint64_t(mb) + kRecordBytes)
            problem(QStringLiteral("a write of %1 bytes at %2 crosses the record of mailbox %3").arg(count).arg(hex(p)).arg(m));
        Mailbox &box = m_mailboxes[m];
        if (box.pending)
            problem(QStringLiteral("mailbox %1 written before command #%2 in it was acknowledged").arg(m).arg(box.pendingNumber));
        const uint32_t from = std::max(p, mb) - mb;
        const uint32_t to = uint32_t(std::min<uint64_t>(end, uint64_t(mb) + kRecordBytes) - mb);
        // Bit i records that record byte i has been written since the last issue.
        for (uint32_t i = from; i < to; ++i)
            box.written |= 1u << i;
        // A command is issued when a write touches the code word and the stored code is non-zero.
        // For example, 16 bytes at +4 followed by the 4-byte code issues a full, split record. A
        // single 20-byte write of code 1, 2 or 5 is noted as a one-step write.
        if (from < 4 && readWord(mb) != 0) {
            const bool whole = from == 0 && to == kRecordBytes;
            issueLocked(m, whole, box.written == kFullRecord);
        }
    }
}

// Command numbers are 1-based positions in m_commands. The mailbox stays pending until the command
// completes, and the written mask restarts for the next record.
void SimPhone::issueLocked(int mailbox, bool wholeRecord, bool fullRecord)
{
    const uint32_t mb = mailboxAddress(mailbox);
    SimProgrammerCommand c;
    c.number = int(m_commands.size()) + 1;
    c.mailbox = mailbox;
    c.code = readWord(mb);
    c.offset = readWord(mb + 4);
    c.buffer = readWord(mb + 8);
    c.size = readWord(mb + 12);
    c.reserved = readWord(mb + 16);
    // A code written before all 20 bytes is noted, but the command is still queued.
    if (!fullRecord)
        problem(QStringLiteral("command #%1 (%2) in mailbox %3 started before its whole record was written")
                    .arg(c.number).arg(commandName(c.code)).arg(mailbox));
    else if (wholeRecord && (c.code == 1 || c.code == 2 || c.code == 5))
        problem(QStringLiteral("command #%1 (%2) written in one step; its record goes first with code 0, then the code")
                    .arg(c.number).arg(commandName(c.code)));
    Mailbox &box = m_mailboxes[mailbox];
    box.written = 0;
    box.pending = true;
    box.pendingNumber = c.number;
    m_commands.append(c);
    m_queue.push_back(int(m_commands.size()) - 1);
    kickLocked();
}

// Runs one command at a time. A failed verify sets m_stalled, which stops the queue for the rest
// of the run.
void SimPhone::kickLocked()
{
    if (m_busy || m_stalled || m_queue.empty() || !m_active)
        return;
    m_busy = true;
    const unsigned epoch = m_epoch;
    m_scheduler.post(estimateMsLocked(m_commands.at(m_queue.front())), [this, epoch] { completeCommand(epoch); });
}

// The estimate is commandMs plus per-code time, rounded up to whole ms. With commandMs 1, 2800
// µs/KiB and 30 ms erases, a 0x1000-byte chunk in one sector not yet erased takes 1000 + 11200 +
// 30000 = 42200 µs, i.e. 43 ms. Verify time sums the lengths of up to 4096 list entries.
int SimPhone::estimateMsLocked(const SimProgrammerCommand &c) const
{
    const SimTiming &t = m_options.timing;
    int64_t us = int64_t(t.commandMs) * 1000;
    // Counts only sectors not yet erased in this run, matching eraseForSessionLocked.
    auto erasesIn = [&](uint32_t offset, uint32_t count) {
        int n = 0;
        for (const SimFlash::Sector &s : m_flash->sectorsIn(offset, count))
            if (!m_erasedThisRun.count(s.offset))
                ++n;
        return n;
    };
    switch (c.code) {
    case 1:
        us += int64_t(c.size) * t.programUsPerKiB / 1024 + int64_t(erasesIn(c.offset, c.size)) * t.eraseSectorMs * 1000;
        break;
    case 2:
        us += int64_t(erasesIn(c.offset, 1)) * t.eraseSectorMs * 1000;
        break;
    case 5: {
        int64_t bytes = 0;
        for (uint32_t i = 0; i < c.size && i < 4096; ++i)
            bytes += readWord(c.buffer + i * kVerifyEntryBytes + 4);
        us += bytes * t.verifyUsPerKiB / 1024;
        break;
    }
    case 8:
        us += int64_t(t.eraseSectorMs) * 1000 + int64_t(kRfCrcBytes) * t.verifyUsPerKiB / 1024;
        break;
    default:
        break;
    }
    return int((us + 999) / 1000);
}

// Stale epochs and empty queues are ignored. The command at the front is removed, executed, marked
// done, and its mailbox freed if it still belongs to this command.
void SimPhone::completeCommand(unsigned epoch)
{
    uint32_t event = 0;
    bool send = false;
    {
        std::lock_guard lock(m_lock);
        if (epoch != m_epoch || m_queue.empty())
            return;
        const int index = m_queue.front();
        m_queue.pop_front();
        m_busy = false;
        SimProgrammerCommand &c = m_commands[index];
        const bool ack = executeLocked(c);
        c.done = true;
        Mailbox &box = m_mailboxes[c.mailbox];
        if (box.pending && box.pendingNumber == c.number)
            box.pending = false;
        if (ack) {
            // std::exchange clears the finish flag only when a finish completes. A dropped
            // acknowledgement leaves c.acknowledged false.
            const bool finishAckLost = c.code == 4 && std::exchange(m_faults.dropFinishAck, false);
            if (m_faults.dropAcks.erase(c.number) || finishAckLost) {
                note(QStringLiteral("command #%1: acknowledgement withheld").arg(c.number));
            } else {
                c.acknowledged = true;
                // Code 8 is acknowledged with its own event; other codes get kEventTaken plus the
                // mailbox number, so mailbox 1 answers kEventTaken + 1.
                event = c.code == 8 ? kEventRfCrcDone : kEventTaken + uint32_t(c.mailbox);
                send = true;
            }
        }
        m_changed.notify_all();
    }
    // The acknowledgement goes out after the state says the command is done, so the host
    // may reuse the mailbox and buffer the moment it sees it.
    if (send)
        sendEvent(event);
    // The next command starts only if nothing raised the epoch while the event was sent.
    std::lock_guard lock(m_lock);
    if (epoch == m_epoch)
        kickLocked();
}

// --- the programmer: commands ---------------------------------------------------------------------------

bool SimPhone::executeLocked(SimProgrammerCommand &c)
{
    // An unknown code gets a problem and no acknowledgement. A successful command without its own
    // result reads "ok".
    bool ack = false;
    switch (c.code) {
    case 1: ack = programLocked(c); break;
    case 2: ack = sectionStartLocked(c); break;
    case 4: ack = finishLocked(c); break;
    case 5: ack = verifyLocked(c); break;
    case 8: ack = rfCrcLocked(c); break;
    default:
        problem(QStringLiteral("command #%1 with unknown code %2 in mailbox %3").arg(c.number).arg(c.code).arg(c.mailbox));
        c.result = QStringLiteral("unknown command");
        return false;
    }
    if (ack && c.result.isEmpty())
        c.result = QStringLiteral("ok");
    return ack;
}

// Erases each sector covering the range once per run and forgets the programmed ranges inside it.
// A second chunk in an already erased sector costs no erase.
void SimPhone::eraseForSessionLocked(uint32_t offset, uint32_t count)
{
    for (const SimFlash::Sector &s : m_flash->sectorsIn(offset, count)) {
        if (m_erasedThisRun.count(s.offset))
            continue;
        m_flash->eraseSector(s.offset);
        m_erasedThisRun.insert(s.offset);
        removeRange(m_programmed, s.offset, s.offset + s.size);
        note(QStringLiteral("erase %1+%2").arg(hex(s.offset), hex(s.size)));
    }
}

// A start after finish is only noted. An offset beyond the flash fails without an acknowledgement.
bool SimPhone::sectionStartLocked(SimProgrammerCommand &c)
{
    if (m_finished)
        problem(QStringLiteral("command #%1: section start after the finish command").arg(c.number));
    if (c.offset >= m_flash->size()) {
        problem(QStringLiteral("command #%1: section start at flash offset %2, beyond the flash (%3 bytes)")
                    .arg(c.number).arg(hex(c.offset), hex(m_flash->size())));
        c.result = QStringLiteral("offset beyond the flash");
        return false;
    }
    // The buffer field names data buffer m of mailbox m: by its number or by its address.
    if (c.buffer != uint32_t(c.mailbox) && bufferIndexLocked(c.buffer) != c.mailbox)
        problem(QStringLiteral("command #%1: section start names buffer %2, not data buffer %3 of its mailbox")
                    .arg(c.number).arg(hex(c.buffer)).arg(c.mailbox));
    if (c.size != kSectionStartSize)
        problem(QStringLiteral("command #%1: section start with size %2 (0x10000 expected)").arg(c.number).arg(hex(c.size)));
    if (c.reserved != 0)
        problem(QStringLiteral("command #%1: last record word %2 (0 expected)").arg(c.number).arg(hex(c.reserved)));
    // Count 1 erases just the sector holding the offset, and the section expects its next chunk at
    // this offset.
    m_sectionOpen = true;
    m_sectionNext = c.offset;
    eraseForSessionLocked(c.offset, 1);
    note(QStringLiteral("#%1 section start %2").arg(c.number).arg(hex(c.offset)));
    return true;
}

// Order and reserved-word deviations are only noted. A non-buffer address, a size of 0 or larger
// than the buffer, or a chunk outside the flash fails without an acknowledgement. After a section
// start at 0x10000 and a 0x800-byte chunk, the next chunk must start at 0x10800.
bool SimPhone::programLocked(SimProgrammerCommand &c)
{
    if (m_finished)
        problem(QStringLiteral("command #%1: program chunk after the finish command").arg(c.number));
    if (!m_sectionOpen)
        problem(QStringLiteral("command #%1: program chunk at %2 outside a started section").arg(c.number).arg(hex(c.offset)));
    else if (c.offset != m_sectionNext)
        problem(QStringLiteral("command #%1: program chunk at %2 does not continue its section (next byte %3)")
                    .arg(c.number).arg(hex(c.offset), hex(m_sectionNext)));
    if (c.reserved != 0)
        problem(QStringLiteral("command #%1: last record word %2 (0 expected)").arg(c.number).arg(hex(c.reserved)));
    const int buffer = bufferIndexLocked(c.buffer);
    if (buffer < 0) {
        problem(QStringLiteral("command #%1: program chunk from %2, which is no data buffer").arg(c.number).arg(hex(c.buffer)));
        c.result = QStringLiteral("not a data buffer");
        return false;
    }
    if (c.size == 0 || c.size > m_options.bufferSize) {
        problem(QStringLiteral("command #%1: program chunk of %2 bytes (buffers hold %3)")
                    .arg(c.number).arg(c.size).arg(m_options.bufferSize));
        c.result = QStringLiteral("bad size");
        return false;
    }
    if (!m_flash->contains(c.offset, c.size)) {
        problem(QStringLiteral("command #%1: program chunk %2+%3 runs past the end of the flash")
                    .arg(c.number).arg(hex(c.offset), hex(c.size)));
        c.result = QStringLiteral("beyond the flash");
        return false;
    }
    eraseForSessionLocked(c.offset, c.size);
    // Checked after the erase and before recording this chunk, so only bytes already programmed
    // since the last erase count as twice.
    const auto twice = firstOverlap(m_programmed, c.offset, c.offset + c.size);
    if (twice.first != twice.second)
        problem(QStringLiteral("command #%1: flash bytes %2..%3 programmed twice without an erase")
                    .arg(c.number).arg(hex(twice.first), hex(twice.second - 1)));
    // Programs the bytes the host left in the buffer, read from core memory.
    m_flash->program(c.offset, readMemory(c.buffer, int(c.size)));
    addRange(m_programmed, c.offset, c.offset + c.size);
    m_sectionNext = c.offset + c.size;
    note(QStringLiteral("#%1 program %2+%3 from buffer %4").arg(c.number).arg(hex(c.offset), hex(c.size)).arg(buffer));
    return true;
}

bool SimPhone::verifyLocked(SimProgrammerCommand &c)
{
    if (m_finished)
        problem(QStringLiteral("command #%1: verify after the finish command").arg(c.number));
    const int buffer = bufferIndexLocked(c.buffer);
    if (buffer < 0) {
        problem(QStringLiteral("command #%1: verify list in %2, which is no data buffer").arg(c.number).arg(hex(c.buffer)));
        c.result = QStringLiteral("not a data buffer");
        return false;
    }
    // The list must fit in the buffer: 0x1000 bytes hold at most 341 entries (4092 bytes).
    if (c.size == 0 || uint64_t(c.size) * kVerifyEntryBytes > m_options.bufferSize) {
        problem(QStringLiteral("command #%1: verify list of %2 entries (buffers hold %3 bytes)")
                    .arg(c.number).arg(c.size).arg(m_options.bufferSize));
        c.result = QStringLiteral("bad list size");
        return false;
    }
    QString mismatch;
    RangeMap checked;
    for (uint32_t i = 0; i < c.size; ++i) {
        const uint32_t at = c.buffer + i * kVerifyEntryBytes;
        const uint32_t offset = readWord(at), length = readWord(at + 4), crc = readWord(at + 8);
        // An entry outside the flash counts as a mismatch and covers nothing.
        if (!m_flash->contains(offset, length)) {
            if (mismatch.isEmpty())
                mismatch = QStringLiteral("entry %1 (%2+%3) lies outside the flash").arg(i).arg(hex(offset), hex(length));
            continue;
        }
        addRange(checked, offset, offset + length);
        const uint32_t want = simcrc::blockListValue(simcrc::crc24(m_flash->read(offset, int(length))));
        // Only the first mismatch is kept for the message.
        if (crc != want && mismatch.isEmpty())
            mismatch = QStringLiteral("entry %1 (%2+%3): CRC %4, the flash gives %5")
                           .arg(i).arg(hex(offset), hex(length), hex(crc), hex(want));
    }
    // Programmed minus checked: programmed [0,0x2000) with a list covering [0,0x1800) reports
    // bytes 0x1800..0x1fff. Only the first gap is reported.
    RangeMap unchecked = m_programmed;
    for (const auto &[b, e] : checked)
        removeRange(unchecked, b, e);
    if (!unchecked.empty())
        problem(QStringLiteral("command #%1: the verify list leaves programmed bytes %2..%3 unchecked")
                    .arg(c.number).arg(hex(unchecked.begin()->first), hex(unchecked.begin()->second - 1)));
    // The injected failure is consumed even when a real mismatch already exists.
    if (m_faults.failVerify) {
        m_faults.failVerify = false;
        if (mismatch.isEmpty())
            mismatch = QStringLiteral("mismatch injected");
    }
    if (!mismatch.isEmpty()) {
        // The programmer reports nothing and stops: the host waits for an acknowledgement in vain.
        m_stalled = true;
        c.result = QStringLiteral("verify failed: ") + mismatch;
        note(QStringLiteral("#%1 verify failed: %2").arg(c.number).arg(mismatch));
        return false;
    }
    note(QStringLiteral("#%1 verify %2 blocks ok").arg(c.number).arg(c.size));
    return true;
}

// Non-zero fields are only noted. The run counts as finished for programmerFinished, and later
// program, section or verify commands still run but are noted.
bool SimPhone::finishLocked(SimProgrammerCommand &c)
{
    if (c.offset != 0 || c.buffer != 0 || c.size != 0 || c.reserved != 0)
        problem(QStringLiteral("command #%1: finish with non-zero fields (%2, %3, %4, %5)")
                    .arg(c.number).arg(hex(c.offset), hex(c.buffer), hex(c.size), hex(c.reserved)));
    m_finished = true;
    m_sectionOpen = false;
    note(QStringLiteral("#%1 finish").arg(c.number));
    return true;
}

// Recomputes the RF calibration CRC over the flash and stores it in the calibration area:
// the sector holding the CRC word is read, erased and written back with the new word.
bool SimPhone::rfCrcLocked(SimProgrammerCommand &c)
{
    const uint32_t p = physical(c.offset);
    // The offset must lie in the flash window, and the area must hold kRfCrcOffset + 4 bytes from
    // there.
    if (!inFlashWindow(p) || !m_flash->contains(p - m_flashBase, kRfCrcOffset + 4)) {
        problem(QStringLiteral("command #%1: RF calibration CRC for %2, which is no calibration area in the flash")
                    .arg(c.number).arg(hex(c.offset)));
        c.result = QStringLiteral("not in the flash");
        return false;
    }
    const uint32_t base = p - m_flashBase;
    const uint32_t crc = simcrc::crc24(m_flash->read(base, int(kRfCrcBytes)));
    const uint32_t at = base + kRfCrcOffset;
    // The CRC word is little-endian. Each sector it touches is read, patched, erased and
    // programmed back. The position test keeps only the bytes that fall inside the current sector,
    // so a word straddling two sectors is split between them. m_programmed and m_erasedThisRun are
    // not changed.
    for (const SimFlash::Sector &s : m_flash->sectorsIn(at, 4)) {
        QByteArray content = m_flash->read(s.offset, int(s.size));
        const QByteArray word = simframe::le32(crc);
        for (int i = 0; i < 4; ++i) {
            const qsizetype pos = qsizetype(at) + i - s.offset;
            if (pos >= 0 && pos < content.size())
                content[pos] = word[i];
        }
        m_flash->eraseSector(s.offset);
        m_flash->program(s.offset, content);
    }
    note(QStringLiteral("#%1 RF calibration CRC %2 stored at %3").arg(c.number).arg(hex(crc), hex(at)));
    return true;
}
