/*
 * Loads the job's files into the shared downloadImage and checks them before any row starts. It
 * checks the .lod checksum, loads the flash programmer, then loads either a .cfp calibration file
 * alone or the erase images, the firmware and an optional update file. A failing step reports a
 * critical message through the sink, sets its failure flag in downloadJobState and returns false.
 * All steps except an erase-image failure also close the progress display first. The flags are
 * cleared on entry, so they describe only this run. Settings come from downloadSettings, and a
 * loaded .cfp can move the flash base.
 */
#include "download/firmwarecheck.h"

#include "download/downloadsettings.h"
#include "download/jobstate.h"
#include "download/lodheader.h"
#include "link/lodimage.h"

#include <QCoreApplication>

namespace {
// Uses the "MainWindow" context, so these messages come from the main window's translations.
QString tr(const char *text) { return QCoreApplication::translate("MainWindow", text); }

void report(const MessageSink &sink, const QString &title, const QString &text)
{
    // With an empty sink the message is dropped, and only the returned bool tells of the failure.
    if (sink)
        sink(UserMessage{MessageIcon::Critical, title, text});
}

void close(const std::function<void()> &closeProgress)
{
    if (closeProgress)
        closeProgress();
}

// The message for a failed image load: a missing file keeps the usual text, a file
// that exists but does not parse says what is wrong with it.
QString loadFailure(int result, const LodImage &image, const QString &missingText)
{
    // Every other nonzero code gets the missing-file text supplied by the caller.
    if (result == -3 || result == -4)
        return image.lastError();
    return missingText;
}

// Case-insensitive, so "calib.CFP" counts as a .cfp file.
bool endsWithCfp(const QString &path) { return path.endsWith(QLatin1String(".cfp"), Qt::CaseInsensitive); }

// Flash offsets (low 24 bits) of the words a section covers.
bool overlaps(const LodSection &s, uint32_t areaAddress, uint32_t areaSize)
{
    // Half-open ranges in 64-bit arithmetic, so start plus wordCount * 4 cannot wrap. Example: a
    // section at 0x1C3F0000 with 0x100 words covers 0x3F0000..0x3F0400, and an area at 0x3F0200 of
    // size 0x100 overlaps it. An area starting at 0x3F0400 only touches the end and does not
    // overlap.
    if (s.wordCount <= 0 || areaSize == 0)
        return false;
    const uint64_t start = s.address & 0x00FFFFFFu;
    const uint64_t end = start + uint64_t(s.wordCount) * 4u;
    const uint64_t areaStart = areaAddress & 0x00FFFFFFu;
    const uint64_t areaEnd = areaStart + areaSize;
    return start < areaEnd && areaStart < end;
}
} // namespace

QString highBaseErasePath(const QString &path)
{
    // Example: "cfg/erase/B341/a.lod" splits into [cfg, erase, B341, a.lod]. At i = 2 the part
    // after "erase" becomes "B347", giving "cfg/erase/B347/a.lod". Only '/' separates the parts.
    QStringList parts = path.split(QLatin1Char('/'));
    // Only folder names count, never the file name itself.
    for (int i = 1; i + 1 < parts.size(); ++i) {
        if (parts.at(i - 1) == QLatin1String("erase")
            && (parts.at(i) == QLatin1String("B341") || parts.at(i) == QLatin1String("B342")))
            parts[i] = QStringLiteral("B347");
    }
    return parts.join(QLatin1Char('/'));
}

