#include "platform/xlsreader.h"
#include "platform/xlsanswer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <mcheck.h>
#include <signal.h>

namespace {
const QString kDir = QStringLiteral(TEST_DATA_DIR "/xls/");
}

TEST(XlsWorkbook, OpensOnlyWorkbooks)
{
    XlsWorkbook book;
    EXPECT_FALSE(book.open(kDir + "not_a_workbook.xls"));
    EXPECT_FALSE(book.isOpen());
    EXPECT_FALSE(book.open(kDir + "no_such_file.xls"));
    EXPECT_FALSE(book.open(QString()));
    ASSERT_TRUE(book.open(kDir + "serials.xls"));
    EXPECT_EQ(book.sheetNames(), (QStringList{"Notes", "mbsn", "Psn"}));
    // A failed open closes what was open before.
    EXPECT_FALSE(book.open(kDir + "not_a_workbook.xls"));
    EXPECT_FALSE(book.isOpen());
}

TEST(XlsWorkbook, SelectsSheetByNameWhateverTheLetterCase)
{
    XlsWorkbook book;
    ASSERT_TRUE(book.open(kDir + "serials.xls"));
    ASSERT_TRUE(book.selectSheet("MBSN"));
    EXPECT_EQ(book.cell(2, 0).text, "T10MZZZ201010001");
    ASSERT_TRUE(book.selectSheet("psn"));
    EXPECT_EQ(book.cell(1, 0).text, "87654321");
    EXPECT_FALSE(book.selectSheet("IMEI"));
    // No sheet is current after a failed selection.
    EXPECT_EQ(book.cell(0, 0).type, XlsCell::Type::Error);
}

TEST(XlsWorkbook, CellTypesAndTheirText)
{
    XlsWorkbook book;
    ASSERT_TRUE(book.open(kDir + "serials.xls"));
    ASSERT_TRUE(book.selectSheet("Notes"));

    struct Case
    {
        unsigned row, column;
        XlsCell::Type type;
        bool exact;
        const char *text;
    };
    const Case cases[] = {
        {0, 0, XlsCell::Type::Text, true, "ignore me"},
        {0, 1, XlsCell::Type::Date, true, "2020-03-05"},
        {1, 0, XlsCell::Type::Double, false, ""}, // 1.25: no exact text
        {2, 0, XlsCell::Type::Integer, true, "42"},
        {3, 0, XlsCell::Type::Double, true, "1234567890123"}, // whole number in a double
        {4, 0, XlsCell::Type::Empty, true, ""},               // written as an empty text
        {5, 0, XlsCell::Type::Text, true, "  padded  "},      // text as it is
        {6, 0, XlsCell::Type::Empty, true, ""},               // below the last row
        {0, 7, XlsCell::Type::Empty, true, ""},               // right of the last column
    };
    for (const Case &c : cases) {
        const XlsCell cell = book.cell(c.row, c.column);
        EXPECT_EQ(cell.type, c.type) << c.row << "," << c.column;
        QString text;
        EXPECT_EQ(xlsCellText(cell, &text), c.exact) << c.row << "," << c.column;
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.row << "," << c.column;
    }
}

