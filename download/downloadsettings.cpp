/*
 * Holds the process-wide downloadSettings and keeps its flash base in step with the job's
 * flashBaseHigh flag.
 */
#include "download/downloadsettings.h"

#include "download/jobstate.h"
#include "link/lodimage.h"

DownloadSettings downloadSettings;

void setFlashBase(DownloadSettings &settings, DownloadJobState &job, bool high)
{
    job.flashBaseHigh = high;
    settings.flashBase = FlashBase::forHigh(high);
}

void applyImageFlashBase(DownloadSettings &settings, DownloadJobState &job, uint32_t base)
{
    // The addresses are rebased before flashBase is overwritten. The job flag becomes true only
    // for a base equal to FlashBase::kHigh.
    settings.calibAddr = FlashBase::rebase(settings.calibAddr, base);
    settings.factAddr = FlashBase::rebase(settings.factAddr, base);
    settings.flashBase = base;
    job.flashBaseHigh = base == FlashBase::kHigh;
}
