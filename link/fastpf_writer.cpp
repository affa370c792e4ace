// The writer edition's members of the target commands: the factory sector and its backup
// copy read whole and programmed back, the read-back window, and the writers' progress.

#include "link/fastpf_common.h"

#include <algorithm>

bool FastpfCommon::readFlashType(QString &name)
{
    name = QStringLiteral("Unknown");
    uint32_t word = 0;
    if (!readWord(word, kFlashTypeAddress, kReadTimeoutMs))
        return false;
    name = flashTypeNameOf(word);
    return name != QLatin1String("Unknown");
}

bool FastpfCommon::makeFactorySections()
{
    const bool ok = m_image.makeFactorySections(m_layout.factAddr, m_layout.factSize, m_variant.factoryCopies);
    m_sectionCount = m_image.sectionCount();
    return ok;
}

bool FastpfCommon::replaceFactoryBackup(const QByteArray &block)
{
    const uint32_t address = m_layout.factAddr + kFactoryBackupOffset;
    if (block.size() < qsizetype(m_layout.factSize) || m_layout.factSize < 4 || m_image.findSection(address) < 0)
        return false;
    const QList<uint32_t> words = bytesToWords(block.left(qsizetype(m_layout.factSize)));
    m_image.replaceSection(words.constData(), address, int(m_layout.factSize));
    return true;
}

bool FastpfCommon::readFactoryCopy(QList<uint32_t> &out, uint32_t address, bool uniformTest)
{
    const int total = int(m_layout.factSize / 4);
    // With a backup copy 4096 bytes on, a larger sector would overlap it; a sector held
    // alone is read whole at any size.
    if (total < 1 || (m_variant.factoryCopies > 1 && m_layout.factSize > kFactoryBackupOffset)) {
        out.clear();
        return false;
    }
    // The uniform test looks at the sector's head: a head of one value other than
    // 0xFFFFFFFF is a failed read, whatever follows it.
    const int head = std::min(total, kFactoryTestWords);
    bool headPassed = !uniformTest;
    out = QList<uint32_t>(total, 0u);
    int done = 0;
    while (done < total) {
        const int n = std::min(kAreaBlockWords, total - done);
        int received = 0;
        if (!readBlock(out.data() + done, address + uint32_t(done) * 4u, n, received, kBlockTimeoutMs))
            return false;
        if (received <= 0 || received > n)
            return false;
        done += received;
        emitReadProgress(int(qint64(done) * 100 / total));
        if (!headPassed && done >= head) {
            if (isUniformArea(out, head))
                return false;
            headPassed = true;
        }
    }
    emitReadProgress(100);
    return true;
}

bool FastpfCommon::readFactoryWindow(QList<uint32_t> &out)
{
    out = QList<uint32_t>(kFactoryHeadWords, 0u);
    int received = 0;
    if (!readBlock(out.data(), m_layout.factAddr + m_variant.readBackOffset, kFactoryHeadWords, received,
                   kBlockTimeoutMs))
        return false;
    return received == kFactoryHeadWords;
}

void FastpfCommon::startWriterProgress()
{
    m_writerSections = 0;
    m_writerSectionTotal = 0;
    // The download walks the sections up to the first one not marked valid.
    for (const LodSection &s : m_image.sections()) {
        if (!s.valid)
            break;
        ++m_writerSectionTotal;
    }
}

int FastpfCommon::writerProgress(int percent)
{
    // The download reports once after every section (never 100) and 100 when it finished.
    if (percent >= 100)
        return 100;
    ++m_writerSections;
    const int total = std::max(m_writerSectionTotal, 1);
    return std::clamp(m_writerSections * 100 / total, 1, 99);
}