TEST(XlsCellText, NumbersMustBeWholeAndExact)
{
    const auto number = [](double v) {
        XlsCell c;
        c.type = XlsCell::Type::Double;
        c.number = v;
        return c;
    };
    QString text;
    EXPECT_TRUE(xlsCellText(number(9007199254740991.0), &text)); // 2^53 - 1
    EXPECT_EQ(text, "9007199254740991");
    EXPECT_FALSE(xlsCellText(number(9007199254740992.0), &text)); // 2^53: may be rounded
    EXPECT_FALSE(xlsCellText(number(-9007199254740992.0), &text));
    EXPECT_FALSE(xlsCellText(number(1e300), &text));
    EXPECT_FALSE(xlsCellText(number(std::nan("")), &text));
    EXPECT_FALSE(xlsCellText(number(0.5), &text));
    EXPECT_TRUE(xlsCellText(number(-12.0), &text));
    EXPECT_EQ(text, "-12");
    XlsCell bad;
    bad.type = XlsCell::Type::Error;
    EXPECT_FALSE(xlsCellText(bad, &text));

    // The fixture written with 2^53 + 1 holds 2^53 after rounding.
    XlsWorkbook book;
    ASSERT_TRUE(book.open(QStringLiteral(TEST_DATA_DIR "/xls/big_number.xls")));
    ASSERT_TRUE(book.selectSheet("MBSN"));
    EXPECT_TRUE(xlsCellText(book.cell(0, 0), &text));
    EXPECT_EQ(text, "9007199254740991");
    EXPECT_FALSE(xlsCellText(book.cell(1, 0), &text));
}

TEST(XlsList, ReadsTheListAndSaysWhereItStopped)
{
    using S = XlsList::Status;
    struct Case
    {
        const char *file;
        const char *sheet;
        int columns;
        S status;
        unsigned firstRow;
        QList<QStringList> rows;
        unsigned stopRow;
        unsigned stopColumn;
    };
    const Case cases[] = {
        // A formula cell reads as empty; with numbers below it, it is a gap, not the end.
        {"formula.xls", "MBSN", 1, S::Gap, 1, {{"T10MZZZ201010001"}, {"T10MZZZ201010002"}, {"1234567890123456"}}, 4, 0},
        // An empty A10 with A11 filled: a gap too. The list starts at A3.
        {"serials.xls", "MBSN", 1, S::Gap, 3,
         {{"T10MZZZ201010001"}, {"T10MZZZ201010002"}, {"1234567890123456"}, {"T10MZZZ201010001"},
          {"T10-ZZZ201010009"}, {"T10MZZZ20101003"}, {"T10MZZZ201010003"}}, 10, 0},
        // What follows the list in other columns does not count.
        {"formula.xls", "Tail", 1, S::Complete, 1, {{"first"}, {"second"}}, 0, 0},
        {"five_rows.xls", "PSN", 1, S::Complete, 1,
         {{"00000000000000000001"}, {"00000000000000000002"}, {"00000000000000000003"}, {"00000000000000000004"},
          {"00000000000000000005"}}, 0, 0},
        // A 20-digit number stored as a number: row 2 stops the list.
        {"formula.xls", "PSN", 1, S::BadCell, 1, {{"00000000000000000001"}}, 2, 0},
        {"fraction.xls", "MBSN", 1, S::BadCell, 1, {{"T10MZZZ201010001"}}, 2, 0},
        // The columns right of A are read when asked for; an empty one gives an empty text.
        {"formula.xls", "Wide", 1, S::Complete, 1, {{"a1"}, {"a2"}, {"a3"}}, 0, 0},
        {"formula.xls", "Wide", 2, S::BadCell, 1, {{"a1", "b1"}}, 2, 1},
        {"formula.xls", "Tail", 2, S::Complete, 1, {{"first", ""}, {"second", ""}}, 0, 0},
        // Formulas in A1..A3 read as empty cells.
        {"formula.xls", "Head", 1, S::EmptyHead, 0, {}, 0, 0},
        {"blank_head.xls", "MBSN", 1, S::EmptyHead, 0, {}, 0, 0},
        {"formula.xls", "IMEI", 1, S::NoSheet, 0, {}, 0, 0},
        {"not_a_workbook.xls", "MBSN", 1, S::NotWorkbook, 0, {}, 0, 0},
        {"no_such_file.xls", "MBSN", 1, S::NotWorkbook, 0, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.sheet + " " + std::to_string(c.columns));
        const XlsList list = readXlsList(kDir + c.file, c.sheet, c.columns);
        EXPECT_EQ(list.status, c.status);
        EXPECT_EQ(list.firstRow, c.firstRow);
        EXPECT_EQ(list.rows, c.rows);
        EXPECT_EQ(list.stopRow, c.stopRow);
        EXPECT_EQ(list.stopColumn, c.stopColumn);
    }
    // The cell that stopped the list is kept, so that a message can say what it holds.
    EXPECT_EQ(readXlsList(kDir + "formula.xls", "Wide", 2).stopCell.type, XlsCell::Type::Double);
    EXPECT_EQ(readXlsList(kDir + "formula.xls", "PSN").stopCell.type, XlsCell::Type::Double);
}

