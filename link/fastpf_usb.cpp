/*
 * Drives a handset chip over a UsbPort. Writes are single frames, and word reads send a request
 * and skip non-matching frames. Block reads ask for count * 4 bytes in one request and collect the
 * words from the port. A restart sends the restart command, pauses while the handset leaves and
 * re-enumerates, then reconnects; non-writer variants do those steps under the variant's reset
 * lock. m_aborts counts abort requests from any thread, and re-opens and cancellable pauses
 * compare it with the count taken when they began, so that they stop.
 */
#include "link/fastpf_usb.h"

#include "common/wordpack.h"
#include "link/hostframe.h"
#include "platform/clock.h"
#include "platform/eventpump.h"

#include <QElapsedTimer>
#include <QMutexLocker>

namespace {
constexpr int kRestartPauseMs = 2000;
constexpr int kAfterReconnectPauseMs = 1000;
constexpr int kReopenPauseMs = 1000;
constexpr int kReopenRetryMs = 200;
// The row's own handset did not leave the bus; it is either there at once or gone.
constexpr int kReopenBudgetMs = 3000;
constexpr int kPresenceTimeoutMs = 1000;

// Holds the variant's reset lock, when it has one, for as long as it lives.
class ResetLockHolder
{
public:
    // A null lock makes the holder do nothing, for variants without a reset lock.
    explicit ResetLockHolder(QBasicMutex *lock) : m_lock(lock)
    {
        if (m_lock)
            m_lock->lock();
    }
    ~ResetLockHolder()
    {
        if (m_lock)
            m_lock->unlock();
    }
    // Copying is disabled, so each lock taken here is released exactly once.
    ResetLockHolder(const ResetLockHolder &) = delete;
    ResetLockHolder &operator=(const ResetLockHolder &) = delete;

private:
    QBasicMutex *m_lock;
};
} // namespace

Fastpf_usb::Fastpf_usb(LinkVariant variant, QObject *parent)
    : QObject(parent), FastpfCommon(variant), m_port(variant)
{
}

Fastpf_usb::~Fastpf_usb() = default;

// ---- the device -------------------------------------------------------------------------------

bool Fastpf_usb::setDevice(const QString &name, UsbDevicePtr device)
{
    return m_port.setDevice(name, std::move(device));
}

bool Fastpf_usb::openDevice()
{
    // An already open device is kept as it is and reported as opened.
    if (m_port.isOpen())
        return true;
    if (!m_variant.isWriter())
        return m_port.openDevice();
    // Non-writers open the row's own device. Writers open any device when the variant prefers the
    // adapter, otherwise the first one with the handset vendor id.
    return m_variant.adapterFirst ? m_port.openAny() : m_port.openFirst(UsbPort::kHandsetVendorId, 1, 0);
}

void Fastpf_usb::closeDevice()
{
    m_port.closeDevice();
}

void Fastpf_usb::abortLink()
{
    // Counted first, so a re-open under way sees it and lets go of what it opened.
    m_aborts.fetch_add(1);
    // Never waits: the worker lets go of the device once a transfer under way has ended.
    m_port.requestAbort();
}

// ---- memory and register access -------------------------------------------------------------------

bool Fastpf_usb::writeWord(uint32_t value, uint32_t address)
{
    const auto bytes = WordPack::bytes(value);
    // sendFrame returns a count, and only a count above 0 is success.
    return m_port.sendFrame(bytes.data(), address, 4, HostFrame::WriteWord) > 0;
}

bool Fastpf_usb::writeByte(uint8_t value, int reg)
{
    return m_port.sendFrame(&value, uint32_t(reg), 1, HostFrame::WriteRegister) > 0;
}

bool Fastpf_usb::writeBlock(const uint32_t *words, uint32_t address, int count)
{
    if (count <= 0 || !words || count > ProgrammerMailbox::kMaxFrameWords)
        return false;
    // Non-writer variants give the event loop a turn for each packed word, so a 100-word block
    // pumps events 100 times.
    const bool pump = !m_variant.isWriter();
    QByteArray bytes(qsizetype(count) * 4, Qt::Uninitialized);
    auto *b = reinterpret_cast<uint8_t *>(bytes.data());
    for (int i = 0; i < count; ++i) {
        WordPack::store(words[i], b + 4 * i);
        if (pump)
            pumpEvents(1);
    }
    return m_port.sendFrame(b, address, int(bytes.size()), HostFrame::WriteBlock) > 0;
}

