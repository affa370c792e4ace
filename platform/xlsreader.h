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
