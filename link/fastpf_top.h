#pragma once

#include "link/fastpf_common.h"
#include "link/uartport.h"

#include <QObject>

#include <atomic>

// One handset's chip over the serial host port: memory and host-register access, event
// waits, presence, the XCPU lock, host-mode entry with the boot patch, and (through
// FastpfCommon) the ramrun load, the programmer mailbox and the calibration and factory
// reads. Lives in the worker and runs on the worker's thread; only abort() may be called
// from another thread.
class Fastpf_top : public QObject, public FastpfCommon
{
    Q_OBJECT

public:
    explicit Fastpf_top(LinkVariant variant = {}, QObject *parent = nullptr);
    ~Fastpf_top() override;

    // ---- the port ------------------------------------------------------------------------
    bool configurePort(int port, int baud, int flowMode);
    // Closes the port when it is open, then opens it.
    bool openPort();
    // Shuts the port down, then pauses 1000 ms.
    void closePort();
    // abort() (FastpfCommon), from any thread: every pending and later wait of this object
    // fails, once the factory data being programmed is whole.
    UartPort &port() { return m_port; }

    // Set when the presence probe could not send its request (the cable or adapter is
    // gone); the worker clears it after opening the port.
    bool linkLost() const { return m_linkLost.load(); }
    void clearLinkLost() { m_linkLost = false; }

    // ---- memory and register access --------------------------------------------------------
    bool writeWord(uint32_t value, uint32_t address) override;
    bool writeByte(uint8_t value, int reg) override;
    bool writeBlock(const uint32_t *words, uint32_t address, int count) override;
    bool readWord(uint32_t &value, uint32_t address, int timeoutMs) override;
    bool readByte(uint8_t &value, int reg, int timeoutMs);
    // Count consecutive words (callers keep count at 100 or less): all requests first,
    // then one matching reply (id 3, 4 data bytes) per word; other frames, such as events
    // the handset sends meanwhile, are skipped (at most 10 per word). received tells how
    // many words were stored.
    bool readWords(uint32_t *out, uint32_t address, int count, int &received, int timeoutMs);
    // As readWord with the quick byte reads: -1 when the request cannot be sent, 1 for a
    // matching reply, 0 otherwise.
    int probeWord(uint32_t &value, uint32_t address, int timeoutMs);

    // ---- events ------------------------------------------------------------------------------
    bool waitEvent(uint32_t word, int timeoutMs) override;
    bool waitBootEvent();

    // ---- handset control ------------------------------------------------------------------------
    // The time a presence poll waits for its answer (ms).
    static constexpr int kPresenceTimeoutMs = 1000;
    // The writer edition first wakes the host port (host register 3 := 0x80); when that
    // write fails the link counts as lost too. timeoutMs: how long the answer is waited for.
    bool isTargetPresent(int timeoutMs = kPresenceTimeoutMs);
    bool lockXcpu();
    // Writer edition, after the write and before the read-back: read host register 0,
    // host register 0 := 8, host register 3 := 0x80; no pause.
    bool relockXcpu();
    bool enterHostMode();
    bool applyBootPatch();

    // ---- calibration and factory reads ---------------------------------------------------------
    // Uniform areas (one value, not 0xFFFFFFFF) count as failed reads, except for readRfArea.
    bool readRfCalib(QList<uint32_t> &words);
    bool readAudioCalib(QList<uint32_t> &words);
    bool readOtherCalib(QList<uint32_t> &words);
    bool readRfArea(QList<uint32_t> &words);
    bool readCalibCrc(uint32_t &word);
    // 256 words from the factory address; when the factory size is larger, words 256 and
    // on are 0xFFFFFFFF (after a read that passed).
    // Writer edition: the whole factory-size sector, in blocks of 100 words, each reply an
    // id-3, 4-byte frame (anything else fails the read), setReadProgress after every block
    // and 100 at the end; a sector whose first 200 words hold one value other than
    // 0xFFFFFFFF fails only where the variant refuses it.
    bool readFactoryBlock(QList<uint32_t> &words);
    // Writer edition: the same for the backup copy at factory address + 4096.
    bool readFactoryBackup(QList<uint32_t> &words);
    // Writer edition: the 10 words of the variant's read-back window (factory address +
    // readBackOffset), in one block.
    bool readFactoryHead(QList<uint32_t> &words);

signals:
    // Download edition: the download's progress.
    void setProgressValue(int percent);
    // Writer edition: the factory write's progress (n * 100 / N after section n of N,
    // within 1..99, then 100) and the factory read's.
    void setWriteProgress(int percent);
    void setReadProgress(int percent);

protected:
    void abortLink() override;
    bool receive(HostFrame::Reply &reply, int timeoutMs) override;
    void purgeLink() override;
    bool readBlock(uint32_t *out, uint32_t address, int count, int &received, int timeoutMs) override;
    bool sendRamrun() override;
    int programFlash(int flag) override;
    void emitProgress(int percent) override;
    void emitReadProgress(int percent) override;

private:
    bool runHostModeEntry();
    // Sends a read request (id 3) and takes the first reply with dataSize bytes within
    // maxFrames frames.
    int readReply(uint32_t &value, uint8_t command, uint32_t address, int dataSize, int maxFrames, int timeoutMs,
                  bool quick);

    std::atomic<bool> m_linkLost{false};
    UartPort m_port;
};
