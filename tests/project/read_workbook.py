#!/usr/bin/python3
"""Dumps a workbook as xlrd reads it, as JSON: sheets, cells with type, value, bold font and
border line styles, the number format of each column's first data cell, and column widths.
xlrd is strict about the BIFF8 records, so a workbook it opens is well formed."""
import datetime
import json
import sys

import xlrd


def value_of(book, cell):
    if cell.ctype == xlrd.XL_CELL_DATE:
        if cell.value < 1:
            t = xlrd.xldate_as_tuple(cell.value, book.datemode)
            return "%02d:%02d:%02d" % t[3:]
        return str(xlrd.xldate_as_datetime(cell.value, book.datemode))
    return cell.value


def main(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    sheets = []
    for sheet in book.sheets():
        cells = []
        for r in range(sheet.nrows):
            row = []
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                xf = book.xf_list[cell.xf_index]
                font = book.font_list[xf.font_index]
                b = xf.border
                row.append([cell.ctype, value_of(book, cell), bool(font.bold),
                            [b.left_line_style, b.right_line_style, b.top_line_style,
                             b.bottom_line_style]])
            cells.append(row)
        formats = []
        widths = []
        for c in range(sheet.ncols):
            fmt = ""
            if sheet.nrows > 1:
                xf = book.xf_list[sheet.cell(1, c).xf_index]
                fmt = book.format_map[xf.format_key].format_str
            formats.append(fmt)
            info = sheet.colinfo_map.get(c)
            widths.append(info.width if info else None)
        font = ""
        if sheet.nrows > 1 and sheet.ncols > 1:
            font = book.font_list[book.xf_list[sheet.cell(1, 1).xf_index].font_index].name
        sheets.append({"name": sheet.name, "nrows": sheet.nrows, "ncols": sheet.ncols,
                       "cells": cells, "formats": formats, "widths": widths, "font": font})
    json.dump({"sheets": sheets}, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
