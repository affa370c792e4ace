#pragma once

// Test rigs for the target-command classes: a simulated handset core on the far end of a
// real pseudo-terminal (Fastpf_top) or behind the USB backend (Fastpf_usb), and a small
// flash programmer made of hooks on that core: it answers the host-mode and ramrun starts,
// takes mailbox commands, programs a flash model, checks the verify list against it and
// acknowledges, and keeps a log of the commands and of where each acknowledgement went out
// relative to the host's frames. It can hold an acknowledgement back until the next command
// arrives, or refuse one, which the order and result-code tests need; complete downloads
// run against the whole simulated handset instead (fastpf_phone_test.cpp).

#include "common/crc24.h"
#include "download/jobstate.h"
#include "link/fastpf_top.h"
#include "link/fastpf_usb.h"
#include "link/lodimage.h"
#include "link/programmermailbox.h"
#include "platform/profile.h"
#include "simhandset/simframe.h"
#include "simhandset/simphone.h"
#include "simhandset/simserialhandset.h"
#include "simhandset/simusb.h"
#include "testscopes.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace fastpfsim {

constexpr uint16_t kVendor = UsbPort::kHandsetVendorId;

inline uint32_t le32At(const QByteArray &bytes, qsizetype offset)
{
    return simframe::readLe32(bytes, int(offset));
}

// ---- the USB side of a simulated handset core ---------------------------------------------------

// Carries the core's replies and events to the host through a simulated USB device; the
// requests the host writes to the device go to the core.
class UsbCoreLink : public SimTransport
{
public:
    UsbCoreLink(SimHandset &core, SimUsbDevicePtr device) : m_core(core), m_device(std::move(device))
    {
        m_device->setHandler([this](const QByteArray &packet) {
            m_core.handleFrame(packet);
            return QList<QByteArray>();
        });
        m_core.attachTransport(this);
    }
    ~UsbCoreLink() override
    {
        m_core.attachTransport(nullptr);
        m_device->setHandler({});
    }
    void transmit(const SimOutgoing &item) override
    {
        if (!item.prefix.isEmpty())
            m_device->queueIn(item.prefix);
        if (!item.frame.isEmpty())
            m_device->queueIn(item.frame);
    }

private:
    SimHandset &m_core;
    SimUsbDevicePtr m_device;
};

inline UsbDevicePtr findDevice(UsbBackend &backend, const QString &name)
{
    for (const UsbDevicePtr &d : backend.devices()) {
        if (d->name() == name)
            return d;
    }
    return nullptr;
}

// ---- images -------------------------------------------------------------------------------------------

struct Section
{
    uint32_t address = 0;
    QList<uint32_t> words;
};

inline QList<uint32_t> patternWords(int count, uint32_t seed)
{
    QList<uint32_t> words;
    words.reserve(count);
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        words.append(x);
    }
    return words;
}

// Writes the sections as a text image and returns its path.
inline QString writeImageFile(const QTemporaryDir &dir, const QString &name, const QList<Section> &sections)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    QByteArray text;
    for (const Section &s : sections) {
        text += QByteArray("@") + QByteArray::number(s.address, 16).rightJustified(8, '0') + "\n";
        for (uint32_t w : s.words)
            text += QByteArray::number(w, 16).rightJustified(8, '0') + "\n";
    }
    f.write(text);
    return path;
}

// ---- the flash programmer ------------------------------------------------------------------------------

struct MailboxCommand
{
    int mailbox = 0;
    uint32_t code = 0;
    uint32_t offset = 0;
    uint32_t buffer = 0;
    uint32_t size = 0;
    int frame = 0; // index in the core's frame log of the frame that completed the command
};

struct AckRecord
{
    uint32_t event = 0;
    int afterFrame = 0; // sent while the core handled this frame of its log
};

class ProgrammerSim
{
public:
    enum class AckMode {
        Immediate, // each command acknowledged as soon as its code is written
        Lazy,      // a command is acknowledged when the next one arrives; verify, finish and
                   // the RF CRC command at once (keeps two commands in flight for a serial host)
    };
    // What happens to a command instead of its acknowledgement.
    enum class Refusal {
        Burst,  // 501 unrelated events: the host gives up after its frame count
        Silent, // nothing at all: the host runs into its time budget
    };

