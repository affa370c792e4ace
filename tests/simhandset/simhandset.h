#pragma once

// The simulated handset's core: host registers, a sparse memory map, the host commands,
// the log of host frames and the reply faults. It knows nothing of the link it sits on:
// a transport (the pseudo-terminal port, later a USB channel) hands it the request
// frames it took off the link and sends what the core gives it.
//
// Every public member is thread-safe. Hooks run on the transport's thread, without any
// lock of the core held, so they may call every public member (send events, read and
// write memory and registers). A transport must be detached (or destroyed) before its core.

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

// One frame the host sent, as the handset received it.
struct SimRequest {
    uint8_t command = 0;
    uint32_t address = 0;   // target address, or host-register number
    QByteArray data;        // the bytes after the address
    QByteArray raw;         // the whole frame with escapes removed (0xAD .. check)
    QByteArray wire;        // the bytes of this frame as they came over the link
    bool checkOk = true;    // false: the check byte was wrong and the frame was not executed
};

// One item for the transport to send.
struct SimOutgoing {
    QByteArray prefix;        // raw bytes sent first, exactly as given (injected garbage)
    QByteArray frame;         // unescaped frame; may be empty (raw bytes only)
    bool badEscape = false;   // serial link: send the frame with a broken escape sequence
    int delayMs = 0;          // hold this item (and everything queued after it) this long
};

class SimTransport
{
public:
    virtual ~SimTransport() = default;
    // Queues one item; called from any thread, must not block for long.
    virtual void transmit(const SimOutgoing &item) = 0;
};

class SimHandset
{
public:
    // Host command codes.
    enum Command : uint8_t {
        ReadHalf = 0x01,
        ReadWord = 0x02,
        ReadBlock = 0x03,
        ReadRegister = 0x04,
        WriteHalf = 0x81,
        WriteWord = 0x82,
        WriteBlock = 0x83,
        WriteRegister = 0x84,
    };
    static constexpr int kRegisterCount = 6;

    // Hook types. A request hook sees every well-formed request first and returns true
    // when it has dealt with it (no default handling, no reply). Write hooks run after the
    // value is stored. Read hooks may supply the value the host reads (a computed
    // register); the first hook that returns a value wins, else the stored value is read.
    // A memory read hook is asked once per 32-bit word (block reads ask for every word).
    using RequestHook = std::function<bool(const SimRequest &request)>;
    using MemoryWriteHook = std::function<void(uint32_t address, const QByteArray &bytes)>;
    using RegisterWriteHook = std::function<void(int reg, uint8_t value)>;
    using MemoryReadHook = std::function<std::optional<uint32_t>(uint32_t address)>;
    using RegisterReadHook = std::function<std::optional<uint8_t>(int reg)>;

    SimHandset();
    virtual ~SimHandset();
    SimHandset(const SimHandset &) = delete;
    SimHandset &operator=(const SimHandset &) = delete;

    // --- transport side ---------------------------------------------------------------
    // The transport that carries replies and events (nullptr: none; they are then lost).
    void attachTransport(SimTransport *transport);
    // Handles one request frame (unescaped). wire: the bytes as they came, for the log.
    // Called on the transport's thread.
    void handleFrame(const QByteArray &frame, const QByteArray &wire = {});
    // Records a link problem the transport saw (bad escape, stray bytes, ...).
    void noteProblem(const QString &text);

    // --- state, as the test sets and inspects it (no hooks run) ------------------------
    void writeMemory(uint32_t address, const QByteArray &bytes);
    QByteArray readMemory(uint32_t address, int count) const;
    void writeWord(uint32_t address, uint32_t value);
    uint32_t readWord(uint32_t address) const;
    void setRegister(int reg, uint8_t value);   // 0..5, others ignored
    uint8_t hostRegister(int reg) const;        // 0..5, others read 0
    void setMemoryFill(uint8_t fill);           // value of bytes never written (0 at start)
    void clearMemory();
    // Maps every memory address before it is used, for host requests and the accessors
    // above alike (e.g. to make the chip's 0x8... and 0xA... windows one memory);
    // nullptr: addresses as they are. Memory hooks still see the host's address.
    using AddressMap = uint32_t (*)(uint32_t address);
    void setAddressMap(AddressMap map);

