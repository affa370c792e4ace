/*
 * Reads a list from column A onward of an .xls sheet through freexl. XlsWorkbook owns the freexl
 * handle and is used as open, then selectSheet, then cell; close resets all of its state, and the
 * destructor calls it. readXlsListHere drives that order: it finds where the list starts, takes
 * rows until column A goes empty, and records how it stopped. xlsCellText decides which cell
 * values become texts.
 */
#include "platform/xlsreader.h"

#include <QFile>

#include <freexl.h>

#include <algorithm>
#include <cmath>

namespace {
// From 2^53 on a double no longer holds every whole number: the value in the
// file may already be a neighbour of the number that was typed.
constexpr double kExactLimit = 9007199254740992.0; // 2^53
} // namespace

// Text and date cells pass through as freexl gave them. A number becomes its whole-number digits,
// so 12345.0 gives "12345". 12.5, 1e16 (past 2^53), NaN and error cells give false, with *text
// left empty.
bool xlsCellText(const XlsCell &cell, QString *text)
{
    text->clear();
    switch (cell.type) {
    case XlsCell::Type::Empty:
        return true;
    case XlsCell::Type::Text:
    case XlsCell::Type::Date:
        *text = cell.text;
        return true;
    case XlsCell::Type::Integer:
    case XlsCell::Type::Double: {
        const double v = cell.number;
        if (!std::isfinite(v) || std::fabs(v) >= kExactLimit || std::trunc(v) != v)
            return false;
        *text = QString::number(static_cast<qint64>(v));
        return true;
    }
    case XlsCell::Type::Error:
        break;
    }
    return false;
}

XlsWorkbook::~XlsWorkbook()
{
    close();
}

// Any earlier workbook is closed first, so a failed open leaves no workbook and no sheet selected.
bool XlsWorkbook::open(const QString &path)
{
    close();
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    const void *handle = nullptr;
    const int rc = freexl_open(name.constData(), &handle);
    if (rc != FREEXL_OK) {
        if (handle)
            freexl_close(handle); // freexl wants its handle closed after a failed open too
        return false;
    }
    handle_ = handle;
    return true;
}

// Resetting the sheet state keeps cell() from using the dimensions of a closed workbook.
void XlsWorkbook::close()
{
    if (handle_)
        freexl_close(handle_);
    handle_ = nullptr;
    sheetSelected_ = false;
    rows_ = 0;
    columns_ = 0;
}

QStringList XlsWorkbook::sheetNames() const
{
    QStringList names;
    if (!handle_)
        return names;
    unsigned int count = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        return names;
    // freexl numbers sheets with an unsigned short, so at most 65536 names are asked for.
    for (unsigned int i = 0; i < count && i <= 0xFFFF; ++i) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &name) == FREEXL_OK && name)
            names << QString::fromUtf8(name);
        else
            names << QString(); // keeps the index of every later sheet right
    }
    return names;
}

bool XlsWorkbook::selectSheet(const QString &name)
{
    sheetSelected_ = false;
    rows_ = 0;
    columns_ = 0;
    const QStringList names = sheetNames();
    // An exact match wins. Only without one is a case-insensitive match taken, the first in sheet
    // order.
    int index = names.indexOf(name);
    if (index < 0) {
        for (int i = 0; i < names.size(); ++i) {
            if (names.at(i).compare(name, Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        }
    }
    if (index < 0)
        return false;
    if (freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)) != FREEXL_OK)
        return false;
    unsigned int rows = 0;
    unsigned short columns = 0;
    // The stored dimensions bound every later cell() call. The state is set only once every freexl
    // call has succeeded.
    if (freexl_worksheet_dimensions(handle_, &rows, &columns) != FREEXL_OK)
        return false;
    sheetSelected_ = true;
    rows_ = rows;
    columns_ = columns;
    return true;
}

// Answers Error when there is no workbook, no sheet or a failed read, and Empty outside the sheet,
// so callers may read past the last row without a check.
XlsCell XlsWorkbook::cell(unsigned row, unsigned column) const
{
    XlsCell cell;
    if (!handle_ || !sheetSelected_) {
        cell.type = XlsCell::Type::Error;
        return cell;
    }
    if (row >= rows_ || column >= columns_)
        return cell; // outside the sheet: empty
    FreeXL_CellValue value;
    if (freexl_get_cell_value(handle_, row, static_cast<unsigned short>(column), &value) != FREEXL_OK) {
        cell.type = XlsCell::Type::Error;
        return cell;
    }
    switch (value.type) {
    case FREEXL_CELL_NULL:
        break;
    case FREEXL_CELL_INT:
        cell.type = XlsCell::Type::Integer;
        cell.number = value.value.int_value;
        break;
    case FREEXL_CELL_DOUBLE:
        cell.type = XlsCell::Type::Double;
        cell.number = value.value.double_value;
        break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        cell.text = QString::fromUtf8(value.value.text_value ? value.value.text_value : "");
        // A text cell holding an empty string counts as Empty, like a blank cell.
        cell.type = cell.text.isEmpty() ? XlsCell::Type::Empty : XlsCell::Type::Text;
        break;
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        // Date and time cells keep the text freexl gives for them.
        cell.type = XlsCell::Type::Date;
        cell.text = QString::fromUtf8(value.value.text_value ? value.value.text_value : "");
        break;
    default:
        cell.type = XlsCell::Type::Error;
        break;
    }
    return cell;
}

XlsList readXlsListHere(const QString &path, const QString &sheet, int columns)
{
    XlsList list;
    XlsWorkbook book;
    // A workbook without any sheet is what freexl makes of some damaged files.
    if (!book.open(path) || book.sheetNames().isEmpty())
        return list; // NotWorkbook
    if (!book.selectSheet(sheet)) {
        list.status = XlsList::Status::NoSheet;
        return list;
    }
    // A width below 1 still reads column A.
    const unsigned width = unsigned(std::max(columns, 1));
    // An Error cell counts as filled, so a row whose A cell fails to read is taken in and then
    // stopped on as BadCell.
    const auto filled = [&book](unsigned row) { return book.cell(row, 0).type != XlsCell::Type::Empty; };

    // The list starts at the first of A1, A2, A3 that holds anything.
    unsigned row = 0;
    while (row < 3 && !filled(row))
        ++row;
    if (row == 3) {
        list.status = XlsList::Status::EmptyHead;
        return list;
    }
    // firstRow is 1-based: A2 (row index 1) gives 2.
    list.firstRow = row + 1;

    const unsigned rows = book.rowCount();
    // The loop ends one past the last row at the latest, where cell() answers Empty.
    for (;; ++row) {
        if (!filled(row)) {
            // The end of the list, unless something follows further down.
            for (unsigned below = row + 1; below < rows; ++below) {
                if (filled(below)) {
                    list.status = XlsList::Status::Gap;
                    list.stopRow = row + 1;
                    return list;
                }
            }
            list.status = XlsList::Status::Complete;
            return list;
        }
        QStringList texts;
        for (unsigned column = 0; column < width; ++column) {
            const XlsCell cell = book.cell(row, column);
            QString text;
            if (!xlsCellText(cell, &text)) {
                list.status = XlsList::Status::BadCell;
                // stopRow is 1-based and stopColumn 0-based; the rows already read stay in the
                // list.
                list.stopRow = row + 1;
                list.stopColumn = column;
                list.stopCell = cell;
                return list;
            }
            texts << text;
        }
        list.rows << texts;
    }
}