    static constexpr uint32_t kPointer = 0x81C08000u;
    static constexpr uint32_t kBlock = 0x81C09000u;
    static constexpr uint32_t kBuffers[3] = {0x81D00000u, 0x81D40000u, 0x81D80000u};

    ProgrammerSim(SimHandset &core, bool serial, uint32_t bufferBytes = 4096 * 4)
        : m_core(core), m_serial(serial)
    {
        using namespace ProgrammerMailbox;
        core.writeWord(kControlPointer, kPointer);
        core.writeWord(kPointer + kControlBlockLink, kBlock);
        core.writeWord(kBlock, 0x1234);
        for (int i = 0; i < 3; ++i)
            core.writeWord(kBlock + kBufferOffsets[i], kBuffers[i]);
        setBufferBytes(bufferBytes);
        core.addMemoryWriteHook([this](uint32_t address, const QByteArray &bytes) { onWrite(address, bytes); });
        core.addRegisterWriteHook([this](int reg, uint8_t value) { onRegister(reg, value); });
    }
    // The host is done by now; the hooks must not outlive this object.
    ~ProgrammerSim() { m_core.clearHooks(); }
    ProgrammerSim(const ProgrammerSim &) = delete;
    ProgrammerSim &operator=(const ProgrammerSim &) = delete;

    void setBufferBytes(uint32_t bytes) { m_core.writeWord(kBlock + ProgrammerMailbox::kBufferSizeOffset, bytes); }
    static uint32_t mailboxAddress(int m)
    {
        return kBlock + (m == 0 ? ProgrammerMailbox::kMailbox0Offset : ProgrammerMailbox::kMailbox1Offset);
    }

    void setAckMode(AckMode mode)
    {
        std::lock_guard lock(m_mutex);
        m_mode = mode;
    }
    // The nth command (from 0) with this code is refused.
    void refuse(uint32_t code, int nth = 0, Refusal how = Refusal::Burst)
    {
        std::lock_guard lock(m_mutex);
        m_refusals[{code, nth}] = how;
    }
    // Event word sent right after the ramrun start, carrying the chip UID.
    void setUidWord(std::optional<uint32_t> word)
    {
        std::lock_guard lock(m_mutex);
        m_uid = word;
    }
    // Runs when a command's code arrives (on the core's thread), before it is answered.
    void onCommand(std::function<void(const MailboxCommand &)> hook)
    {
        std::lock_guard lock(m_mutex);
        m_commandHook = std::move(hook);
    }

    QList<MailboxCommand> commands() const
    {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }
    QList<AckRecord> acks() const
    {
        std::lock_guard lock(m_mutex);
        return m_acks;
    }
    bool verifyPassed() const
    {
        std::lock_guard lock(m_mutex);
        return m_verifyPassed;
    }
    // count bytes of the flash model from the offset (0xFF where nothing was programmed).
    QByteArray flash(uint32_t offset, int count) const
    {
        std::lock_guard lock(m_mutex);
        QByteArray out(count, char(0xFF));
        for (int i = 0; i < count; ++i) {
            const auto it = m_flash.find(offset + uint32_t(i));
            if (it != m_flash.end())
                out[i] = char(it->second);
        }
        return out;
    }
    int flashBytesWritten() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_flash.size());
    }

