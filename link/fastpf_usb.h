#pragma once

#include "link/fastpf_common.h"
#include "link/usbport.h"

#include <QObject>

#include <atomic>

// One handset's chip over USB: the commands of Fastpf_top over a UsbPort, with the restart
// into the boot ROM and the host-mode entry that goes with it. Lives in the worker and runs
// on the worker's thread; only abort() may be called from another thread.
//
// The restart command and every re-open of a device after it run under the variant's
// USB reset lock, so that only one worker at a time sends it and only one at a time
// looks for its handset coming back.
class Fastpf_usb : public QObject, public FastpfCommon
{
    Q_OBJECT

public:
    static constexpr uint32_t kBootStatePointer = 0x81E00FFCu;
    static constexpr uint32_t kBootStateLink = 24;

    explicit Fastpf_usb(LinkVariant variant = {}, QObject *parent = nullptr);
    ~Fastpf_usb() override;

    // ---- the device -------------------------------------------------------------------------
    // The row's device (file name and the device found by the scan).
    bool setDevice(const QString &name, UsbDevicePtr device);
    bool openDevice();
    void closeDevice();
    // abort() (FastpfCommon), from any thread and without waiting: the device counts as
    // closed at once, so every later transfer fails (while the factory data is programmed,
    // once that has ended); the worker's next close or open lets go of its handle.
    UsbPort &port() { return m_port; }
    // Whether a download ends with the RF calibration CRC command (never in the writer edition).
    void setRfCalibCrc(bool on) { m_rfCalibCrc = on; }

    // ---- memory and register access --------------------------------------------------------------
    bool writeWord(uint32_t value, uint32_t address) override;
    bool writeByte(uint8_t value, int reg) override;
    bool writeBlock(const uint32_t *words, uint32_t address, int count) override;
    bool readWord(uint32_t &value, uint32_t address, int timeoutMs) override;
    bool waitEvent(uint32_t word, int timeoutMs) override;

    // ---- handset control ----------------------------------------------------------------------------
    // A presence word of 0xFFFFFFFF counts as absent over USB.
    bool isTargetPresent();
    bool applyBootPatch();
    // Restarts the chip into its boot ROM; the handset leaves the bus and comes back under
    // a new name in the same socket, where the port then opens it.
    bool resetTarget();
    // With the boot-state word 1 the chip is still in host mode: only this row's own device
    // is opened again. Otherwise the chip is restarted and host mode entered afresh.
    bool enterHostMode();

    // ---- calibration and factory reads ------------------------------------------------------------------
    bool readRfCalib(QList<uint32_t> &words);
    bool readAudioCalib(QList<uint32_t> &words);
    bool readOtherCalib(QList<uint32_t> &words);
    // Writer edition: the whole factory-size sector in block reads of at most 100 words,
    // setReadProgress after every block and 100 at the end; a sector whose first 200 words
    // hold one value other than 0xFFFFFFFF fails only where the variant refuses it.
    bool readFactoryBlock(QList<uint32_t> &words);
    // Writer edition: the same for the backup copy at factory address + 4096.
    bool readFactoryBackup(QList<uint32_t> &words);
    // Writer edition: the 10 words of the variant's read-back window, one block read.
    bool readFactoryHead(QList<uint32_t> &words);

signals:
    // Download edition: the download's progress.
    void setProgressValue(int percent);
    // Writer edition: the factory write's and the factory read's progress (as Fastpf_top's).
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
    // Closes the device and opens the one of the same name again (no other handset).
    bool reopenOwnDevice();
    bool restartUnderLock();
    bool enterHostModeWriter();
    // True once an abort came after this call: a stop condition for the pauses of a step.
    std::function<bool()> abortedFromNow() const;

    UsbPort m_port;
    std::atomic<unsigned> m_aborts{0};
    // The RF calibration CRC command after a download (download edition only).
    bool m_rfCalibCrc = false;
};
