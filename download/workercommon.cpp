#include "download/workercommon.h"

#include "download/downloadsettings.h"
#include "common/factoryblock.h"
#include "download/jobstate.h"
#include "download/serialpool.h"
#include "link/programmermailbox.h"
#include "link/usbbackend.h"
#include "platform/clock.h"

#include <algorithm>

namespace {

constexpr uint32_t kModelB341 = 0xB341u;
constexpr uint32_t kModelB342 = 0xB342u;
constexpr uint32_t kModelB342Second = 0xB34Au;
constexpr uint32_t kModelB347 = 0xB347u;
constexpr uint32_t kLowFlashBase = 0x02000000u;
constexpr uint32_t kHighFlashBase = 0x08000000u;

constexpr int kSleepSliceMs = 100;
// The factory sector is read as 1024 bytes at least.
constexpr int kFactoryReadBytes = 1024;

// Whether the image holds any byte of [address, address + count).
bool imageCovers(const LodImage &image, uint32_t address, uint32_t count)
{
    const uint64_t begin = address;
    const uint64_t end = begin + count;
    for (const LodSection &s : image.sections()) {
        const uint64_t sBegin = s.address;
        const uint64_t sEnd = sBegin + uint64_t(s.words.size()) * 4u;
        if (sBegin < end && begin < sEnd)
            return true;
    }
    return false;
}

} // namespace

// ---- messages ----------------------------------------------------------------------------------

const char *downloadResultText(int result)
{
    using namespace ProgrammerMailbox;
    if (result >= 0)
        return nullptr;
    switch (result) {
    case VerifyFailed:
    case FinishFailed:
        return RowText::VerifyFailed;
    case RfCrcFailed:
        return RowText::CalibRfCrcFailed;
    case MagicMissing:
        return RowText::MagicError;
    default:
        return RowText::ProgrammerFailed;
    }
}

const char *rfCheckText(int result)
{
    switch (result) {
    case 0:
        return nullptr;
    case -1:
        return RowText::ReadRfDataError;
    case -2:
    case -3:
        return RowText::NotCalibrated;
    case -4:
        return RowText::ReadRfCrcError;
    default:
        return RowText::CheckRfCrcFailed;
    }
}

RowMessage usbOpenFailureMessage(int error)
{
    switch (error) {
    case 0:
        return {};
    case UsbError::Access:
        return {RowText::UsbNoAccess, {}};
    case UsbError::NoDevice:
    case UsbError::NotFound:
        return {RowText::UsbDeviceGone, {}};
    case UsbError::Busy:
        return {RowText::UsbDeviceBusy, {}};
    default:
        return {RowText::UsbOpenFailed, QString::fromLatin1(UsbError::text(error))};
    }
}

QString programmerPathFor(const QString &path, uint32_t model)
{
    QString p = path;
    if (model == kModelB347)
        return p.replace(QLatin1String("_tandelo_"), QLatin1String("_B347_"));
    return p.replace(QLatin1String("_tandelo_"), QLatin1String("_B342_"));
}

bool sleepUnlessStopped(int ms, const SharedBool &stop)
{
    for (int left = ms; left > 0; left -= kSleepSliceMs) {
        if (stop.load())
            return false;
        sleepMs(std::min(kSleepSliceMs, left));
    }
    return !stop.load();
}

bool waitUntilUnplugged(const std::function<bool()> &present, const std::function<bool()> &linkLost,
                        const SharedBool &stop, int pollMs)
{
    for (;;) {
        if (stop.load())
            return false;
        if (!present()) {
            if (linkLost())
                return !stop.load();
            // Perhaps only its reply was lost: ask again at once. A pause here would let a
            // handset swapped for the next one answer in its place.
            if (stop.load())
                return false;
            if (!present())
                return !stop.load();
        }
        if (!sleepUnlessStopped(pollMs, stop))
            return false;
    }
}

// ---- serial numbers ------------------------------------------------------------------------------

bool HandsetSerials::takeMbsn(QString &serial)
{
    releaseMbsn(m_mbsnIndex);
    m_mbsnIndex = -1;
    int index = -1;
    const QString taken = ::takeMbsn(index);
    if (index < 0)
        return false;
    m_mbsnIndex = index;
    serial = taken;
    return true;
}

bool HandsetSerials::takePsn(QString &serial)
{
    releasePsn(m_psnIndex);
    m_psnIndex = -1;
    int index = -1;
    const QString taken = ::takePsn(index);
    if (index < 0)
        return false;
    m_psnIndex = index;
    serial = taken;
    return true;
}

