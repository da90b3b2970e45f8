"""Shared helpers of the form generators.

Each form generator (pages/*/tools/gen_*.py) describes its form as tables
and builds the Designer XML with these helpers; `write_form` writes the .ui,
or with --check compares it with the committed file and fails on a
difference (the test suite runs every generator that way).
"""
import os
import sys
import xml.etree.ElementTree as ET

QMAX = 16777215


# --- property helpers -------------------------------------------------------

def prop(name, kind, value, **attrs):
    p = ET.Element("property", name=name, **attrs)
    if kind == "string":
        s = ET.SubElement(p, "string")
        if value:
            s.text = value
    else:
        ET.SubElement(p, kind).text = str(value)
    return p


def text(s):
    return prop("text", "string", s)


def title(s):
    return prop("title", "string", s)


def boolean(name, v):
    return prop(name, "bool", "true" if v else "false")


def enum(name, v):
    return prop(name, "enum", v)


def number(name, v):
    return prop(name, "number", v)


def real(name, v):
    # Designer's notation for double properties.
    return prop(name, "double", "%.15f" % v)


def untranslated(name, value):
    """A string property that stays out of the translation step (a style sheet)."""
    p = ET.Element("property", name=name)
    ET.SubElement(p, "string", notr="true").text = value
    return p


def attribute(name, value):
    """A string attribute of a container's page (the tab text of a tab page)."""
    a = ET.Element("attribute", name=name)
    s = ET.SubElement(a, "string")
    if value:
        s.text = value
    return a


def sp(h, v, hs=0, vs=0):
    p = ET.Element("property", name="sizePolicy")
    s = ET.SubElement(p, "sizepolicy", hsizetype=h, vsizetype=v)
    ET.SubElement(s, "horstretch").text = str(hs)
    ET.SubElement(s, "verstretch").text = str(vs)
    return p


def size(name, w, h):
    p = ET.Element("property", name=name)
    s = ET.SubElement(p, "size")
    ET.SubElement(s, "width").text = str(w)
    ET.SubElement(s, "height").text = str(h)
    return p


def minsize(w, h):
    return size("minimumSize", w, h)


def maxsize(w, h):
    return size("maximumSize", w, h)


def geometry(x, y, w, h):
    p = ET.Element("property", name="geometry")
    r = ET.SubElement(p, "rect")
    for k, v in (("x", x), ("y", y), ("width", w), ("height", h)):
        ET.SubElement(r, k).text = str(v)
    return p


def font(family=None, points=None, bold=False, weight=None):
    p = ET.Element("property", name="font")
    f = ET.SubElement(p, "font")
    if family:
        ET.SubElement(f, "family").text = family
    if points:
        ET.SubElement(f, "pointsize").text = str(points)
    if weight is not None:
        ET.SubElement(f, "weight").text = str(weight)
    if bold:
        ET.SubElement(f, "bold").text = "true"
    return p


def align(v):
    return prop("alignment", "set", v)


CENTER = "Qt::AlignCenter"


def fixed90():
    return [minsize(90, 0), maxsize(90, QMAX)]


# --- tree helpers -----------------------------------------------------------

def widget(cls, name, *props, layout=None, children=(), items=None):
    w = ET.Element("widget", {"class": cls, "name": name})
    for p in props:
        if isinstance(p, list):
            for q in p:
                w.append(q)
        else:
            w.append(p)
    if items is not None:
        for it in items:
            i = ET.SubElement(w, "item")
            i.append(text(it))
    if layout is not None:
        w.append(layout)
    for c in children:
        w.append(c)
    return w


def layout(cls, name, items, spacing=None, hspacing=None, vspacing=None, margins=None):
    l = ET.Element("layout", {"class": cls, "name": name})
    if spacing is not None:
        l.append(number("spacing", spacing))
    if hspacing is not None:
        l.append(number("horizontalSpacing", hspacing))
    if vspacing is not None:
        l.append(number("verticalSpacing", vspacing))
    if margins is not None:
        if isinstance(margins, int):
            margins = (margins,) * 4
        # A side given as None keeps the style's default.
        for side, m in zip(("left", "top", "right", "bottom"), margins):
            if m is not None:
                l.append(number(side + "Margin", m))
    for it in items:
        l.append(it)
    return l


