#!/usr/bin/python3
"""Writes BatteryWidget.ui (the control page form) from the tables below.

Not part of the build: run it by hand after changing a table and commit the
regenerated .ui next to it (the test suite runs it with --check).  Items are
listed in creation order, which is also the keyboard focus order of the page;
grid cells are given explicitly, so a widget may be created before the ones
that stand above it.

    /usr/bin/python3 pages/simulator/tools/gen_battery_widget.py [--check]
"""
import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from formgen import *  # noqa: E402,F401,F403

# Selection grids inside group boxes: no horizontal gap, 2 px between rows.
SEL = dict(hspacing=0, vspacing=2, margins=0)
PAGE = dict(spacing=6, margins=11)
PP = ("Preferred", "Preferred")
PMAX = ("Preferred", "Maximum")


def slot_cell(n):
    return 1 + (n - 1) // 4, (n - 1) % 4


def slot_group(gname, gtitle, lname, prefix, order, box_policy=None, all_first=False,
               gprops=(), extra=()):
    items = []
    all_item = at(select_box("checkBox_%sSlotAll" % prefix, "全选", box_policy), 0, 0)
    if all_first:
        items.append(all_item)
    for n in order:
        r, c = slot_cell(n)
        items.append(at(select_box("checkBox_%sSlot%d" % (prefix, n), "插槽%d" % n, box_policy), r, c))
    if not all_first:
        items.append(all_item)
    return widget("QGroupBox", gname, *gprops, sp(*PMAX), title(gtitle),
                  layout=grid(lname, items, **SEL))


ODD_ORDER = [1, 2, 5, 4, 3, 7, 8, 6]


# --- frame --------------------------------------------------------------------

DEFAULT_RACK_IP = "192.168.1.100"


def connection_bar():
    items = [
        at(label("label", "IP地址:")),
        at(line_edit("lineEdit_serverIp", DEFAULT_RACK_IP, sp(*PP), align(CENTER))),
        at(label("label_2", "端口:")),
        at(line_edit("lineEdit_port", "8000", sp(*PP), align(CENTER))),
        at(button("pushButton_connect", "连接", sp(*PP))),
        at(button("pushButton_disconnect", "断开", sp(*PP))),
        at(button("pushButton_force_disconnect", "强制断开")),
        at(spacer(False, 172, 20)),
        at(button("pushButton_startQuery", "查询监控信息", sp(*PP))),
        at(button("pushButton_closeQuery", "停止查询", sp(*PP))),
        at(button("pushButton_exitWarning", "退出警告")),
        at(button("pushButton_getScreen", "模拟器截屏")),
    ]
    return widget("QGroupBox", "groupBox_4", maxsize(QMAX, 60), title(""),
                  layout=hbox("horizontalLayout", items, **PAGE))


def information_stack():
    heads = []
    for n in range(1, 9):
        heads.append(at(widget("QLabel", "label_type%d" % n,
                               sp("Preferred", "Maximum"), minsize(0, 30),
                               font("Arial", 12, True, 75), text(""), align(CENTER)), 0, n - 1))
    page0 = widget("QWidget", "stackedWidget_informationPage",
                   layout=grid("gridLayout_9", heads, **PAGE))

    table = ET.Element("widget", {"class": "QTableWidget", "name": "tableWidget"})
    for p in (minsize(0, 400), sp(*PP), enum("frameShape", "QFrame::StyledPanel"),
              enum("frameShadow", "QFrame::Plain"), number("lineWidth", 1)):
        table.append(p)
    for a in ("horizontalHeaderVisible", "verticalHeaderVisible"):
        attr = ET.SubElement(table, "attribute", name=a)
        ET.SubElement(attr, "bool").text = "false"
    for _ in range(8):
        ET.SubElement(table, "row")
    for _ in range(5):
        ET.SubElement(table, "column")
    for r in range(8):
        it = ET.SubElement(table, "item", row=str(r), column="0")
        it.append(text(str(r + 1)))
    lan = [
        at(table, 0, 0),
        at(vspacer(), 1, 0),
        at(label("label_qtVersion", "软件版本", sp("Preferred", "Maximum")), 2, 0),
        at(vspacer(), 3, 0),
        at(label("label_keyBoardSoftWareVersion", "主板版本", sp("Preferred", "Maximum")), 4, 0),
        at(vspacer(), 5, 0),
        at(label("label_systemVersion", "系统版本", sp("Preferred", "Maximum")), 6, 0),
        at(vspacer(), 7, 0),
    ]
    page1 = widget("QWidget", "stackedWidget_lanPage", layout=grid("gridLayout_18", lan, **PAGE))
    logo = widget("QLabel", "label_logo", text(""), boolean("scaledContents", True))
    page2 = widget("QWidget", "stackedWidget_logo", layout=grid("gridLayout_8", [at(logo, 0, 0)], **PAGE))
    return widget("QStackedWidget", "stackedWidget_information",
                  sp("Expanding", "Preferred"), enum("frameShape", "QFrame::NoFrame"),
                  number("lineWidth", 0), number("currentIndex", 0),
                  children=[page0, page1, page2])


