"""The netmail the interop tests toss: messages to and from the robot with
the shapes that matter to the two modes, written as a type-2+ packet."""

import datetime

import ftn
from ftn import Addr, PacketMessage

NODE = Addr(2, 5020, 100)          # the system the robot runs on
LINK = Addr(2, 5020, 200)          # the link the packet comes from
POINT = Addr(2, 5020, 200, 5)
OWN_POINT = Addr(2, 5020, 100, 7)
FOREIGN = Addr(1, 234, 56)
PACKET_DATE = datetime.datetime(2026, 1, 15, 10, 20, 30)

IVAN = "Иван Петров".encode("cp866")
REQUEST_CP866 = "файл1.zip отчёт.txt".encode("cp866")
LONG_LINE = b"x" * 120 + b" " + b"y" * 179     # 300 bytes; copies keep them all


def _msg(n, from_name, to_name, subject, orig=LINK, dest=NODE, attr=ftn.PRIVATE,
         kludges=None, body=(b"Please send these.", b"--- TestEditor 1.0"), via=(),
         intl=True):
    if kludges is None:
        kludges = [b"MSGID: %s %08x" % (str(orig).encode(), 0x1000 + n)]
    when = datetime.datetime(2018, 9, 1, 23, 26, 21) - datetime.timedelta(days=37 * n)
    return PacketMessage(orig, dest, from_name, to_name, subject, ftn.fts_date(when),
                         attr, 0, ftn.message_text(orig, dest, kludges, body, via, intl))


def messages():
    return [
        _msg(1, b"John Doe", b"FileServer", b"FILES NEWS",
             via=[b"Via 2:463/68 @20180901.233321 PeerTosser/1.0"]),
        _msg(2, b"Alice Smith", b"fileserver", b"  a.zip   b.zip    c.zip  ", orig=POINT,
             attr=ftn.PRIVATE | ftn.CRASH,
             kludges=[b"MSGID: 2:5020/200.5 00abcdef", b"PID: PeerHarness 1.0",
                      b"FLAGS DIR IMM", b"TZUTC: 0300"]),
        _msg(3, IVAN, b"FILESERVER", REQUEST_CP866, orig=FOREIGN,
             kludges=[b"MSGID: 1:234/56 12345678", b"CHRS: CP866 2"],
             body=["Привет, пришлите файлы.".encode("cp866"), b"", b"Spasibo"]),
        _msg(4, b"Sysop", b"Fileserver Robot", b"tab\there.zip other.zip",
             attr=ftn.PRIVATE | ftn.FILEREQUEST),
        _msg(5, b"John Doe", b"FileServer", b"single.zip"),
        _msg(6, b"John Doe", b"File Server", b"FILES NEWS"),
        _msg(7, b"John Doe", b"fileserver", b"FILES NEWS", kludges=[]),   # no MSGID
        _msg(8, b"John Doe", b"FileServer", b"one.zip two.zip", dest=Addr(2, 5020, 100, 7),
             body=[b"first line", LONG_LINE, b"last line"]),
        _msg(9, b"Alice Smith", b"FileServer", b"x.zip y.zip", intl=False,
             kludges=[b"MSGID: 2:5020/200 0badf00d",
                      b"REPLY: 2:5020/100 5eed0017"], attr=ftn.PRIVATE | ftn.HOLD),
        _msg(10, b"FileServer", b"John Doe", b"Re: FILES", orig=NODE, dest=LINK,
             kludges=[b"MSGID: 2:5020/100 00c0ffee", b"PID: Robot 2.0"]),
        _msg(11, b"fileserver", b"Alice Smith", b"Re: FILES", orig=OWN_POINT, dest=POINT),
        _msg(12, b"FILESERVER", IVAN, b"Re: files", orig=NODE, dest=FOREIGN,
             kludges=[b"MSGID: 2:5020/100 00000bad", b"CHRS: CP866 2"]),
        _msg(13, b"FileServer", b"fileserver", b"FILES NEWS", orig=NODE, dest=NODE),
        _msg(14, b"John Doe", b"Alice Smith", b"Hello there  friend", dest=POINT),
        _msg(15, b"File Server", b"John Doe", b"not the robot", orig=NODE),
    ]


def packet():
    return ftn.write_packet(LINK, NODE, PACKET_DATE, messages())


def second_packet():
    """A later packet, tossed into an area Mendrel has changed."""
    return ftn.write_packet(LINK, NODE, PACKET_DATE + datetime.timedelta(days=1), [
        _msg(20, b"John Doe", b"Sysop", b"after the run"),
        _msg(21, b"Alice Smith", b"FileServer", b"late.zip later.zip", orig=POINT),
    ])
