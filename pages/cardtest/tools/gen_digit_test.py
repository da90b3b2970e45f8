#!/usr/bin/python3
"""Writes DigitTest.ui (the function-card test page form) from the tables below.

Not part of the build: run it by hand after changing a table and commit the
regenerated .ui next to it (the test suite runs it with --check).  Items are
listed in creation order, which is also the keyboard focus order of the page;
grid cells are given explicitly, so a widget may be created before the ones
that stand above it.  Only the properties the page relies on are written:
everything else keeps its class default.

    /usr/bin/python3 pages/cardtest/tools/gen_digit_test.py [--check]
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from formgen import *  # noqa: E402,F401,F403

# The README's run command starts the rack emulator here.
DEFAULT_RACK_IP = "127.0.0.1"

BOX = dict(spacing=6, margins=11)
ROW = (3, 0, 3, 0)            # margins of the one-line group boxes of the digital tab
SLOT_ITEMS = [str(n) for n in range(1, 9)]
SHORT_OPEN = ["短路", "断路"]


def untitled(name, *props, layout=None):
    return widget("QGroupBox", name, *props, title(""), layout=layout)


def min_height(h):
    return minsize(0, h)


def min_width(w):
    return minsize(w, 0)


# --- connection group -------------------------------------------------------------

def connection_group():
    return widget("QGroupBox", "groupBox", title("模拟器配置"), layout=hbox("horizontalLayout_19", [
        at(label("label_43", "IP:")),
        at(line_edit("lineEdit_ip", DEFAULT_RACK_IP, min_height(27))),
        at(button("pushButton_connect", "连接")),
        at(button("pushButton_disConnect", "断开连接")),
    ], **BOX))


# --- digital tab ----------------------------------------------------------------------

# channel: (layout, label 1, label 3, label 5)
OUT_ROWS = {
    1: ("horizontalLayout_3", "label_3", "label_4", "label_5"),
    2: ("horizontalLayout_4", "label_7", "label_8", "label_6"),
    3: ("horizontalLayout_5", "label_10", "label_11", "label_9"),
    4: ("horizontalLayout_6", "label_13", "label_14", "label_12"),
    5: ("horizontalLayout_7", "label_16", "label_17", "label_15"),
    6: ("horizontalLayout_8", "label_19", "label_20", "label_18"),
    7: ("horizontalLayout_9", "label_22", "label_23", "label_21"),
    8: ("horizontalLayout_10", "label_25", "label_26", "label_24"),
}

# channel: (layout, label 1, label 3)
IN_ROWS = {n: ("horizontalLayout_%d" % (10 + n), "label_%d" % (25 + 2 * n), "label_%d" % (26 + 2 * n))
           for n in range(1, 9)}

# row: (layout, unit label of DIN, unit label of DOUT)
READ_ROWS = {
    1: ("horizontalLayout", "label_77", "label_94"),
    2: ("horizontalLayout_29", "label_80", "label_95"),
    3: ("horizontalLayout_37", "label_106", "label_107"),
    4: ("horizontalLayout_38", "label_109", "label_110"),
    5: ("horizontalLayout_39", "label_112", "label_113"),
    6: ("horizontalLayout_40", "label_115", "label_116"),
    7: ("horizontalLayout_52", "label_152", "label_153"),
    8: ("horizontalLayout_53", "label_155", "label_156"),
}


def choice_row(group, lname, caption_name, caption, all_name, checked, stem):
    items = [
        at(label(caption_name, caption, min_width(100))),
        at(widget("QRadioButton", all_name, min_width(80), text("全选"),
                  *([boolean("checked", True)] if checked else []))),
    ]
    for n in range(1, 9):
        items.append(at(select_box("checkBox_%s%d" % (stem, n), str(n), checked=checked)))
    return untitled(group, layout=hbox(lname, items, spacing=2, margins=ROW))


def output_row(n):
    lname, l1, l3, l5 = OUT_ROWS[n]
    first = [min_height(30)] if n <= 3 else []
    return untitled("groupBox_out%d" % n, layout=hbox(lname, [
        at(label(l1, "通道%d 电压：" % n, *first)),
        at(line_edit("lineEdit_outVol%d" % n, None, min_height(27))),
        at(label(l3, "mV 频率：")),
        at(line_edit("lineEdit_outFreq%d" % n, None, min_height(27))),
        at(label(l5, "Hz 占空比：")),
        at(line_edit("lineEdit_outDuty%d" % n, None, min_height(27))),
    ], spacing=2, margins=(3, 0, 0, 3) if n == 4 else ROW))


def output_group():
    items = [
        at(choice_row("groupBox_7", "horizontalLayout_27", "label_69", "请选择插槽", "radioButton", False,
                      "digitSlot")),
        at(choice_row("groupBox_8", "horizontalLayout_28", "label_75", "请选择通道", "radioButton_2", True,
                      "digitChannel")),
    ]
    items += [at(output_row(n)) for n in range(1, 9)]
    items.append(at(button("pushButton_digitConf", "参数配置")))
    return widget("QGroupBox", "groupBox_output", title("输出"),
                  layout=vbox("verticalLayout_2", items, spacing=2, margins=0))


def input_row(n):
    lname, l1, l3 = IN_ROWS[n]
    return untitled("groupBox_in%d" % n, boolean("enabled", False), layout=hbox(lname, [
        at(label(l1, "通道%d 频率：" % n)),
        at(line_edit("lineEdit_inFreq%d" % n, None, min_height(27))),
        at(label(l3, "Hz 占空比：")),
        at(line_edit("lineEdit_inDuty%d" % n, None, min_height(27))),
    ], spacing=2, margins=ROW))


def input_group():
    items = [at(hbox("horizontalLayout_21", [
        at(label("label_46", "请选择插槽", min_width(100))),
        at(combo("comboBox", SLOT_ITEMS)),
    ], spacing=6))]
    items += [at(input_row(n)) for n in range(1, 9)]
    items.append(at(button("pushButton_digitQuery", "开启通道信息查询")))
    return widget("QGroupBox", "groupBox_input", min_width(320), title("输入"),
                  layout=vbox("verticalLayout_3", items, spacing=2, margins=0))


def read_row(n):
    lname, din_unit, dout_unit = READ_ROWS[n]
    return at(hbox(lname, [
        at(select_box("checkBox_voltDIN%d" % n, "DIN%d" % n)),
        at(line_edit("lineEdit_voltDIN%d" % n)),
        at(label(din_unit, "mV ")),
        at(select_box("checkBox_voltDOUT%d" % n, "DOUT%d" % n)),
        at(line_edit("lineEdit_voltDOUT%d" % n)),
        at(label(dout_unit, "mV")),
    ], spacing=2))


def read_back_group():
    items = [at(hbox("horizontalLayout_54", [
        at(label("label_78", "请选择插槽")),
        at(combo("comboBox_digitSlotsReadVolt", SLOT_ITEMS)),
    ], spacing=6))]
    items += [read_row(n) for n in range(1, 9)]
    items.append(at(button("pushButton_digitReadVolt", "电压回读")))
    return widget("QGroupBox", "groupBox_digitReadVolt", title("电压回读"),
                  layout=vbox("verticalLayout_4", items, spacing=2, margins=ROW))


def digital_tab():
    return widget("QWidget", "tab", attribute("title", "数字量板卡"), layout=hbox("horizontalLayout_55", [
        at(output_group()),
        at(input_group()),
        at(read_back_group()),
    ], spacing=2, margins=(1, 0, 1, 0)))


# --- analog and charge-signal tabs ---------------------------------------------------------

def analog_tab():
    return widget("QWidget", "tab_2", attribute("title", "模拟量板卡"))


def charge_tab():
    return widget("QWidget", "tab_3", attribute("title", "充电信号模拟板卡"))


# --- root -------------------------------------------------------------------------------------

def form():
    tabs = widget("QTabWidget", "tabWidget", number("currentIndex", 0),
                  children=[digital_tab(), analog_tab(), charge_tab()])
    root = widget("QWidget", "DigitTest", geometry(0, 0, 1182, 829), prop("windowTitle", "string", "DigitTest"),
                  untranslated("styleSheet", "QLineEdit{\nmin-height:25px;\n}"),
                  layout=grid("gridLayout", [at(connection_group(), 0, 0), at(tabs, 1, 0)], **BOX))
    return ui_file("DigitTest", root)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "DigitTest.ui")
    write_form(form(), out)


if __name__ == "__main__":
    main()
