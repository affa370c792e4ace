#pragma once

#include <QString>

// Passwords of the line tools are kept in their settings files as salted hashes:
//
//     pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>
//
// (PBKDF2 with HMAC-SHA-256, a random 16-byte salt, a 32-byte key). A stored
// value not in this form is a password in the clear from an older file; it is
// still accepted by verifyPassword and is replaced by its hash when the file is
// saved next.

// A new hash of the password, with a fresh random salt.
QString hashPassword(const QString &text);

// True when the typed text matches the stored value (a hash, or a password in
// the clear from an older file). Compares in constant time.
bool verifyPassword(const QString &text, const QString &stored);

// True when the stored value is a well-formed hash of the form above.
bool isPasswordHash(const QString &stored);

#ifdef HS_FUZZ_BUILD
// Only in the fuzz targets' build: from now on the key derivation is one SHA-256 of
// salt and password instead of PBKDF2 (slow on purpose), so that every input of a
// fuzzer can go through hashing and checking passwords. The stored form stays the same.
void useCheapPasswordHashForFuzzing();
#endif
