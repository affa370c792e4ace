#pragma once

// A whole simulated handset: the core (simhandset.h) with the chip's boot ROM and the flash
// programmer that the tools load into its RAM, over a NOR flash that belongs to the handset.
// A test configures it in a few lines and puts it behind a link:
//
//     SimPhoneOptions o = SimPhoneOptions::forModel(0xB347);
//     o.uid = 0x11223344;
//     o.flashData = {{0x083FE000, factoryBlock}};
//     SimSerialPhone phone(3, dir.path(), o);      // simserialphone.h: COM3 in dir
//     SimUsbPhone usbPhone(backend, o);            // simusbphone.h: a device of vendor 0x3C2B
//     ... run the tool ...
//     EXPECT_EQ(phone.readFlash(0x08000000, image.size()), image);
//     EXPECT_TRUE(phone.problems().isEmpty()) << phone.problems().join('\n').toStdString();
//
// The boot ROM: chip id, presence register and flash-type word; the host-mode key (0x66 then
// 0x99 to 0xA1A25000) that arms host register 5 for 0xFD (host mode, event 0xFF000001) and
// 0xEE (restart: the handset leaves the link and comes back in boot-ROM state); the
// control word at 0x01A000A0; the boot-patch descriptor behind 0x81C00278; the USB
// boot-state chain behind 0x81E00FFC; the boot event 0xFFFFFFFF.
//
// The programmer: loaded with 0x83 block writes in host mode, started by 0x81C000A0 := 0xFF
// and host register 5 := 0xFF. It sends 0xFF000004, 0x57 (serial link only), 0xF0 and then
// the raw chip UID as an event, and publishes its control block (pointer at 0x81C0027C,
// block = word at pointer + 164; mailbox 0 at block + 4, mailbox 1 at block + 24, data
// buffers at the words block + 44/48/52, buffer size in bytes at block + 56). It runs one
// command at a time, in the order the commands were issued, and acknowledges each one with
// 0xF0 + mailbox (0xB0 for the RF calibration CRC) when it is done with it, buffer included.
//
// Memory: the chip's 0x8xxxxxxx and 0xAxxxxxxx windows are views of one
// physical memory, so 0x82000000 reads the first flash word of a flash based at 0x02000000.
// The flash is read at its addresses in every state; it is written only by the programmer.
//
// The phone's behaviour lives in hooks of the core: never call clearHooks() on a phone. A
// test may add hooks of its own; they run after the phone's (requests that the phone
// swallows, e.g. while it is unplugged, never reach them).
//
// Strictness: whatever the host does against the protocol lands in problems() (a tool test
// expects it empty): a mailbox written before its command was acknowledged, a data buffer
// written while a command still uses it, a program chunk outside a started section or not
// continuing it, a command record not written as the protocol says, bytes programmed twice
// without an erase, a verify list that leaves programmed bytes unchecked, a direct write to
// the flash, host mode or a restart without the key, a ramrun started outside host mode or
// without its start flag, the control word not restored, the boot patch not applied (or
// applied where no valid descriptor is), read requests in the wrong form for the link.

#include "simflash.h"
#include "simhandset.h"
#include "simscheduler.h"

#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

// Pacing and the time the handset takes. Zero everywhere: the handset answers at once
// (functional tests); benchmarks set what they model. Times are real milliseconds.
struct SimTiming {
    int hostModeEventMs = 0;   // register 5 := 0xFD to the event 0xFF000001
    int ramrunStartMs = 0;     // register 5 := 0xFF to the first start event
    int commandMs = 0;         // every programmer command, besides what follows
    int programUsPerKiB = 0;   // programming flash
    int eraseSectorMs = 0;     // one sector erase
    int verifyUsPerKiB = 0;    // reading flash for the verify CRCs
    // Serial link: 0 unpaced; > 0 every byte takes 10 bits at this baud rate, both ways;
    // -1 the same at the rate the host set on its side of the line.
    int uartBaud = 0;
    // USB: 0 unpaced; else bytes per second, both ways.
    int usbBytesPerSecond = 0;
};

// Bytes the flash holds when the handset is made (a factory block, calibration data ...).
struct SimFlashData {
    uint32_t address = 0;  // target address (any window), or a flash offset
    QByteArray bytes;
};

// A RAM section as the host should load it (see expectedRamrun).
struct SimRamSection {
    uint32_t address = 0;
    QList<uint32_t> words;
};

