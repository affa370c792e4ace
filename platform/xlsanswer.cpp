/*
 * Turns an XlsList into the binary answer and back. encode writes every number little-endian
 * through putU32 and every text length-prefixed through putText. decode walks the same layout with
 * the bounds-checking Reader, gives up at the first short read, out-of-range value or
 * inconsistency, and only then hands the list over.
 */
#include "platform/xlsanswer.h"

#include <algorithm>
#include <cstring>

namespace xlsanswer {

namespace {

const char kMagic[4] = {'X', 'L', 'S', 'R'};
const char kEnd[4] = {'E', 'N', 'D', '.'};

// Little-endian whatever the host's order: 0x01020304 goes out as the bytes 04 03 02 01.
void putU32(QByteArray &out, quint32 v)
{
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    out.append(b, 4);
}

// The length counts UTF-8 bytes, not QString characters, so a two-byte character adds 2.
void putText(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    putU32(out, quint32(utf8.size()));
    out.append(utf8);
}

// Reads an answer front to back; every read checks that the bytes are there.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : data_(bytes.constData()), left_(bytes.size()) {}

    bool u32(quint32 *v)
    {
        if (left_ < 4)
            return false;
        const auto *p = reinterpret_cast<const unsigned char *>(data_);
        *v = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
        skip(4);
        return true;
    }
    bool text(QString *out)
    {
        quint32 size = 0;
        // Compared in 64 bits, so a length near 4 GiB cannot wrap; a length beyond what is left
        // fails the read.
        if (!u32(&size) || size > quint64(left_))
            return false;
        *out = QString::fromUtf8(data_, qsizetype(size));
        skip(size);
        return true;
    }
    bool tag(const char (&expected)[4])
    {
        if (left_ < 4 || std::memcmp(data_, expected, 4) != 0)
            return false;
        skip(4);
        return true;
    }
    qsizetype left() const { return left_; }

private:
    void skip(qsizetype n)
    {
        data_ += n;
        left_ -= n;
    }
    const char *data_;
    qsizetype left_;
};

} // namespace

int listWidth(int columns)
{
    return std::clamp(columns, 1, int(kMaxColumns));
}

qsizetype maxAnswerBytes(int width)
{
    constexpr qsizetype kFixed = 4 + 4 * 10 + 4; // the tag, ten numbers, "END."
    // One cell more than the sheet holds, for the stop cell. For width 1 that is 65537 cells of 68
    // bytes, 4456516, plus the 48 fixed bytes: 4456564.
    const qsizetype cells = 1 + qsizetype(kMaxRows) * listWidth(width);
    return kFixed + cells * (4 + kCellBytes);
}

QByteArray encode(const XlsList &list)
{
    QByteArray out;
    out.append(kMagic, 4);
    putU32(out, kVersion);
    putU32(out, quint32(list.status));
    putU32(out, list.firstRow);
    putU32(out, list.stopRow);
    putU32(out, list.stopColumn);
    putU32(out, quint32(list.stopCell.type));
    // The double travels as its raw 64 bits, low half first, so NaN and infinities come back bit
    // for bit.
    quint64 bits = 0;
    static_assert(sizeof(bits) == sizeof(list.stopCell.number));
    std::memcpy(&bits, &list.stopCell.number, sizeof(bits));
    putU32(out, quint32(bits & 0xFFFFFFFFu));
    putU32(out, quint32(bits >> 32));
    putText(out, list.stopCell.text);
    // The first row sets the width: value() pads a shorter later row with empty texts, and a
    // longer one is cut. An empty list writes width 0.
    const qsizetype width = list.rows.isEmpty() ? 0 : list.rows.first().size();
    putU32(out, quint32(width));
    putU32(out, quint32(list.rows.size()));
    for (const QStringList &row : list.rows) {
        for (qsizetype c = 0; c < width; ++c)
            putText(out, row.value(c));
    }
    out.append(kEnd, 4);
    return out;
}

bool decode(const QByteArray &bytes, int width, XlsList *list)
{
    // The size cap comes first, so an oversized input is refused before any field is parsed.
    if (width < 1 || quint32(width) > kMaxColumns || bytes.size() > maxAnswerBytes(width))
        return false;
    Reader in(bytes);
    quint32 version = 0, status = 0, firstRow = 0, stopRow = 0, stopColumn = 0, cellType = 0, low = 0, high = 0;
    if (!in.tag(kMagic) || !in.u32(&version) || version != kVersion)
        return false;
    if (!in.u32(&status) || !in.u32(&firstRow) || !in.u32(&stopRow) || !in.u32(&stopColumn) || !in.u32(&cellType)
        || !in.u32(&low) || !in.u32(&high))
        return false;
    // The reader itself never answers ReaderFailed: that is the parent's verdict.
    if (status > quint32(XlsList::Status::Gap) || cellType > quint32(XlsCell::Type::Error))
        return false;
    XlsList out;
    out.status = XlsList::Status(status);
    out.firstRow = firstRow;
    out.stopRow = stopRow;
    out.stopColumn = stopColumn;
    out.stopCell.type = XlsCell::Type(cellType);
    const quint64 bits = quint64(high) << 32 | low;
    std::memcpy(&out.stopCell.number, &bits, sizeof(bits));
    if (!in.text(&out.stopCell.text))
        return false;

    quint32 answerWidth = 0, rowCount = 0;
    if (!in.u32(&answerWidth) || !in.u32(&rowCount) || rowCount > kMaxRows)
        return false;
    // An answer without rows may carry any width, since encode writes 0 for an empty list.
    if (rowCount > 0 && answerWidth != quint32(width))
        return false;
    // Every text takes at least its 4-byte length: a count the bytes cannot hold is refused
    // before anything is built for it.
    if (quint64(rowCount) * quint64(answerWidth) * 4 > quint64(in.left()))
        return false;
    // Only these statuses come out of the reader's row loop. The others stop before firstRow is
    // set, so they must carry neither rows nor a first row.
    const bool withRows = out.status == XlsList::Status::Complete || out.status == XlsList::Status::BadCell
                          || out.status == XlsList::Status::Gap;
    if (!withRows && (rowCount > 0 || firstRow != 0))
        return false;
    // The reader starts the list at A1, A2 or A3, giving firstRow 1, 2 or 3.
    if (withRows && (firstRow < 1 || firstRow > 3))
        return false;
    // The reader reports the 0-based column it stopped in, which is below the width it was given.
    if (out.status == XlsList::Status::BadCell && stopColumn >= quint32(width))
        return false;
    out.rows.reserve(rowCount);
    for (quint32 r = 0; r < rowCount; ++r) {
        QStringList row;
        row.reserve(width);
        for (int c = 0; c < width; ++c) {
            QString text;
            if (!in.text(&text))
                return false;
            row << text;
        }
        out.rows << row;
    }
    // Bytes after the end tag make the answer invalid, so exactly one answer is accepted.
    if (!in.tag(kEnd) || in.left() != 0)
        return false;
    *list = std::move(out);
    return true;
}

} // namespace xlsanswer