# --- page 0: power and active balance ------------------------------------------

def file_group(name, caption, lname, edit, first, second, *props):
    """A checkable, unchecked group: a path field and two buttons in a row."""
    return widget("QGroupBox", name, *props, title(caption),
                  boolean("checkable", True), boolean("checked", False),
                  layout=hbox(lname, [
                      at(line_edit(edit)),
                      at(button(*first)),
                      at(button(*second)),
                  ], spacing=3, margins=(3, 3, 3, 1)))


def page_power():
    record = button("pushButton_RecordData", "开始记录")
    channels = widget("QGroupBox", "groupBox_18", sp(*PMAX), title("通道选择"), layout=grid("gridLayout_22", [
        at(select_box("checkBox_balanceChannel1", "通道1"), 1, 0),
        at(select_box("checkBox_balanceChannel2", "通道2"), 1, 1),
        at(select_box("checkBox_balanceChannelAll", "全选"), 0, 0),
    ], **SEL))
    balance = widget("QGroupBox", "groupBox_balanMode", title("主动均衡模式设置"), layout=grid("gridLayout_14", [
        at(line_edit("lineEdit_balanceVol", None, sp(*PP)), 1, 1),
        at(label("label_27", "最大输出电流(0-3000mA)：", sp("Expanding", "Preferred")), 2, 0),
        at(line_edit("lineEdit_balanceMaxCurrent", None, sp(*PP)), 2, 1),
        at(label("label_7", "负载CV电压(0-5000mV)  ：", sp("Expanding", "Preferred")), 1, 0),
        at(label("label_48", "启用远端反馈："), 3, 0),
        at(combo("comboBox_BlanceVsence", ["True", "False"]), 3, 1),
    ], **SEL))
    ops = widget("QGroupBox", "groupBox_15", sp(*PMAX), title(""), layout=grid("gridLayout_6", [
        at(button("pushButton_balanceEnable", "Enable", sp(*PP)), 2, 0),
        at(button("pushButton_balanceDisable", "Disable", sp(*PP)), 2, 1),
        at(button("pushButton_balanceOff", "OFF", sp("Preferred", "Minimum", 0, 30)), 3, 1),
        at(button("pushButton_balanceConfig", "配置", sp("Preferred", "Maximum", 0, 30), maxsize(QMAX, 30)), 1, 0, 1, 2),
        at(button("pushButton_balanceOn", "On", sp("Preferred", "Minimum", 0, 30)), 3, 0),
        at(button("pushButton_getCorrectInfo", "查询校准参数", sp("Preferred", "Fixed")), 4, 0, 1, 2),
        at(button("pushButton_VolCurChart", "显示电压电流变化图"), 6, 0, 1, 2),
    ], **SEL))
    slots = slot_group("groupBox_3", "插槽选择", "gridLayout_20", "balance", ODD_ORDER)
    save_row = widget("QWidget", "widget_2", layout=hbox("horizontalLayout_12", [
        at(line_edit("lineEdit_SaveTime", "5")),
        at(button("pushButton_SaveTimeOK", "确定")),
    ], spacing=6, margins=0))
    source = widget("QGroupBox", "groupBox_balanSourceMode", sp(*PMAX), title(""), layout=grid("gridLayout_13", [
        at(line_edit("lineEdit_balanceOutputVolt", "3000", sp(*PP)), 0, 1),
        at(label("label_24", "最大输出电流(3500mA):", sp("Maximum", "Preferred")), 1, 0),
        at(line_edit("lineEdit_balanceMaxOutputVolt", "5500", sp(*PP)), 2, 1),
        at(label("label_26", "启用uA监控：", sp("Maximum", "Preferred")), 3, 0),
        at(line_edit("lineEdit_balanceMaxOutputCurr", "3500", sp(*PP)), 1, 1),
        at(label("label_23", "输出电压（0-5000mV) :", sp("Maximum", "Preferred")), 0, 0),
        at(combo("comboBox_balanceuAMonitor", ["False", "True"], sp(*PP)), 3, 1),
        at(label("label_25", "最大输出电压(5500mV):", sp("Maximum", "Preferred")), 2, 0),
        at(label("label_28", "启用远端反馈：", sp("Maximum", "Preferred")), 4, 0),
        at(combo("comboBox_vsence_en", ["True", "False"], sp(*PP)), 4, 1),
    ], **SEL))
    poll_row = widget("QWidget", "widget", layout=hbox("horizontalLayout_11", [
        at(line_edit("lineEdit_BlanceTime", "500")),
        at(button("pushButton_BlanceTimeOk", "确定")),
    ], spacing=6, margins=0))
    dynamic = file_group("groupBox_dynamicCC", "动态配置", "horizontalLayout_14", "lineEdit_balanceSinkCC",
                         ("pushButton_balanceSinkCCFile", "选择文件"), ("pushButton_balanceSinkCCStop", "停止"))
    sink = widget("QGroupBox", "groupBox_balanSinkMode", sp(*PMAX), title(""), layout=vbox("verticalLayout_2", [
        at(combo("comboBox_balanceSinkmode", ["CC Mode", "CR Mode", "CP Mode", "CV Mode"], sp(*PMAX))),
        at(hbox("horizontalLayout_13", [
            at(label("label_balanSinkMode", "电流设置(0-200mA):", sp("Expanding", "Preferred"))),
            at(line_edit("lineEdit_balanceSinkMode", None, sp(*PP))),
        ], spacing=6)),
        at(dynamic),
    ], spacing=3, margins=3))
    simulation = file_group("groupBox_simulation", "启用电池模拟", "horizontalLayout_16", "lineEdit_simulationFile",
                            ("pushButton_select_SimulationFile", "选择文件"),
                            ("pushButton_import_simulationFile", "导入文件"), sp(*PMAX))
    items = [
        at(record, 12, 0, 1, 3),
        at(channels, 1, 0, 1, 2),
        at(balance, 6, 0, 1, 3),
        at(ops, 7, 0, 1, 3),
        at(slots, 0, 0, 1, 3),
        at(save_row, 9, 2, 2, 1),
        at(source, 3, 0, 1, 3),
        at(poll_row, 8, 2),
        at(sink, 5, 0, 1, 3),
        at(label("label_22", "工作模式:", sp("Maximum", "Maximum")), 2, 0),
        at(label("label_49", "文件记录保存间隔(分)"), 9, 0, 1, 2),
        at(combo("comboBox_balanceMode", ["Source", "Sink", "主动均衡"],
                 boolean("enabled", True), sp(*PMAX)), 2, 2),
        at(label("label_47", "数据查询间隔(ms)"), 8, 0, 1, 2),
        at(spacer(True, 20, 40), 13, 0),
        at(simulation, 4, 0, 1, 3),
    ]
    return widget("QWidget", "page_2", layout=grid("gridLayout_2", items, **PAGE))