HandsetSerials::Commit HandsetSerials::commit()
{
    const struct
    {
        int kind;
        int &index;
        SerialCommit (*mark)(int, QString *);
        const char *failed;
    } kinds[] = {{MainboardSerial, m_mbsnIndex, markMbsnWritten, RowText::MbsnHistoryFailed},
                 {PhoneSerial, m_psnIndex, markPsnWritten, RowText::PsnHistoryFailed}};
    for (const auto &k : kinds) {
        QString cause;
        const SerialCommit result = k.mark(k.index, &cause);
        if (result == SerialCommit::Failed)
            return {result, k.kind, k.failed, cause};
        k.index = -1; // committed, or another program's for good
        if (result == SerialCommit::TakenElsewhere)
            return {result, k.kind, nullptr, {}};
    }
    return {};
}

void HandsetSerials::release()
{
    releaseMbsn(m_mbsnIndex);
    releasePsn(m_psnIndex);
    m_mbsnIndex = -1;
    m_psnIndex = -1;
}

// ---- the shared steps ------------------------------------------------------------------------------

bool HandsetJob::factoryBlockWanted()
{
    const DownloadSettings &s = downloadSettings;
    return s.isGet || s.isSet || s.isFun || s.useMbsn || s.usePsn || s.isSetUid || (s.isLcdCanCfg && s.selLcd);
}

bool HandsetJob::rfCrcRecomputeWanted()
{
    const DownloadSettings &s = downloadSettings;
    // The stored CRC lies in the other (GPADC) data: when that part comes from the file
    // while the RF data stays the handset's, the CRC must be made to match them again.
    return s.cfpRf || s.cfpAll || s.updCfpRf || s.updCfpAll || s.cfpGpadc || s.updCfpGpadc;
}

StepResult HandsetJob::identifyChip(const QString &programmerPath)
{
    FastpfCommon &link = m_link.common();
    uint32_t word = 0;
    if (!link.readWord(word, FastpfCommon::kChipIdAddress, FastpfCommon::kReadTimeoutMs))
        return StepResult::failed(RowText::ReadChipIdError);
    const uint32_t model = chipModelOf(word);
    const bool highBase = downloadJobState.flashBaseHigh;

    switch (model) {
    case kModelB341:
        if (highBase)
            return StepResult::failed(RowText::BaseNotMatched);
        link.setFlashBase(kLowFlashBase);
        return StepResult::ok(); // the programmer of the loaded image
    case kModelB342:
    case kModelB342Second:
    case kModelB347: {
        const bool wantsHigh = model == kModelB347;
        if (highBase != wantsHigh)
            return StepResult::failed(RowText::BaseNotMatched);
        const QString path = programmerPathFor(programmerPath, model);
        link.setFlashBase(wantsHigh ? kHighFlashBase : kLowFlashBase);
        if (!link.loadProgrammerFile(path))
            return StepResult::failed(RowText::FileNotExisted, path);
        return StepResult::ok();
    }
    default:
        // Another model: the image's flash base and programmer as they are.
        return StepResult::ok();
    }
}

StepResult HandsetJob::prepareImage()
{
    const DownloadSettings &s = downloadSettings;
    if (downloadJobState.downloadIsCfp) {
        if (s.cfpAll)
            return StepResult::ok();
        return keepCalibration(s.cfpAudio, s.cfpRf, s.cfpGpadc, RowText::ReadOtherFailed);
    }

    if (factoryBlockWanted()) {
        const StepResult r = buildFactoryBlock();
        if (!r.isOk())
            return r;
    }
    if (s.isUpdate && s.updateFile.endsWith(QLatin1String(".cfp"), Qt::CaseInsensitive) && !s.updCfpAll)
        return keepCalibration(s.updCfpAudio, s.updCfpRf, s.updCfpGpadc, RowText::ReadOtherUpdateFailed);
    return StepResult::ok();
}

StepResult HandsetJob::keepCalibration(bool audioFromFile, bool rfFromFile, bool otherFromFile,
                                       const char *otherText)
{
    FastpfCommon &link = m_link.common();
    const uint32_t calibBase = link.flashLayout().calibBase;

    // A part the image holds no byte of is not written at all: nothing to carry over.
    // When the image does hold some of it, the handset's data must replace it exactly.
    const auto merge = [&](const QList<uint32_t> &words, int offset) {
        if (link.mergeCalibData(words, offset))
            return true;
        return !imageCovers(link.image(), calibBase + uint32_t(offset), uint32_t(words.size()) * 4u);
    };

    QList<uint32_t> words;
    if (!audioFromFile) {
        if (!m_link.readAudioCalib(words))
            return StepResult::failed(RowText::ReadAudioFailed);
        if (!merge(words, int(CalibrationArea::kAudioData)))
            return StepResult::failed(RowText::MergeCalibFailed);
    }
    if (!rfFromFile) {
        if (!m_link.readRfCalib(words))
            return StepResult::failed(RowText::ReadRfFailed);
        if (!merge(words, int(CalibrationArea::kRfData)))
            return StepResult::failed(RowText::MergeCalibFailed);
    }
    if (!otherFromFile) {
        if (!m_link.readOtherCalib(words))
            return StepResult::failed(otherText);
        if (!merge(words, int(CalibrationArea::kOtherData)))
            return StepResult::failed(RowText::MergeCalibFailed);
    }
    return StepResult::ok();
}

