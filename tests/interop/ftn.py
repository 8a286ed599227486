"""FidoNet byte formats the interop harness needs: type-2+ packets (write and
read), the fixed *.MSG header, and the split of a message text into kludge,
body and Via lines.  Strings are bytes throughout (names in code page 866)."""

import dataclasses
import datetime
import struct

ROBOT = b"fileserver"

# FTS-0001 attribute bits (packet and *.MSG header).
PRIVATE, CRASH, RECEIVED, SENT, FILEATTACH, INTRANSIT, ORPHAN, KILLSENT = (
    1 << i for i in range(8))
LOCAL, HOLD, FILEREQUEST = 0x0100, 0x0200, 0x0800

MONTHS = [b"Jan", b"Feb", b"Mar", b"Apr", b"May", b"Jun",
          b"Jul", b"Aug", b"Sep", b"Oct", b"Nov", b"Dec"]


@dataclasses.dataclass(frozen=True)
class Addr:
    zone: int
    net: int
    node: int
    point: int = 0

    @classmethod
    def parse(cls, text):
        if isinstance(text, bytes):
            text = text.decode("ascii")
        zone, rest = text.split(":")
        net, rest = rest.split("/")
        node, _, point = rest.partition(".")
        return cls(int(zone), int(net), int(node), int(point or 0))

    def __str__(self):
        return f"{self.zone}:{self.net}/{self.node}.{self.point}"

    def two_d(self):
        return f"{self.net}/{self.node}"


def fts_date(dt):
    """The 20-byte FTS-0001 date text, 'DD Mon YY  HH:MM:SS'."""
    return b"%02d %s %02d  %02d:%02d:%02d" % (
        dt.day, MONTHS[dt.month - 1], dt.year % 100, dt.hour, dt.minute, dt.second)


def parse_fts_date(text):
    """FTS-0001 date text to a datetime (years 80..99 are 19xx); None when
    the text is not in that form."""
    try:
        day, mon, yy, time = text.split()
        h, m, s = (int(x) for x in time.split(b":"))
        year = int(yy)
        year += 1900 if year >= 80 else 2000
        return datetime.datetime(year, MONTHS.index(mon) + 1, int(day), h, m, s)
    except ValueError:
        return None


def is_robot(name):
    return ROBOT in lower866(name)


def lower866(name):
    out = bytearray()
    for b in name:
        if 0x41 <= b <= 0x5A:
            b += 0x20
        elif 0x80 <= b <= 0x8F:
            b += 0x20
        elif 0x90 <= b <= 0x9F:
            b += 0x50
        elif b == 0xF0:
            b = 0xF1
        out.append(b)
    return bytes(out)


def requests_of(subject):
    """The requests a subject splits into; fewer than two means no split."""
    return [r for r in subject.split(b" ") if r]


# ---------------------------------------------------------------- packets

@dataclasses.dataclass
class PacketMessage:
    orig: Addr
    dest: Addr
    from_name: bytes
    to_name: bytes
    subject: bytes
    date: bytes              # the 20-byte FTS date text as stored
    attr: int = PRIVATE
    cost: int = 0
    text: bytes = b""        # CR-separated lines, kludges included


def message_text(orig, dest, kludges=(), body=(), via=(), intl=True):
    """Builds the text of a netmail message: an INTL line (unless intl is
    false), FMPT/TOPT for points, the given kludges, the body, Via lines."""
    lines = []
    if intl:
        lines.append(b"\x01INTL %d:%s %d:%s" % (dest.zone, dest.two_d().encode(),
                                               orig.zone, orig.two_d().encode()))
    if orig.point:
        lines.append(b"\x01FMPT %d" % orig.point)
    if dest.point:
        lines.append(b"\x01TOPT %d" % dest.point)
    lines += [b"\x01" + k for k in kludges]
    lines += list(body)
    lines += [b"\x01" + v for v in via]
    return b"".join(line + b"\r" for line in lines)


def write_packet(orig, dest, when, messages, password=b""):
    """A type-2+ packet (FSC-0048 header with capability word 0x0001)."""
    hdr = struct.pack(
        "<12H2B8s4H2BH4H4s",
        orig.node, dest.node, when.year, when.month - 1, when.day,
        when.hour, when.minute, when.second, 0, 2,
        0xFFFF if orig.point else orig.net, dest.net,
        0xFE, 1, password.ljust(8, b"\0")[:8],
        orig.zone, dest.zone, orig.net if orig.point else 0,
        0x0100, 0, 0, 0x0001, orig.zone, dest.zone, orig.point, dest.point,
        b"\0\0\0\0")
    assert len(hdr) == 58
    out = bytearray(hdr)
    for m in messages:
        for field, limit in ((m.to_name, 35), (m.from_name, 35), (m.subject, 71)):
            assert len(field) <= limit and b"\0" not in field, field
        assert len(m.date) == 19 or len(m.date) == 20
        out += struct.pack("<7H", 2, m.orig.node, m.dest.node, m.orig.net,
                           m.dest.net, m.attr, m.cost)
        out += m.date.ljust(19, b" ")[:19] + b"\0"
        out += m.to_name + b"\0" + m.from_name + b"\0" + m.subject + b"\0"
        out += m.text + b"\0"
    out += b"\0\0"
    return bytes(out)


