#pragma once

#include "platform/messages.h"

#include <QString>

#include <cstdint>

struct WriterSettings;

// The writers read both copies of the factory sector whole and program them back:
// the sector must hold the IMEI fields and the flag words (800 bytes at least), fit
// the 4096 bytes between the sector and its backup copy, and be whole words.
constexpr uint32_t kWriterMinFactSize = 800;
constexpr uint32_t kWriterMaxFactSize = 4096;

constexpr bool writerFactSizeUsable(uint32_t size)
{
    return size % 4 == 0 && size >= kWriterMinFactSize && size <= kWriterMaxFactSize;
}

// The message for a factory-sector size the writer cannot use.
QString writerFactSizeFault(const QString &flashType, uint32_t size);

// Looks the flash type up in flashList (read with FlashListFields::forWriters())
// and applies its geometry to the writer's settings: calibration and factory
// addresses (low 24 bits of the listed address on settings.flashBase), their sizes
// and the programmer paths "ramrun/" + HSTRAMRUN and "ramrun/" + USBRAMRUN; then
// selectedFlashType = name. flashType itself is not changed.
//
// False, with a message through the sink, when the name is not listed, its entry
// has a number that does not read or its factory sector is not a usable size
// (writerFactSizeUsable): the geometry in force stays, but selectedFlashType is
// cleared, so that no run starts until a usable flash type is selected.
bool selectWriterFlashType(const QString &name, WriterSettings &settings, const MessageSink &sink);