// ---- the reader's child process ---------------------------------------------------------------------

namespace {

using S = XlsList::Status;
using F = XlsList::Fault;

// A stand-in for the reader program, for what the real one never does.
QString fakeReader(const QTemporaryDir &dir, const QString &name, const QByteArray &script)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(script);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

// The damaged workbooks that hurt freexl end only the reader's process: the program
// gets a list that says so and goes on reading good workbooks.
TEST(XlsReaderChild, DamagedWorkbooksHurtOnlyTheReader)
{
    XlsReadOptions tight;
    tight.memoryBytes = qint64(128) << 20; // the 65536 x 256 sheet needs about 800 MB
    struct Case
    {
        const char *file;
        XlsReadOptions options;
        S status;
        F fault;
    };
    const Case cases[] = {
        {"segv_at_open.xls", {}, S::ReaderFailed, F::Crashed},
        {"declared_65536x256.xls", tight, S::ReaderFailed, F::OutOfMemory},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const XlsList list = readXlsList(kDir + c.file, "MBSN", 1, c.options);
        EXPECT_EQ(list.status, c.status);
        EXPECT_EQ(list.fault, c.fault);
        EXPECT_TRUE(list.rows.isEmpty());
    }
    // freexl reads past a buffer while it opens this one (in the reader's memory, not
    // the program's) and makes a workbook without sheets of it, or worse: never a list.
    const XlsList overread = readXlsList(kDir + "heap_overread_at_open.xls", "MBSN");
    EXPECT_TRUE(overread.status == S::NotWorkbook || overread.status == S::ReaderFailed);
    EXPECT_TRUE(overread.rows.isEmpty());

    const XlsList good = readXlsList(kDir + "five_rows.xls", "PSN");
    EXPECT_EQ(good.status, S::Complete);
    EXPECT_EQ(good.rows.size(), 5);
}

// Every program finds the reader beside itself, whatever the working directory.
TEST(XlsReaderChild, FoundBesideTheProgramFromAnyWorkingDirectory)
{
    EXPECT_EQ(xlsReaderProgram(), QCoreApplication::applicationDirPath() + "/xlsread");
    const QString saved = QDir::currentPath();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const XlsList list = readXlsList(kDir + "serials.xls", "psn");
    QDir::setCurrent(saved);
    EXPECT_EQ(list.status, S::Complete);
    EXPECT_EQ(list.rows, (QList<QStringList>{{"12345678"}, {"87654321"}, {"99999999"}}));
}

// Whatever the child does besides answering, the workbook counts as not readable.
TEST(XlsReaderChild, AChildThatDoesNotAnswerMeansTheWorkbookIsNotReadable)
{
    QTemporaryDir dir;
    const QByteArray real = QFile::encodeName(xlsReaderProgram());
    struct Case
    {
        const char *name;
        QByteArray script; // empty: no such program
        int wallMs;
        int cpuSeconds;
        F fault;
    };
    const Case cases[] = {
        {"hangs", "#!/bin/sh\nexec sleep 60\n", 300, 20, F::TimedOut},
        {"spins", "#!/bin/sh\nwhile :; do :; done\n", 20000, 1, F::TimedOut}, // ended by its CPU limit
        {"crashes", "#!/bin/sh\nkill -SEGV $$\n", 20000, 20, F::Crashed},
        {"fails", "#!/bin/sh\nexit 1\n", 20000, 20, F::Crashed},
        {"runs out of memory", "#!/bin/sh\nexit 3\n", 20000, 20, F::OutOfMemory},
        {"answers nonsense", "#!/bin/sh\necho XLSR\n", 20000, 20, F::BadReply},
        {"answers without end", "#!/bin/sh\nexec head -c 80000000 /dev/zero\n", 20000, 20, F::BadReply},
        {"cuts its answer short", "#!/bin/sh\n'" + real + "' \"$@\" | head -c 60\n", 20000, 20, F::BadReply},
        {"cannot be executed", "no program at all\n", 20000, 20, F::NoReader},
        {"is missing", QByteArray(), 20000, 20, F::NoReader},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        XlsReadOptions options;
        options.program = c.script.isEmpty() ? dir.filePath("missing") : fakeReader(dir, c.name, c.script);
        options.wallMs = c.wallMs;
        options.cpuSeconds = c.cpuSeconds;
        QElapsedTimer clock;
        clock.start();
        const XlsList list = readXlsList(kDir + "five_rows.xls", "PSN", 1, options);
        EXPECT_EQ(list.status, S::ReaderFailed);
        EXPECT_EQ(list.fault, c.fault);
        EXPECT_TRUE(list.rows.isEmpty());
        EXPECT_LT(clock.elapsed(), 15000);
    }
}

// The limits reach the child: address space, processor time, and no core file.
TEST(XlsReaderChild, TheChildRunsWithinItsLimits)
{
    QTemporaryDir dir;
    XlsReadOptions options;
    options.program = fakeReader(dir, "limits", "#!/bin/sh\n{ ulimit -v; ulimit -t; ulimit -c; } > \"$1\"\n");
    options.memoryBytes = qint64(200) << 20;
    options.cpuSeconds = 7;
    const QString report = dir.filePath("limits.txt");
    EXPECT_EQ(readXlsList(report, "PSN", 1, options).fault, F::BadReply); // it answered nothing
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("204800\n7\n0\n"));
}

