#include "snwriter/snpayload.h"

#include "snwriter/sncodec.h"

namespace snwriter {

WriterPayload snPayload(const SnEdition &edition, int length, std::function<bool(const QString &number)> inHistory)
{
    const SnEdition *e = &edition;
    WriterPayload p;
    p.checkInput = [length, inHistory](QStringList &entry) {
        if (entry.isEmpty())
            return 0;
        const QString number = entry.first();
        if (!checkSn(number, length) || (inHistory && inHistory(number)))
            return 0;
        entry = QStringList{number};
        return -1;
    };
    p.encode = [e, length](const QStringList &entry, QByteArray &sector) {
        return entry.size() == 1 && putSn(*e, entry.first(), length, sector);
    };
    p.decode = [e, length](const QByteArray &readBack) { return QStringList{getSn(*e, readBack, length)}; };
    return p;
}

bool snReadBackMatches(const SnEdition &edition, QByteArrayView window, int length, const QString &number)
{
    return checkSn(number, length) && getSn(edition, window, length) == number
        && snLengthByte(edition, window) == length + 1;
}

} // namespace snwriter
