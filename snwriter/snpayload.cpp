/*
 * Turns a serial number into what the writer thread needs. snInputRefusal names the first reason a
 * number is refused. snPayload wraps that check, checkSn, putSn and getSn into the payload
 * callbacks. snReadBackMatches compares a read-back window with the number written.
 */
#include "snwriter/snpayload.h"

#include "snwriter/sncodec.h"

namespace snwriter {

QString snInputRefusal(const QString &number, int length,
                       const std::function<bool(const QString &number)> &writtenBefore)
{
    if (number.size() != length)
        return typedrefusal::wrongLength(int(number.size()), length);
    for (const QChar c : number) {
        if (!isSnChar(c))
            return typedrefusal::badCharacter(c);
    }
    if (writtenBefore && writtenBefore(number))
        return typedrefusal::writtenBefore(number);
    return QString();
}

WriterPayload snPayload(const SnEdition &edition, int length,
                        std::function<bool(const QString &number)> writtenBefore)
{
    const SnEdition *e = &edition;
    WriterPayload p;
    // Returns 0 when refused; why stays empty if only checkSn failed. On success the entry is cut
    // to its first item and -1 is returned.
    p.checkInput = [length, writtenBefore](QStringList &entry, QString &why) {
        const QString number = entry.value(0);
        why = snInputRefusal(number, length, writtenBefore);
        if (!why.isEmpty() || !checkSn(number, length))
            return 0;
        entry = QStringList{number};
        return -1;
    };
    // The edition is captured by pointer, so it must outlive the payload.
    p.encode = [e, length](const QStringList &entry, QByteArray &sector) {
        return entry.size() == 1 && putSn(*e, entry.first(), length, sector);
    };
    p.decode = [e, length](const QByteArray &readBack) { return QStringList{getSn(*e, readBack, length)}; };
    return p;
}

bool snReadBackMatches(const SnEdition &edition, QByteArrayView window, int length, const QString &number)
{
    // The length byte must read length + 1: for a 10-character number, 11.
    return checkSn(number, length) && getSn(edition, window, length) == number
        && snLengthByte(edition, window) == length + 1;
}

} // namespace snwriter
