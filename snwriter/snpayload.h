#pragma once

#include "snwriter/snedition.h"
#include "writer/writerpayload.h"

#include <QString>

#include <functional>

namespace snwriter {

// The serial-number writers' payload for the writer thread: an entry is one serial
// number of `length` characters.
// - checkInput (manual runs): the typed number must pass checkSn and must not be in
//   the history (inHistory; empty: no history); the entry is cut to that one number.
//   -1, or 0 when refused (the thread shows the edition's invalidInput, "Invalid SN").
// - encode: putSn into one copy of the factory sector.
// - decode: getSn of the read-back window.
// takeEntry and record are left to the run (list runs take from the pool and append
// to the history there).
WriterPayload snPayload(const SnEdition &edition, int length, std::function<bool(const QString &number)> inHistory);

// Whether the read-back window holds exactly the number written: its characters and
// its length byte (length + 1).
bool snReadBackMatches(const SnEdition &edition, QByteArrayView window, int length, const QString &number);

} // namespace snwriter