private:
    void onRegister(int reg, uint8_t value)
    {
        if (reg != 5)
            return;
        if (value == 0xFD) {
            m_core.sendEvent(0xFF000001u);
        } else if (value == 0xFF && m_core.readWord(0x81C000A0u) == 0xFF) {
            m_core.sendEvent(0xFF000004u);
            if (m_serial)
                m_core.sendEvent(0x57u);
            m_core.sendEvent(ProgrammerMailbox::kAckEvent);
            std::optional<uint32_t> uid;
            {
                std::lock_guard lock(m_mutex);
                uid = m_uid;
            }
            if (uid)
                m_core.sendEvent(*uid);
        }
    }

    void onWrite(uint32_t address, const QByteArray &bytes)
    {
        int mailbox = -1;
        if (address == mailboxAddress(0))
            mailbox = 0;
        else if (address == mailboxAddress(1))
            mailbox = 1;
        if (mailbox < 0 || bytes.size() < 4 || le32At(bytes, 0) == 0)
            return;
        const QByteArray record = m_core.readMemory(address, 20);
        MailboxCommand c;
        c.mailbox = mailbox;
        c.code = le32At(record, 0);
        c.offset = le32At(record, 4);
        c.buffer = le32At(record, 8);
        c.size = le32At(record, 12);
        c.frame = m_core.requestCount();

        std::function<void(const MailboxCommand &)> hook;
        {
            std::lock_guard lock(m_mutex);
            hook = m_commandHook;
        }
        if (hook)
            hook(c);

        bool ok = true;
        using namespace ProgrammerMailbox;
        if (c.code == ProgramChunk) {
            const QByteArray data = m_core.readMemory(c.buffer, int(c.size));
            std::lock_guard lock(m_mutex);
            for (int i = 0; i < data.size(); ++i)
                m_flash[c.offset + uint32_t(i)] = uint8_t(data[i]);
        } else if (c.code == Verify) {
            const QByteArray list = m_core.readMemory(c.buffer, int(c.size) * 12);
            for (uint32_t e = 0; e < c.size; ++e) {
                const uint32_t off = le32At(list, e * 12);
                const uint32_t len = le32At(list, e * 12 + 4);
                const uint32_t crc = le32At(list, e * 12 + 8);
                if (LodImage::blockCrcValue(reinterpret_cast<const uint8_t *>(flash(off, int(len)).constData()), len) !=
                    crc)
                    ok = false;
            }
            std::lock_guard lock(m_mutex);
            m_verifyPassed = ok;
        }

        std::optional<Refusal> refusal;
        QList<uint32_t> toSend;
        {
            std::lock_guard lock(m_mutex);
            const int nth = m_seen[c.code]++;
            m_commands.append(c);
            const auto it = m_refusals.find({c.code, nth});
            if (it != m_refusals.end())
                refusal = it->second;
            if (!ok)
                refusal = Refusal::Burst;
            const uint32_t own = c.code == RfCalibCrc ? kRfCrcDoneEvent : kAckEvent + uint32_t(mailbox);
            const bool atOnce = m_mode == AckMode::Immediate || c.code == Verify || c.code == Finish ||
                                c.code == RfCalibCrc;
            toSend = m_pending;
            m_pending.clear();
            if (!refusal) {
                if (atOnce)
                    toSend.append(own);
                else
                    m_pending.append(own);
            }
            for (uint32_t e : std::as_const(toSend))
                m_acks.append({e, c.frame});
        }
        for (uint32_t e : std::as_const(toSend))
            m_core.sendEvent(e);
        if (refusal == Refusal::Burst) {
            for (int i = 0; i < 501; ++i)
                m_core.sendEvent(0xE0u);
        }
    }

    SimHandset &m_core;
    const bool m_serial;
    mutable std::mutex m_mutex;
    AckMode m_mode = AckMode::Immediate;
    std::map<std::pair<uint32_t, int>, Refusal> m_refusals;
    std::map<uint32_t, int> m_seen;
    std::optional<uint32_t> m_uid;
    std::function<void(const MailboxCommand &)> m_commandHook;
    QList<MailboxCommand> m_commands;
    QList<AckRecord> m_acks;
    QList<uint32_t> m_pending;
    std::map<uint32_t, uint8_t> m_flash;
    bool m_verifyPassed = false;
};

// ---- rigs ------------------------------------------------------------------------------------------------

// Keeps the tool profile and SERIAL_PORT_DIR as a test found them.
class ProcessStateGuard
{
public:
    ProcessStateGuard() : m_profile(toolProfile()) {}
    ~ProcessStateGuard() { toolProfile() = m_profile; }

private:
    ToolProfile m_profile;
    SerialPortDirScope m_portDir;
};

// The flash layout the rigs give their links: calibration and factory sectors near the top
// of the flash, the presence register, and the timeouts.
template <typename Link>
void setRigFlashLayout(Link &link)
{
    link.setFlashLayout(0x023F0000u, 0x2000, 0x023FE000u, 0x1000, FastpfCommon::kPresenceRegister,
                        FastpfCommon::kPresenceValue, 5000, 2400);
}

// A handset on COM5 of a private folder, and a Fastpf_top with the port open (XON/XOFF).
struct SerialRig
{
    static constexpr int kCom = 5;
    static constexpr bool kSerial = true;
    using Link = Fastpf_top;

