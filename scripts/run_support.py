#!/usr/bin/python3
"""Helpers of scripts/run.sh (Debian's /usr/bin/python3, standard library only).

  run_support.py picture FILE
      writes the picture the rack emulator stores on a screen capture (PNG)
  run_support.py settings FILE KEY=VALUE...
      sets keys of the [Ravomatic] group in the settings file the control page
      reads, keeping every other line; the file is readable by its owner only
  run_support.py check WORKDIR SERIAL_LINK ERRORCARD_ADDRESS FTP_PASSWORD
      what --check does: reads the addresses the pages read (WORKDIR's
      config/setting.ini and ini.data) and talks to each service there, as the
      page would; prints one line per service and exits 1 on the first failure
"""
import ftplib
import os
import re
import socket
import struct
import sys
import termios
import time
import zlib

TIMEOUT = 5.0


# ---- picture ---------------------------------------------------------------

def png(width, height, pixel):
    """A truecolour PNG; pixel(x, y) gives (r, g, b)."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def rack_screen(x, y):
    # A dark screen with a title strip and eight slot panels, each with a bar.
    if y < 28:
        return (0x2F, 0xA8, 0x9E)
    col, row = (x - 16) // 112, (y - 44) // 108
    if 0 <= col < 4 and 0 <= row < 2 and (x - 16) % 112 < 100 and (y - 44) % 108 < 96:
        slot = row * 4 + col
        inner_x, inner_y = (x - 16) % 112, (y - 44) % 108
        if 10 <= inner_x < 90 and 60 <= inner_y < 72:
            return (0xF0, 0xB4, 0x28) if inner_x < 18 + 9 * slot else (0x50, 0x50, 0x50)
        return (0x3A, 0x4A, 0x6A)
    return (0x14, 0x1C, 0x2C)


def write_picture(path):
    data = png(464, 272, rack_screen)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


# ---- settings --------------------------------------------------------------

def set_keys(path, pairs, group="Ravomatic"):
    """Sets KEY=VALUE lines of one [group], leaving all other lines as they are."""
    values = dict(p.split("=", 1) for p in pairs)
    lines = open(path, encoding="utf-8").read().splitlines() if os.path.exists(path) else []
    out, inside, seen, found_group = [], False, set(), False

    def flush():
        out.extend("%s=%s" % (k, v) for k, v in values.items() if k not in seen)

    for line in lines:
        header = re.match(r"\s*\[(.*)\]\s*$", line)
        if header:
            if inside:
                flush()
            inside = header.group(1) == group
            found_group = found_group or inside
        elif inside:
            key = line.split("=", 1)[0].strip()
            if "=" in line and key in values:
                line = "%s=%s" % (key, values[key])
                seen.add(key)
        out.append(line)
    if inside:
        flush()
    if not found_group:
        out.append("[%s]" % group)
        flush()
    fd = os.open(path + ".tmp", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    os.chmod(path + ".tmp", 0o600)
    os.replace(path + ".tmp", path)


def read_ini(path):
    """{(section, key): value} of a plain INI file."""
    section, values = "", {}
    for line in open(path, encoding="utf-8-sig"):
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1]
        elif "=" in line:
            key, value = line.split("=", 1)
            values[(section, key.strip())] = value.strip()
    return values


# ---- check -----------------------------------------------------------------

def rack_request(host, port, frame):
    """Sends one rack frame and returns the first reply frame."""
    with socket.create_connection((host, port), timeout=TIMEOUT) as s:
        s.sendall(frame)
        data = b""
        while True:
            if len(data) >= 4 and data[0] == 2 and len(data) >= 5 + struct.unpack("<H", data[2:4])[0]:
                return data[:5 + struct.unpack("<H", data[2:4])[0]]
            more = s.recv(4096)
            if not more:
                raise OSError("the rack closed the connection after %d bytes" % len(data))
            data += more


CLOCK = bytes([0x02, 0x13, 0x07, 0x00, 0xE8, 0x07, 0x03, 0x05, 0x0E, 0x07, 0x09, 0x03])


def check_rack(host, port):
    reply = rack_request(host, port, CLOCK)
    if reply != bytes([0x02, 0x13, 0x01, 0x00, 0x00, 0x03]):
        raise OSError("clock reply %s" % reply.hex(" "))


def check_capture(settings, password):
    host, port = settings[("Ravomatic", "HostIP")], int(settings[("Ravomatic", "Port")])
    reply = rack_request(host, port, bytes([0x02, 0x06, 0x00, 0x00, 0x03]))
    name = reply[4:-1].split(b"\0", 1)[0].decode("ascii")
    ftp_host = settings.get(("Ravomatic", "FtpHost")) or host
    ftp_port = int(settings.get(("Ravomatic", "FtpPort"), "21"))
    user = settings.get(("Ravomatic", "FtpUser"), "root")
    data = bytearray()
    with ftplib.FTP(timeout=TIMEOUT) as ftp:
        ftp.connect(ftp_host, ftp_port)
        ftp.login(user, password)
        ftp.retrbinary("RETR /picture/" + name, data.extend)
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        raise OSError("/picture/%s is no PNG" % name)
    return "%s:%d names %s, FTP %s:%d serves it (%d bytes)" % (host, port, name, ftp_host, ftp_port, len(data))


def check_supply(host, port):
    with socket.create_connection((host, port), timeout=TIMEOUT) as s:
        s.sendall(b"*IDN?\n")
        answer = b""
        while not answer.endswith(b"\n"):
            more = s.recv(4096)
            if not more:
                raise OSError("the supply closed the connection")
            answer += more
    return answer.decode("ascii", "replace").strip()


def serial_frame(payload):
    def stuff(b):
        return b.replace(b"\x7d", b"\x7d\x5d").replace(b"\x7e", b"\x7d\x5e")

    body = stuff(payload) + stuff(struct.pack("<I", zlib.crc32(payload)))
    return b"\x55\xaa" + struct.pack("<H", len(body) + 4) + b"\x7e\x7e" + body + b"\x7e\x7e"


def check_serial(link):
    fd = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        attrs = termios.tcgetattr(fd)
        attrs[0] = attrs[1] = attrs[3] = 0  # raw: no input, output or line processing
        attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
        os.write(fd, serial_frame(bytes([0x08, 0x07, 0x00, 0x00])))
        data, deadline = b"", time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            try:
                data += os.read(fd, 256)
            except BlockingIOError:
                time.sleep(0.02)
            start = data.find(b"\x55\xaa")
            if start >= 0 and len(data) >= start + 4:
                size = struct.unpack("<H", data[start + 2:start + 4])[0] + 4
                if len(data) >= start + size:
                    body = data[start + 6:start + size - 2].replace(b"\x7d\x5e", b"\x7e").replace(b"\x7d\x5d", b"\x7d")
                    payload = body[:-4]
                    if payload[:2] != b"\x08\x87" or zlib.crc32(payload) != struct.unpack("<I", body[-4:])[0]:
                        raise OSError("unexpected answer %s" % data.hex(" "))
                    return "version %d.%d.%d" % tuple(payload[4:7])
        raise OSError("no answer to the version query within %g s" % TIMEOUT)
    finally:
        os.close(fd)


def check(workdir, serial_link, errorcard, password):
    settings = read_ini(os.path.join(workdir, "config", "setting.ini"))
    dual = read_ini(os.path.join(workdir, "ini.data"))
    card_host, card_port = errorcard.rsplit(":", 1)
    steps = [
        ("screen capture", lambda: check_capture(settings, password)),
        ("dual rack 1", lambda: check_rack(dual[("battery", "IP1")], int(dual[("battery", "Port1")]))),
        ("dual rack 2", lambda: check_rack(dual[("battery", "IP2")], int(dual[("battery", "Port2")]))),
        ("supply", lambda: check_supply(dual[("eapower", "IP")], int(dual[("eapower", "Port")]))),
        ("error-analysis card", lambda: check_rack(card_host, int(card_port))),
        ("serial card", lambda: check_serial(serial_link)),
    ]
    for what, step in steps:
        try:
            said = step()
        except (OSError, KeyError, ValueError, ftplib.Error) as e:
            print("check: %s: FAILED: %s" % (what, e or type(e).__name__))
            return 1
        print("check: %s: ok%s" % (what, ": " + said if said else ""))
    return 0


def main(argv):
    if len(argv) >= 2 and argv[0] == "picture":
        write_picture(argv[1])
        return 0
    if len(argv) >= 3 and argv[0] == "settings":
        set_keys(argv[1], argv[2:])
        return 0
    if len(argv) == 5 and argv[0] == "check":
        return check(*argv[1:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
