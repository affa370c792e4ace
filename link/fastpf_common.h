#pragma once

#include "link/hostframe.h"
#include "link/linkvariant.h"
#include "link/lodimage.h"
#include "link/programmermailbox.h"
#include "platform/atomicflag.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

// Where the per-handset data lie in the handset's flash, as the worker hands it over
// (the flash base applied later by setFlashBase).
struct FlashLayout
{
    uint32_t factAddr = 0;
    uint32_t calibBase = 0;
    uint32_t presenceRegister = 0;
    uint32_t calibSize = 0;
    uint32_t factSize = 0;
    uint32_t presenceValue = 0;
    uint32_t rfSize = 5000;
    uint32_t audioSize = 2400;
};

// One handset's chip as a download worker sees it, whatever the link: the command
// sequences that run the same over the serial host port and over USB (boot patch,
// flash-type word, UID, ramrun load, the programmer mailbox, calibration and factory
// reads, the image hand-over). Fastpf_top (serial) and Fastpf_usb (USB) supply the
// link primitives; a fix to a sequence lands here once for both.
//
// Every call comes from the owning worker's thread, except abort(). The long waits run the
// worker thread's event pump between frames; in the writer programs (the writer edition of
// LinkVariant) the reads and event waits run without it.
//
// A stop never cuts the factory data in two: from the section start of a protected section
// (the one that carries the download tools' factory block, or the writers' copies of the
// factory sector) until the programming of the last protected section has ended (every
// command of it acknowledged) or the link failed by itself, an abort is held, and it takes
// effect right then: nothing of a later section goes out. The handset keeps its factory
// data whole, old or new.
class FastpfCommon
{
public:
    // Work state: busy while a ramrun load or a download runs, idle after a failed one.
    enum State { Busy = 0, Idle = 2 };

    // Target addresses of the boot ROM and the host port.
    static constexpr uint32_t kChipIdAddress = 0x01A24000u;
    static constexpr uint32_t kPresenceRegister = 0x01A24004u;
    static constexpr uint32_t kPresenceValue = 0x09120711u;
    static constexpr uint32_t kPresenceAlternate = 0x10090911u;
    static constexpr uint32_t kFlashTypeAddress = 0xA1A04410u;
    // The part is named by bits 0..16 of the flash-type word; a word with bit 15 set
    // (0xB000, say) names none.
    static constexpr uint32_t kFlashTypeMask = 0x1FFFFu;
    static constexpr uint32_t kUnlockAddress = 0xA1A25000u; // takes 0x66, then 0x99
    static constexpr uint32_t kUnlockFirst = 0x66u;
    static constexpr uint32_t kUnlockSecond = 0x99u;
    static constexpr uint32_t kControlWordAddress = 0x01A000A0u;
    static constexpr uint32_t kBootPatchPointer = 0x81C00278u;
    static constexpr uint32_t kBootPatchTag = 0xB0075EC7u;
    static constexpr uint32_t kBootPatchTarget1 = 0x01A0440Cu;
    static constexpr uint32_t kBootPatchTarget2 = 0x01A04418u;
    static constexpr uint32_t kRamrunStartAddress = 0x81C000A0u;
    static constexpr uint32_t kRamrunStartValue = 0xFFu;

    // Host registers.
    static constexpr int kRegControl = 0;
    static constexpr int kRegMode = 1;
    static constexpr int kRegHost = 3;
    static constexpr int kRegCommand = 5;
    static constexpr uint8_t kCommandEnterHost = 0xFD;
    static constexpr uint8_t kCommandStartRamrun = 0xFF;
    static constexpr uint8_t kCommandRestart = 0xEE;

    // Frame budgets (ms) and counts.
    static constexpr int kReadTimeoutMs = 3000;
    static constexpr int kBlockTimeoutMs = 1000;
    static constexpr int kEventTimeoutMs = 6000;
    static constexpr int kMaxEventFrames = 501;
    static constexpr int kMaxWordFrames = 11;
    static constexpr int kMaxByteFrames = 6;
    static constexpr int kRamrunBlockWords = 1024;
    static constexpr int kAreaBlockWords = 100;
    static constexpr int kFactoryReadWords = 256;
    static constexpr int kOtherCalibWords = 6;
    // Writer edition: the factory sector's backup copy lies this far after the sector,
    // and the read-back window is this many words.
    static constexpr uint32_t kFactoryBackupOffset = 0x1000u;
    static constexpr int kFactoryHeadWords = 10;
    // Writer edition: the uniform test of a factory-sector read covers the sector's
    // first 200 words.
    static constexpr int kFactoryTestWords = 200;

    virtual ~FastpfCommon();

    const LinkVariant &linkVariant() const { return m_variant; }