    explicit SerialRig(LinkVariant variant = {}) : sim(kCom, dir.path()), link(variant)
    {
        qputenv("SERIAL_PORT_DIR", QFile::encodeName(dir.path()));
        setRigFlashLayout(link);
    }
    bool open() { return sim.isOpen() && link.configurePort(kCom, 921600, 2) && link.openPort(); }

    ProcessStateGuard guard;
    QTemporaryDir dir;
    SimSerialHandset sim;
    Fastpf_top link; // destroyed before the handset
};

// A handset with its own core on a simulated bus, and its row's Fastpf_usb.
struct UsbHandset
{
    explicit UsbHandset(SimUsbBackend &backend, LinkVariant variant = downloadLinkVariant())
        : device(backend.plug(kVendor, 0x0001)), link(variant)
    {
        usb = std::make_unique<UsbCoreLink>(sim, device);
        setRigFlashLayout(link);
    }
    ~UsbHandset()
    {
        link.closeDevice();
        usb.reset();
    }
    bool open(SimUsbBackend &backend)
    {
        return link.setDevice(device->name(), findDevice(backend, device->name())) && link.openDevice();
    }
    // The handset restarts on the restart command: it leaves the bus and comes back at once
    // under a new name.
    void restartOnCommand()
    {
        sim.addRegisterWriteHook([this](int reg, uint8_t value) {
            if (reg == 5 && value == FastpfCommon::kCommandRestart)
                device->replug();
        });
    }
    // The boot-state chain of the USB host-mode entry ends in the word state.
    void setBootState(uint32_t state)
    {
        sim.writeWord(Fastpf_usb::kBootStatePointer, 0x81E01000u);
        sim.writeWord(0x81E01000u + Fastpf_usb::kBootStateLink, 0x81E02000u);
        sim.writeWord(0x81E02000u, state);
    }

    SimHandset sim;
    SimUsbDevicePtr device;
    std::unique_ptr<UsbCoreLink> usb;
    Fastpf_usb link;
};

// A handset alone behind the simulated USB backend, and a Fastpf_usb with the row's device open.
struct UsbRig : private ProcessStateGuard, public SimUsbScope, public UsbHandset
{
    static constexpr bool kSerial = false;
    using Link = Fastpf_usb;

    explicit UsbRig(LinkVariant variant = downloadLinkVariant()) : UsbHandset(*backend, variant) {}
    bool open() { return UsbHandset::open(*backend); }
};

// Each rig, named for its link in the names of typed tests.
using BothLinks = ::testing::Types<SerialRig, UsbRig>;
class LinkNames
{
public:
    template <typename T>
    static std::string GetName(int)
    {
        return T::kSerial ? "Uart" : "Usb";
    }
};

// A request as short text: command, address and, for writes, the data ("82 a1a25000 66000000",
// "84 5 fd", "02 1a000a0").
inline std::string frameText(const SimRequest &r)
{
    QByteArray text = QByteArray::number(r.command, 16).rightJustified(2, '0') + ' ' + QByteArray::number(r.address, 16);
    if (r.command & 0x80)
        text += ' ' + r.data.toHex();
    return text.toStdString();
}

inline std::vector<std::string> frameTexts(const QList<SimRequest> &log)
{
    std::vector<std::string> out;
    for (const SimRequest &r : log)
        out.push_back(frameText(r));
    return out;
}

// Requests of one command from a log.
inline QList<SimRequest> onlyCommand(const QList<SimRequest> &log, uint8_t command)
{
    QList<SimRequest> out;
    for (const SimRequest &r : log) {
        if (r.command == command)
            out.append(r);
    }
    return out;
}

// Over USB the writers' handset sits behind their programming adapter: it shows the
// adapter's ids until its first restart and comes back as a plain handset.
inline SimPhoneOptions behindAdapter(SimPhoneOptions o)
{
    o.usbVendorId = UsbPort::kAdapterVendorId;
    o.usbProductId = UsbPort::kAdapterProductId;
    o.usbVendorAfterRestart = UsbPort::kHandsetVendorId;
    o.usbProductAfterRestart = 0x0001;
    return o;
}

} // namespace fastpfsim
