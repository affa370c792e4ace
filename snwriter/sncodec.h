#pragma once

#include "snwriter/snedition.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace snwriter {

// The serial number of the edition and its field in the factory sector. A serial
// number is `length` ASCII letters and digits, stored one byte per character, so that
// what the handset holds is what the screen and the history show. The process-wide
// forms read the length in force (snLength).

// Whether the character is an ASCII letter or digit.
bool isSnChar(QChar c);

// A serial number: exactly `length` ASCII letters and digits.
bool checkSn(const QString &text, int length);
bool checkSn(const QString &text);

// An initial number that may hold the date placeholders: exactly `length` characters,
// ASCII letters and digits except for at most one group "##%%" anywhere.
bool checkSnMask(const QString &text, int length);
bool checkSnMask(const QString &text);

// The setup dialog's test of an initial number: checkSnMask where the edition has date
// placeholders (mbsnwriter), checkSn otherwise.
bool checkSnInitNumber(const SnEdition &edition, const QString &text, int length);

// Writes the serial number into its field of the factory sector: characters 1 to 3 from
// the field's first byte, then length + 1, then characters 4 to length; every other
// byte stays. Writes nothing and returns false unless the number passes checkSn and
// the field lies inside the sector.
bool putSn(const SnEdition &edition, const QString &number, int length, QByteArray &sector);

// The serial number held by the read-back window (the 40 bytes from factory address +
// the edition's read-back offset): the field's bytes without the length byte, one
// character each (Latin-1, so a byte that is no letter or digit still shows). The
// empty text when the window is too short to hold the field.
QString getSn(const SnEdition &edition, QByteArrayView window, int length);

// The length byte of the field in the read-back window (length + 1 when it was written
// by putSn); -1 when the window is too short.
int snLengthByte(const SnEdition &edition, QByteArrayView window);

} // namespace snwriter
