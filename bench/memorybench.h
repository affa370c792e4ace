#pragma once

// Peak memory of the port workers' copies of one loaded image: every worker takes its
// copy of downloadImage as it does for a handset and edits the factory block in it, and
// all copies are held at the same time.

#include <QString>

namespace bench {

struct MemoryRun
{
    qint64 imageBytes = 0;      // data bytes of the image
    int workers = 0;
    long baseKiB = -1;          // resident before the image was loaded
    long loadedKiB = -1;        // resident with the image loaded
    long loadPeakKiB = -1;      // peak while loading
    long workersPeakKiB = -1;   // peak while the workers took, edited and held their copies
    long workersRssKiB = -1;    // resident with every copy held
    int sharedCopies = 0;       // copies whose code words are still those of downloadImage
    bool peakReset = false;     // the kernel let us reset the peak after loading
    QString failure;
};

MemoryRun runMemory(const QString &workDir, qint64 imageBytes, int workers);

} // namespace bench
