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


# --- analog tab -------------------------------------------------------------------------

ANALOG_NAMES = ["电压%d" % k for k in range(1, 11)] + ["恒流1", "恒流2", "恒压1"]


def five_per_row(k):
    """Row and column of item k (1-based) in a grid of five pairs per row."""
    return 1 + (k - 1) // 5, 2 * ((k - 1) % 5)


def slot_row():
    items = [at(label("label_48", "需要配置的插槽号:"))]
    items += [at(select_box("checkBox_slot%d" % n, str(n))) for n in range(1, 9)]
    items += [at(line_edit("lineEdit_analySlot")), at(label("label_slotTip", "（1~255）"))]
    return hbox("horizontalLayout_23", items, spacing=6)


def calibration_group():
    channels = [at(label("label_49", "选择通道号"))]
    for c in range(1, 11):
        props = [text(str(c))] + ([boolean("checked", True)] if c == 1 else [])
        channels.append(at(widget("QRadioButton", "radioButton_ch%d" % c, *props)))
    step = real("singleStep", 0.000001)
    values = [
        at(label("label_74", "校准类型")),
        at(combo("comboBox_correctType", ["模拟电压 12V", "恒压 100mV", "恒流 200mA", "恒流 -200mA"])),
        at(label("label_72", "K值")),
        at(widget("QDoubleSpinBox", "doubleSpinBox_k", number("decimals", 10), real("minimum", 0.8),
                  real("maximum", 1.2), step, real("value", 1.0))),
        at(label("label_71", "(0.8~1.2)")),
        at(label("label_73", "B值")),
        at(widget("QDoubleSpinBox", "doubleSpinBox_b", number("decimals", 10), real("minimum", -20.0),
                  real("maximum", 20.0), step)),
        at(label("label_70", "(-20~20)")),
        at(button("pushButton_analogKBSet", "设置")),
    ]
    return widget("QGroupBox", "groupBox_channelKB", title("校准参数设置"), layout=hbox("horizontalLayout_24", [
        at(hbox("horizontalLayout_2", channels, spacing=10)),
        at(spacer(False, 40, 20)),
        at(hbox("horizontalLayout_20", values, spacing=10)),
    ], **BOX))


def total_voltage_group():
    return widget("QGroupBox", "groupBox_2", minsize(400, 0), title("总压"), layout=hbox("horizontalLayout_22", [
        at(label("label_47", "总压大小")),
        at(combo("comboBox_totalVol", ["12V", "24V"])),
        at(button("pushButton_totalVol", "总压大小设置")),
        at(button("pushButton_volSwitch", "使能")),
    ], **BOX))


def set_point_group():
    def box(k):
        r, c = five_per_row(k)
        return at(select_box("checkBox_analyEn%d" % k, ANALOG_NAMES[k - 1]), r, c)

    def edit(k):
        r, c = five_per_row(k)
        default = "12000" if k <= 10 else "100"
        return at(line_edit("lineEdit_analyVal%d" % k, default, boolean("enabled", False)), r, c + 1)

    items = [at(widget("QRadioButton", "radioButton_chFarmat", text("选择所有通道")), 0, 0, 1, 2)]
    for k in range(1, 10):
        items += [box(k), edit(k)]
    items.append(edit(10))
    for k in (11, 12, 13):
        items += [box(k), edit(k)]
    items.append(box(10))
    items.append(at(button("pushButton_analyChannelSet", "设置"), 0, 2))
    return widget("QGroupBox", "groupBox_3", title("通道参数"), layout=grid("gridLayout_2", items, **BOX))


# value k: (label, line edit)
READ_VALUES = {
    1: ("label", "lineEdit_vol1"), 2: ("label_2", "lineEdit_vol2"), 3: ("label_44", "lineEdit_vol3"),
    4: ("label_45", "lineEdit_vol4"), 5: ("label_50", "lineEdit_vol5"), 6: ("label_51", "lineEdit_vol6"),
    7: ("label_62", "lineEdit_vol7"), 8: ("label_63", "lineEdit_vol8"), 9: ("label_64", "lineEdit_vol9"),
    10: ("label_65", "lineEdit_vol10"), 11: ("label_66", "lineEdit_cur1"), 12: ("label_67", "lineEdit_cur2"),
    13: ("label_68", "lineEdit_cv1"),
}
READ_ORDER = ["label_44", "label_45", "label_50", "label_62", "label", "lineEdit_vol1", "label_2",
              "lineEdit_vol2", "lineEdit_vol3", "label_51", "lineEdit_vol4", "lineEdit_vol5", "lineEdit_vol6",
              "label_63", "label_66", "lineEdit_vol7", "lineEdit_cur1", "lineEdit_cur2", "lineEdit_cv1",
              "label_68", "lineEdit_vol8", "label_65", "label_64", "lineEdit_vol10", "label_67", "lineEdit_vol9"]