// While the child works the event loop of the application turns: timers fire, the
// window paints.
TEST(XlsReaderChild, TheEventLoopTurnsWhileTheChildWorks)
{
    QTemporaryDir dir;
    XlsReadOptions options;
    options.program = fakeReader(dir, "slow", "#!/bin/sh\nexec sleep 60\n");
    options.wallMs = 400;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    EXPECT_EQ(readXlsList(kDir + "five_rows.xls", "PSN", 1, options).fault, F::TimedOut);
    EXPECT_GE(ticks, 5);
}

// ---- a program that reads a workbook, as a process of its own ---------------------------------------

namespace {

// What the child process below reads, and with which reader.
constexpr char kProgramReader[] = "XLS_PROGRAM_READER";
constexpr char kProgramBook[] = "XLS_PROGRAM_BOOK";
constexpr char kProgramColumns[] = "XLS_PROGRAM_COLUMNS";
// Set: the child traces its allocations during the read into MALLOC_TRACE (glibc's
// mtrace, with its debugging malloc preloaded), then allocates kTraceMarkBytes as a mark.
constexpr char kProgramTrace[] = "XLS_PROGRAM_TRACE";
constexpr size_t kTraceMarkBytes = 3 << 20;

// A program reading a workbook with the given reader, as a child process of this test
// binary (the test below); it prints "STATUS <status> <fault> <rows>" when the read ends.
void startReadingProgram(QProcess &program, const QString &reader, const QString &book, int columns,
                         const QProcessEnvironment &extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kProgramReader), reader);
    env.insert(QString::fromLatin1(kProgramBook), book);
    env.insert(QString::fromLatin1(kProgramColumns), QString::number(columns));
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=XlsReadingProgram.ReadsTheWorkbookItIsGiven")});
}

