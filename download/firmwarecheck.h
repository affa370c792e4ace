#pragma once

#include "platform/messages.h"

#include <QString>
#include <functional>

// Loads everything the port workers copy for each handset into downloadImage:
// the flash programmer of the port type, then the calibration image, or the erase
// images followed by the firmware image, and the update file. Each problem is
// reported once through the sink and recorded in the job flags that Start all
// tests. closeProgress is called where the loading display must close before a box.
// True when everything needed was loaded.
// withUsb: the download tool with USB (its USB programmer, its checksum spelling).
bool loadFirmwareFiles(const MessageSink &sink, const std::function<void()> &closeProgress, bool withUsb);

// The erase image path to use for an image based at 0x08000000: the model folder
// under "erase" (B341 or B342) becomes B347; nothing else of the path changes.
QString highBaseErasePath(const QString &path);