struct SimPhoneOptions {
    // --- chip ---------------------------------------------------------------------------
    uint16_t model = 0xB341;            // 0xB341, 0xB342 (also 0xB34A), 0xB347, or any other
    std::optional<uint32_t> chipIdWord; // word at 0x01A24000; default (model & 0x7FFF) << 16
    uint32_t uid = 0x5A17C0DE;          // the raw chip UID, sent after the programmer starts
    bool sendsUid = true;               // false: the programmer never sends the UID event
    uint32_t presenceValue = 0x09120711;
    uint32_t controlWord = 0x00400000;  // 0x01A000A0 after power-on (bit 0x400000: USB patch)
    // Boot-patch descriptor: the word at 0x81C00278. 0: none. Otherwise the tag and the two
    // patch words are placed at pointer + 4, + 8, + 12 (wherever it points).
    uint32_t bootPatchPointer = 0;
    uint32_t bootPatchTag = 0xB0075EC7;
    uint32_t bootPatchWords[2] = {0x3C08A1C0, 0x25080400};
    // The boot-state word S that the USB host reads: -1 follows the state (1 in host mode
    // and while the programmer runs, 0 otherwise); 0 or 1 fixes it.
    int bootStateWord = -1;

    // --- flash --------------------------------------------------------------------------
    std::optional<uint32_t> flashBase;     // default 0x08000000 for B347, else 0x02000000
    uint32_t flashSize = 4u << 20;
    QList<SimSectorRun> sectorMap;         // empty: 4 KB sectors
    std::optional<uint32_t> flashTypeWord; // word at 0xA1A04410; default from flashSize
    QList<SimFlashData> flashData;         // loaded when the handset is made

    // --- programmer ---------------------------------------------------------------------
    uint32_t bufferSize = 16384;           // bytes per data buffer, as the control block says
    // When not empty, the programmer starts only when RAM holds exactly these sections
    // (a check that the host loaded the right programmer file for the chip).
    QList<SimRamSection> expectedRamrun;

    // --- life ---------------------------------------------------------------------------
    bool plugged = true;                   // plugged in (powered) when made
    bool bootEventAtPowerOn = false;       // send 0xFFFFFFFF after every power-on
    int bootEventDelayMs = 20;
    int reenumerateDelayMs = 20;           // after a restart; -1: never comes back
    uint16_t usbVendorId = 0x3C2B;
    uint16_t usbProductId = 0x0001;
    // Ids the device shows when it comes back from a restart (0: the ones above). The
    // writers' programming adapter (0xC001:0x0002) comes back as a plain handset.
    uint16_t usbVendorAfterRestart = 0;
    uint16_t usbProductAfterRestart = 0;

    SimTiming timing;

    // The defaults for a chip model (flash base, chip id).
    static SimPhoneOptions forModel(uint16_t model);
    uint32_t effectiveFlashBase() const;
    uint32_t effectiveChipIdWord() const;
    uint32_t effectiveFlashTypeWord() const;
};

// One programmer command as the handset ran it.
struct SimProgrammerCommand {
    int number = 0;    // 1 = first command since the programmer started
    int mailbox = 0;
    uint32_t code = 0, offset = 0, buffer = 0, size = 0, reserved = 0;
    bool done = false;          // ran to its end
    bool acknowledged = false;  // its event was sent
    QString result;             // "ok", or why it failed
};

class SimPhone : public SimHandset
{
public:
    enum class Link { Uart, Usb };
    enum class State { Unplugged, BootRom, HostMode, Ramrun, Hung };

    // Physical addresses of the chip (the host may use the 0x8/0xA windows).
    static constexpr uint32_t kChipIdAddress = 0x01A24000;
    static constexpr uint32_t kPresenceAddress = 0x01A24004;
    static constexpr uint32_t kFlashTypeAddress = 0x01A04410;
    static constexpr uint32_t kKeyAddress = 0x01A25000;
    static constexpr uint32_t kControlWordAddress = 0x01A000A0;
    static constexpr uint32_t kPatchTargets[2] = {0x01A0440C, 0x01A04418};
    static constexpr uint32_t kPatchPointerAddress = 0x01C00278;
    static constexpr uint32_t kStartFlagAddress = 0x01C000A0;
    static constexpr uint32_t kProgrammerPointerAddress = 0x01C0027C;
    static constexpr uint32_t kBootStatePointerAddress = 0x01E00FFC;
    static constexpr uint32_t kBootPatchTag = 0xB0075EC7;
    // Event words.
    static constexpr uint32_t kEventBoot = 0xFFFFFFFF;
    static constexpr uint32_t kEventHostMode = 0xFF000001;
    static constexpr uint32_t kEventRamrunStarted = 0xFF000004;
    static constexpr uint32_t kEventRamrunSerial = 0x57;
    static constexpr uint32_t kEventTaken = 0xF0;
    static constexpr uint32_t kEventRfCrcDone = 0xB0;

