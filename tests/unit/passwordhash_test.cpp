/*
 * Tests hashPassword, isPasswordHash and verifyPassword together. A stored hash is four
 * "$"-separated fields: scheme, iteration count, hex salt and hex key, with a fresh salt on each
 * call so equal passwords hash differently. verifyPassword treats any stored text that
 * isPasswordHash rejects as a clear-text password and compares it directly. isPasswordHash accepts
 * only the sha256 scheme, a bounded positive decimal iteration count, a non-empty even-length hex
 * salt and a 64-digit hex key, with no extra field.
 */
#include "dlconfig/passwordhash.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

TEST(PasswordHash, HashHasSelfDescribingFormAndVerifies)
{
    const QString stored = hashPassword(QStringLiteral("5820"));
    // 32 hex digits encode 16 bytes of salt and 64 hex digits encode 32 bytes, the size of a
    // SHA-256 output.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^pbkdf2-sha256\\$10000\\$[0-9a-f]{32}\\$[0-9a-f]{64}$"))
                    .match(stored)
                    .hasMatch())
        << stored.toStdString();
    EXPECT_TRUE(isPasswordHash(stored));
    EXPECT_TRUE(verifyPassword(QStringLiteral("5820"), stored));
    EXPECT_FALSE(verifyPassword(QStringLiteral("5821"), stored));
    EXPECT_FALSE(verifyPassword(QString(), stored));
    EXPECT_FALSE(verifyPassword(stored, stored)); // the stored text itself is no password
}

TEST(PasswordHash, TwoHashesOfOnePasswordDiffer)
{
    const QString a = hashPassword(QStringLiteral("5820"));
    const QString b = hashPassword(QStringLiteral("5820"));
    // The two strings differ only because each call draws its own salt, yet each still verifies
    // the same password.
    EXPECT_NE(a, b);
    EXPECT_TRUE(verifyPassword(QStringLiteral("5820"), a));
    EXPECT_TRUE(verifyPassword(QStringLiteral("5820"), b));
}

TEST(PasswordHash, NonAsciiAndEmptyPasswords)
{
    const QString text = QStringLiteral("密码-Ünïcode");
    const QString stored = hashPassword(text);
    EXPECT_TRUE(verifyPassword(text, stored));
    // The password differs only in "Ü" against "U", so non-ASCII characters must reach the hash
    // unchanged rather than being folded.
    EXPECT_FALSE(verifyPassword(QStringLiteral("密码-Unicode"), stored));

    const QString empty = hashPassword(QString());
    EXPECT_TRUE(verifyPassword(QString(), empty));
    // Hashing the empty password still yields a real hash, so a single blank must fail against it.
    EXPECT_FALSE(verifyPassword(QStringLiteral(" "), empty));
}

TEST(PasswordHash, TamperedHashFails)
{
    QString stored = hashPassword(QStringLiteral("5820"));
    // Flips the last key digit between '0' and '1'; both are hex, so the text stays well-formed
    // and only the key comparison can catch the change.
    QChar &last = stored[stored.size() - 1];
    last = last == u'0' ? u'1' : u'0';
    EXPECT_TRUE(isPasswordHash(stored));
    EXPECT_FALSE(verifyPassword(QStringLiteral("5820"), stored));
}

// Older files hold the password in the clear; it is still accepted.
TEST(PasswordHash, ClearTextFromOlderFilesIsAccepted)
{
    struct Case
    {
        const char *stored;
        const char *typed;
        bool accepted;
    };
    // The last row has the hash prefix but a non-hex salt "zz", so it is not a hash and is matched
    // as clear text against an identical typed string.
    const Case cases[] = {
        {"5820", "5820", true},
        {"5820", "582", false},
        {"5820", "58200", false},
        {"", "", true},
        {"", "5820", false},
        {"pbkdf2-sha256$10000$zz$00", "pbkdf2-sha256$10000$zz$00", true}, // not a hash: a clear password
    };
    for (const Case &c : cases) {
        EXPECT_EQ(verifyPassword(QString::fromUtf8(c.typed), QString::fromUtf8(c.stored)), c.accepted)
            << c.stored << " / " << c.typed;
    }
}

TEST(PasswordHash, RecognisesOnlyWellFormedHashes)
{
    const QString key(64, u'a');
    const QString salt(32, u'0');
    struct Case
    {
        QString stored;
        bool isHash;
    };
    // The second row shows that one iteration is the lowest count allowed and that uppercase hex
    // digits are accepted in the key. The 99999999 row shows that a large count is refused even
    // when every other field is valid.
    const Case cases[] = {
        {QStringLiteral("pbkdf2-sha256$10000$%1$%2").arg(salt, key), true},
        {QStringLiteral("pbkdf2-sha256$1$%1$%2").arg(salt, key.toUpper()), true},
        {QStringLiteral("5820"), false},
        {QString(), false},
        {QStringLiteral("pbkdf2-sha1$10000$%1$%2").arg(salt, key), false},   // other scheme
        {QStringLiteral("pbkdf2-sha256$0$%1$%2").arg(salt, key), false},     // no iterations
        {QStringLiteral("pbkdf2-sha256$-5$%1$%2").arg(salt, key), false},
        {QStringLiteral("pbkdf2-sha256$x$%1$%2").arg(salt, key), false},
        {QStringLiteral("pbkdf2-sha256$99999999$%1$%2").arg(salt, key), false}, // unbounded work
        {QStringLiteral("pbkdf2-sha256$10000$$%1").arg(key), false},         // no salt
        {QStringLiteral("pbkdf2-sha256$10000$0g$%1").arg(key), false},       // salt not hex
        {QStringLiteral("pbkdf2-sha256$10000$abc$%1").arg(key), false},      // odd length
        {QStringLiteral("pbkdf2-sha256$10000$%1$%2").arg(salt, key.left(62)), false}, // short key
        {QStringLiteral("pbkdf2-sha256$10000$%1$%2$").arg(salt, key), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isPasswordHash(c.stored), c.isHash) << c.stored.toStdString();
}
