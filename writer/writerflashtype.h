#pragma once

#include "platform/messages.h"

#include <QString>

#include <cstdint>
#include <optional>

struct WriterSettings;

// The factory-sector sizes a writer can use: whole words, at least `min` bytes and,
// when `max` is not 0, at most `max` bytes.
struct WriterFactSizeRule
{
    uint32_t min = 0;
    uint32_t max = 0; // 0: no upper bound

    constexpr bool usable(uint32_t size) const
    {
        return size % 4 == 0 && size >= min && (max == 0 || size <= max);
    }
};

// The IMEI writer reads both copies of the factory sector whole and programs them
// back: the sector must hold the IMEI fields and the flag words (800 bytes at
// least), fit the 4096 bytes between the sector and its backup copy, and be whole
// words.
constexpr uint32_t kWriterMinFactSize = 800;
constexpr uint32_t kWriterMaxFactSize = 4096;
constexpr WriterFactSizeRule kImeiWriterFactSizeRule{kWriterMinFactSize, kWriterMaxFactSize};

constexpr bool writerFactSizeUsable(uint32_t size)
{
    return kImeiWriterFactSizeRule.usable(size);
}

// The message for a factory-sector size the writer cannot use.
QString writerFactSizeFault(const QString &flashType, uint32_t size, const WriterFactSizeRule &rule);
inline QString writerFactSizeFault(const QString &flashType, uint32_t size)
{
    return writerFactSizeFault(flashType, size, kImeiWriterFactSizeRule);
}

// What a writer takes from a flash-list entry: calibration and factory addresses (low
// 24 bits of the listed address on the flash base), their sizes and the programmer
// paths "ramrun/" + HSTRAMRUN and "ramrun/" + USBRAMRUN.
struct WriterFlashLayout
{
    uint32_t calibAddr = 0;
    uint32_t calibSize = 0;
    uint32_t factAddr = 0;
    uint32_t factSize = 0;
    QString hstRamrunFile;
    QString usbRamrunFile;
};

// Looks the flash type up in flashList (read with FlashListFields::forWriters()).
// Nothing, with a message through the sink, when the name is not listed, its entry has
// a number that does not read or its factory sector is not a size the rule allows.
std::optional<WriterFlashLayout> writerFlashLayout(const QString &name, uint32_t flashBase,
                                                   const WriterFactSizeRule &rule, const MessageSink &sink);

// Applies the layout of the flash type to a writer's settings record (any record with
// the fields of WriterFlashLayout, flashBase and selectedFlashType); then
// selectedFlashType = name. flashType itself is not changed. False when the lookup
// fails: the geometry in force stays, but selectedFlashType is cleared, so that no run
// starts until a usable flash type is selected.
template <typename Settings>
bool applyWriterFlashType(const QString &name, Settings &s, const WriterFactSizeRule &rule, const MessageSink &sink)
{
    QString fault;
    const MessageSink keep = [&fault, &sink](const UserMessage &m) {
        fault = m.text;
        if (sink)
            sink(m);
    };
    const std::optional<WriterFlashLayout> layout = writerFlashLayout(name, s.flashBase, rule, keep);
    if (!layout) {
        s.selectedFlashType.clear();
        s.flashTypeFault = fault;
        return false;
    }
    s.flashTypeFault.clear();
    s.calibAddr = layout->calibAddr;
    s.calibSize = layout->calibSize;
    s.factAddr = layout->factAddr;
    s.factSize = layout->factSize;
    s.hstRamrunFile = layout->hstRamrunFile;
    s.usbRamrunFile = layout->usbRamrunFile;
    s.selectedFlashType = name;
    return true;
}

// The IMEI writer's selection: applyWriterFlashType with its factory-sector sizes
// (writerFactSizeUsable).
bool selectWriterFlashType(const QString &name, WriterSettings &settings, const MessageSink &sink);