    // From any thread, never waiting: every pending and later wait of the link fails
    // (serial: the port's abort flag; USB: no transfer begins, the device counts as closed).
    // While protected sections are being programmed the abort is held until their
    // programming has ended, then it takes effect.
    void abort();
    // An abort waits for the protected programming to end.
    bool abortHeld() const;
    // How many aborts have cut the link: taken effect at once, or once the protected
    // programming they waited for had ended. An abort held while the link then failed by
    // itself (the handset pulled or silent) does not count: that failure is the handset's.
    unsigned abortCuts() const { return m_abortCuts.load(); }
    // Whether a section of the image is protected from a stop: the download edition's
    // factory block section, the writer edition's copies of the factory sector.
    bool isProtectedSection(int index, const LodSection &section) const;

    // ---- set-up --------------------------------------------------------------------
    void setFlashLayout(uint32_t calibBase, uint32_t calibSize, uint32_t factAddr, uint32_t factSize,
                        uint32_t presenceRegister, uint32_t presenceValue, uint32_t rfSize, uint32_t audioSize);
    // The top byte of the calibration base and the factory address becomes the base's.
    void setFlashBase(uint32_t base);
    const FlashLayout &flashLayout() const { return m_layout; }

    // ---- memory and register access (one link each) ---------------------------------
    virtual bool writeWord(uint32_t value, uint32_t address) = 0;
    virtual bool writeByte(uint8_t value, int reg) = 0;
    // Count words to consecutive addresses in one 0x83 frame.
    virtual bool writeBlock(const uint32_t *words, uint32_t address, int count) = 0;
    virtual bool readWord(uint32_t &value, uint32_t address, int timeoutMs) = 0;
    // Waits for the event carrying word; other frames are skipped (at most 501 frames).
    virtual bool waitEvent(uint32_t word, int timeoutMs) = 0;

    // The first event of any value carries the chip UID: uid := EncryptUID(word).
    // Other frames are skipped with a 100 ms pause (at most 501 frames). On failure uid
    // is left as it was.
    bool getUid(int &uid, int timeoutMs);
    bool getUid(SharedInt &uid, int timeoutMs);

    // The name of the handset's flash type ("Unknown" when the word cannot be read or
    // names no known part).
    QString flashTypeName();
    static QString flashTypeNameOf(uint32_t word);
    // The writers' form: name := the handset's flash type, or "Unknown" when the word
    // cannot be read or names no known part; true only for a known part.
    bool readFlashType(QString &name);

    // ---- ramrun and programmer --------------------------------------------------------
    // Loads the programmer into target RAM and starts it (busy while it runs, idle after
    // a failure).
    bool loadRamrun();
    bool readProgrammerControl(ProgrammerControl &control);
    // Runs the download; 0 on success, else the negative result (ProgrammerMailbox::Result).
    int downloadFlash(int flag);

    // Asked on the calling thread right before the first command of an image section goes
    // to the programmer, with the section's index in the image: false stops the download
    // there (SectionRefused) with nothing of that section sent. The gate may change the
    // words of that section or of a later one (refreshFactoryBlock, replaceFactoryBlock):
    // what goes out is what the image holds once it returns. Set by the caller for the
    // handset in progress; empty: every section goes out.
    using SectionGate = std::function<bool(int index, const LodSection &section)>;
    void setSectionGate(SectionGate gate) { m_sectionGate = std::move(gate); }

    // ---- image hand-over -----------------------------------------------------------------
    // This handset's image becomes a copy of the image (the word lists are shared).
    void takeImage(const LodImage &image);
    bool loadProgrammerFile(const QString &path);
    bool loadRamrunFile(const QString &path);
    // The image's section at the factory address gets the block (factory-size bytes;
    // false, nothing changed, when the block is shorter or there is no such section).
    bool replaceFactoryBlock(const QByteArray &block);
    // Appends the block (factory-size bytes) as a section at the factory address.
    bool addFactoryBlock(const QByteArray &block);
    // The index of the image section that carries the factory block put in by the last
    // replaceFactoryBlock or addFactoryBlock; -1 when the image has none (a new image).
    int factoryBlockSection() const { return m_factorySection; }
    // That section gets the block anew (factory-size bytes), its block CRCs made again;
    // false, nothing changed, when there is none or the block is shorter.
    bool refreshFactoryBlock(const QByteArray &block);
    // Writes bytes read from the handset into the image's calibration area at offset.
    bool mergeCalibData(const uint8_t *bytes, int offset, int count);
    bool mergeCalibData(const QList<uint32_t> &words, int offset);
    bool updateCalibCrc();

    // ---- writer edition: the factory sector --------------------------------------------------
    // The image's flash sections become the variant's copies of the factory sector, erased,
    // at the factory address in force (setFlashBase does this in the writer edition).
    bool makeFactorySections();
    // The image's section of the backup copy (factory address + 4096) gets the block
    // (factory-size bytes; false, nothing changed, when shorter or not there).
    bool replaceFactoryBackup(const QByteArray &block);

    // Progress weights and block CRCs; needed before downloadFlash.
    void prepareImage();
    static bool checkCalibCrc(const QList<uint32_t> &rfWords, uint32_t storedWord);

    LodImage &image() { return m_image; }
    const LodImage &image() const { return m_image; }
    int sectionCount() const { return m_sectionCount; }
    float progress() const { return m_progress; }
    int state() const { return m_state; }