def read_values_group():
    cells = {}
    for k, (lname, ename) in READ_VALUES.items():
        r, c = five_per_row(k)
        cells[lname] = at(label(lname, "%s：" % ANALOG_NAMES[k - 1]), r, c)
        cells[ename] = at(line_edit(ename, None, boolean("enabled", False)), r, c + 1)
    assert sorted(READ_ORDER) == sorted(cells)
    items = [cells[n] for n in READ_ORDER]
    items.append(at(button("pushButton_analyQueryInfo", "回读"), 0, 1))
    return widget("QGroupBox", "groupBox_9", minsize(0, 150), title("回读值"),
                  layout=grid("gridLayout_8", items, **BOX))


SWITCH_ORDER = [2, 3, 4, 5, 6, 1, 7, 9, 10, 8]


def switch_group():
    items = []
    for k in SWITCH_ORDER:
        items.append(at(select_box("checkBox_analySw%d" % k, "电压%d" % k), 1 + (k - 1) // 5, (k - 1) % 5))
    items.append(at(widget("QRadioButton", "radioButton_chSwitch", text("选择所有通道")), 0, 0))
    items.append(at(button("pushButton_analyChannelSw", "设置"), 0, 1))
    return widget("QGroupBox", "groupBox_4", title("电压通道开关"), layout=grid("gridLayout_3", items, **BOX))


def analog_tab():
    return widget("QWidget", "tab_2", attribute("title", "模拟量板卡"), layout=vbox("verticalLayout", [
        at(slot_row()),
        at(calibration_group()),
        at(total_voltage_group()),
        at(set_point_group()),
        at(read_values_group()),
        at(switch_group()),
    ], **BOX))


# --- charge-signal tab ----------------------------------------------------------------------

def resistor_combo(name, ohms, index):
    return combo(name, SHORT_OPEN + ohms, boolean("enabled", False), min_height(40), number("currentIndex", index))


def charge_config_group():
    items = [
        at(select_box("checkBox_cc2R3", "cc2信号R3电阻（Ω）"), 5, 0),
        at(resistor_combo("comboBox_cc2R3", ["1000"], 2), 5, 1),
        at(button("pushButton_chargeConfig", "配置", min_height(40)), 6, 0, 1, 2),
        at(hbox("horizontalLayout_25", [
            at(label("label_52", "需要配置的插槽")),
            at(line_edit("lineEdit_chargeSlot")),
            at(label("label_53", "（1~255）")),
        ], spacing=6), 0, 0, 1, 2),
        at(resistor_combo("comboBox_ccRc", ["100", "220", "680", "1500"], 0), 3, 1),
        at(select_box("checkBox_cpDuty", "cp信号占空比"), 2, 0),
        at(select_box("checkBox_ccR4", "cc信号R4电阻（Ω）"), 4, 0),
        at(line_edit("lineEdit_cpDuty", None, boolean("enabled", False), min_height(27)), 2, 1),
        at(select_box("checkBox_ccRc", "cc信号Rc电阻（Ω）"), 3, 0),
        at(widget("QRadioButton", "radioButton_chargeFarmat", text("对所有参数进行配置")), 1, 0),
        at(resistor_combo("comboBox_ccR4", ["1800", "2700", "3300"], 0), 4, 1),
    ]
    # Spacing and margins come from the form's layout defaults first; the
    # grid then overrides the gaps and keeps only its top margin.
    return widget("QGroupBox", "groupBox_5", title("配置参数"), layout=layout(
        "QGridLayout", "gridLayout_4", items, hspacing=7, vspacing=20, margins=(None, 11, None, None)))


def charge_read_group():
    items = [at(button("pushButton_chargeQuery", "电压回读"), 0, 0, 1, 2)]
    for n in range(1, 9):
        items.append(at(label("label_%d" % (53 + n), "电压%d" % n), n, 0))
        items.append(at(line_edit("lineEdit_chargeVol%d" % n, None, boolean("enabled", False)), n, 1))
    return widget("QGroupBox", "groupBox_6", title("电压回读"), layout=grid("gridLayout_5", items, **BOX))


def charge_tab():
    return widget("QWidget", "tab_3", attribute("title", "充电信号模拟板卡"), layout=hbox("horizontalLayout_26", [
        at(charge_config_group()),
        at(charge_read_group()),
    ], **BOX))


# --- root -------------------------------------------------------------------------------------

def form():
    tabs = widget("QTabWidget", "tabWidget", number("currentIndex", 0),
                  children=[digital_tab(), analog_tab(), charge_tab()])
    root = widget("QWidget", "DigitTest", geometry(0, 0, 1182, 829), prop("windowTitle", "string", "DigitTest"),
                  untranslated("styleSheet", "QLineEdit{\nmin-height:25px;\n}"),
                  layout=grid("gridLayout", [at(connection_group(), 0, 0), at(tabs, 1, 0)], **BOX))
    return ui_file("DigitTest", root)


if __name__ == "__main__":
    generate(form, "DigitTest", __file__)