bool loadFirmwareFiles(const MessageSink &sink, const std::function<void()> &closeProgress, bool withUsb)
{
    DownloadJobState &job = downloadJobState;
    const DownloadSettings &s = downloadSettings;
    job.downloadIsCfp = false;
    job.eraseImageLoaded = false;
    job.programmerFailed = false;
    job.lodFailed = false;
    job.cfpFailed = false;
    job.eraseFailed = false;
    // The image is emptied, so sections from an earlier check never remain in it.
    downloadImage.clear();

    const QString errorTitle = tr("Error");

    // The checksum of the file as it is now, not as it was when its header was read.
    if (!endsWithCfp(s.downloadFile) && fileExists(s.downloadFile))
        job.lodChecksumOk = lodChecksumMatches(s.downloadFile, checksumDigitsFor(withUsb));
    // A .cfp file or a missing file skips the new check, and then the lodChecksumOk from earlier
    // decides the result.
    if (!job.lodChecksumOk) {
        close(closeProgress);
        report(sink, errorTitle, tr("Checksum of the lod file failed!"));
        return false;
    }

    // The USB programmer is used only when the tool is built with USB and USB is selected.
    // loadRamrun signals success with 1, while the other loads use 0.
    const QString programmer = (withUsb && s.useUsb) ? s.usbRamrunFile : s.hstRamrunFile;
    if (downloadImage.loadRamrun(programmer) != 1) {
        close(closeProgress);
        report(sink, errorTitle,
               tr("[%1] was not exist,please select the correct flash programmer file!").arg(programmer));
        job.programmerFailed = true;
        return false;
    }

    if (endsWithCfp(s.downloadFile)) {
        job.downloadIsCfp = true;
        // A .cfp download is loaded on its own, with no erase images or firmware, and needs at
        // least one content box ticked.
        if (!s.cfpAudio && !s.cfpRf && !s.cfpGpadc && !s.cfpAll) {
            close(closeProgress);
            report(sink, errorTitle, tr("You must select at least one content to update!"));
            job.cfpFailed = true;
            return false;
        }
        const int r = downloadImage.loadSplit(s.calibAddr, s.calibSize, s.downloadFile);
        if (r != 0) {
            close(closeProgress);
            report(sink, errorTitle,
                   loadFailure(r, downloadImage, tr("[%1] was not exist,please select the correct file!").arg(s.downloadFile)));
            job.cfpFailed = true;
            return false;
        }
        // The flash base and the rebased addresses change only when the image names a base.
        if (const auto base = downloadImage.foundFlashBase())
            applyImageFlashBase(downloadSettings, job, *base);
        return true;
    }

    const auto erasePath = [&](const QString &path) {
        // On a high flash base, every erase file is taken from the rewritten path. The messages
        // still name the path as configured.
        return job.flashBaseHigh ? highBaseErasePath(path) : path;
    };
    const auto eraseFailed = [&](int r, const QString &configured) {
        report(sink, errorTitle,
               loadFailure(r, downloadImage, tr("[%1] was not exist,please select the correct file!").arg(configured)));
        job.eraseFailed = true;
        return false;
    };
    bool eraseLoaded = false;
    // Erasing all takes precedence, and the factory and user files are then ignored.
    // eraseImageLoaded is set by the all or the factory image, not by the user image.
    if (s.eraseAll) {
        const int r = downloadImage.load(erasePath(s.eraseAllFile));
        if (r != 0)
            return eraseFailed(r, s.eraseAllFile);
        job.eraseImageLoaded = true;
        eraseLoaded = true;
    } else {
        if (s.eraseFact) {
            const int r = downloadImage.load(erasePath(s.eraseFactFile));
            if (r != 0)
                return eraseFailed(r, s.eraseFactFile);
            job.eraseImageLoaded = true;
            eraseLoaded = true;
        }
        if (s.eraseUser) {
            const QString path = erasePath(s.eraseUserFile);
            // The user image follows the factory image, or starts the image when no factory image
            // was loaded.
            const int r = eraseLoaded ? downloadImage.append(path) : downloadImage.load(path);
            if (r != 0)
                return eraseFailed(r, s.eraseUserFile);
            eraseLoaded = true;
        }
    }

    // The sections from this index on are the firmware's own. The overlap check below starts here,
    // so erase images, which cover those sectors, are not checked against them.
    const int firstFirmwareSection = downloadImage.sections().size();
    // The firmware is appended after any erase images, or loaded as the whole image.
    const int r = eraseLoaded ? downloadImage.append(s.downloadFile) : downloadImage.load(s.downloadFile);
    if (r != 0) {
        close(closeProgress);
        report(sink, errorTitle,
               loadFailure(r, downloadImage, tr("[%1] was not exist,please select the correct file!").arg(s.downloadFile)));
        job.lodFailed = true;
        return false;
    }
    // The firmware must not carry data for the handset's own sectors: the factory
    // block and the calibration data are the handset's, and the workers merge them.
    const QList<LodSection> &sections = downloadImage.sections();
    for (int i = firstFirmwareSection; i < sections.size(); ++i) {
        QString text;
        // The factory area is tested first, so a section that overlaps both areas reports the
        // factory sector.
        if (overlaps(sections.at(i), s.factAddr, s.factSize))
            text = tr("The lod file has overwrite the factorysetting sector!");
        else if (overlaps(sections.at(i), s.calibAddr, s.calibSize))
            text = tr("The lod file has overwrite the calibration sector!");
        if (!text.isEmpty()) {
            close(closeProgress);
            report(sink, errorTitle, text);
            job.lodFailed = true;
            return false;
        }
    }

    if (s.isUpdate) {
        if (endsWithCfp(s.updateFile)) {
            // A .cfp update with no content box ticked is skipped, and the check succeeds without
            // it.
            if (!s.updCfpAudio && !s.updCfpRf && !s.updCfpGpadc && !s.updCfpAll)
                return true;
            const int u = downloadImage.appendAt(s.calibAddr, s.calibSize, s.updateFile);
            if (u != 0) {
                close(closeProgress);
                QString text;
                // Codes from appendAt: -1 missing file, -2 the cfp address differs from the
                // calibration address, -3 or -4 a parse error, and anything else an open failure.
                if (u == -1)
                    text = tr("[%1] was not exist,please select the correct file!").arg(s.updateFile);
                else if (u == -2)
                    text = tr("The address in cfp file must be equal to the calib address of current flash!");
                else if (u == -3 || u == -4)
                    text = downloadImage.lastError();
                else
                    text = tr("Open [%1] failed!").arg(s.downloadFile);
                report(sink, errorTitle, text);
                job.cfpFailed = true;
                return false;
            }
        } else {
            // Any update file that is not a .cfp is appended as a further firmware image.
            const int u = downloadImage.append(s.updateFile);
            if (u != 0) {
                close(closeProgress);
                report(sink, errorTitle,
                       loadFailure(u, downloadImage, tr("[%1] was not exist,please select the correct file!").arg(s.updateFile)));
                job.lodFailed = true;
                return false;
            }
        }
    }
    return true;
}