// The timeout is ignored because the USB receive takes none; up to kMaxWordFrames frames are read,
// and each non-matching one is skipped.
bool Fastpf_usb::readWord(uint32_t &value, uint32_t address, int /*timeoutMs*/)
{
    // Cleared first so that no earlier reply is taken for this request.
    m_port.purge();
    if (m_port.sendRequest(HostFrame::kRequestId, address, 1, HostFrame::ReadWord) <= 0)
        return false;
    for (int frame = 0; frame < kMaxWordFrames; ++frame) {
        HostFrame::Reply reply;
        if (!m_port.receiveFrame(reply.value, reply.dataSize, reply.id))
            return false;
        if (reply.id == HostFrame::kRequestId && reply.dataSize == 4) {
            value = reply.value;
            return true;
        }
    }
    return false;
}

bool Fastpf_usb::receive(HostFrame::Reply &reply, int /*timeoutMs*/)
{
    return m_port.receiveFrame(reply.value, reply.dataSize, reply.id);
}

bool Fastpf_usb::waitEvent(uint32_t word, int timeoutMs)
{
    // Unlike the serial form there is no pause or event pumping between frames; a failed receive
    // ends the wait.
    for (int frame = 0; frame < kMaxEventFrames; ++frame) {
        HostFrame::Reply reply;
        if (!receive(reply, timeoutMs))
            return false;
        if (reply.isEvent() && reply.value == word)
            return true;
    }
    return false;
}

void Fastpf_usb::purgeLink()
{
    m_port.purge();
}

bool Fastpf_usb::readBlock(uint32_t *out, uint32_t address, int count, int &received, int /*timeoutMs*/)
{
    received = 0;
    // Unlike the serial readWords, a count of 0 fails here.
    if (count <= 0 || !out)
        return false;
    // One request covers the whole block, for example 100 words as 400 bytes. receiveWords fills
    // out and received, and the reply id it returns is discarded.
    if (m_port.sendRequest(HostFrame::kRequestId, address, count * 4, HostFrame::ReadBlock) <= 0)
        return false;
    uint8_t id = 0;
    return m_port.receiveWords(out, count, received, id);
}

// ---- handset control ---------------------------------------------------------------------------------

bool Fastpf_usb::isTargetPresent()
{
    uint32_t word = 0;
    // Any read failure counts as absent without marking the link lost; there is no all-ones case,
    // so 0xFFFFFFFF is absent.
    if (!readWord(word, m_layout.presenceRegister, kPresenceTimeoutMs))
        return false;
    return word == m_layout.presenceValue || word == kPresenceAlternate;
}

bool Fastpf_usb::applyBootPatch()
{
    // Passes true, while the serial class passes false.
    return runBootPatch(true);
}

std::function<bool()> Fastpf_usb::abortedFromNow() const
{
    // Takes the abort count now; the returned check becomes true once any later abort has been
    // counted. It captures this, so it must not outlive the object.
    const unsigned aborts = m_aborts.load();
    return [this, aborts] { return m_aborts.load() != aborts; };
}

bool Fastpf_usb::resetTarget()
{
    // The unlock words must precede the restart command in both branches.
    if (!writeWord(kUnlockFirst, kUnlockAddress) || !writeWord(kUnlockSecond, kUnlockAddress))
        return false;
    if (m_variant.isWriter()) {
        // One handset per writer: no other worker to keep out. A stop ends the pauses at
        // once (the device is closed by then, so nothing more can go to the handset).
        const auto stopped = abortedFromNow();
        // Writers: restart command, the variant's pause, reconnect, then a 1000 ms pause. An abort
        // cuts either pause short and returns false, and the final pause decides the result.
        if (!writeByte(kCommandRestart, kRegCommand))
            return false;
        if (!sleepMsUnless(m_variant.restartPauseMs, stopped))
            return false;
        m_port.reconnect();
        return sleepMsUnless(kAfterReconnectPauseMs, stopped);
    }
    return restartUnderLock();
}

