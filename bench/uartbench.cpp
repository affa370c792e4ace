/*
 * Runs complete serial downloads of one generated firmware to simulated handsets, one thread per
 * port, and collects per-port timings. runUartDownloads writes the firmware and programmer images,
 * loads them into the shared downloadImage and starts one SimSerialPhone per port in a temporary
 * folder named through SERIAL_PORT_DIR. It then runs serveHandset on each port's thread, following
 * the worker's calls up to downloadFlash. A request hook on each phone stamps landmark times into
 * Marks, which become data, tail and pause times after all threads finish; each phone's flash is
 * then compared with the firmware bytes.
 */
#include "uartbench.h"

#include "benchutil.h"

#include "chipseal/chipseal.h"
#include "common/factoryblock.h"
#include "link/fastpf_top.h"
#include "download/jobstate.h"
#include "link/lodimage.h"
#include "platform/atomicflag.h"
#include "simhandset/simserialphone.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace bench {

namespace {

constexpr uint32_t kBase = 0x02000000u;
constexpr uint32_t kCalib = 0x023F0000u;
constexpr uint32_t kFactory = 0x023FE000u;
constexpr uint32_t kFactSize = 4096;
constexpr uint32_t kRamrunAddress = 0x81C10000u;
constexpr int kRamrunWords = 4096; // a 16 KB flash programmer
constexpr uint32_t kMagic = 0xD9EF0045u;

// The 4 KiB block is erased flash except its first four bytes; the last of these is then set to
// factoryCheckByte, computed over the block while that byte is still zero.
QByteArray handsetFactoryBlock()
{
    QByteArray block(kFactSize, char(0xFF));
    block.replace(0, 4, QByteArray::fromHex("fcff0000"));
    block[3] = char(factoryCheckByte(reinterpret_cast<const uint8_t *>(block.constData())));
    return block;
}

SimPhoneOptions phoneOptions(const UartBenchConfig &config, int port)
{
    SimPhoneOptions o = SimPhoneOptions::forModel(0xB341);
    // Each port's handset gets its own UID, 0x13572468 plus the port index.
    o.uid = 0x13572468u + uint32_t(port);
    o.flashSize = 4u << 20;
    // The default map is 63 blocks of 64 KiB plus 16 sectors of 4 KiB, 4032 + 64 = 4096 KiB, which
    // matches the 4 MiB flash size.
    o.sectorMap = config.sectorMap;
    // The handset starts with this block at kFactory, which the worker later reads and edits.
    o.flashData = {{kFactory, handsetFactoryBlock()}};
    o.bootPatchPointer = 0x81C00200u;
    o.bufferSize = config.bufferBytes;
    o.timing = config.timing;
    o.timing.uartBaud = -1; // the rate the host set on its side of the line
    return o;
}

// Words are laid out little-endian, so 0x11223344 becomes the bytes 44 33 22 11, the form in which
// they are compared with the handset's flash.
QByteArray imageBytes(const QList<uint32_t> &words)
{
    QByteArray bytes(words.size() * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const uint32_t w = words.at(i);
        bytes[4 * i] = char(w);
        bytes[4 * i + 1] = char(w >> 8);
        bytes[4 * i + 2] = char(w >> 16);
        bytes[4 * i + 3] = char(w >> 24);
    }
    return bytes;
}

// One port worker's calls for one handset, from opening the port to the end of the
// download (the steps of the UART worker with the factory block edited).
PortFigures serveHandset(int com, int baud)
{
    PortFigures f;
    // Session times run from before the port opens, while download times bracket downloadFlash
    // alone.
    const double wall0 = wallSeconds();
    const double cpu0 = threadCpuSeconds();
    Fastpf_top link;
    link.setFlashLayout(kCalib, 0x2000, kFactory, kFactSize, FastpfCommon::kPresenceRegister,
                        FastpfCommon::kPresenceValue, 5000, 2400);
    // Every failure closes the port and returns the figures gathered so far, with ok still false
    // and the step's name as the error.
    auto fail = [&](const QString &what) {
        f.error = what;
        link.closePort();
        return f;
    };
    if (!link.configurePort(com, baud, 2) || !link.openPort())
        return fail(QStringLiteral("open COM%1").arg(com));
    bool present = false;
    // The presence check is tried up to 50 times before the handset counts as absent.
    for (int i = 0; i < 50 && !present; ++i)
        present = link.isTargetPresent();
    if (!present)
        return fail(QStringLiteral("handset not present"));
    if (!link.lockXcpu())
        return fail(QStringLiteral("lock XCPU"));
    link.flashTypeName();
    if (!link.enterHostMode())
        return fail(QStringLiteral("enter host mode"));
    link.takeImage(downloadImage);
    uint32_t chipId = 0;
    if (!link.readWord(chipId, FastpfCommon::kChipIdAddress, 3000))
        return fail(QStringLiteral("read chip id"));
    link.setFlashBase(kBase);
    if (!link.loadRamrun())
        return fail(QStringLiteral("load ramrun"));
    SharedInt uid(-1);
    if (!link.getUid(uid, 3000))
        return fail(QStringLiteral("get UID"));
    QList<uint32_t> factory;
    if (!link.readFactoryBlock(factory))
        return fail(QStringLiteral("read factory block"));
    QByteArray block = FastpfCommon::wordsToBytes(factory);
    // The factory block read from the handset gets the worksite flag and the UID read from it,
    // then is added to this link's image copy.
    if (!setWorksiteFlag(0x04, block) || !putUid(uint32_t(uid.load()), block) || !link.addFactoryBlock(block))
        return fail(QStringLiteral("edit factory block"));
    link.prepareImage();
    // The payload is counted after prepareImage, so it includes the added factory block.
    for (const LodSection &s : link.image().sections())
        f.payloadBytes += s.words.size() * 4;

    const double wall1 = wallSeconds();
    const double cpu1 = threadCpuSeconds();
    const int r = link.downloadFlash(1);
    const double wall2 = wallSeconds();
    const double cpu2 = threadCpuSeconds();
    f.downloadSeconds = wall2 - wall1;
    f.downloadCpu = cpu2 - cpu1;
    f.sessionSeconds = wall2 - wall0;
    f.sessionCpu = cpu2 - cpu0;
    // A nonzero downloadFlash result fails the port, though its timings are already recorded.
    if (r != 0)
        return fail(QStringLiteral("download result %1").arg(r));
    link.closePort();
    f.ok = true;
    return f;
}

// Arrival times of the download's landmarks at one handset (seconds, wallSeconds clock).
struct Marks
{
    // The stamps are atomic because the hook and the reading thread may differ; zero means the
    // landmark has not been seen.
    std::atomic<double> controlRead{0};
    std::atomic<double> verify{0};
    std::atomic<double> finish{0};
    std::atomic<double> magic{0};
};

void watchDownload(SimSerialPhone &phone, Marks &marks)
{
    const uint32_t mailboxes[2] = {phone.mailboxAddress(0), phone.mailboxAddress(1)};
    phone.addRequestHook([&marks, mailboxes](const SimRequest &r) {
        const double now = wallSeconds();
        const auto firstWord = [&r] {
            if (r.data.size() < 4)
                return 0u;
            const auto *b = reinterpret_cast<const uint8_t *>(r.data.constData());
            return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        };
        // Only the first read of this address sets controlRead. Reads of the other address count
        // only after finish is stamped, and each later one overwrites magic.
        if (r.command == 0x02 && r.address == 0x81C0027Cu && marks.controlRead.load() == 0)
            marks.controlRead = now;
        else if (r.command == 0x02 && r.address == 0x82000000u && marks.finish.load() != 0)
            marks.magic = now;
        else if (r.command == 0x83 && (r.address == mailboxes[0] || r.address == mailboxes[1])) {
            // Writes to either mailbox are told apart by size and first word: 4 bytes with word 5
            // stamp verify, and 20 bytes with word 4 stamp finish.
            if (r.data.size() == 4 && firstWord() == 5)
                marks.verify = now;
            else if (r.data.size() == 20 && firstWord() == 4)
                marks.finish = now;
        }
        return false; // only watching
    });
}

} // namespace

