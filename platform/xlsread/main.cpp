// xlsread <path> <sheet> <columns>: reads the list of a sheet of an .xls workbook for
// the program that started it, in a process of its own, and writes it to its standard
// output as one answer (platform/xlsanswer.h). freexl may crash, read past its
// buffers or allocate whatever a damaged file declares: here that ends only this
// process, within the limits its parent gave it.

#include "platform/xlsanswer.h"

#include <QFile>

#include <cerrno>
#include <new>

#include <unistd.h>

namespace {

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return xlsanswer::kExitUsage;
    bool ok = false;
    const int columns = QByteArray(argv[3]).toInt(&ok);
    if (!ok || columns != xlsanswer::listWidth(columns))
        return xlsanswer::kExitUsage;
    try {
        errno = 0;
        const XlsList list = readXlsListHere(QFile::decodeName(argv[1]), QString::fromUtf8(argv[2]), columns);
        // freexl passes over an allocation that failed (a sheet then looks missing or
        // short): what it read while the memory ran out cannot be trusted.
        if (errno == ENOMEM)
            return xlsanswer::kExitOutOfMemory;
        return writeAll(STDOUT_FILENO, xlsanswer::encode(list)) ? xlsanswer::kExitAnswered : xlsanswer::kExitUsage;
    } catch (const std::bad_alloc &) {
        return xlsanswer::kExitOutOfMemory;
    }
}
