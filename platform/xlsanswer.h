#pragma once

#include "platform/xlsreader.h"

#include <QByteArray>

// The answer of the reader program, as the reader (platform/xlsread) and the parent that
// starts it (readXlsList, platform/xlsreaderprocess.cpp) agree on it:
//
//   xlsread <path> <sheet> <columns>
//
// reads the list with readXlsListHere and writes it to its standard output as one
// answer, then exits with kExitAnswered. The answer is binary, every number a 32-bit
// unsigned little-endian value, every text its UTF-8 length followed by its bytes:
//
//   "XLSR" version(1) status firstRow stopRow stopColumn stopCell.type
//   stopCell.number (64 bits of the double) stopCell.text
//   width rowCount, then rowCount x width texts, then "END."
//
// The parent trusts none of it: decode takes only one complete, consistent answer for
// the list it asked for, no larger than maxAnswerBytes.
namespace xlsanswer {

constexpr int kExitAnswered = 0;
constexpr int kExitUsage = 2;        // wrong arguments
constexpr int kExitOutOfMemory = 3;  // an allocation failed: nothing it read can be trusted
constexpr int kExitNotStarted = 127; // the program could not be executed

constexpr quint32 kVersion = 1;
// An .xls sheet has at most 65536 rows and 256 columns: a list of more is not one the
// reader can give.
constexpr quint32 kMaxRows = 65536;
constexpr quint32 kMaxColumns = 256;
// The lists hold serial numbers and IMEIs, a few dozen characters each; a cell may hold
// more, but a full sheet whose cells average more than this is no list of numbers. The
// bound keeps what a faulty reader can make the parent build small.
constexpr qsizetype kCellBytes = 64;

// The width of the list the parent asks for: 1 .. kMaxColumns.
int listWidth(int columns);

// The largest answer for a list `width` columns wide: a full sheet (kMaxRows rows) whose
// cells, the stop cell among them, take their length and kCellBytes on average.
qsizetype maxAnswerBytes(int width);

QByteArray encode(const XlsList &list);
// The list of the answer; false (the list untouched) when the bytes are not exactly
// one complete answer, of the version above, `width` columns wide, with values in range
// and no larger than maxAnswerBytes(width). The counts are checked against the bytes
// before anything is built for them.
bool decode(const QByteArray &bytes, int width, XlsList *list);

} // namespace xlsanswer
