"""Drives the independent FidoNet programs used as test peers:
crashmail (tosses packets into JAM and *.MSG netmail areas, and exports the
Local-and-not-Sent netmail of a *.MSG area into packets) and jamnntpd (serves
a JAM area over NNTP; run on loopback inside a private network namespace).

Each reader returns a list of records, one per message in area order, built
only from what the peer itself reported."""

import dataclasses
import datetime
import email.utils
import fcntl
import glob
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import time

import ftn

CRASHMAIL = shutil.which("crashmail")
JAMNNTPD = shutil.which("jamnntpd") or (
    "/usr/sbin/jamnntpd" if os.access("/usr/sbin/jamnntpd", os.X_OK) else None)


def missing_peers():
    return [name for name, path in (("crashmail", CRASHMAIL), ("jamnntpd", JAMNNTPD))
            if not path]


@dataclasses.dataclass
class Record:
    """One message as a peer showed it."""
    from_name: bytes
    to_name: bytes
    subject: bytes
    orig: ftn.Addr
    dest: ftn.Addr
    date: datetime.datetime
    attrs: tuple          # attribute names (JAM) or the attribute word (*.MSG)
    kludges: tuple        # control lines without 0x01, address lines left out
    body: tuple           # body lines
    via: tuple            # Via lines
    where: str = ""       # article or file the record came from (for messages)


# ---------------------------------------------------------------- crashmail

PREFS = """SYSOP "Harness Sysop"
LOGFILE "{w}/log"
LOGLEVEL 6
DUPEFILE "{w}/dupes" 200
DUPEMODE IGNORE
LOOPMODE IGNORE
DEFAULTZONE 2
INBOUND "{w}/in"
OUTBOUND "{w}/out"
TEMPDIR "{w}/tmp"
CREATEPKTDIR "{w}/tmp"
PACKETDIR "{w}/pkt"
STATSFILE "{w}/stats"
AKA {aka}
DOMAIN "FidoNet"
{extra}
NETMAIL "NETMAIL" {aka} {kind} "{path}"
AREA "BAD" {aka} MSG "{w}/bad"
"""


class CrashmailError(Exception):
    pass


