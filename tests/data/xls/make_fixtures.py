#!/usr/bin/python3
"""Writes the small .xls workbooks that the serial-number source tests read.

Run it from anywhere with the system python (python3-xlwt):
    /usr/bin/python3 tests/data/xls/make_fixtures.py
The generated files are committed beside this script.

Three files beside them are not made here: damaged workbooks, found by fuzzing the
import (mutations of these fixtures), on which freexl 1.0.6 fails badly. The tests
read them through the reader's child process:
    segv_at_open.xls           a segmentation fault inside freexl_open
    heap_overread_at_open.xls  freexl_open reads past a heap buffer
    declared_65536x256.xls     a small sheet that declares 65536 x 256 cells
                               (seconds and about 800 MB for one open)
"""
import datetime
import os

import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))


def save(book, name):
    book.save(os.path.join(HERE, name))


def serials():
    # A notes sheet first, so the lookup by name is really a lookup; the serial
    # sheets are named in other letter cases than the tool asks for.
    book = xlwt.Workbook()
    notes = book.add_sheet("Notes")
    notes.write(0, 0, "ignore me")
    notes.write(0, 1, datetime.date(2020, 3, 5), xlwt.easyxf(num_format_str="YYYY-MM-DD"))
    notes.write(1, 0, 1.25)
    notes.write(2, 0, 42)                # a small whole number (stored compactly)
    notes.write(3, 0, 1234567890123)     # a whole number stored as a double
    notes.write(4, 0, "")                # an empty text cell
    notes.write(5, 0, "  padded  ")

    mbsn = book.add_sheet("mbsn")
    # A1 and A2 empty: the list starts at A3.
    mbsn.write(2, 0, "T10MZZZ201010001")
    mbsn.write(3, 0, "T10MZZZ201010002")
    mbsn.write(4, 0, 1234567890123456)   # a number cell of the right length
    mbsn.write(5, 0, "T10MZZZ201010001") # repeated
    mbsn.write(6, 0, "T10-ZZZ201010009") # not a serial number
    mbsn.write(7, 0, "T10MZZZ20101003")  # one character short
    mbsn.write(8, 0, "T10MZZZ201010003")
    # A10 empty ends the list; A11 is never read.
    mbsn.write(10, 0, "T10MZZZ201010099")
    mbsn.write(0, 1, "column B is not read")

    psn = book.add_sheet("Psn")
    psn.write(0, 0, 12345678)            # small whole number
    psn.write(1, 0, "87654321")
    psn.write(2, 0, 99999999)
    save(book, "serials.xls")


def fraction():
    book = xlwt.Workbook()
    sheet = book.add_sheet("MBSN")
    sheet.write(0, 0, "T10MZZZ201010001")
    sheet.write(1, 0, 1234.5)
    sheet.write(2, 0, "T10MZZZ201010003")
    save(book, "fraction.xls")


def big_number():
    book = xlwt.Workbook()
    sheet = book.add_sheet("MBSN")
    sheet.write(0, 0, 2 ** 53 - 1)       # 9007199254740991: still exact
    sheet.write(1, 0, 2 ** 53 + 1)       # stored as 2^53: already rounded
    save(book, "big_number.xls")


def blank_head():
    book = xlwt.Workbook()
    sheet = book.add_sheet("MBSN")
    sheet.write(3, 0, "T10MZZZ201010001") # A1..A3 empty
    save(book, "blank_head.xls")


def five_rows():
    book = xlwt.Workbook()
    sheet = book.add_sheet("PSN")
    for row in range(5):
        sheet.write(row, 0, "0000000000000000000%d" % (row + 1))
    save(book, "five_rows.xls")


def formulas():
    # Lists as a spreadsheet program saves them: some cells hold formulas. xlwt
    # stores no computed value with a formula; freexl reads no formula cell
    # whatever value is stored with it, so to the reader both look the same.
    book = xlwt.Workbook()
    mbsn = book.add_sheet("MBSN")
    mbsn.write(0, 0, "T10MZZZ201010001")
    mbsn.write(1, 0, "T10MZZZ201010002")
    mbsn.write(2, 0, 1234567890123456)
    mbsn.write(3, 0, xlwt.Formula('"T10MZZZ20101"&"0004"'))  # text result
    mbsn.write(4, 0, xlwt.Formula("1234567890123450+5"))      # numeric result
    mbsn.write(5, 0, "T10MZZZ201010006")
    mbsn.write(6, 0, "T10MZZZ201010007")

    # A 20-digit number stored as a number: already rounded.
    psn = book.add_sheet("PSN")
    psn.write(0, 0, "00000000000000000001")
    psn.write(1, 0, 12345678901234567890)
    psn.write(2, 0, "00000000000000000003")

    head = book.add_sheet("Head")
    for row in range(3):                                    # A1..A3: formulas only
        head.write(row, 0, xlwt.Formula("1000+%d" % row))
    head.write(3, 0, "T10MZZZ201010004")

    # The list is A1 and A2: below it only column B holds anything.
    tail = book.add_sheet("Tail")
    tail.write(0, 0, "first")
    tail.write(1, 0, "second")
    tail.write(6, 1, "a note in column B")

    # Two columns, the second row's second cell a fraction.
    wide = book.add_sheet("Wide")
    wide.write(0, 0, "a1")
    wide.write(0, 1, "b1")
    wide.write(1, 0, "a2")
    wide.write(1, 1, 2.5)
    wide.write(2, 0, "a3")

    save(book, "formula.xls")


def imeis():
    # The IMEI writer's list: columns A..D, one handset per row, rows 1 and 2 empty.
    book = xlwt.Workbook()
    sheet = book.add_sheet("IMEI")
    rows = [
        ("490154203237518", "", "356938035643809", ""),   # B, D empty: IMEI 1
        (352099001761481, "", "", ""),                     # a number cell
        ("353918052342567", "", "", ""),                   # in the history
        ("861536030196001", "12345", "", ""),              # B is no IMEI
        ("861536030196019", "", "", "356938035643809"),    # D is in an entry above
        ("861536030196027", "861536030196035", "", ""),
    ]
    for i, row in enumerate(rows):
        for col, value in enumerate(row):
            if value != "":
                sheet.write(2 + i, col, value)
    # A9 empty ends the list.
    sheet.write(9, 0, "861536030196043")
    save(book, "imeis.xls")


def imei_repeats():
    # IMEI rows that give one IMEI twice: a cell repeating column A, a cell repeating
    # another cell of its row; between them rows whose IMEIs all differ.
    book = xlwt.Workbook()
    sheet = book.add_sheet("IMEI")
    rows = [
        ("490154203237518", "490154203237518", "", ""),                                # B repeats A
        ("861536030196001", "", "", ""),
        ("356938035643809", "352099001761481", "", "352099001761481"),                 # D repeats B
        ("861536030196019", "861536030196027", "861536030196035", "861536030196043"),
    ]
    for i, row in enumerate(rows):
        for col, value in enumerate(row):
            if value != "":
                sheet.write(i, col, value)
    save(book, "imei_repeats.xls")


def not_a_workbook():
    with open(os.path.join(HERE, "not_a_workbook.xls"), "w") as f:
        f.write("T10MZZZ201010001\nT10MZZZ201010002\n")


if __name__ == "__main__":
    serials()
    fraction()
    big_number()
    blank_head()
    five_rows()
    formulas()
    imeis()
    imei_repeats()
    not_a_workbook()