bool Fastpf_usb::restartUnderLock()
{
    {
        // The lock is held only while the command goes out and, separately, while reconnecting; it
        // is released during the 2000 ms pause.
        ResetLockHolder lock(m_variant.usbResetLock);
        if (!writeByte(kCommandRestart, kRegCommand))
            return false;
    }
    // The handset drops off the bus and enumerates again meanwhile.
    sleepMs(kRestartPauseMs);
    {
        ResetLockHolder lock(m_variant.usbResetLock);
        if (!m_port.reconnect())
            return false;
    }
    // These pauses run to the end even if an abort arrives.
    sleepMs(kAfterReconnectPauseMs);
    return true;
}

bool Fastpf_usb::reopenOwnDevice()
{
    // The count is taken before the device is closed, so an abort at any later point is seen.
    const unsigned aborts = m_aborts.load();
    const QString name = m_port.deviceName();
    // Without a recorded name nothing can be matched, so the call fails before anything is closed.
    if (name.isEmpty() || name == QLatin1String("None"))
        return false;
    m_port.closeDevice();
    sleepMs(kReopenPauseMs);

    QElapsedTimer tries;
    tries.start();
    for (;;) {
        if (m_aborts.load() != aborts)
            return false;
        // Each round rescans the backend and opens only a device of the same name, so no other
        // row's handset is opened.
        const QList<UsbDevicePtr> devices = usbBackend()->devices();
        for (const UsbDevicePtr &device : devices) {
            if (device->name() != name)
                continue;
            m_port.setDevice(name, device);
            if (m_port.openDevice()) {
                if (m_aborts.load() == aborts)
                    return true;
                // An open that finished after an abort is undone, and the call fails.
                m_port.closeDevice(); // stopped while it opened
                return false;
            }
            // A matching device that fails to open ends this round, and the scan is retried after
            // the retry pause.
            break;
        }
        // The 3000 ms budget counts from the first scan; with 200 ms between rounds that allows
        // about 15 rounds, each plus its scan time.
        if (tries.elapsed() >= kReopenBudgetMs)
            return false;
        sleepMs(kReopenRetryMs);
    }
}

bool Fastpf_usb::enterHostMode()
{
    m_port.purgeBuffers();
    // Short entry: read control, unlock, enter-host command, event wait, restore control and boot
    // patch, with no boot-state check and no restart.
    if (m_variant.shortHostModeEntry) {
        uint32_t control = 0;
        if (!readWord(control, kControlWordAddress, kReadTimeoutMs) || !writeWord(kUnlockFirst, kUnlockAddress) ||
            !writeWord(kUnlockSecond, kUnlockAddress) || !writeByte(kCommandEnterHost, kRegCommand) ||
            !waitEvent(HostFrame::kEventHostMode, kEventTimeoutMs) || !writeWord(control, kControlWordAddress) ||
            !applyBootPatch())
            return false;
        m_port.purgeBuffers();
        return true;
    }
    uint32_t pointer = 0;
    uint32_t link = 0;
    uint32_t bootState = 0;
    // The state word is found in two hops. The word at kBootStatePointer plus 24 gives the address
    // of the link, and the word there is the state's address; a pointer of 0x81E01000 reads its
    // link at 0x81E01018.
    if (!readWord(pointer, kBootStatePointer, kReadTimeoutMs) ||
        !readWord(link, pointer + kBootStateLink, kReadTimeoutMs) || !readWord(bootState, link, kReadTimeoutMs))
        return false;

    // In state 1 no host-mode commands are sent; only the device is opened again.
    if (bootState == 1) {
        // Still in host mode: open this row's handset again. Only a real restart gives
        // the handset a new name, so nothing here may take another row's handset.
        const auto stopped = abortedFromNow();
        bool ok = false;
        if (m_variant.isWriter()) {
            ok = m_port.reconnect();
        } else {
            // Non-writers reopen under the reset lock, so no other worker's restart command or
            // reopen runs at the same time.
            ResetLockHolder lock(m_variant.usbResetLock);
            ok = reopenOwnDevice();
        }
        if (!ok)
            return false;
        // The writer's pause stops on an abort; other variants always pause 1000 ms and return
        // true.
        if (m_variant.isWriter())
            return sleepMsUnless(kAfterReconnectPauseMs, stopped);
        sleepMs(kAfterReconnectPauseMs);
        return true;
    }

    uint32_t control = 0;
    // The control word is read before the restart and written back after the host-mode event.
    if (!readWord(control, kControlWordAddress, kReadTimeoutMs))
        return false;
    // When the handset does not come back, the writes below fail.
    const bool restarted = resetTarget();
    // Non-writers continue after a failed restart.
    if (!restarted && m_variant.isWriter())
        return false;
    // The unlock is repeated after the restart, before the enter-host command.
    if (!writeWord(kUnlockFirst, kUnlockAddress) || !writeWord(kUnlockSecond, kUnlockAddress))
        return false;
    if (!writeByte(kCommandEnterHost, kRegCommand) || !waitEvent(HostFrame::kEventHostMode, kEventTimeoutMs))
        return false;
    if (!writeWord(control, kControlWordAddress) || !applyBootPatch())
        return false;
    m_port.purgeBuffers();
    return true;
}