// glibc's debugging malloc, which mtrace needs preloaded; empty where there is none.
QString mallocDebugLibrary()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype at = line.indexOf('/');
        if (at < 0 || !line.endsWith("/libc.so.6"))
            continue;
        const QString library =
            QFileInfo(QString::fromLocal8Bit(line.mid(at))).absolutePath() + QStringLiteral("/libc_malloc_debug.so.0");
        return QFileInfo::exists(library) ? library : QString();
    }
    return QString();
}

// The sizes of the blocks allocated (and reallocated) in an mtrace log, in order.
QList<qint64> allocationsIn(const QByteArray &log)
{
    static const QRegularExpression entry(QStringLiteral("[+>] 0x[0-9a-f]+ 0x([0-9a-f]+)$"));
    QList<qint64> sizes;
    for (const QByteArray &line : log.split('\n')) {
        const QRegularExpressionMatch m = entry.match(QString::fromLatin1(line));
        if (m.hasMatch())
            sizes << m.captured(1).toLongLong(nullptr, 16);
    }
    return sizes;
}

// The state letter of a process in /proc (R, S, Z, ...); 0 when there is no such process.
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')'); // after the name, which may hold anything
    return close >= 0 && close + 2 < text.size() ? text.at(close + 2) : 0;
}

qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

} // namespace

// Run by the tests below as a child process; skipped otherwise.
TEST(XlsReadingProgram, ReadsTheWorkbookItIsGiven)
{
    const QString reader = qEnvironmentVariable(kProgramReader);
    if (reader.isEmpty())
        GTEST_SKIP() << "runs as a child of the tests below";
    XlsReadOptions options;
    options.program = reader;
    options.wallMs = 600000;
    const bool trace = qEnvironmentVariableIsSet(kProgramTrace);
    if (trace) {
        mtrace();
        // Only this process is traced, not the reader it starts.
        qunsetenv("MALLOC_TRACE");
        qunsetenv("LD_PRELOAD");
    }
    const XlsList list = readXlsList(qEnvironmentVariable(kProgramBook), QStringLiteral("PSN"),
                                     qEnvironmentVariableIntValue(kProgramColumns), options);
    if (trace) {
        char *volatile mark = static_cast<char *>(std::malloc(kTraceMarkBytes));
        std::free(mark);
        muntrace();
    }
    std::printf("STATUS %d %d %d\n", int(list.status), int(list.fault), int(list.rows.size()));
    std::fflush(stdout);
}

// A reader that declares more rows than its answer holds gets its answer refused before
// the program builds anything for those rows: no block of the program's grows with the
// count it was told.
TEST(XlsReaderChild, ACountTheAnswerCannotHoldIsRefusedBeforeAnythingIsBuiltForIt)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the allocations are traced by glibc's malloc, which AddressSanitizer replaces";
#endif
    const QString debugMalloc = mallocDebugLibrary();
    if (debugMalloc.isEmpty())
        GTEST_SKIP() << "glibc's libc_malloc_debug.so.0 is not installed";
    QTemporaryDir dir;
    constexpr int kWidth = 4;
    // A full sheet's row count, with one row behind it.
    XlsList list;
    list.status = S::Complete;
    list.firstRow = 1;
    list.rows = {{"490154203237518", "", "", ""}};
    QByteArray answer = xlsanswer::encode(list);
    const quint32 rows = xlsanswer::kMaxRows;
    for (int i = 0; i < 4; ++i)
        answer[44 + i] = char((rows >> (8 * i)) & 0xFF);
    const QString answerFile = dir.filePath("answer");
    QFile file(answerFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(answer);
    file.close();
    const QString reader = fakeReader(dir, "declares", "#!/bin/sh\nexec cat '" + QFile::encodeName(answerFile) + "'\n");

    const QString log = dir.filePath("mtrace.log");
    QProcessEnvironment traced;
    traced.insert("LD_PRELOAD", debugMalloc);
    traced.insert("MALLOC_TRACE", log);
    traced.insert(QString::fromLatin1(kProgramTrace), "1");
    QProcess program;
    startReadingProgram(program, reader, kDir + "five_rows.xls", kWidth, traced);
    ASSERT_TRUE(program.waitForFinished(120000));
    const QByteArray out = program.readAllStandardOutput();
    const QByteArray refused =
        QStringLiteral("STATUS %1 %2 0\n").arg(int(S::ReaderFailed)).arg(int(F::BadReply)).toLatin1();
    ASSERT_TRUE(out.contains(refused)) << out.toStdString() << program.readAllStandardError().toStdString();

    QFile traceFile(log);
    ASSERT_TRUE(traceFile.open(QIODevice::ReadOnly));
    const QList<qint64> sizes = allocationsIn(traceFile.readAll());
    const qsizetype mark = sizes.lastIndexOf(qint64(kTraceMarkBytes));
    ASSERT_GE(mark, 0) << "the trace does not hold the mark: nothing was traced";
    const qint64 largest = mark > 0 ? *std::max_element(sizes.cbegin(), sizes.cbegin() + mark) : 0;
    EXPECT_LT(largest, qint64(64) << 10) << "the program built " << largest << " bytes for the declared rows";
}