    // Where the programmer puts its structures (in the 0x8... window, as it reports them).
    static constexpr uint32_t kProgrammerInfo = 0x81D00000;   // the word at 0x81C0027C
    static constexpr uint32_t kControlBlock = 0x81D00400;     // the word at info + 164
    static constexpr uint32_t kFirstBuffer = 0x81D01000;

    // The physical address behind a target address.
    static uint32_t physical(uint32_t address);

    // A handset on no link yet: the transports (SimSerialPhone, SimUsbPhone) build on it;
    // alone it serves tests that hand it frames (handleFrame) with a transport of their own.
    explicit SimPhone(Link link, const SimPhoneOptions &options = {});
    ~SimPhone() override;

    Link link() const { return m_link; }
    SimPhoneOptions options() const;
    // Changes the options, e.g. for another handset on the same cable: unplug(), change the
    // UID, model or presence value, plugIn(). What the boot ROM and the programmer show
    // takes effect at the next power-on or programmer start, faults and timing at once. The
    // flash (base, size, sector map, content) is the phone's for life: those fields are
    // kept as they are; use flash() to change the content.
    void changeOptions(const std::function<void(SimPhoneOptions &)> &edit);

    // --- the flash ----------------------------------------------------------------------
    SimFlash &flash() { return *m_flash; }
    const SimFlash &flash() const { return *m_flash; }
    uint32_t flashBase() const { return m_flashBase; }
    // Flash offset of a target address in the flash window (any window); any other value
    // is taken as a flash offset already.
    uint32_t flashOffset(uint32_t address) const;
    QByteArray readFlash(uint32_t address, int count) const;
    // Puts bytes into the flash as they are (no erase needed). Bytes that would lie outside
    // the flash are a mistake of the test: they are reported in problems().
    void loadFlash(uint32_t address, const QByteArray &bytes);

    // --- life of the handset --------------------------------------------------------------
    State state() const;
    bool waitForState(State state, int timeoutMs) const;
    bool xcpuStopped() const;  // host register 0 was set to 8 since power-on
    int xcpuLockCount() const; // times host register 0 was set to 8 since power-on
    // Powers the handset on in boot-ROM state (RAM cleared, the flash kept), on its link.
    // On a handset that is plugged in already it is a power cycle in place.
    void plugIn();
    // Takes the handset away: it answers nothing (over USB the device leaves the bus).
    void unplug();
    // The chip stops answering but stays on its link, until plugIn() or a restart.
    void hang();
    void sendBootEvent();
    // What register 5 := 0xEE does: off the link, back after reenumerateDelayMs.
    void restart();
    int powerOnCount() const;

    // --- the programmer -------------------------------------------------------------------
    // Commands since the programmer last started, in the order issued (running ones too).
    QList<SimProgrammerCommand> commands() const;
    // Waits until count commands have run to their end (acknowledged or not).
    bool waitForCommands(int count, int timeoutMs) const;
    // Waits until no command is queued or running and nothing else is scheduled.
    bool waitIdle(int timeoutMs) const;
    bool programmerFinished() const;  // the finish command has run
    uint32_t mailboxAddress(int mailbox) const;
    uint32_t bufferAddress(int buffer) const;
    // Short lines of what the handset did ("host mode", "erase 0x3f000+0x1000", ...).
    QStringList activity() const;
    // A test's hook that sees each programmer command the moment the host issues it (its
    // code word arrives), before the programmer takes it: number, done and result are not
    // set yet. It runs where request hooks run (over USB inside the host's bulk write).
    using IssueHook = std::function<void(const SimProgrammerCommand &command)>;
    void addIssueHook(IssueHook hook);