def _crashmail(work, kind, path, command, aka="2:5020/100", extra="NOROUTE\nIMPORTEMPTYNETMAIL"):
    for sub in ("in", "out", "tmp", "pkt", "bad"):
        os.makedirs(os.path.join(work, sub), exist_ok=True)
    prefs = os.path.join(work, "crashmail.prefs")
    with open(prefs, "w") as f:
        f.write(PREFS.format(w=work, aka=aka, kind=kind, path=path, extra=extra))
    run = subprocess.run([CRASHMAIL, "SETTINGS", prefs] + command, cwd=work,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    out = run.stdout.decode("latin-1")
    if run.returncode != 0 or re.search(r"Timeout|Failed|[Ee]rror|Bad packet", out):
        raise CrashmailError("crashmail %s failed (%d):\n%s" % (command, run.returncode, out))
    return out


def toss_inbound(work, kind, path):
    """Tosses what lies in the inbound directory of `work`."""
    out = _crashmail(work, kind, path, ["TOSS"])
    left = os.listdir(os.path.join(work, "in"))
    if left or os.listdir(os.path.join(work, "bad")):
        raise CrashmailError("packet not tossed cleanly:\n" + out)
    return out


def toss(work, kind, path, packet_bytes, name="00000001.pkt"):
    """Tosses one packet with crashmail into the netmail area `path` of type
    kind ("JAM": path is the base without extension; "MSG": a directory)."""
    os.makedirs(os.path.join(work, "in"), exist_ok=True)
    with open(os.path.join(work, "in", name), "wb") as f:
        f.write(packet_bytes)
    return toss_inbound(work, kind, path)


def msg_numbers(directory):
    nums = []
    for name in os.listdir(directory):
        m = re.fullmatch(r"([0-9]+)\.msg", name)
        if m:
            nums.append(int(m.group(1)))
    return sorted(nums)


def scan_msg_area(directory, work):
    """Reads a *.MSG netmail area through crashmail: each message, on its own
    in a scratch copy marked Local and not Sent, is exported by `crashmail
    SCAN` into a packet, which is decoded.  The original files stay as they
    are.  Returns [Record] in message number order; attrs is the attribute
    word of the file itself (crashmail exports only a part of it)."""
    records = []
    for n in msg_numbers(directory):
        with open(os.path.join(directory, "%d.msg" % n), "rb") as f:
            data = f.read()
        header = ftn.read_msg_header(data)
        scratch = os.path.join(work, "scan%d" % n)
        area = os.path.join(scratch, "area")
        os.makedirs(area)
        with open(os.path.join(area, "%d.msg" % n), "wb") as f:
            f.write(ftn.set_msg_attr(data, (header.attr | ftn.LOCAL) & ~ftn.SENT))
        # An AKA and a route of its own, so that netmail to our real address
        # is packed for a link instead of being imported back.
        out = _crashmail(scratch, "MSG", area, ["SCAN"], aka="2:9999/9999",
                         extra='NODE 2:9999/1 "" ""\nROUTE "*:*/*.*" "2:9999/1.0" 2:9999/9999')
        packets = sorted(glob.glob(os.path.join(scratch, "out", "*.?ut")))
        msgs = []
        for p in packets:
            with open(p, "rb") as f:
                msgs += ftn.read_packet(f.read())[2]
        if len(msgs) != 1:
            raise CrashmailError("%d.msg: %d messages exported\n%s" % (n, len(msgs), out))
        m = msgs[0]
        kludges, body, via = ftn.split_text(m.text)
        via = [v for v in via if not v.startswith(b"Via 2:9999/9999 ")]  # the export's own
        records.append(Record(m.from_name, m.to_name, m.subject, m.orig, m.dest,
                              ftn.parse_fts_date(m.date), header.attr, tuple(kludges),
                              tuple(body), tuple(via), "%d.msg" % n))
        shutil.rmtree(scratch)
    return records


# ---------------------------------------------------------------- jamnntpd

XLAT = """defaultread RAW
read RAW ibm866
read CP866 ibm866
read IBMPC ibm866
defaultpost ibm866
post ibm866 RAW
"""


def jam_view(base, work):
    """Reads the JAM area `base` (path without extension) through jamnntpd on
    loopback inside a private network namespace.  jamnntpd reads the index
    as 16-byte records, so it gets a copy of the area in which every 8-byte
    index record is followed by 8 filler bytes.  Each record carries the
    article number jamnntpd gave it (`where`: "article N")."""
    area = os.path.join(work, "nntp")
    os.makedirs(area, exist_ok=True)
    for ext in ("jhr", "jdt", "jlr"):
        src = base + "." + ext
        if os.path.exists(src):
            shutil.copyfile(src, os.path.join(area, "netmail." + ext))
    with open(base + ".jdx", "rb") as f:
        jdx = f.read()
    with open(os.path.join(area, "netmail.jdx"), "wb") as f:
        f.write(b"".join(jdx[i:i + 8] + b"\0" * 8 for i in range(0, len(jdx), 8)))
    # Asked for a deleted slot (ToCRC = HdrOffset = 0xFFFFFFFF) after it sent
    # an article, jamnntpd drops the connection; such a number holds no
    # message, so it is not asked for.
    deleted = [i // 8 for i in range(0, len(jdx) - 7, 8) if jdx[i:i + 8] == b"\xff" * 8]
    with open(os.path.join(work, "deleted.json"), "w") as f:
        json.dump(deleted, f)
    conf = {"groups": "NETMAIL A 2:5020/100 %s/netmail\n" % area,
            "allow": "127.0.0.1 A -\n", "users": "", "xlat": XLAT}
    for name, text in conf.items():
        with open(os.path.join(work, "jamnntpd." + name), "w") as f:
            f.write(text)
    cmd = [sys.executable, os.path.abspath(__file__), "--serve-and-dump", work]
    for prefix in (["unshare", "-n"], ["unshare", "-r", "-n"]):
        run = subprocess.run(prefix + cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=120)
        if run.returncode == 0:
            break
    else:
        raise RuntimeError("jamnntpd reading failed: " + run.stderr.decode("latin-1"))
    articles = json.loads(run.stdout)
    return [parse_article(a.encode("latin-1"), n) for n, a in articles]


def _loopback_up():
    # SIOCGIFFLAGS / SIOCSIFFLAGS on "lo": the namespace starts with it down.
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    req = struct.pack("16sH14x", b"lo", 0)
    flags = struct.unpack("16sH14x", fcntl.ioctl(s, 0x8913, req))[1]
    fcntl.ioctl(s, 0x8914, struct.pack("16sH14x", b"lo", flags | 1))
    s.close()


def _serve_and_dump(work):
    """Runs inside the private namespace: starts jamnntpd, fetches every
    article of the group, prints [[number, article], ...] as JSON."""
    # jamnntpd listens on every interface: never start it outside a private
    # namespace, whose only interface is the loopback.
    if [name for _, name in socket.if_nameindex()] != ["lo"]:
        raise SystemExit("not in a private network namespace")
    _loopback_up()
    port = 5000
    server = subprocess.Popen(
        [JAMNNTPD, "-p", str(port), "-noecholog", "-noencode", "-notzutc",
         "-g", os.path.join(work, "jamnntpd.groups"), "-a", os.path.join(work, "jamnntpd.allow"),
         "-u", os.path.join(work, "jamnntpd.users"), "-x", os.path.join(work, "jamnntpd.xlat"),
         "-l", os.path.join(work, "jamnntpd.log")],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 20
        while True:
            try:
                conn = socket.create_connection(("127.0.0.1", port), timeout=20)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.05)
        f = conn.makefile("rwb")

        def line():
            got = f.readline()
            if not got:
                raise EOFError("jamnntpd closed the connection")
            return got.rstrip(b"\r\n")

        def command(text):
            f.write(text.encode() + b"\r\n")
            f.flush()
            return line()

        if not line().startswith(b"200"):
            raise RuntimeError("no greeting")
        reply = command("GROUP NETMAIL").split()
        if reply[0] != b"211":
            raise RuntimeError("GROUP: %r" % reply)
        count, first, last = int(reply[1]), int(reply[2]), int(reply[3])
        # Article `first` + i is index record i; deleted slots are left out.
        with open(os.path.join(work, "deleted.json")) as listed:
            deleted = set(json.load(listed))
        # All requests at once: one at a time costs a delayed ACK per article.
        numbers = [n for n in range(first, last + 1) if n - first not in deleted] if count else []
        f.write(b"".join(b"ARTICLE %d\r\n" % n for n in numbers))
        f.flush()
        out = []
        for n in numbers:
            if not line().startswith(b"220"):
                continue
            lines = []
            while (got := line()) != b".":
                lines.append(got[1:] if got.startswith(b"..") else got)
            out.append([n, b"\n".join(lines).decode("latin-1")])
        command("QUIT")
        json.dump(out, sys.stdout)
    finally:
        server.terminate()
        server.wait(10)


JAM_ADDRESS = re.compile(rb"^(.*) <([0-9]+:[0-9]+/[0-9]+(?:\.[0-9]+)?)>$")


def _name_and_address(value):
    m = JAM_ADDRESS.match(value)
    if not m:
        raise ValueError("unexpected X-JAM address header %r" % value)
    return m.group(1), ftn.Addr.parse(m.group(2))


def parse_article(article, number):
    head, _, body = article.partition(b"\n\n")
    fields = []
    for raw in head.split(b"\n"):
        if raw[:1] in (b" ", b"\t") and fields:
            fields[-1] = (fields[-1][0], fields[-1][1] + raw)
        else:
            name, _, value = raw.partition(b":")
            fields.append((name, value[1:] if value.startswith(b" ") else value))
    kludges, via, attrs = [], [], ()
    from_name = to_name = orig = dest = date = None
    subject = b""
    names = {b"X-JAM-MSGID": b"MSGID: ", b"X-JAM-REPLYID": b"REPLY: ", b"X-JAM-PID": b"PID: "}
    for name, value in fields:
        if name == b"Subject":
            subject = value
        elif name == b"Date":
            parsed = email.utils.parsedate_tz(value.decode("latin-1"))
            date = datetime.datetime(*parsed[:6])   # the stored time, zone left out
        elif name == b"X-JAM-From":
            from_name, orig = _name_and_address(value)
        elif name == b"X-JAM-To":
            to_name, dest = _name_and_address(value)
        elif name == b"X-JAM-Attributes":
            attrs = tuple(value.split())
        elif name == b"X-JAM-TRACE":      # a Via line kept in its own subfield
            via.append(b"Via " + value)
        elif name == b"X-JAM-FTSKLUDGE":
            (via if value.startswith(b"Via ") else kludges).append(value)
        elif name in names:
            kludges.append(names[name] + value)
        elif name.startswith(b"X-JAM-"):
            kludges.append(name + b": " + value)
    return Record(from_name, to_name, subject, orig, dest, date, attrs, tuple(kludges),
                  tuple(unflow(body)), tuple(via), "article %d" % number)


def unflow(body):
    """format=flowed (RFC 3676) back to the stored lines: a line ending in a
    blank continues on the next one; a leading blank was stuffed."""
    lines = body.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    out, pending = [], None
    for line in lines:
        if line.startswith(b" "):
            line = line[1:]
        if pending is not None:
            line = pending + line
            pending = None
        if line.endswith(b" ") and line != b"-- ":
            pending = line
        else:
            out.append(line)
    if pending is not None:
        out.append(pending)
    return out


if __name__ == "__main__" and sys.argv[1:2] == ["--serve-and-dump"]:
    _serve_and_dump(sys.argv[2])