// The reader never outlives the program that started it: killed while the reader hangs,
// the program takes its reader with it.
TEST(XlsReaderChild, TheReaderDiesWithTheProgramThatStartedIt)
{
    QTemporaryDir dir;
    // The reader writes its process id where it was told the workbook is, then hangs.
    const QString reader =
        fakeReader(dir, "hangs", "#!/bin/sh\necho $$ > \"$1.new\" && mv \"$1.new\" \"$1\"\nexec sleep 600\n");
    const QString pidFile = dir.filePath("reader.pid");
    QProcess program;
    startReadingProgram(program, reader, pidFile, 1);
    ASSERT_TRUE(program.waitForStarted(10000));
    QElapsedTimer wait;
    wait.start();
    while (!QFile::exists(pidFile) && program.state() == QProcess::Running && wait.elapsed() < 60000)
        QThread::msleep(5);
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << program.readAll().toStdString();
    const qint64 readerPid = file.readAll().trimmed().toLongLong();
    ASSERT_GT(readerPid, 0);
    EXPECT_EQ(parentOf(readerPid), program.processId());

    ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));
    QElapsedTimer gone;
    gone.start();
    const auto dead = [readerPid] {
        const char state = processState(readerPid);
        return state == 0 || state == 'Z' || state == 'X';
    };
    while (!dead() && gone.elapsed() < 1000)
        QThread::msleep(5);
    EXPECT_TRUE(dead()) << "the reader " << readerPid << " outlived its program";
    if (!dead())
        ::kill(pid_t(readerPid), SIGKILL);
}

