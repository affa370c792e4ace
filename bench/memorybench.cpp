#include "memorybench.h"

#include "benchutil.h"

#include "common/factoryblock.h"
#include "link/fastpf_top.h"
#include "download/jobstate.h"
#include "link/lodimage.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <latch>
#include <memory>
#include <vector>

namespace bench {

namespace {
constexpr uint32_t kBase = 0x02000000u;
constexpr uint32_t kCalib = 0x02FF0000u;
constexpr uint32_t kFactory = 0x02FFE000u;
constexpr uint32_t kFactSize = 4096;
} // namespace

MemoryRun runMemory(const QString &workDir, qint64 imageBytes, int workers)
{
    MemoryRun r;
    r.workers = workers;
    const QString path = QDir(workDir).filePath(QStringLiteral("image8.lod"));
    // The factory sector as an erase image puts it in front of the firmware, then the
    // firmware; written as a stream, so that the benchmark's own buffers do not stay in the
    // heap and count as the image's.
    if (!writePatternLodFile(path, {{kFactory, kFactSize / 4, 1, 0xFFFFFFFFu}, {kBase, imageBytes / 4, 3, {}}})) {
        r.failure = QStringLiteral("cannot write ") + path;
        return r;
    }

    downloadImage.clear();
    resetPeakMemory();
    r.baseKiB = memoryStatus().rssKiB;
    if (downloadImage.load(path) != kLodOk) {
        r.failure = downloadImage.lastError();
        return r;
    }
    QFile::remove(path);
    for (const LodSection &s : downloadImage.sections())
        r.imageBytes += s.words.size() * 4;
    MemoryStatus loaded = memoryStatus();
    r.loadedKiB = loaded.rssKiB;
    r.loadPeakKiB = loaded.hwmKiB;
    r.peakReset = resetPeakMemory();

    const uint32_t *sharedWords = downloadImage.sections().at(1).words.constData();
    std::atomic<int> shared{0};
    std::atomic<int> failed{0};
    std::latch ready(workers);
    std::latch release(1);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back(QThread::create([&, w] {
            // The worker's link object and its copy of the image for one handset.
            auto link = std::make_unique<Fastpf_top>();
            link->setFlashLayout(kCalib, 0x2000, kFactory, kFactSize, FastpfCommon::kPresenceRegister,
                                 FastpfCommon::kPresenceValue, 5000, 2400);
            link->takeImage(downloadImage);
            link->setFlashBase(kBase);
            QByteArray block(kFactSize, char(0xFF));
            const bool edited = setWorksiteFlag(0x04, block) && putUid(0x1000u + uint32_t(w), block) &&
                                link->replaceFactoryBlock(block);
            link->prepareImage();
            if (!edited)
                ++failed;
            if (link->image().sections().at(1).words.constData() == sharedWords)
                ++shared;
            ready.count_down();
            release.wait(); // every copy alive at once
        }));
        threads.back()->start();
    }
    ready.wait();
    const MemoryStatus held = memoryStatus();
    r.workersPeakKiB = held.hwmKiB;
    r.workersRssKiB = held.rssKiB;
    release.count_down();
    for (auto &t : threads)
        t->wait();
    r.sharedCopies = shared.load();
    if (failed.load() > 0)
        r.failure = QStringLiteral("%1 workers could not edit the factory block").arg(failed.load());
    downloadImage.clear();
    return r;
}

} // namespace bench