// ---- ramrun and download -----------------------------------------------------------------------------------

bool Fastpf_usb::sendRamrun()
{
    // No programmer to load: not worth restarting the handset for.
    if (m_image.ramruns().isEmpty())
        return false;
    // The USB load enters host mode itself first, and that can restart the handset.
    if (!enterHostMode())
        return false;
    // Passes false, while the serial class passes true.
    return writeAndStartRamrun(false);
}

int Fastpf_usb::programFlash(int flag)
{
    DownloadRules rules;
    // Only the low byte of flag counts: flag 0x100 sets skipZeroOffset, while 0x101 does not.
    rules.skipZeroOffset = (flag & 0xFF) == 0;
    // The RF CRC command runs only when setRfCalibCrc enabled it, and never for writers.
    rules.rfCalibCrc = m_rfCalibCrc && !m_variant.isWriter();
    if (m_variant.isWriter())
        startWriterProgress();
    return runDownload(rules);
}

void Fastpf_usb::emitProgress(int percent)
{
    if (m_variant.isWriter())
        emit setWriteProgress(writerProgress(percent));
    else
        emit setProgressValue(percent);
}

void Fastpf_usb::emitReadProgress(int percent)
{
    emit setReadProgress(percent);
}

// ---- calibration and factory reads ----------------------------------------------------------------------------

bool Fastpf_usb::readRfCalib(QList<uint32_t> &words)
{
    // RF and audio calibration use the single-word read timeout with both flags false; the other
    // calibration below uses the block timeout with the first flag true.
    return readArea(words, {m_layout.calibBase, int(m_layout.rfSize / 4), kReadTimeoutMs, false, false});
}

bool Fastpf_usb::readAudioCalib(QList<uint32_t> &words)
{
    return readArea(words,
                    {m_layout.calibBase + m_layout.rfSize, int(m_layout.audioSize / 4), kReadTimeoutMs, false, false});
}

bool Fastpf_usb::readOtherCalib(QList<uint32_t> &words)
{
    return readArea(words, {m_layout.calibBase + m_layout.rfSize + m_layout.audioSize, kOtherCalibWords,
                            kBlockTimeoutMs, true, false});
}

bool Fastpf_usb::readFactoryBlock(QList<uint32_t> &words)
{
    // Writers read the whole sector through readFactoryCopy; other variants use readFactory with
    // the block timeout and both flags false.
    if (m_variant.isWriter())
        return readFactoryCopy(words, m_layout.factAddr, m_variant.refuseUniformSector);
    return readFactory(words, kBlockTimeoutMs, false, false);
}

bool Fastpf_usb::readFactoryBackup(QList<uint32_t> &words)
{
    // The backup copy sits kFactoryBackupOffset bytes past the primary factory address.
    return readFactoryCopy(words, m_layout.factAddr + kFactoryBackupOffset, m_variant.refuseUniformSector);
}

bool Fastpf_usb::readFactoryHead(QList<uint32_t> &words)
{
    return readFactoryWindow(words);
}