# --- page 1: resistance -----------------------------------------------------------

def page_resistance():
    def sel_group(gname, gtitle, lname, kind, caption):
        items = [at(select_box("checkBox_resis%sAll" % kind, "全选", PMAX), 0, 0)]
        for n in range(1, 9):
            r, c = slot_cell(n)
            items.append(at(select_box("checkBox_resis%s%d" % (kind, n), caption % n, PMAX), r, c))
        return widget("QGroupBox", gname, sp(*PMAX), title(gtitle), layout=grid(lname, items, **SEL))

    temp = widget("QGroupBox", "groupBox_resisTemp", title(""), layout=grid("gridLayout_15", [
        at(label("label_8", "文件    : ", sp("Maximum", "Preferred")), 0, 0),
        at(combo("comboBox_resisFile", [], sp("Preferred", "Fixed")), 0, 1),
        at(label("label_9", "温度    : ", sp("Maximum", "Preferred")), 1, 0),
        at(line_edit("lineEdit_resisTemp", None, sp("Preferred", "Fixed")), 1, 1),
    ], **SEL))
    value = widget("QGroupBox", "groupBox_resisValue", sp(*PMAX), title(""), layout=grid("gridLayout_5", [
        at(label("label_6", "阻值(Ω)：", sp("Maximum", "Maximum")), 0, 0),
        at(line_edit("lineEdit_ResisValue", "", sp(*PP)), 0, 1),
    ], **SEL))
    upload = widget("QGroupBox", "groupBox_14", sp(*PMAX), title("配置文件导入"), layout=grid("gridLayout_3", [
        at(button("pushButton_selectFile", "选择文件", sp("Maximum", "Preferred")), 1, 0),
        at(button("pushButton_importFile", "导入", sp("Minimum", "Preferred")), 1, 1),
        at(widget("QLineEdit", "lineEdit_resisImportFileName", boolean("readOnly", False)), 0, 0, 1, 2),
    ], **SEL))
    items = [
        at(label("label_5", "通道模式:", sp("Maximum", "Maximum")), 2, 0),
        at(combo("comboBox_resisMode", ["短路", "开路", "设置阻值", "温度"],
                 boolean("enabled", True), sp(*PMAX)), 2, 1, 1, 2),
        at(button("pushButton_resisConfig", "配置", sp(*PMAX)), 5, 0, 1, 3),
        at(sel_group("groupBox_19", "插槽选择", "gridLayout_4", "Slot", "插槽%d"), 0, 0, 1, 3),
        at(temp, 4, 0, 1, 3),
        at(value, 3, 0, 1, 3),
        at(sel_group("groupBox_20", "通道选择", "gridLayout_10", "Channel", "通道%d"), 1, 0, 1, 3),
        at(upload, 7, 0, 1, 3),
        at(spacer(True, 20, 40), 6, 0),
    ]
    return widget("QWidget", "page_3", layout=grid("gridLayout_11", items, **PAGE))