def _cstring(data, pos, limit):
    end = data.index(b"\0", pos)
    if end - pos > limit:
        raise ValueError("field too long at %d" % pos)
    return data[pos:end], end + 1


def read_packet(data):
    """Decodes a type-2(+) packet into (orig, dest, [PacketMessage]); the
    addresses of each message are completed from its INTL/FMPT/TOPT lines."""
    if len(data) < 60:
        raise ValueError("short packet")
    f = struct.unpack_from("<12H", data, 0)
    if f[9] != 2:
        raise ValueError("not a type-2 packet")
    cw, ozone, dzone, opoint, dpoint = struct.unpack_from("<5H", data, 44)
    onet = f[10]
    if onet == 0xFFFF:
        onet = struct.unpack_from("<H", data, 38)[0]
    porig = Addr(ozone, onet, f[0], opoint if cw & 1 else 0)
    pdest = Addr(dzone, f[11], f[1], dpoint if cw & 1 else 0)
    pos, msgs = 58, []
    while True:
        (kind,) = struct.unpack_from("<H", data, pos)
        if kind == 0:
            break
        if kind != 2:
            raise ValueError("bad message type at %d" % pos)
        _, onode, dnode, onet, dnet, attr, cost = struct.unpack_from("<7H", data, pos)
        pos += 14
        date = data[pos:pos + 20].rstrip(b"\0")
        pos += 20
        to_name, pos = _cstring(data, pos, 35)
        from_name, pos = _cstring(data, pos, 35)
        subject, pos = _cstring(data, pos, 71)
        text, pos = _cstring(data, pos, 1 << 30)
        m = PacketMessage(Addr(porig.zone, onet, onode), Addr(pdest.zone, dnet, dnode),
                          from_name, to_name, subject, date, attr, cost, text)
        m.orig, m.dest = addresses_from_text(text, m.orig, m.dest)
        msgs.append(m)
    return porig, pdest, msgs


def addresses_from_text(text, orig, dest):
    """Zones from INTL, points from FMPT/TOPT, as FTS-4001 says."""
    for line in text.split(b"\r"):
        if line.startswith(b"\x01INTL "):
            parts = line[6:].split()
            if len(parts) == 2:
                d, o = Addr.parse(parts[0]), Addr.parse(parts[1])
                dest = dataclasses.replace(dest, zone=d.zone, net=d.net, node=d.node)
                orig = dataclasses.replace(orig, zone=o.zone, net=o.net, node=o.node)
        elif line.startswith(b"\x01FMPT "):
            orig = dataclasses.replace(orig, point=int(line[6:].strip() or 0))
        elif line.startswith(b"\x01TOPT "):
            dest = dataclasses.replace(dest, point=int(line[6:].strip() or 0))
    return orig, dest


ADDRESS_KLUDGES = (b"INTL ", b"FMPT ", b"TOPT ")


def split_text(text):
    """(kludges without the 0x01 and without address lines, body lines,
    Via lines) of a CR-separated message text."""
    lines = text.split(b"\r")
    if lines and lines[-1] == b"":
        lines.pop()
    kludges, body, via = [], [], []
    for line in lines:
        if line.startswith(b"\x01Via ") or line.startswith(b"\x01Via:"):
            via.append(line[1:])
        elif line.startswith(b"\x01"):
            if not line[1:].startswith(ADDRESS_KLUDGES):
                kludges.append(line[1:])
        else:
            body.append(line)
    return kludges, body, via


# ---------------------------------------------------------------- *.MSG

MSG_HEADER = 190


@dataclasses.dataclass
class MsgHeader:
    from_name: bytes
    to_name: bytes
    subject: bytes
    date: bytes
    times_read: int
    dest_node: int
    orig_node: int
    cost: int
    orig_net: int
    dest_net: int
    dest_zone: int
    orig_zone: int
    dest_point: int
    orig_point: int
    reply_to: int
    attr: int
    next_reply: int


def read_msg_header(data):
    if len(data) < MSG_HEADER:
        raise ValueError("short *.MSG file")

    def z(pos, n):
        return data[pos:pos + n].split(b"\0", 1)[0]
    w = struct.unpack_from("<13H", data, 164)
    return MsgHeader(z(0, 36), z(36, 36), z(72, 72), z(144, 20),
                     w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9],
                     w[10], w[11], w[12])


def set_msg_attr(data, attr):
    b = bytearray(data)
    struct.pack_into("<H", b, 186, attr)
    return bytes(b)