UartBenchConfig defaultUartConfig()
{
    UartBenchConfig c;
    c.timing.hostModeEventMs = 5;
    c.timing.ramrunStartMs = 20;
    c.timing.commandMs = 1;
    c.timing.programUsPerKiB = 2800; // 256-byte pages at 0.7 ms
    c.timing.eraseSectorMs = 150;    // a 64 KB block (taken for the small sectors too)
    c.timing.verifyUsPerKiB = 100;   // reading the flash back for the block CRCs
    c.sectorMap = {{63, 64u << 10}, {16, 4u << 10}};
    return c;
}

UartRun runUartDownloads(const UartBenchConfig &config, int ports)
{
    UartRun run;
    run.ports = ports;

    // The firmware: one code section with the magic word first, as a .lod file.
    QList<uint32_t> code = patternWords(config.imageBytes / 4, 7);
    // The magic word replaces the first code word; an image smaller than one word stays empty.
    if (!code.isEmpty())
        code[0] = kMagic;
    const QString firmware = QDir(config.workDir).filePath(QStringLiteral("firmware.lod"));
    const QString programmer = QDir(config.workDir).filePath(QStringLiteral("programmer.lod"));
    if (!writeLodFile(firmware, {{kBase, code}}) ||
        !writeLodFile(programmer, {{kRamrunAddress, patternWords(kRamrunWords, 8)}})) {
        run.failures.append(QStringLiteral("cannot write the image files"));
        return run;
    }
    downloadImage.clear();
    // loadRamrun reports success as 1, unlike load, which returns kLodOk.
    if (downloadImage.load(firmware) != kLodOk || downloadImage.loadRamrun(programmer) != 1) {
        run.failures.append(QStringLiteral("cannot load the image: ") + downloadImage.lastError());
        return run;
    }
    const QByteArray expected = imageBytes(code);
    // Counts the firmware bytes equal to the three values the link sends as two bytes; the factory
    // block is not included.
    for (char c : expected) {
        if (c == 0x11 || c == 0x13 || c == 0x5C)
            ++run.escapedBytes;
    }

    QTemporaryDir portDir;
    const QByteArray savedDir = qgetenv("SERIAL_PORT_DIR");
    // Phones created from here on put their ports in the temporary folder; the previous value is
    // restored on every return after this point.
    qputenv("SERIAL_PORT_DIR", QFile::encodeName(portDir.path()));
    std::vector<std::unique_ptr<SimSerialPhone>> phones;
    std::vector<std::unique_ptr<Marks>> marks;
    for (int p = 0; p < ports; ++p) {
        phones.push_back(std::make_unique<SimSerialPhone>(p + 1, portDir.path(), phoneOptions(config, p)));
        marks.push_back(std::make_unique<Marks>());
        watchDownload(*phones.back(), *marks.back());
        // A phone that fails to open ends the whole run before any download starts.
        if (!phones.back()->isOpen()) {
            run.failures.append(QStringLiteral("COM%1: %2").arg(p + 1).arg(phones.back()->errorString()));
            qputenv("SERIAL_PORT_DIR", savedDir);
            return run;
        }
    }

    run.perPort.resize(ports);
    std::vector<std::unique_ptr<QThread>> threads;
    const double wall0 = wallSeconds();
    const double cpu0 = processCpuSeconds();
    for (int p = 0; p < ports; ++p) {
        // Each thread writes only its own perPort slot, resized beforehand, so no two threads
        // share result storage.
        threads.emplace_back(QThread::create([&run, p, baud = config.baud] { run.perPort[p] = serveHandset(p + 1, baud); }));
        threads.back()->start();
    }
    for (auto &t : threads)
        t->wait();
    run.wallSeconds = wallSeconds() - wall0;
    // This CPU time covers every thread of the process, the simulated handsets included.
    run.processCpu = processCpuSeconds() - cpu0;

    for (int p = 0; p < ports; ++p) {
        SimSerialPhone &phone = *phones[size_t(p)];
        PortFigures &f = run.perPort[p];
        const Marks &m = *marks[size_t(p)];
        // The three intervals are set only when all four landmarks were seen; otherwise they keep
        // their defaults.
        if (m.controlRead.load() > 0 && m.verify.load() > 0 && m.finish.load() > 0 && m.magic.load() > 0) {
            f.dataSeconds = m.verify.load() - m.controlRead.load();
            f.tailSeconds = m.finish.load() - m.verify.load();
            f.pauseSeconds = m.magic.load() - m.finish.load();
        }
        if (!f.ok)
            run.failures.append(QStringLiteral("COM%1: %2").arg(p + 1).arg(f.error));
        else if (phone.readFlash(kBase, int(expected.size())) != expected)
            run.failures.append(QStringLiteral("COM%1: the flash does not hold the image").arg(p + 1));
        // Problems the phone recorded are reported even for ports whose download succeeded.
        for (const QString &problem : phone.problems())
            run.failures.append(QStringLiteral("COM%1: %2").arg(p + 1).arg(problem));
    }
    // The phones are destroyed before the shared image is cleared and the environment variable is
    // restored.
    phones.clear();
    downloadImage.clear();
    qputenv("SERIAL_PORT_DIR", savedDir);
    return run;
}

} // namespace bench
