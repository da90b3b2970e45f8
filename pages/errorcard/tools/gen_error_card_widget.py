#!/usr/bin/python3
"""Writes ErrorCardWidget.ui (the error-analysis card dialog) from the tables below.

Not part of the build: run it by hand after changing a table and commit the
regenerated .ui next to it (the test suite runs it with --check).

    /usr/bin/python3 pages/errorcard/tools/gen_error_card_widget.py [--check]
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from formgen import *  # noqa: E402,F401,F403

DEFAULT_CARD_IP = "192.168.1.200"
# The bars and the three channel groups are kept tight, so the dialog and a
# log pane below it fit a 1366x768 screen.
BAR = dict(spacing=6, margins=(9, 4, 9, 4))
CHANNELS = dict(hspacing=6, vspacing=0, margins=(9, 2, 9, 2))


def channel_cell(n):
    # Channels run down the columns: four rows under the select-all row.
    return (n - 1) % 4 + 1, (n - 1) // 4


def select_all(name):
    # Not auto-exclusive: alone in its group, an exclusive radio button could
    # never be switched off again.
    return widget("QRadioButton", name, text("全选"), boolean("autoExclusive", False))


def channel_group(gname, gtitle, lname, all_name, prefix, gnd_name=None):
    items = [at(select_all(all_name), 0, 0)]
    if gnd_name:
        items.append(at(select_box(gnd_name, "GND"), 0, 1))
    for n in range(1, 17):
        r, c = channel_cell(n)
        items.append(at(select_box("%s%d" % (prefix, n), "通道%d" % n), r, c))
    return widget("QGroupBox", gname, title(gtitle), layout=grid(lname, items, **CHANNELS))


def connection_bar():
    items = [
        at(label("label_3", "IP 地址：")),
        at(line_edit("lineEditErrAnalyCardIp", DEFAULT_CARD_IP)),
        at(label("label_4", "Port")),
        at(line_edit("lineEditErrAnalyCardPort", "5000")),
        at(button("pushButton_connect", "连接")),
        at(button("pushButton_disconnect", "断开连接")),
        at(spacer(False, 40, 20)),
    ]
    return widget("QGroupBox", "groupBox_10", title(""), layout=hbox("horizontalLayout", items, **BAR))


def address_bar():
    octets = DEFAULT_CARD_IP.split(".")
    items = [
        at(line_edit("lineEditIp1", octets[0])),
        at(line_edit("lineEditIp2", octets[1])),
        at(line_edit("lineEditIp3")),
        at(line_edit("lineEditIp4")),
        at(button("pushButtonFormatConfig", "IP配置")),
        at(spacer(False, 40, 20)),
    ]
    return widget("QGroupBox", "groupBox_7", title(""), layout=hbox("horizontalLayout_2", items, **BAR))


def form():
    items = [
        at(connection_bar(), 0, 0, 1, 3),
        at(address_bar(), 1, 0, 1, 3),
        at(channel_group("groupBox_8", "开路设置", "gridLayout", "radioButtonOpenAll",
                         "checkBox_openChannel", "checkBox_openGND"), 2, 0, 1, 3),
        at(channel_group("groupBox_9", "短路设置", "gridLayout_2", "radioButtonPlugAll",
                         "checkBox_plugChannel"), 3, 0, 1, 3),
        at(channel_group("groupBox_6", "Vsense接入设置", "gridLayout_3", "radioButtonVsenseAll",
                         "checkBox_VsenseChannel", "checkBox_VsenseGND"), 4, 0, 1, 3),
        at(button("pushButton_getVer", "获取版本信息"), 5, 0),
        at(button("pushButtonSetStatus", "设置状态"), 5, 1),
        at(button("pushButtonGetStatus", "获取状态"), 5, 2),
    ]
    root = widget("QDialog", "ErrorCardWidget", geometry(0, 0, 640, 560),
                  prop("windowTitle", "string", "ErrorCardWidget"),
                  layout=grid("gridLayout_4", items, spacing=4, margins=9))
    return ui_file("ErrorCardWidget", root)


if __name__ == "__main__":
    generate(form, "ErrorCardWidget", __file__)
