/*
 * Checks serial numbers and initial-number masks, and moves a serial number into and out of its
 * field. The edition says where the field lies. putSn writes it into the factory sector, and getSn
 * and snLengthByte read the same field back from the read-back window, so a maintainer changing
 * the layout must keep all three in step.
 */
#include "snwriter/sncodec.h"

#include "common/factoryblock.h"
#include "snwriter/snwritersettings.h"

namespace snwriter {

bool isSnChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool checkSn(const QString &text, int length)
{
    if (length <= 0 || text.size() != length)
        return false;
    for (QChar c : text) {
        if (!isSnChar(c))
            return false;
    }
    return true;
}

bool checkSn(const QString &text)
{
    return checkSn(text, snLength);
}

bool checkSnMask(const QString &text, int length)
{
    if (length <= 0 || text.size() != length)
        return false;
    bool groupSeen = false;
    for (qsizetype i = 0; i < text.size();) {
        if (isSnChar(text.at(i))) {
            ++i;
            continue;
        }
        // At most one "##%%" group is allowed. A second group fails, and so does a lone '#' or a
        // group cut off at the end, because mid then gives fewer than four characters. Example:
        // "0T10MZZZ##%%10001" passes for length 17.
        if (groupSeen || QStringView(text).mid(i, 4) != QLatin1String("##%%"))
            return false;
        groupSeen = true;
        i += 4;
    }
    return true;
}

bool checkSnMask(const QString &text)
{
    return checkSnMask(text, snLength);
}

bool checkSnInitNumber(const SnEdition &edition, const QString &text, int length)
{
    return edition.datePlaceholders ? checkSnMask(text, length) : checkSn(text, length);
}

bool putSn(const SnEdition &edition, const QString &number, int length, QByteArray &sector)
{
    // checkSn lets only ASCII letters and digits through, so toLatin1 below loses nothing.
    if (!checkSn(number, length) || edition.fieldEnd(length) > size_t(sector.size()))
        return false;
    const QByteArray bytes = number.toLatin1();
    return edition.putField(bytes, length, reinterpret_cast<uint8_t *>(sector.data()), size_t(sector.size()));
}

QString getSn(const SnEdition &edition, QByteArrayView window, int length)
{
    const size_t start = edition.windowStart();
    // The field spans length + 1 bytes from start, including the length byte that the loop skips.
    if (length <= 0 || start + size_t(length) + 1 > size_t(window.size()))
        return QString();
    QString text;
    text.reserve(length);
    for (size_t i = start; i <= start + size_t(length); ++i) {
        if (i == start + FactoryBlock::kRunLengthByte)
            continue;
        text += QChar(char16_t(uint8_t(window[qsizetype(i)])));
    }
    return text;
}

int snLengthByte(const SnEdition &edition, QByteArrayView window)
{
    const size_t at = edition.windowStart() + FactoryBlock::kRunLengthByte;
    return at < size_t(window.size()) ? int(uint8_t(window[qsizetype(at)])) : -1;
}

} // namespace snwriter