    // --- faults ---------------------------------------------------------------------------
    // The n-th command of the programmer's current (or next) run is carried out, but its
    // acknowledgement is never sent (1 = first command).
    void dropAckOfCommand(int n);
    // The next finish command is carried out (the flash holds what was programmed) but
    // its acknowledgement is never sent.
    void dropAckOfNextFinish();
    // The next verify command finds a mismatch whatever the flash holds.
    void failNextVerify();
    // The next read reply carries extraWords more 32-bit words than were asked for.
    void replyWithExtraWords(int extraWords);
    void setReenumerateDelay(int ms);  // -1: a restarted handset never comes back
    virtual void setTiming(const SimTiming &timing);
    SimTiming timing() const;

protected:
    // The link-specific part of unplugging and plugging (USB: the device leaves the bus /
    // comes back under a new address). Called without the phone's lock.
    virtual void leaveLink() {}
    virtual void joinLink() {}
    // What a restart does to the link (by default what unplugging does).
    virtual void leaveLinkForRestart() { leaveLink(); }
    // Derived classes call this at the end of their constructor: a handset made plugged
    // joins its link and sends its boot event if configured.
    void startLife();
    // Derived destructors call this first: no more scheduled activity, no more hooks.
    void stopActivity();

private:
    struct Mailbox {
        bool pending = false;   // a command issued from it is not done yet
        int pendingNumber = 0;
        uint32_t written = 0;   // bytes of the record written since the last command (bit mask)
    };
    struct Faults {
        std::set<int> dropAcks;
        bool dropFinishAck = false;
        bool failVerify = false;
        int extraWords = 0;
    };
    struct Range {
        uint32_t begin = 0, end = 0;  // [begin, end)
    };

    // hooks
    bool onRequest(const SimRequest &request);
    void onMemoryWrite(uint32_t address, const QByteArray &bytes);
    void onRegisterWrite(int reg, uint8_t value);

    // all with m_lock held
    void problem(const QString &text);
    void note(const QString &text);
    void setStateLocked(State state);
    void powerOnLocked();
    void enterHostModeLocked();
    bool startProgrammerLocked();
    void programmerWriteLocked(uint32_t physicalAddress, int count);
    void issueLocked(int mailbox, bool wholeRecord, bool fullRecord);
    void kickLocked();
    int estimateMsLocked(const SimProgrammerCommand &command) const;
    bool executeLocked(SimProgrammerCommand &command);
    bool sectionStartLocked(SimProgrammerCommand &command);
    bool programLocked(SimProgrammerCommand &command);
    bool verifyLocked(SimProgrammerCommand &command);
    bool finishLocked(SimProgrammerCommand &command);
    bool rfCrcLocked(SimProgrammerCommand &command);
    void eraseForSessionLocked(uint32_t offset, uint32_t count);
    int bufferIndexLocked(uint32_t address) const;
    uint32_t bufferStrideLocked() const;
    bool inFlashWindow(uint32_t physicalAddress) const;
    void serveOversizedRead(const SimRequest &request, int extraWords);

    void completeCommand(unsigned epoch);
    void powerOnLater(int delayMs, unsigned epoch);

    const Link m_link;
    std::shared_ptr<SimFlash> m_flash;
    uint32_t m_flashBase = 0;
    SimScheduler m_scheduler;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    SimPhoneOptions m_options;
    State m_state = State::Unplugged;
    unsigned m_epoch = 0;         // changes at every power-on, restart, host mode, programmer start
    int m_powerOns = 0;
    bool m_active = true;         // false once stopActivity() ran
    int m_keyStage = 0;           // 2: the host-mode key is armed
    bool m_xcpuStopped = false;
    int m_xcpuLocks = 0;
    bool m_patchWritten = false;
    bool m_entryChecked = false;  // control word and boot patch checked since host mode
    uint32_t m_patchPointer = 0;  // the descriptor pointer at host-mode entry
    std::optional<std::pair<uint32_t, uint32_t>> m_patchExpected;  // the patch the host owes
    qint64 m_ramrunBytes = 0;     // block-written in host mode since the last start
    Faults m_faults;
    QStringList m_activity;

    // the programmer's run
    Mailbox m_mailboxes[2];
    QList<SimProgrammerCommand> m_commands;  // every command of this run
    std::deque<int> m_queue;                 // indexes into m_commands not done yet
    bool m_busy = false;                     // the front of the queue is running
    bool m_stalled = false;                  // a verify failed: the programmer stopped
    bool m_finished = false;
    bool m_sectionOpen = false;
    uint32_t m_sectionNext = 0;
    std::set<uint32_t> m_erasedThisRun;      // sector offsets
    std::map<uint32_t, uint32_t> m_programmed;  // programmed ranges of this run, begin -> end
};