StepResult HandsetJob::buildFactoryBlock()
{
    const DownloadSettings &s = downloadSettings;
    FastpfCommon &link = m_link.common();
    const uint32_t factSize = link.flashLayout().factSize;
    // Every field lies in the first 160 bytes, and the block goes out as whole words.
    if (factSize < FactoryBlock::kSize || factSize % 4 != 0)
        return StepResult::failed(RowText::FactorySizeError);

    QByteArray block;
    if (downloadJobState.eraseImageLoaded) {
        // The factory sector is erased by the image: the block starts from nothing.
        block = QByteArray(std::max<qsizetype>(factSize, kFactoryReadBytes), char(0xFF));
    } else {
        QList<uint32_t> words;
        if (!m_link.readFactoryBlock(words))
            return StepResult::failed(RowText::ReadFactoryError);
        block = FastpfCommon::wordsToBytes(words);
        if (block.size() < qsizetype(factSize))
            return StepResult::failed(RowText::ReadFactoryError);
    }

    if (s.isGet && !checkWorksiteFlag(factoryFlagValue(s.preBitFlag), block))
        return StepResult::failed(RowText::WorksiteCheckFailed);
    if (s.isSet)
        setWorksiteFlag(factoryFlagValue(s.setBitFlag), block); // a mask of no worksite changes no flag
    if (s.isFun)
        setPowerOnMode(factoryFlagValue(s.setFunFlag), block);
    if (s.useMbsn) {
        QString serial;
        if (!m_serials.takeMbsn(serial))
            return StepResult::failed(RowText::NoMbsnLeft);
        if (!putMbsn(serial.toLatin1(), block))
            return StepResult::failed(RowText::PutMbsnFailed);
    }
    if (s.usePsn) {
        QString serial;
        if (!m_serials.takePsn(serial))
            return StepResult::failed(RowText::NoPsnLeft);
        if (!putPsn(serial.toLatin1(), block))
            return StepResult::failed(RowText::PutPsnFailed);
    }
    if (s.isLcdCanCfg && s.selLcd)
        putLcdId(s.lcdId.toLatin1(), block);
    if (s.isSetUid)
        putUid(uint32_t(m_uid.load()), block);

    // An erase image that has no section at the factory address still gets the block.
    if (!downloadJobState.eraseImageLoaded || !link.replaceFactoryBlock(block))
        link.addFactoryBlock(block);
    m_block = block;
    return StepResult::ok();
}

const char *HandsetJob::takeNextSerial(int kind)
{
    QString serial;
    if (kind == MainboardSerial) {
        if (!m_serials.takeMbsn(serial))
            return RowText::NoMbsnLeft;
        if (!putMbsn(serial.toLatin1(), m_block) || !m_link.common().refreshFactoryBlock(m_block))
            return RowText::PutMbsnFailed;
    } else {
        if (!m_serials.takePsn(serial))
            return RowText::NoPsnLeft;
        if (!putPsn(serial.toLatin1(), m_block) || !m_link.common().refreshFactoryBlock(m_block))
            return RowText::PutPsnFailed;
    }
    return nullptr;
}

StepResult HandsetJob::download(bool fullImage)
{
    FastpfCommon &link = m_link.common();
    if (rfCrcRecomputeWanted())
        link.updateCalibCrc();
    link.prepareImage();

    // Written ahead: the numbers are in their histories, on the disk, before the first
    // byte of the factory block leaves, so a stop, a pulled handset or a killed process
    // after that point can never hand them out again. A number another program recorded
    // since it was taken is replaced by the next one, and the block made anew, before
    // anything of it goes out.
    const int factorySection = link.factoryBlockSection();
    const char *refusal = nullptr;
    QString refusalCause; // why a history could not take a number
    link.setSectionGate([this, factorySection, &refusal, &refusalCause](int index, const LodSection &) {
        if (index != factorySection)
            return true;
        for (;;) {
            const HandsetSerials::Commit c = m_serials.commit();
            if (c.result == SerialCommit::Committed)
                return true;
            refusal = c.result == SerialCommit::Failed ? c.text : takeNextSerial(c.kind);
            refusalCause = c.cause;
            if (refusal)
                return false;
        }
    });
    const int result = link.downloadFlash(fullImage ? 1 : 0);
    link.setSectionGate({});
    if (refusal) {
        StepResult failed = StepResult::failed(refusal);
        failed.message.cause = refusalCause;
        return failed;
    }
    if (const char *text = downloadResultText(result))
        return StepResult::failed(text);
    // Numbers whose factory block never went out (no such section was sent) are free.
    m_serials.release();
    return StepResult::ok();
}