def grid(name, items, **kw):
    return layout("QGridLayout", name, items, **kw)


def hbox(name, items, **kw):
    return layout("QHBoxLayout", name, items, **kw)


def vbox(name, items, **kw):
    return layout("QVBoxLayout", name, items, **kw)


def at(child, row=None, col=None, rs=1, cs=1, alignment=None):
    i = ET.Element("item")
    if row is not None:
        i.set("row", str(row))
        i.set("column", str(col))
        if rs != 1:
            i.set("rowspan", str(rs))
        if cs != 1:
            i.set("colspan", str(cs))
    if alignment:
        i.set("alignment", alignment)
    i.append(child)
    return i


def spacer(vertical, w, h, policy="Expanding"):
    s = ET.Element("spacer", name="spacer")  # renamed by name_spacers()
    s.append(enum("orientation", "Qt::Vertical" if vertical else "Qt::Horizontal"))
    s.append(enum("sizeType", "QSizePolicy::" + policy))
    s.append(size("sizeHint", w, h))
    return s


def vspacer(h=40):
    return spacer(True, 20, h)


def select_box(name, caption, policy=None, checked=False):
    props = []
    if policy:
        props.append(sp(*policy))
    props.append(text(caption))
    if checked:
        props.append(boolean("checked", True))
    return widget("QCheckBox", name, *props)


def line_edit(name, default=None, *props):
    ps = list(props)
    if default is not None:
        ps.append(text(default))
    return widget("QLineEdit", name, *ps)


def label(name, caption, *props):
    return widget("QLabel", name, *props, text(caption))


def button(name, caption, *props):
    return widget("QPushButton", name, *props, text(caption))


def combo(name, items, *props):
    return widget("QComboBox", name, *props, items=items)



def connection(sender, signal, receiver, slot):
    c = ET.Element("connection")
    for tag, value in (("sender", sender), ("signal", signal), ("receiver", receiver), ("slot", slot)):
        ET.SubElement(c, tag).text = value
    return c


def ui_file(cls, root, connections=(), spacing="6", margin="11", customwidgets=()):
    """The <ui> document: class, root widget, layout defaults, resources, connections."""
    ui = ET.Element("ui", version="4.0")
    ET.SubElement(ui, "class").text = cls
    ui.append(root)
    ET.SubElement(ui, "layoutdefault", spacing=spacing, margin=margin)
    if customwidgets:
        cws = ET.SubElement(ui, "customwidgets")
        for cw in customwidgets:
            cws.append(cw)
    ET.SubElement(ui, "resources")
    conns = ET.SubElement(ui, "connections")
    for c in connections:
        conns.append(c)
    return ui


def name_spacers(ui):
    # Designer-style names in document order; nothing refers to them.
    counts = {}
    for s in ui.iter("spacer"):
        kind = "verticalSpacer" if s.find("property/enum").text == "Qt::Vertical" else "horizontalSpacer"
        counts[kind] = counts.get(kind, 0) + 1
        s.set("name", kind if counts[kind] == 1 else "%s_%d" % (kind, counts[kind]))


def render(ui):
    name_spacers(ui)
    tree = ET.ElementTree(ui)
    ET.indent(tree, space=" ")
    import io
    buf = io.BytesIO()
    tree.write(buf, encoding="UTF-8", xml_declaration=True)
    buf.write(b"\n")
    return buf.getvalue()


def write_form(ui, path, argv=None):
    """Writes the form to path; with --check only compares (exit 1 on a difference)."""
    argv = sys.argv[1:] if argv is None else argv
    data = render(ui)
    if "--check" in argv:
        try:
            with open(path, "rb") as f:
                old = f.read()
        except OSError as e:
            sys.exit("%s: %s" % (path, e))
        if old != data:
            sys.exit("%s differs from what its generator writes; run the generator and commit the result" % path)
        return
    with open(path, "wb") as f:
        f.write(data)


def generate(form, name, generator):
    """The one way a page's generator (pages/<page>/tools/gen_*.py) writes its
    form: name.ui in the page's folder, above the generator's own."""
    write_form(form(), os.path.join(os.path.dirname(os.path.abspath(generator)), "..", name + ".ui"))
