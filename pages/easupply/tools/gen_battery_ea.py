#!/usr/bin/python3
"""Writes BatteryEA.ui (the dual-simulator page form) from the tables below.

Not part of the build: run it by hand after changing a table and commit the
regenerated .ui next to it (the test suite runs it with --check).  Areas and
items are listed in creation order, which is also the keyboard focus order
of the page: the supply area first, then the value display, the linked
switching and the simulators.

    /usr/bin/python3 pages/easupply/tools/gen_battery_ea.py [--check]
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from formgen import *  # noqa: E402,F401,F403

# Default addresses; the page shows those of the address file instead.
SIMULATOR1_IP = "192.168.1.100"
SIMULATOR2_IP = "192.168.1.101"
SUPPLY_IP = "192.168.1.200"

PAGE = dict(spacing=6, margins=11)
SEL = dict(hspacing=6, vspacing=2, margins=(6, 2, 6, 2))
PP = ("Preferred", "Preferred")
PMAX = ("Preferred", "Maximum")
F12 = font(points=12)
BIG = 10000000000  # the supply spin boxes accept up to 10^10


def port_field(name, default):
    return line_edit(name, default, F12, maxsize(100, QMAX), align(CENTER))


def address_field(name, default):
    return line_edit(name, default, F12, align(CENTER))


def spin(name, lo, hi, value, suffix):
    return widget("QSpinBox", name, F12, prop("suffix", "string", suffix),
                  number("minimum", lo), number("maximum", hi), number("value", value))


def whole_mv(name, hi, value, suffix):
    return widget("QDoubleSpinBox", name, F12, prop("suffix", "string", suffix), number("decimals", 0),
                  prop("maximum", "double", "%d.000000000000000" % hi),
                  prop("value", "double", "%d.000000000000000" % value))


def supply_spin(name, suffix):
    return widget("QDoubleSpinBox", name, F12, sp("Expanding", "Fixed"), prop("prefix", "string", ""),
                  prop("suffix", "string", suffix), number("decimals", 3),
                  prop("maximum", "double", "%d.000000000000000" % BIG))


def boxes(prefix, caption, count, per_row=4, all_row=0):
    """An all box in row 0, then the numbered boxes per_row to a row."""
    items = [at(select_box("checkBox_%sAll" % prefix, "全选"), all_row, 0)]
    for n in range(1, count + 1):
        items.append(at(select_box("checkBox_%s%d" % (prefix, n), caption % n),
                        1 + (n - 1) // per_row, (n - 1) % per_row))
    return items


# --- EA supply area -------------------------------------------------------------

def supply_area():
    address_row = hbox("horizontalLayout_4", [
        at(label("label_10", "IP地址:")),
        at(address_field("lineEdit_eaIp", SUPPLY_IP)),
        at(label("label_22", "端口:")),
        at(port_field("lineEdit_eaPort", "5025")),
    ], spacing=6)
    line = widget("QFrame", "line", minsize(0, 30), number("lineWidth", 3),
                  enum("frameShape", "QFrame::HLine"), enum("frameShadow", "QFrame::Sunken"))
    voltage = widget("QGroupBox", "groupBox_31", title("电压设置"), layout=grid("gridLayout_28", [
        at(button("pushButton_eaVolt", "输出电压"), 0, 0),
        at(supply_spin("SpinBox_eaVolt", "V"), 0, 1),
        at(line, 1, 0, 1, 2),
        at(button("pushButton_eaVoltPro", "保护电压"), 2, 0),
        at(supply_spin("SpinBox_eaVoltPro", "V"), 2, 1),
        at(widget("QRadioButton", "radioButton_source", F12, text("Source"), boolean("checked", True)), 3, 0),
        at(widget("QRadioButton", "radioButton_sink", F12, text("Sink")), 3, 1),
    ], **PAGE))
    current = widget("QGroupBox", "groupBox_32", title("电流设置"), layout=grid("gridLayout_27", [
        at(button("pushButton_eaCurr", "电流设置"), 0, 0),
        at(supply_spin("SpinBox_eaCurr", "A"), 0, 1),
    ], **PAGE))
    power = widget("QGroupBox", "groupBox_3", title("功率设置"), layout=grid("gridLayout_20", [
        at(button("pushButton_eaPower", "功率限制点"), 0, 0),
        at(supply_spin("SpinBox_eaPwoer", "W"), 0, 1),
    ], **PAGE))
    items = [
        at(address_row, 0, 0, 1, 2),
        at(button("pushButton_eaConnect", "连接"), 1, 0),
        at(button("pushButton_eaDisconnect", "断开"), 1, 1),
        at(voltage, 2, 0, 1, 2),
        at(current, 3, 0, 1, 2),
        at(power, 4, 0, 1, 2),
        at(button("pushButton_eaOn", "ON"), 5, 0),
        at(button("pushButton_eaOff", "OFF"), 5, 1),
        at(button("pushButton_eaQuery", "定时查询"), 6, 0),
        at(spin("spinBox_eaQueryTime", 300, 600000, 300, " ms"), 6, 1),
        at(vspacer(), 7, 0, 1, 2),
    ]
    return widget("QGroupBox", "groupBox_29", maxsize(380, QMAX), title("EA电源"),
                  layout=grid("gridLayout_9", items, **PAGE))


# --- value display area: filled by the page -------------------------------------

def value_area():
    inner = grid("gridLayout_info", [], spacing=6)
    return widget("QGroupBox", "groupBox_info", sp("Expanding", "Preferred"), title(""),
                  layout=grid("gridLayout_8", [at(inner, 0, 0)], spacing=0, margins=0))


# --- linked switching area ---------------------------------------------------------

def order_group(name, lname, first, delay, then):
    """Which device switches first, the delay, and the device that follows."""
    (lf, tf, cf, items_f), (ld, td, sd), (lt, tt, ct, items_t) = first, delay, then
    return widget("QGroupBox", name, boolean("enabled", False), title(""), layout=grid(lname, [
        at(label(lf, tf), 0, 0),
        at(combo(cf, items_f), 0, 1),
        at(label(ld, td), 1, 0),
        at(spin(sd, 0, 1000000, 1000, " ms"), 1, 1),
        at(label(lt, tt), 2, 0),
        at(combo(ct, items_t), 2, 1),
    ], **PAGE))


def linked_area():
    sim_first = ["电池模拟器", "EA电源"]
    ea_first = ["EA电源", "电池模拟器"]
    on = order_group("groupBox_7", "gridLayout_14",
                     ("label_12", "先ON", "comboBox_on", sim_first),
                     ("label_14", "延时", "spinBox_on"),
                     ("label_11", "再ON", "comboBox_3", ea_first))
    off = order_group("groupBox_5", "gridLayout_12",
                      ("label_13", "先OFF", "comboBox_off", sim_first),
                      ("label_16", "延时", "spinBox_off"),
                      ("label_15", "再OFF", "comboBox_5", ea_first))
    items = [
        at(select_box("checkBox_t", "是否联动"), 0, 0),
        at(widget("QCheckBox", "checkBox_tConfig", boolean("enabled", False), text("高级配置")), 0, 1),
        at(on, 0, 2, 2, 1),
        at(off, 0, 3, 2, 1),
        at(label("label_17", "串联通道数："), 1, 0),
        at(combo("comboBox_tNumber", [], boolean("enabled", False), F12), 1, 1),
        at(vspacer(), 3, 0),
    ]
    return widget("QGroupBox", "groupBox_6", sp("Preferred", "Preferred", 0, 1), title("联动配置"),
                  layout=grid("gridLayout_4", items, **PAGE))


# --- simulator area ------------------------------------------------------------------

def rack_rows():
    items = [
        at(select_box("checkBox_bat1", "模拟器1", checked=True), 0, 0),
        at(label("label", "IP:"), 0, 1),
        at(address_field("lineEdit_serverIp", SIMULATOR1_IP), 0, 2),
        at(label("label_2", "端口:"), 0, 3),
        at(port_field("lineEdit_port", "8000"), 0, 4),
        at(select_box("checkBox_bat2", "模拟器2", checked=True), 1, 0),
        at(label("label_3", "IP："), 1, 1),
        at(address_field("lineEdit_serverIp_2", SIMULATOR2_IP), 1, 2),
        at(label("label_4", "端口:"), 1, 3),
        at(port_field("lineEdit_port_2", "8000"), 1, 4),
    ]
    # Tight: both rows must fit the area's 380 pixels with whole addresses.
    return widget("QGroupBox", "groupBox_2", title(""), layout=grid("gridLayout_7", items, spacing=1, margins=0))


def page_power():
    config = widget("QGroupBox", "groupBox_balanSourceMode", title("配置"), layout=grid("gridLayout_13", [
        at(label("label_23", "输出电压:"), 0, 0),
        at(whole_mv("doubleSpinBox_volt", 5000, 3000, " mV"), 0, 1),
        at(label("label_25", "最大输出电压:"), 1, 0),
        at(whole_mv("doubleSpinBox_maxVolt", 5500, 5500, " mV"), 1, 1),
        at(label("label_24", "最大输出电流:"), 2, 0),
        at(whole_mv("doubleSpinBox_maxCurr", 3500, 3500, " mA"), 2, 1),
        at(label("label_26", "启用uA监控："), 3, 0),
        at(combo("comboBox_balanceuAMonitor", ["False", "True"], F12), 3, 1),
    ], **PAGE))
    ops = widget("QGroupBox", "groupBox_15", title(""), layout=grid("gridLayout_6", [
        at(button("pushButton_balanceConfig", "配置", maxsize(QMAX, 30)), 0, 0, 1, 2),
        at(button("pushButton_balanceEnable", "Enable"), 1, 0),
        at(button("pushButton_balanceDisable", "Disable"), 1, 1),
        at(button("pushButton_balanceOn", "On"), 2, 0),
        at(button("pushButton_balanceOff", "OFF"), 2, 1),
    ], **PAGE))
    return widget("QWidget", "page_2", layout=grid("gridLayout_3", [
        at(label("label_7", "通道："), 0, 0),
        at(combo("comboBox", ["All"], sp("Expanding", "Fixed")), 0, 1),
        at(config, 1, 0, 1, 2),
        at(ops, 2, 0, 1, 2),
        at(vspacer(), 3, 0),
    ], **PAGE))


def page_resistance():
    channels = widget("QGroupBox", "groupBox_20", sp(*PMAX), title("通道选择"),
                      layout=grid("gridLayout_10", boxes("resisChannel", "通道%d", 8), **SEL))
    value = widget("QGroupBox", "groupBox_resisValue", title(""), layout=grid("gridLayout_5", [
        at(label("label_6", "阻值    ："), 0, 0),
        at(line_edit("lineEdit_ResisValue"), 0, 1),
    ], **PAGE))
    temperature = widget("QGroupBox", "groupBox_resisTemp", title(""), layout=grid("gridLayout_15", [
        at(label("label_8", "文件    : "), 0, 0),
        at(combo("comboBox_resisFile", [], sp("Expanding", "Fixed")), 0, 1),
        at(label("label_9", "温度    : "), 1, 0),
        at(line_edit("lineEdit_resisTemp"), 1, 1),
    ], **PAGE))
    return widget("QWidget", "page_3", layout=grid("gridLayout_2", [
        at(label("label_27", "插槽"), 0, 0),
        at(combo("comboBox_resis", [], sp("Expanding", "Fixed")), 0, 1),
        at(channels, 1, 0, 1, 2),
        at(label("label_5", "通道模式:"), 2, 0),
        at(combo("comboBox_resisMode", ["短路", "开路", "设置阻值", "温度"]), 2, 1),
        at(value, 3, 0, 1, 2),
        at(temperature, 4, 0, 1, 2),
        at(button("pushButton_resisConfig", "配置"), 5, 0, 1, 2),
        at(vspacer(), 6, 0),
    ], **PAGE))


def page_relay():
    slots = widget("QGroupBox", "groupBox_13", sp(*PMAX), title("插槽选择"),
                   layout=grid("gridLayout_21", boxes("relaySlot", "插槽%d", 8), **SEL))
    channels = widget("QGroupBox", "groupBox_21", sp(*PMAX), title("通道选择"),
                      layout=grid("gridLayout", boxes("relayChannel", "通道%d", 32), **SEL))
    status = widget("QGroupBox", "groupBox_16", title(""), layout=grid("gridLayout_19", [
        at(label("label_18", "状态："), 0, 0),
        at(combo("comboBox_relayStatus", ["关", "开"]), 0, 1),
    ], **PAGE))
    # Never shown: its size must not set the card stack's.
    return widget("QWidget", "page_5", sp("Ignored", "Ignored"), layout=vbox("verticalLayout_10", [
        at(slots),
        at(channels),
        at(status),
        at(button("pushButton_relayConfig", "配置")),
        at(vspacer()),
    ], **PAGE))


def simulator_area():
    stack = widget("QStackedWidget", "stackedWidget", maxsize(QMAX, 420),
                   enum("frameShape", "QFrame::StyledPanel"), number("currentIndex", 0),
                   children=[page_power(), page_resistance(), page_relay()])
    items = [
        at(rack_rows(), 0, 0),
        at(hbox("horizontalLayout", [
            at(button("pushButton_connect", "连接")),
            at(button("pushButton_disconnect", "断开")),
        ], spacing=6), 1, 0),
        at(hbox("horizontalLayout_3", [
            at(button("pushButton_startQuery", "查询监控")),
            at(button("pushButton_closeQuery", "停止查询")),
            at(button("pushButton_getScreen", "获取截屏", boolean("enabled", False))),
            at(button("pushButton_exitWarning", "退出警告")),
        ], spacing=6), 2, 0),
        at(hbox("horizontalLayout_2", [
            at(label("label_cardType", "板卡类型:", sp("Maximum", "Preferred"), maxsize(QMAX, 30))),
            at(combo("comboBox_cardType", ["功率板/主动均衡板", "电阻板卡"], F12, maxsize(QMAX, 30))),
        ], spacing=6), 3, 0),
        at(stack, 4, 0),
    ]
    return widget("QGroupBox", "groupBox", maxsize(380, QMAX), title("电池模拟器"),
                  layout=grid("gridLayout_11", items, spacing=6, margins=2))


# --- root -------------------------------------------------------------------------------

CONNECTIONS = [
    ("checkBox_t", "clicked(bool)", "comboBox_tNumber", "setEnabled(bool)"),
    ("checkBox_t", "clicked(bool)", "checkBox_tConfig", "setEnabled(bool)"),
    ("comboBox_on", "currentIndexChanged(int)", "comboBox_3", "setCurrentIndex(int)"),
    ("comboBox_off", "currentIndexChanged(int)", "comboBox_5", "setCurrentIndex(int)"),
    ("checkBox_tConfig", "clicked(bool)", "groupBox_7", "setEnabled(bool)"),
    ("checkBox_tConfig", "clicked(bool)", "groupBox_5", "setEnabled(bool)"),
    ("comboBox_cardType", "currentIndexChanged(int)", "stackedWidget", "setCurrentIndex(int)"),
    ("checkBox_bat1", "clicked(bool)", "lineEdit_serverIp", "setEnabled(bool)"),
    ("checkBox_bat1", "clicked(bool)", "lineEdit_port", "setEnabled(bool)"),
    ("checkBox_bat2", "clicked(bool)", "lineEdit_serverIp_2", "setEnabled(bool)"),
    ("checkBox_bat2", "clicked(bool)", "lineEdit_port_2", "setEnabled(bool)"),
]


def form():
    items = [
        at(supply_area(), 0, 1),
        at(value_area(), 0, 2, 2, 1),
        at(linked_area(), 1, 0, 1, 2),
        at(simulator_area(), 0, 0),
    ]
    root = widget("QDialog", "BatteryEA", geometry(0, 0, 1428, 772), prop("windowTitle", "string", "BatteryEA"),
                  layout=grid("gridLayout_23", items, **PAGE))
    return ui_file("BatteryEA", root, connections=[connection(*c) for c in CONNECTIONS])


if __name__ == "__main__":
    generate(form, "BatteryEA", __file__)
