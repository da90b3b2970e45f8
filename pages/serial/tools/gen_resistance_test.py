#!/usr/bin/python3
"""Writes ResistanceTest.ui (the serial debugging page form) from the tables below.

Not part of the build: run it by hand after changing a table and commit the
regenerated .ui next to it (the test suite runs it with --check).

    /usr/bin/python3 pages/serial/tools/gen_resistance_test.py [--check]
"""
import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from formgen import *  # noqa: E402,F401,F403

# Every label, combo box, button, check box, line edit and radio button of
# the page is at least 30 pixels high.
STYLE = "\n".join("%s{min-height:30px;}" % cls for cls in
                  ("QLabel", "QComboBox", "QPushButton", "QCheckBox", "QLineEdit", "QRadioButton"))
RIGHT = "Qt::AlignRight|Qt::AlignTrailing|Qt::AlignVCenter"
BAUD_RATES = ["2400", "4800", "9600", "19200", "38400", "43000", "56000", "57600", "115200"]
CHANNEL_MODES = ["短路", "开路", "电阻", "温度"]
OFF_ON = ["关闭", "打开"]
# Small margins, so that in the desktop's font the page fits the main window
# above its log pane on a 1366x768 screen.
PAGE_MARGINS = (9, 4, 9, 4)
TAB_MARGINS = (9, 6, 9, 6)


def rich14(s):
    return '<html><head/><body><p><span style=" font-size:14pt;">%s</span></p></body></html>' % s


def tab_page(name, tab_title, lay):
    page = widget("QWidget", name, layout=lay)
    attr = ET.Element("attribute", name="title")
    ET.SubElement(attr, "string").text = tab_title
    page.insert(0, attr)
    return page


# --- serial-port bar ------------------------------------------------------------

def port_bar():
    items = [
        at(label("label_29", rich14("选择串口："), minsize(0, 30))),
        # Editable: ptys such as a socat link are not listed; their path is typed in.
        at(widget("QComboBox", "comboBox_port", minsize(200, 32), boolean("editable", True))),
        at(label("label_30", rich14("波特率："), minsize(0, 30))),
        at(combo("comboBox_baund", BAUD_RATES, minsize(200, 32), number("currentIndex", 8))),
        at(button("pushButton_ScanPort", "扫描串口", minsize(0, 32))),
        at(button("pushButton_openPort", "打开串口", minsize(100, 32))),
        at(spacer(False, 40, 20)),
    ]
    return widget("QGroupBox", "groupBox", maxsize(QMAX, 80), title("串口"),
                  layout=hbox("horizontalLayout", items, spacing=6, margins=(11, 0, 11, 0)))


# --- resistance-card page ---------------------------------------------------------

def channel_row(n):
    r = n - 1
    return [
        at(select_box("checkBox_%d" % n, "通道%d" % n), r, 0),
        at(combo("comboBox_%d" % n, CHANNEL_MODES, number("currentIndex", 0)), r, 1),
        at(widget("QComboBox", "comboBox_resis_%d" % n, sp("Expanding", "Fixed")), r, 2),
        at(line_edit("lineEdit_%d" % n), r, 3),
        at(label("label_%d" % n, "Ω"), r, 4),
    ]


def resistance_page():
    items = []
    for n in range(1, 9):
        items += channel_row(n)
    items += [
        at(widget("QRadioButton", "radioButton", text("全选")), 8, 0),
        at(button("pushButton_setFarmat", "设置"), 8, 2, cs=2),
    ]
    return tab_page("tab", "电阻卡", grid("gridLayout", items, spacing=6, margins=TAB_MARGINS))


# --- power-card page ----------------------------------------------------------------

def caption(name, s, *props):
    return label(name, s, align(RIGHT), *props)


def value(name, start):
    return line_edit(name, start, align(CENTER))


def power_page():
    items = [
        at(label("label", "选择通道："), 0, 0),
        at(combo("comboBox_powerChannel", ["通道1", "通道2", "通道1和通道2"], number("currentIndex", 2)), 0, 1, cs=4),
        # Right-to-left, so its right alignment puts the text at the left of its cell.
        at(caption("label_9", "选择模式：", enum("layoutDirection", "Qt::RightToLeft")), 0, 6),
        at(combo("comboBox_powerMode", ["source模式", "balance模式"]), 0, 7, cs=2),
        at(caption("label_10", "输出电压："), 1, 0, cs=2),
        at(value("lineEdit_powerOutVol", "3700"), 1, 2, cs=2),
        at(caption("label_11", "最大输出电压："), 1, 4, cs=2),
        at(value("lineEdit_powerOutMaxVol", "5000"), 1, 6),
        at(caption("label_14", "最大输出电流："), 1, 7),
        at(value("lineEdit_powerOutMaxCur", "2000"), 1, 8),
        at(caption("label_12", "CV电压："), 2, 0, cs=2),
        at(value("lineEdit_powerCVVol", "3400"), 2, 2, cs=2),
        at(caption("label_15", "远端反馈："), 2, 5),
        at(combo("comboBox_powerRemote", OFF_ON), 2, 6),
        at(caption("label_16", "uA监控模式："), 2, 7),
        at(combo("comboBox_poweruA", OFF_ON), 2, 8),
        at(button("pushButton_powerFarmatConfig", "参数设置"), 3, 0, cs=9),
    ]
    return tab_page("tab_2", "功率板/主动均衡", grid("gridLayout_2", items, spacing=6, margins=TAB_MARGINS))


def form():
    tabs = widget("QTabWidget", "tabWidget", number("currentIndex", 1),
                  children=[resistance_page(), power_page()])
    root = widget("QWidget", "ResistanceTest", geometry(0, 0, 888, 591), prop("windowTitle", "string", "ResistanceTest"),
                  prop("styleSheet", "string", STYLE),
                  layout=vbox("verticalLayout", [at(port_bar()), at(button("pushButton_getVersion", "获取软件版本")),
                                                 at(tabs)], spacing=7, margins=PAGE_MARGINS))
    return ui_file("ResistanceTest", root)


if __name__ == "__main__":
    generate(form, "ResistanceTest", __file__)
