"""Dumps a workbook as JSON: sheet names in order and every sheet's rows."""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": book.sheetnames, "rows": {}}
for name in book.sheetnames:
    out["rows"][name] = [list(row) for row in book[name].iter_rows(values_only=True)]
json.dump(out, sys.stdout, ensure_ascii=False)