# --- page 2: relay ----------------------------------------------------------------

RELAY_ROWS = [1, 2, 3, 4, 6, 8, 9, 10]
RELAY_ORDER_A = [2, 5, 6, 8, 3, 4, 7, 9, 16, 10, 15, 14, 11, 12, 1]
RELAY_ORDER_B = [17, 13, 21, 25, 19, 29, 23, 27, 31, 18, 22, 26, 30, 24, 20, 28, 32]


def page_relay():
    def ch(n):
        return at(select_box("checkBox_relayChannel%d" % n, "通道%d" % n, PMAX),
                  RELAY_ROWS[(n - 1) // 4], (n - 1) % 4)

    assert sorted(RELAY_ORDER_A + RELAY_ORDER_B) == list(range(1, 33))
    chan_items = [ch(n) for n in RELAY_ORDER_A]
    chan_items.append(at(select_box("checkBox_relayChannelAll", "全选", PMAX), 0, 0))
    chan_items += [ch(n) for n in RELAY_ORDER_B]
    state = widget("QGroupBox", "groupBox_16", title(""), layout=grid("gridLayout_19", [
        at(label("label_18", "状态：", sp("Maximum", "Preferred")), 0, 0),
        at(combo("comboBox_relayStatus", ["关", "开"]), 0, 1),
    ], **PAGE))
    items = [
        at(slot_group("groupBox_13", "插槽选择", "gridLayout_21", "relay", ODD_ORDER)),
        at(widget("QGroupBox", "groupBox_21", sp(*PMAX), title("通道选择"),
                  layout=grid("gridLayout", chan_items, **SEL))),
        at(state),
        at(button("pushButton_relayConfig", "配置")),
        at(spacer(True, 20, 261)),
    ]
    return widget("QWidget", "page_5", layout=vbox("verticalLayout_10", items, **PAGE))


# --- page 3: system configuration ---------------------------------------------------

def page_system():
    can = widget("QGroupBox", "groupBox_5", sp(*PMAX), title(""), layout=grid("gridLayout_16", [
        at(label("label_10", "CAN索引："), 0, 0, alignment="Qt::AlignLeft"),
        at(line_edit("lineEdit_canIndex", None, enum("layoutDirection", "Qt::LeftToRight"), align(CENTER)), 0, 1),
        at(label("label_11", "波特率(K)："), 1, 0, alignment="Qt::AlignLeft"),
        at(combo("comboBox_canBaud", ["5", "10", "25", "50", "100", "125", "250", "500", "800", "1000"],
                 enum("layoutDirection", "Qt::LeftToRight")), 1, 1),
        at(label("label_12", "CAN阻抗匹配："), 2, 0, alignment="Qt::AlignLeft"),
        at(combo("comboBox_canEnableDisable", ["Disable", "Enable"],
                 enum("layoutDirection", "Qt::LeftToRight")), 2, 1),
    ], **SEL))
    net = widget("QGroupBox", "groupBox_12", sp(*PMAX), title(""), layout=grid("gridLayout_17", [
        at(label("label_lanMAC", "MAC:"), 0, 0, 1, 2),
        at(label("label_14", "IP:"), 1, 0),
        at(line_edit("lineEdit_lanIP", None, sp("Expanding", "Fixed"), align(CENTER)), 1, 1),
        at(label("label_15", "子网掩码:"), 2, 0),
        at(line_edit("lineEdit_subnetMask", None, sp("Expanding", "Fixed"), align(CENTER)), 2, 1),
        at(label("label_16", "网关:"), 3, 0),
        at(line_edit("lineEdit_gateWay", None, sp("Expanding", "Fixed"), align(CENTER)), 3, 1),
    ], **PAGE))
    items = [
        at(can), at(net),
        at(button("pushButton_netInfoQuery", "查询网络信息")),
        at(button("pushButton_systemConfig", "配置")),
        at(button("pushButton_systemBack", "返回")),
        at(spacer(True, 20, 40)),
    ]
    return widget("QWidget", "page", layout=vbox("verticalLayout", items, **PAGE))


# --- page 4: total voltage ------------------------------------------------------------

def page_total_voltage():
    box_margins = (2, 5, 2, 5)

    def fixed_label(name, caption):
        return label(name, caption, sp("Fixed", "Preferred"), fixed90())

    def readback(name):
        return line_edit(name, "0", boolean("enabled", False))

    switch = widget("QGroupBox", "groupBox_23", title("插槽控制"), layout=hbox("horizontalLayout_10", [
        at(button("pushButton_TotalOn", "ON")),
        at(button("pushButton_TotalOff", "OFF")),
    ], spacing=6, margins=box_margins))
    config = widget("QGroupBox", "groupBox_11", title("配置包"), layout=vbox("verticalLayout_5", [
        at(hbox("horizontalLayout_2", [
            at(fixed_label("label_40", "总压设置(mV):")),
            at(line_edit("lineEdit_TotalVol")),
        ], spacing=6)),
        at(hbox("horizontalLayout_5", [
            at(hbox("horizontalLayout_3", [
                at(fixed_label("label_41", "总压OVP设置(mV):")),
                at(line_edit("lineEdit_TotalVolOVP")),
            ], spacing=6)),
            at(hbox("horizontalLayout_4", [
                at(label("label_42", "总压OCP设置(mA):", enum("layoutDirection", "Qt::LeftToRight"),
                         align("Qt::AlignRight|Qt::AlignTrailing|Qt::AlignVCenter"))),
                at(line_edit("lineEdit_TotalVolOCP")),
            ], spacing=6)),
        ], spacing=6)),
        at(button("pushButton_TotalVolSetting", "配置")),
        at(button("pushButton_TotalVolConfig", "配置参数查询")),
    ], spacing=6, margins=box_margins))
    info = widget("QGroupBox", "groupBox_17", title("信息"), layout=vbox("verticalLayout_6", [
        at(hbox("horizontalLayout_6", [at(fixed_label("label_43", "电压(mV):")), at(readback("lineEdit_Vol"))], spacing=0)),
        at(hbox("horizontalLayout_8", [at(fixed_label("label_45", "电流(uA):")), at(readback("lineEdit_Cur"))], spacing=0)),
        at(hbox("horizontalLayout_7", [at(fixed_label("label_44", "VSENSE电压(mV):")), at(readback("lineEdit_VSENVol"))], spacing=0)),
        at(hbox("horizontalLayout_9", [
            at(fixed_label("label_46", "查询间隔(ms):")),
            at(line_edit("lineEdit_TimeInter", "3000")),
            at(button("pushButton_StartQuery", "开始查询")),
            at(button("pushButton_StopQuery", "停止查询")),
        ], spacing=0)),
    ], spacing=6, margins=box_margins))
    items = [
        at(slot_group("groupBox_TotalVolSlots", "插槽选择", "gridLayout_30", "TotalVol", ODD_ORDER)),
        at(switch), at(config), at(info),
        at(spacer(True, 20, 40)),
    ]
    return widget("QWidget", "page_8", layout=vbox("verticalLayout_7", items, **PAGE))


# --- page 5: programmable load (fixed geometries, no layout) ----------------------------

def page_program_load():
    pulse = widget("QGroupBox", "groupBox_ProgramLoadSet", geometry(10, 180, 310, 161), title("参数配置"),
                   layout=grid("gridLayout_25", [
                       at(line_edit("lineEdit_ProgramLoadTime", "3", sp(*PP)), 2, 1),
                       at(line_edit("lineEdit_ProgramLoadPeriod", "10", sp(*PP),
                                    align("Qt::AlignLeading|Qt::AlignLeft|Qt::AlignVCenter")), 1, 1),
                       at(line_edit("lineEdit_ProgramLoadExtent", "120", sp(*PP)), 5, 1),
                       at(label("label_50", "高电平幅度(uA)："), 5, 0),
                       at(label("label_29", "高电平时间(ms)：", sp("Expanding", "Preferred")), 2, 0),
                       at(label("label_51", "持续时间(s)："), 6, 0),
                       at(label("label_13", "脉冲周期(ms)：", sp("Expanding", "Preferred")), 1, 0),
                       at(line_edit("lineEdit_ProgramLoadDuration", "60", sp(*PP)), 6, 1),
                       at(label("label_52", "低电平幅度(uA)："), 3, 0),
                       at(line_edit("lineEdit_ProgramLoadLowExtent", "5", sp(*PP)), 3, 1),
                   ], **SEL))

    def big_button(name, caption, y):
        return button(name, caption, geometry(10, y, 308, 28),
                      sp("Preferred", "Maximum", 0, 30), maxsize(QMAX, 30))

    channels = widget("QGroupBox", "groupBox_22", geometry(10, 110, 310, 57), sp(*PMAX), title("通道选择"),
                      layout=grid("gridLayout_24", [
                          at(select_box("checkBox_ProgramLoadChannelAll", "全选"), 0, 0),
                          at(select_box("checkBox_ProgramLoadChannel1", "通道1", checked=True), 1, 0),
                          at(select_box("checkBox_ProgramLoadChannel2", "通道2"), 1, 1),
                      ], **SEL))
    slots = slot_group("groupBox_6", "插槽选择", "gridLayout_23", "ProgramLoad", ODD_ORDER,
                       gprops=[geometry(10, 20, 310, 78)])
    return widget("QWidget", "page_4", children=[
        pulse,
        big_button("pushButton_ProgramLoadConfig", "配置", 360),
        channels,
        slots,
        big_button("pushButton_ProgramLoadStart", "启动", 400),
    ])


# --- root -----------------------------------------------------------------------------

def form():
    card_stack = widget("QStackedWidget", "stackedWidget",
                        boolean("enabled", True), sp("Minimum", "Minimum"), maxsize(334, QMAX),
                        enum("frameShape", "QFrame::StyledPanel"), number("currentIndex", 0),
                        children=[page_power(), page_resistance(), page_relay(), page_system(),
                                  page_total_voltage(), page_program_load()])
    sep = widget("QFrame", "line", enum("frameShape", "QFrame::VLine"), enum("frameShadow", "QFrame::Sunken"))
    card_type = combo("comboBox_cardType",
                      ["功率板/主动均衡板", "电阻板卡", "继电器板卡", "系统配置", "总压板卡", "可编程负载卡"],
                      boolean("enabled", True), sp("Preferred", "Preferred", 0, 30), maxsize(QMAX, 30))
    items = [
        at(connection_bar(), 0, 0, 1, 4),
        at(label("label_cardType", "板卡类型:", sp("Maximum", "Preferred"), maxsize(QMAX, 30)), 1, 0),
        at(card_type, 1, 1),
        at(information_stack(), 1, 3, 2, 1),
        at(sep, 1, 2, 2, 1),
        at(card_stack, 2, 0, 1, 2),
    ]
    root = widget("QWidget", "BatteryWidget", geometry(0, 0, 964, 904), prop("windowTitle", "string", "BatteryWidget"),
                  layout=grid("gridLayout_7", items, **PAGE))
    return ui_file("BatteryWidget", root)


if __name__ == "__main__":
    generate(form, "BatteryWidget", __file__)
