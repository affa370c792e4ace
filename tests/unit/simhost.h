#pragma once

// A host written by hand for tests: it drives a simulated handset step by step with the
// product's low-level ports (UartPort, UsbPort) and frame encoders (HostFrame), or straight
// into a phone's core (DirectTestHost), through host mode, the ramrun start and the
// programmer's mailbox protocol. The link-class and worker tests use it to bring a handset
// into a known state, and to compare with what the product does.
//
//     SimSerialPhone phone(3, dir.path(), options);
//     UartTestHost host(3);
//     ASSERT_TRUE(host.lockXcpu() && host.enterHostMode());
//     ASSERT_TRUE(host.loadRamrun({{0xA1C00000, {1, 2, 3}}}));
//     const auto uid = host.readUid();
//     const auto block = host.readProgrammerBlock();
//     EXPECT_EQ(host.download({{0x02000000, words}}, *block), 1);

#include "simhandset/simcapture.h"
#include "simhandset/simphone.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <memory>
#include <optional>

class UartPort;
class UsbPort;

// A section of an image or of the programmer, at its target address.
struct HostSection {
    uint32_t address = 0;
    QList<uint32_t> words;
};

// The programmer's control block as the host reads it.
struct ProgrammerBlock {
    uint32_t block = 0;
    uint32_t mailbox[2] = {};
    uint32_t buffer[3] = {};
    uint32_t bufferBytes = 0;
};

class TestHost
{
public:
    enum class Form { Uart, Usb };  // which link's sequences the host follows

    explicit TestHost(Form form) : m_form(form) {}
    virtual ~TestHost() = default;
    Form form() const { return m_form; }

    // --- the link ---------------------------------------------------------------------
    virtual bool writeWord(uint32_t address, uint32_t value) = 0;
    virtual bool writeBytes(uint32_t address, const QByteArray &bytes) = 0;  // one 0x83 frame
    virtual bool writeRegister(int reg, uint8_t value) = 0;
    virtual std::optional<uint32_t> readWord(uint32_t address) = 0;
    virtual std::optional<uint8_t> readRegister(int reg) = 0;
    // count words from address: one 0x03 block read (USB), count 0x02 reads (serial)
    virtual std::optional<QList<uint32_t>> readWords(uint32_t address, int count) = 0;
    // The next event word, skipping replies; nothing when none came within timeoutMs.
    virtual std::optional<uint32_t> nextEvent(int timeoutMs) = 0;
    // USB form: finds the handset again after it restarted.
    virtual bool reconnect() { return false; }

    // --- steps -------------------------------------------------------------------------
    // The next event must be word.
    bool expectEvent(uint32_t word, int timeoutMs = 6000);
    bool writeWords(uint32_t address, const QList<uint32_t> &words);
    bool lockXcpu();       // serial form
    bool enterHostMode();  // by form, boot patch included
    bool applyBootPatch();
    // A round trip (reads the presence register): every request sent before has been
    // handled by the handset when it returns true.
    bool sync();
    // Loads the sections in blocks of 1024 words and starts the programmer (0x81C000A0 :=
    // 0xFF, host register 5 := 0xFF); loadRamrun then waits for the start events
    // (0xFF000004, 0x57 over the serial link, 0xF0).
    bool startRamrun(const QList<HostSection> &ramrun);
    bool loadRamrun(const QList<HostSection> &ramrun);
    std::optional<uint32_t> readUid(int timeoutMs = 3000);  // the first event, raw
    std::optional<ProgrammerBlock> readProgrammerBlock();
    // A command into a mailbox: record with code 0, then the code (twoSteps), or whole.
    bool writeCommand(uint32_t mailbox, uint32_t code, uint32_t offset, uint32_t buffer, uint32_t size,
                      bool twoSteps = true);

    // A whole download of sections (flash address & 0x00FFFFFF is the flash offset):
    // pipelined as over the serial link (two commands in flight, three buffers), or one
    // command at a time as over USB. The acknowledgements must come exactly in the order
    // the commands were issued. A section start names its data buffer by address when
    // pipelined and by number otherwise (the programmer takes both). Result: 1 done; -2 an acknowledgement missing, -3 a
    // write failed, -4 the verify not acknowledged, -5 the finish not acknowledged, -1 a
    // buffer size of 0.
    int download(const QList<HostSection> &sections, const ProgrammerBlock &block, bool pipelined,
                 int ackTimeoutMs = 6000);
    // The verify list of the sections: offset, length, CRC for every 32 KB block.
    static QList<uint32_t> blockList(const QList<HostSection> &sections);

private:
    Form m_form;
};

// Over the product's serial port, opened on COM<n> (XON/XOFF, as the tools use it).
class UartTestHost : public TestHost
{
public:
    explicit UartTestHost(int com, int baud = 921600);
    ~UartTestHost() override;
    bool isOpen() const;
    UartPort &port() { return *m_port; }

    bool writeWord(uint32_t address, uint32_t value) override;
    bool writeBytes(uint32_t address, const QByteArray &bytes) override;
    bool writeRegister(int reg, uint8_t value) override;
    std::optional<uint32_t> readWord(uint32_t address) override;
    std::optional<uint8_t> readRegister(int reg) override;
    std::optional<QList<uint32_t>> readWords(uint32_t address, int count) override;
    std::optional<uint32_t> nextEvent(int timeoutMs) override;

private:
    std::optional<uint32_t> readReply(uint8_t command, uint32_t address, int dataSize);
    std::unique_ptr<UartPort> m_port;
};

// Over the product's USB port, on the first free handset of vendor 0x3C2B.
class UsbTestHost : public TestHost
{
public:
    UsbTestHost();
    ~UsbTestHost() override;
    bool isOpen() const;
    UsbPort &port() { return *m_port; }

    bool writeWord(uint32_t address, uint32_t value) override;
    bool writeBytes(uint32_t address, const QByteArray &bytes) override;
    bool writeRegister(int reg, uint8_t value) override;
    std::optional<uint32_t> readWord(uint32_t address) override;
    std::optional<uint8_t> readRegister(int reg) override;
    std::optional<QList<uint32_t>> readWords(uint32_t address, int count) override;
    std::optional<uint32_t> nextEvent(int timeoutMs) override;
    bool reconnect() override;

private:
    std::optional<uint32_t> readReply(uint8_t command, uint32_t address, int dataSize);
    std::unique_ptr<UsbPort> m_port;
};

// Straight into a phone's core, no link: requests in the form of the phone's link, what it
// sends taken from a capture transport. Quick and exact, for the strict checks.
class DirectTestHost : public TestHost
{
public:
    explicit DirectTestHost(SimPhone &phone);

    SimCaptureLink &capture() { return m_capture; }
    // How long a read waits for its reply (1000 ms unless set).
    void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }
    // A request frame exactly as given.
    void send(uint8_t command, uint32_t address, const QByteArray &data);

    bool writeWord(uint32_t address, uint32_t value) override;
    bool writeBytes(uint32_t address, const QByteArray &bytes) override;
    bool writeRegister(int reg, uint8_t value) override;
    std::optional<uint32_t> readWord(uint32_t address) override;
    std::optional<uint8_t> readRegister(int reg) override;
    std::optional<QList<uint32_t>> readWords(uint32_t address, int count) override;
    std::optional<uint32_t> nextEvent(int timeoutMs) override;
    bool reconnect() override;

private:
    std::optional<QByteArray> readReply(uint8_t command, uint32_t address, int count);
    SimPhone &m_phone;
    SimCaptureLink m_capture;
    QList<uint32_t> m_events;  // events that came while a reply was awaited
    int m_replyTimeoutMs = 1000;
};
