/*
 * Stores and checks passwords as PBKDF2-HMAC-SHA-256 strings. hashPassword draws a system-random
 * salt, derives a key, and joins scheme, count, salt and key with '$'. verifyPassword parses the
 * stored string under strict bounds and compares the derived key in constant time; when parsing
 * fails, it compares the stored text itself. isPasswordHash applies the same parser, and in fuzz
 * builds one flag swaps the derivation for a single SHA-256.
 */
#include "dlconfig/passwordhash.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
// Moderate on purpose: the tools check a password only when a technician opens
// a protected dialog, and the stored count lets a later version raise it.
constexpr int kIterations = 10000;
constexpr int kMaxIterations = 1000000; // bounds the work a tampered file can cause
constexpr int kSaltBytes = 16;
constexpr int kMaxSaltBytes = 128;
constexpr int kKeyBytes = 32;

struct ParsedHash
{
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

bool isDecimal(const QString &s)
{
    // Capping at seven digits keeps toInt far from overflow; "1000000" passes here and the range
    // check, while "1000001" passes here and fails that check.
    if (s.isEmpty() || s.size() > 7)
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool isHex(const QString &s)
{
    // An even length makes fromHex decode whole bytes; upper-case and lower-case digits are both
    // accepted.
    if (s.isEmpty() || s.size() % 2 != 0)
        return false;
    for (QChar c : s) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex)
            return false;
    }
    return true;
}

bool parseHash(const QString &stored, ParsedHash &out)
{
    // Exactly four fields, so an extra '$' anywhere makes the value unparsed, and verifyPassword
    // then treats it as clear text.
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    if (!isDecimal(parts[1]) || !isHex(parts[2]) || !isHex(parts[3]))
        return false;
    const int iterations = parts[1].toInt();
    if (iterations < 1 || iterations > kMaxIterations)
        return false;
    // The salt may have 1 to 128 bytes; the key must be exactly 32 bytes (64 hex digits).
    if (parts[2].size() > 2 * kMaxSaltBytes || parts[3].size() != 2 * kKeyBytes)
        return false;
    out.iterations = iterations;
    out.salt = QByteArray::fromHex(parts[2].toLatin1());
    out.key = QByteArray::fromHex(parts[3].toLatin1());
    return true;
}

#ifdef HS_FUZZ_BUILD
bool cheapDerivation = false;
#endif

QByteArray deriveKey(const QString &text, const QByteArray &salt, int iterations)
{
#ifdef HS_FUZZ_BUILD
    if (cheapDerivation) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(salt);
        hash.addData(text.toUtf8());
        // A SHA-256 digest is already 32 bytes, so left() keeps all of it.
        return hash.result().left(kKeyBytes);
    }
#endif
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, text.toUtf8(), salt,
                                              iterations, kKeyBytes);
}

// Equal-length inputs take the same time whatever their contents.
bool equalConstantTime(const QByteArray &a, const QByteArray &b)
{
    // A length mismatch returns at once, so only the comparison of equal-length inputs takes the
    // same time.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QString hashPassword(const QString &text)
{
    // Every byte is overwritten by the system generator on the next line.
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray key = deriveKey(text, salt, kIterations);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(key.toHex()));
}

bool verifyPassword(const QString &text, const QString &stored)
{
    ParsedHash parsed;
    // A malformed hash string falls through to the clear-text comparison below, which never
    // succeeds for a typed password unless the text equals the stored string exactly.
    if (parseHash(stored, parsed))
        return equalConstantTime(deriveKey(text, parsed.salt, parsed.iterations), parsed.key);
    // A password in the clear from an older file.
    return equalConstantTime(text.toUtf8(), stored.toUtf8());
}

bool isPasswordHash(const QString &stored)
{
    ParsedHash parsed;
    return parseHash(stored, parsed);
}

#ifdef HS_FUZZ_BUILD
void useCheapPasswordHashForFuzzing()
{
    cheapDerivation = true;
}
#endif