    // Words as bytes, least significant byte first, and back (a trailing 1..3 bytes are
    // dropped).
    static QByteArray wordsToBytes(const QList<uint32_t> &words);
    static QByteArray wordsToBytes(const uint32_t *words, qsizetype count);
    static QList<uint32_t> bytesToWords(const QByteArray &bytes);
    // The uniform-area rule: every word one value, and that value not 0xFFFFFFFF.
    static bool isUniformArea(const QList<uint32_t> &words, int count);

protected:
    explicit FastpfCommon(LinkVariant variant) : m_variant(variant) {}

    // ---- link primitives -------------------------------------------------------------------
    // Makes every pending and later wait of the link fail (any thread).
    virtual void abortLink() = 0;
    // The next reply or event frame.
    virtual bool receive(HostFrame::Reply &reply, int timeoutMs) = 0;
    // Throws away what the handset sent and nobody read yet (nothing over USB).
    virtual void purgeLink() = 0;
    // At most 100 words from address; received tells how many came.
    virtual bool readBlock(uint32_t *out, uint32_t address, int count, int &received, int timeoutMs) = 0;
    virtual bool sendRamrun() = 0;
    virtual int programFlash(int flag) = 0;
    virtual void emitProgress(int percent) = 0;
    // Writer edition: the percentage of a factory-sector read.
    virtual void emitReadProgress(int /*percent*/) {}

    // ---- shared sequences ----------------------------------------------------------------------
    // The boot patch; gated: only when bit 0x400000 of the control word is set (USB).
    bool runBootPatch(bool gated);
    // Writes every ramrun section in 1024-word frames, starts the programmer and waits for
    // its start events (with 0x57 over the serial link).
    bool writeAndStartRamrun(bool followEvent);

    struct DownloadRules
    {
        bool pipelined = false;       // two commands in flight (serial), else each one awaited
        bool skipZeroOffset = false;  // sections at flash offset 0 are left out
        bool magicCheck = false;      // an image at 0x02000000 must leave its magic word
        bool pauseAfterFinish = false;
        bool rfCalibCrc = false;      // the RF calibration CRC command after the finish
    };
    int runDownload(const DownloadRules &rules);

    struct AreaRead
    {
        uint32_t address = 0;
        int words = 0;
        int timeoutMs = kBlockTimeoutMs;
        bool pump = false;        // event pump after each block
        bool uniformTest = false; // the uniform-area rule
    };
    // Reads words in blocks of at most 100 into out (resized to the area); a failed read
    // keeps what was read.
    bool readArea(QList<uint32_t> &out, const AreaRead &area);
    // The first 256 words of the factory sector; after a read that passed, the rest of the
    // factory size as 0xFFFFFFFF.
    bool readFactory(QList<uint32_t> &out, int timeoutMs, bool pump, bool uniformTest);

    // Writes words to consecutive addresses, in as many frames as the length field needs.
    bool writeWords(const uint32_t *words, uint32_t address, qsizetype count);
    // One mailbox record; two steps (record with code 0, then the code word) or whole.
    bool writeCommand(uint32_t mailbox, const ProgrammerCommand &command, bool twoSteps);

    void setProgress(float percent);

    // ---- writer edition ------------------------------------------------------------------------
    // The whole factory-size copy of the sector at address, in blocks of at most 100 words,
    // the read progress after each block and 100 at the end. The sector may have any size
    // where the variant holds it alone, at most 4096 bytes beside its backup copy.
    // uniformTest: a copy whose first 200 words (the whole copy when it is shorter) hold
    // one value other than 0xFFFFFFFF fails, without reading on. A failed read keeps what
    // was read.
    bool readFactoryCopy(QList<uint32_t> &out, uint32_t address, bool uniformTest);
    // The variant's 10-word read-back window of the sector, in one block.
    bool readFactoryWindow(QList<uint32_t> &out);
    // The download's progress turned into the writers' rule: after section n of N,
    // n * 100 / N within 1..99; 100 when the download finished. Call startWriterProgress
    // before each download.
    void startWriterProgress();
    int writerProgress(int percent);

    const LinkVariant m_variant;
    FlashLayout m_layout;
    LodImage m_image;
    int m_sectionCount = 0;
    float m_progress = 0;
    int m_state = Idle;
    int m_factorySection = -1;
    SectionGate m_sectionGate;
    int m_writerSections = 0;      // sections written so far by the current writer download
    int m_writerSectionTotal = 0;  // sections the current writer download writes

private:
    class ProtectedWindow;
    // The protected programming begins (an abort asked for from now on is held) and ends
    // (a held abort takes effect). Worker thread.
    void beginProtectedWrite();
    // linkFailed: the programming ended because the link failed by itself.
    void endProtectedWrite(bool linkFailed);

    // Taken by abort() and by the window's begin and end, never while a transfer or another
    // lock of the link is held: before a USB port's semaphore in the lock order.
    mutable std::mutex m_abortLock;
    bool m_inProtectedWrite = false; // under m_abortLock
    bool m_abortHeld = false;        // under m_abortLock
    std::atomic<unsigned> m_abortCuts{0};
};
