#pragma once

#include "snwriter/snedition.h"
#include "writer/writerpayload.h"

#include <QString>

#include <functional>

namespace snwriter {

// The serial-number writers' payload for the writer thread: an entry is one serial
// number of `length` characters.
// - checkInput: the number must pass checkSn and must not be written before
//   (writtenBefore; empty: not asked); the entry is cut to that one number. -1, or 0
//   when refused with the reason (snInputRefusal; the thread shows the edition's
//   invalidInput, "Invalid SN", over it).
// - encode: putSn into one copy of the factory sector.
// - decode: getSn of the read-back window.
// takeEntry, commitEntry and claim are left to the run (they take from the pool and
// record in the history).
WriterPayload snPayload(const SnEdition &edition, int length,
                        std::function<bool(const QString &number)> writtenBefore);

// Why a typed serial number is refused, or the empty text: not `length` characters, a
// character that is no ASCII letter or digit, written before (writtenBefore; empty: not
// asked).
QString snInputRefusal(const QString &number, int length,
                       const std::function<bool(const QString &number)> &writtenBefore);

// Whether the read-back window holds exactly the number written: its characters and
// its length byte (length + 1).
bool snReadBackMatches(const SnEdition &edition, QByteArrayView window, int length, const QString &number);

} // namespace snwriter