// The parent takes nothing from the child's answer but one complete, consistent answer.
TEST(XlsAnswer, OnlyOneCompleteConsistentAnswerIsTaken)
{
    XlsList list;
    list.status = S::BadCell;
    list.firstRow = 2;
    list.rows = {{"a1", ""}, {QString::fromUtf8("\xe5\xba\x8f\xe5\x8f\xb7"), "b2"}};
    list.stopRow = 4;
    list.stopColumn = 1;
    list.stopCell.type = XlsCell::Type::Double;
    list.stopCell.number = 2.5;
    const QByteArray answer = xlsanswer::encode(list);

    XlsList back;
    ASSERT_TRUE(xlsanswer::decode(answer, 2, &back));
    EXPECT_EQ(back.status, list.status);
    EXPECT_EQ(back.firstRow, list.firstRow);
    EXPECT_EQ(back.rows, list.rows);
    EXPECT_EQ(back.stopRow, list.stopRow);
    EXPECT_EQ(back.stopColumn, list.stopColumn);
    EXPECT_EQ(back.stopCell.type, list.stopCell.type);
    EXPECT_EQ(back.stopCell.number, list.stopCell.number);

    // Every answer cut short, or with more after it, is refused.
    for (qsizetype n = 0; n < answer.size(); ++n)
        EXPECT_FALSE(xlsanswer::decode(answer.left(n), 2, &back)) << n;
    EXPECT_FALSE(xlsanswer::decode(answer + 'x', 2, &back));
    // A list of another width than the one asked for.
    EXPECT_FALSE(xlsanswer::decode(answer, 1, &back));

    // Forged fields: each at its offset (magic 0, version 4, status 8, firstRow 12,
    // stopRow 16, stopColumn 20, cell type 24, number 28, text length 36, width 40, rows 44).
    const auto forge = [](QByteArray bytes, int offset, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    const auto forged = [&](int offset, quint32 value) { return forge(answer, offset, value); };
    const struct
    {
        const char *what;
        int offset;
        quint32 value;
    } forgeries[] = {
        {"magic", 0, 0x12345678},
        {"version", 4, 2},
        {"the parent's own verdict", 8, quint32(S::ReaderFailed)},
        {"status", 8, 99},
        {"first row", 12, 0},
        {"column of the bad cell", 20, 2},
        {"cell type", 24, 6},
        {"text longer than the answer", 36, 0xFFFFFFF0u},
        {"width", 40, 3},
        {"rows more than the answer holds", 44, 1000},
        {"rows more than a sheet has", 44, 65537},
        {"rows far more than a sheet has", 44, 0xFFFFFFFFu},
    };
    for (const auto &f : forgeries)
        EXPECT_FALSE(xlsanswer::decode(forged(f.offset, f.value), 2, &back)) << f.what;

    // A list without rows has no first row.
    XlsList none;
    none.status = S::NoSheet;
    ASSERT_TRUE(xlsanswer::decode(xlsanswer::encode(none), 4, &back));
    EXPECT_EQ(back.status, S::NoSheet);
    EXPECT_FALSE(xlsanswer::decode(forge(xlsanswer::encode(none), 12, 1), 4, &back));
}

// An answer holds at most a full sheet: 65536 rows of the width asked for, whose cells
// hold numbers of a few dozen characters on average. A longer one is refused, so that a
// faulty reader cannot make the program build a list larger than that.
TEST(XlsAnswer, AnAnswerHoldsAtMostAFullSheetOfNumbers)
{
    constexpr int kWidth = 2;
    constexpr quint32 kSheetRows = 65536;
    constexpr qsizetype kAverageCell = 64;
    const auto sheet = [](quint32 rows, qsizetype firstCellBytes, qsizetype cellBytes) {
        XlsList list;
        list.status = S::Complete;
        list.firstRow = 1;
        const QStringList row(kWidth, QString(cellBytes, QLatin1Char('7')));
        list.rows = QList<QStringList>(rows, row);
        if (rows > 0)
            list.rows[0][0] = QString(firstCellBytes, QLatin1Char('7'));
        return xlsanswer::encode(list);
    };
    // Every cell at the average; the stop cell's share (it is empty) goes to the first one.
    const QByteArray full = sheet(kSheetRows, 2 * kAverageCell, kAverageCell);
    EXPECT_EQ(full.size(), xlsanswer::maxAnswerBytes(kWidth));
    XlsList back;
    EXPECT_TRUE(xlsanswer::decode(full, kWidth, &back));
    EXPECT_EQ(back.rows.size(), qsizetype(kSheetRows));
    EXPECT_FALSE(xlsanswer::decode(sheet(kSheetRows, 2 * kAverageCell + 1, kAverageCell), kWidth, &back));
    // More rows than a sheet has, however short.
    EXPECT_FALSE(xlsanswer::decode(sheet(kSheetRows + 1, 0, 0), kWidth, &back));
    EXPECT_TRUE(xlsanswer::decode(sheet(kSheetRows, 0, 0), kWidth, &back));
}
