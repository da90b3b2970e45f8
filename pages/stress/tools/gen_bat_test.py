#!/usr/bin/python3
"""Writes BatTest.ui (the stress-test page) from the tables below.

Not part of the build: run it by hand after changing a table and commit the
regenerated .ui next to it (the test suite runs it with --check).

    /usr/bin/python3 pages/stress/tools/gen_bat_test.py [--check]
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from formgen import *  # noqa: E402,F401,F403

RACK1_IP = "192.168.1.100"
RACK2_IP = "192.168.1.101"
TIGHT = dict(spacing=0, margins=0)


def right_aligned(name, caption):
    rich = '<html><head/><body><p align="right">%s</p></body></html>' % caption
    return label(name, rich)


def rack_box(gname, gtitle, lname, labels, ip_name, port_name, ip):
    items = [
        at(label(labels[0], "IP:")),
        at(line_edit(ip_name, ip)),
        at(label(labels[1], "PORT:")),
        at(line_edit(port_name, "8000")),
    ]
    return widget("QGroupBox", gname, title(gtitle), layout=hbox(lname, items, **TIGHT))


def field_row(lname, label_name, caption, field):
    return hbox(lname, [at(label(label_name, caption)), at(field)], spacing=6)


def single_group():
    address = hbox("horizontalLayout", [
        at(label("label_2", "IP：")),
        at(line_edit("lineEdit_serverIp", RACK1_IP)),
        at(label("label_3", "PORT:")),
        at(line_edit("lineEdit_port", "8000")),
    ])
    items = [
        at(address, 0, 0, 1, 2),
        at(label("label", "延时时间："), 1, 0),
        at(line_edit("lineEdit_test", "1"), 1, 1),
        at(button("pushButton_test", "Test"), 2, 0, 1, 2),
        at(button("pushButton_test2", "Test2"), 3, 0, 1, 2),
    ]
    return widget("QGroupBox", "groupBox", title("单台跑流程测试"), layout=grid("gridLayout", items, **TIGHT))


def multi_group():
    items = [
        at(field_row("horizontalLayout_24", "label_31", "延时时间(ms)：", line_edit("lineEdit_delayTime", "500"))),
        at(field_row("horizontalLayout_2", "label_4", "发包方式：", combo("comboBox", ["TCP", "UDP"]))),
        at(field_row("horizontalLayout_4", "label_5", "线程模式：", combo("comboBox_2", ["多线程", "单线程"]))),
        at(field_row("horizontalLayout_5", "label_6", "Dll选择：", combo("comboBox_3", ["Dll2", "Dll1"]))),
        at(field_row("horizontalLayout_6", "label_7", "是否启用定时ON/OFF功能：", combo("comboBox_4", ["否", "是"]))),
        at(rack_box("groupBox_37", "Bat1", "horizontalLayout_22", ("label_32", "label_33"),
                    "lineEdit_bat1Ip", "lineEdit_bat1Port", RACK1_IP)),
        at(rack_box("groupBox_38", "Bat2", "horizontalLayout_23", ("label_37", "label_38"),
                    "lineEdit_bat2Ip", "lineEdit_bat2Port", RACK2_IP)),
        at(button("pushButton_mulBatTest", "MulBatTest")),
    ]
    return widget("QGroupBox", "groupBox_361", title("多台测试"), layout=vbox("verticalLayout", items, **TIGHT))


def cycle_group():
    timing = hbox("horizontalLayout_3", [
        at(right_aligned("label_39", "循环时间：")),
        at(line_edit("lineEdit_circleTime", "3000")),
        at(right_aligned("label_8", "定时：")),
        at(combo("comboBox_5", ["是", "否"])),
    ], spacing=0)
    start = vbox("verticalLayout_8", [at(timing), at(button("pushButton_circleOnOff", "on/off循环测试"))],
                 spacing=0)
    items = [
        at(rack_box("groupBox_39", "Bat1", "horizontalLayout_25", ("label_34", "label_35"),
                    "lineEdit_bat1Ip_2", "lineEdit_bat1Port_2", RACK1_IP)),
        at(rack_box("groupBox_40", "Bat2", "horizontalLayout_26", ("label_40", "label_41"),
                    "lineEdit_bat2Ip_2", "lineEdit_bat2Port_2", RACK2_IP)),
        at(start),
    ]
    return widget("QGroupBox", "groupBox_2", title("ON/OFF循环测试"),
                  layout=vbox("verticalLayout_2", items, spacing=2, margins=0))


def form():
    items = [
        at(button("pushButton", "停止测试", boolean("enabled", False))),
        at(single_group()),
        at(multi_group()),
        at(cycle_group()),
    ]
    root = widget("QWidget", "BatTest", geometry(0, 0, 420, 640), prop("windowTitle", "string", "BatTest"),
                  layout=vbox("verticalLayout_3", items, **TIGHT))
    return ui_file("BatTest", root)


if __name__ == "__main__":
    generate(form, "BatTest", __file__)