    // --- hooks ---------------------------------------------------------------------------
    void addRequestHook(RequestHook hook);
    void addMemoryWriteHook(MemoryWriteHook hook);
    void addRegisterWriteHook(RegisterWriteHook hook);
    void addMemoryReadHook(MemoryReadHook hook);
    void addRegisterReadHook(RegisterReadHook hook);
    void clearHooks();

    // --- things to send ------------------------------------------------------------------
    void sendEvent(uint32_t word);                          // 0xAD 00 06 FF 00 w0..w3 check
    void sendReply(uint8_t id, const QByteArray &data);     // an unrequested reply-shaped frame
    void sendFrame(const QByteArray &frame);                // any unescaped frame
    void sendRaw(const QByteArray &bytes);                  // bytes exactly as given
    // Answers a read request (for request hooks that serve reads themselves): the reply
    // faults below apply, as to the core's own replies.
    void answerRead(uint8_t id, const QByteArray &data);

    // --- reply faults (each one-shot fault applies to the next reply sent) ---------------
    void injectGarbageBeforeNextReply(const QByteArray &bytes);
    void corruptNextReplyCheck();
    void corruptNextReplyEscape();
    void delayNextReply(int ms);
    void setReplyDelay(int ms);       // every reply, until set back to 0
    void dropNextReplies(int count);  // the requests are still executed and logged
    void clearFaults();

    // --- the log of host frames -----------------------------------------------------------
    QList<SimRequest> requests() const;
    int requestCount() const;
    void clearRequests();
    // Waits until at least count frames have been logged (counting from the last clear).
    bool waitForRequests(int count, int timeoutMs) const;
    // Waits until pred holds for the log (checked at once and after every new frame). pred
    // runs under the core's lock: it must only look at the list it is given.
    bool waitForRequests(const std::function<bool(const QList<SimRequest> &)> &pred, int timeoutMs) const;

    // Link and protocol problems seen so far (bad check or escape from the host, malformed
    // or unknown requests, bad register numbers). Tests of the product expect it empty.
    QList<QString> problems() const;
    // Forgets the problems seen so far (for a test that cut the host off on purpose).
    void clearProblems();
    int repliesSent() const;

private:
    struct Faults {
        QByteArray garbage;
        bool badCheck = false;
        bool badEscape = false;
        int delayOnceMs = 0;
        int delayEveryMs = 0;
        int drop = 0;
    };
    static constexpr uint32_t kPageSize = 4096;
    using Page = std::vector<uint8_t>;

    void execute(const SimRequest &request);
    void handleRead(const SimRequest &request);
    void transmit(const SimOutgoing &item);
    uint32_t wordForHost(uint32_t address);
    std::optional<uint8_t> registerForHost(int reg);
    void storeLocked(uint32_t address, const QByteArray &bytes);
    uint8_t byteLocked(uint32_t address) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_logChanged;
    SimTransport *m_transport = nullptr;
    std::unordered_map<uint32_t, Page> m_pages;
    uint8_t m_fill = 0;
    AddressMap m_addressMap = nullptr;
    uint8_t m_registers[kRegisterCount] = {};
    std::vector<RequestHook> m_requestHooks;
    std::vector<MemoryWriteHook> m_memoryWriteHooks;
    std::vector<RegisterWriteHook> m_registerWriteHooks;
    std::vector<MemoryReadHook> m_memoryReadHooks;
    std::vector<RegisterReadHook> m_registerReadHooks;
    Faults m_faults;
    QList<SimRequest> m_log;
    QList<QString> m_problems;
    int m_repliesSent = 0;
};
