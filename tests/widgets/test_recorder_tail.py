"""Reads one sheet of a workbook too large for openpyxl to load in a test's
time: its dimension, how many rows it holds and its last row's cells, as
JSON. Streams the sheet's XML once and keeps only its tail."""
import json
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

path, sheet = sys.argv[1], int(sys.argv[2])  # sheet: 1-based, in the workbook's order
rows = 0
head = b""
tail = b""
with zipfile.ZipFile(path) as book:
    with book.open(f"xl/worksheets/sheet{sheet}.xml") as xml:
        carry = b""
        while True:
            block = xml.read(1 << 20)
            if not block:
                break
            data = carry + block
            rows += data.count(b"<row ")
            carry = data[-4:]  # too short to hold a whole "<row ", so nothing counts twice
            if len(head) < 4096:
                head = (head + block)[:4096]
            tail = (tail + block)[-(1 << 16):]

dimension = re.search(rb'<dimension ref="([^"]*)"', head)
last = tail[tail.rindex(b"<row "):tail.rindex(b"</row>") + len(b"</row>")]
row = ET.fromstring(last)
cells = []
for c in row:
    v = c.find("v")
    text = v.text if v is not None else "".join(c.itertext())
    cells.append(text if c.get("t") in ("inlineStr", "s", "str") else float(text))
json.dump({"dimension": dimension.group(1).decode() if dimension else None, "rows": rows,
           "lastRow": int(row.get("r")), "last": cells}, sys.stdout, ensure_ascii=False)
