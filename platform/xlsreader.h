#pragma once

#include <QString>
#include <QStringList>

// One cell of an .xls worksheet as the file stores it.
struct XlsCell
{
    enum class Type {
        Empty,   // no value, an empty text, or outside the sheet
        Text,    // text, taken as it is
        Integer, // a whole number stored as such
        Double,  // a number stored as a double (whole or not)
        Date,    // a date, time or date-time, as "YYYY-MM-DD", "HH:MM:SS" or both
        Error    // the cell could not be read
    };
    Type type = Type::Empty;
    QString text;      // Text and Date
    double number = 0; // Integer and Double
};

// The text of a cell for a list of serial numbers or IMEIs: a text cell as it is,
// a whole number as its decimal digits. A number that is not whole, or that is
// 2^53 or more in size (already rounded when the file was written), has no exact
// text: false. Empty cells give true and an empty text; dates give their text;
// unreadable cells give false.
bool xlsCellText(const XlsCell &cell, QString *text);

// A workbook in the old binary Excel format (.xls), opened read-only through
// freexl. One sheet is current at a time; cells are addressed from 0.
class XlsWorkbook
{
public:
    XlsWorkbook() = default;
    ~XlsWorkbook();
    XlsWorkbook(const XlsWorkbook &) = delete;
    XlsWorkbook &operator=(const XlsWorkbook &) = delete;

    // False when the file is missing or is not a workbook freexl can read.
    bool open(const QString &path);
    void close();
    bool isOpen() const { return handle_ != nullptr; }

    QStringList sheetNames() const;
    // Makes the sheet of that name current, letter case ignored (an exact match
    // wins over one in other letter case). False when there is none.
    bool selectSheet(const QString &name);
    // Rows and columns of the current sheet (0 when none is selected).
    unsigned rowCount() const { return rows_; }
    unsigned columnCount() const { return columns_; }

    XlsCell cell(unsigned row, unsigned column) const;

private:
    const void *handle_ = nullptr;
    bool sheetSelected_ = false;
    unsigned rows_ = 0;
    unsigned columns_ = 0;
};

// A list kept in a sheet, one entry per row, as the tools' list sources read it:
// column A holds the entry (a serial number, IMEI 1) and the columns right of it
// what belongs to it. The list starts at the first of rows 1 to 3 whose A cell
// holds anything and ends at the last row before an empty A cell. freexl gives
// no value for a formula cell, so a formula reads as an empty cell: an empty A
// cell with filled A cells below it in the sheet is therefore not taken for the
// end of the list but reported as a gap.
struct XlsList
{
    enum class Status {
        Complete,    // every row of the list was read
        NotWorkbook, // the file is missing or is not a workbook freexl can read (or has no sheet)
        NoSheet,     // the workbook has no sheet of that name
        EmptyHead,   // A1, A2 and A3 are empty (or hold formulas)
        BadCell,     // a cell has no exact text: see stopCell
        Gap,         // an empty (or formula) A cell with filled A cells below it
        ReaderFailed // the reader gave no list: see fault
    };
    Status status = Status::NotWorkbook;
    // ReaderFailed: why the child process that reads the workbook gave no list.
    enum class Fault {
        None,
        Crashed,     // it died of a signal or ended without a complete answer
        TimedOut,    // it ran past its time limit and was ended
        OutOfMemory, // it needed more memory than its limit allows
        NoReader,    // the reader program could not be started
        BadReply     // its answer could not be used
    };
    Fault fault = Fault::None;
    // Row number, counted from 1 as a spreadsheet shows it, of the first entry.
    unsigned firstRow = 0;
    // The texts of the columns read, one list per row, in sheet order. Reading
    // stops before the row of a bad cell or a gap: the rows above it are here.
    QList<QStringList> rows;
    // BadCell and Gap: where reading stopped (row from 1, column from 0) and,
    // for BadCell, the cell that has no exact text.
    unsigned stopRow = 0;
    unsigned stopColumn = 0;
    XlsCell stopCell;
};

// Where and within what a workbook is read. freexl crashes on some damaged files,
// reads past its buffers on others and builds whatever sheet size a file declares, so
// every workbook is read by a small program of its own ("xlsread", beside the running
// program) in a child process, with a memory and a time limit; the list comes back
// over a pipe.
struct XlsReadOptions
{
    QString program;                       // the reader; empty: xlsReaderProgram()
    qint64 memoryBytes = 256ll << 20;      // the child's address space (RLIMIT_AS)
    int cpuSeconds = 20;                   // the child's processor time (RLIMIT_CPU)
    int wallMs = 30000;                    // then the parent ends the child
};

// The reader program beside the running program (found from /proc/self/exe, so it
// does not depend on the working directory).
QString xlsReaderProgram();

// Reads the list of sheet `sheet` (letter case ignored) of the workbook at
// `path`, `columns` columns wide (column A and the columns right of it; 1 to 256),
// in a child process. A child that crashes, runs out of time or memory, cannot be
// started or answers what cannot be used gives ReaderFailed with its fault.
//
// On the thread of the application object the wait keeps the event loop turning
// (timers, posted events, painting) but leaves the user's input (clicks, keys, a
// close of a window) queued until the read has ended, so nothing the user does can
// start a second read, a run or a close meanwhile. What does run meanwhile (painting,
// timers) must not take a lock the caller holds: the list fillers hold their pool's.
XlsList readXlsList(const QString &path, const QString &sheet, int columns = 1,
                    const XlsReadOptions &options = {});

// The same read in this process, with freexl: what the reader program runs.
XlsList readXlsListHere(const QString &path, const QString &sheet, int columns = 1);
