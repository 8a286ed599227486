"""Mendrel against independent FidoNet software.

crashmail tosses netmail into a JAM and a *.MSG area; mendrel runs /subj and
then /date on them; the areas are read back with the peers (JAM through
jamnntpd, *.MSG through crashmail SCAN) and compared with what the modes
must have done to what the peers saw before.  Last, crashmail tosses more
mail into the areas mendrel changed.

Usage: interop_test.py --mendrel PATH --fixtures DIR [unittest arguments]
Exits 77 (a skip for CTest) when the peers are not installed."""

import argparse
import dataclasses
import datetime
import fcntl
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cases  # noqa: E402
import ftn  # noqa: E402
import peers  # noqa: E402

MENDREL = None
HOLD_BASE = None
FIXTURES = None


# ---------------------------------------------------------------- expectations

def packet_records(packet, kind):
    """What the peers must show after crashmail tossed `packet` into a fresh
    area of the kind "jam" or "msg"."""
    jam_names = {ftn.PRIVATE: b"Private", ftn.CRASH: b"Crash", ftn.HOLD: b"Hold",
                 ftn.FILEREQUEST: b"FReq", ftn.KILLSENT: b"KillSent"}
    out = []
    for m in ftn.read_packet(packet)[2]:
        kludges, body, via = ftn.split_text(m.text)
        if kind == "jam":
            attrs = tuple(sorted([n for bit, n in jam_names.items() if m.attr & bit]
                                 + [b"Sent", b"TypeNet"]))
            body = [line.rstrip(b" ") for line in body]
        else:
            attrs = m.attr | ftn.SENT
        out.append(peers.Record(m.from_name, m.to_name, m.subject, m.orig, m.dest,
                                ftn.parse_fts_date(m.date), attrs, tuple(kludges),
                                tuple(body), tuple(via)))
    return out


def split_sources(view):
    return [r for r in view
            if ftn.is_robot(r.to_name) and len(ftn.requests_of(r.subject)) > 1]


def after_subj(view):
    """The area after /subj: messages that are not split stay in place, the
    copies follow in the order of their sources, one per request."""
    sources = split_sources(view)
    keep = [r for r in view if not any(r is s for s in sources)]
    copies = [dataclasses.replace(r, subject=q,
                                  kludges=r.kludges + new_msgid(r), where="copy of " + r.where)
              for r in sources for q in ftn.requests_of(r.subject)]
    return keep + copies


def new_msgid(source):
    """A copy of a message without MSGID gets one of its own, with the
    sender's address and a fresh serial, at the end of its kludges."""
    if any(MSGID.match(k) for k in source.kludges):
        return ()
    return (("MSGID", source.orig, ANY_SERIAL),)


ANY_SERIAL = "any serial"


MSGID = re.compile(rb"^MSGID: ([0-9]+:[0-9]+/[0-9]+(?:\.[0-9]+)?) ([0-9a-fA-F]{8})$")


def kludge_key(line):
    """MSGID lines compare by address and serial, whatever the address form."""
    if isinstance(line, tuple):
        return line
    m = MSGID.match(line)
    return ("MSGID", ftn.Addr.parse(m.group(1)), m.group(2).lower()) if m else line


def normalize(r, kind):
    attrs = tuple(sorted(r.attrs)) if kind == "jam" else r.attrs
    return dataclasses.replace(r, attrs=attrs, kludges=tuple(kludge_key(k) for k in r.kludges),
                               where="")


# ---------------------------------------------------------------- harness

class Area:
    """A netmail area of one kind in a scratch directory, with its readers."""

    def __init__(self, test, kind):
        self.test, self.kind = test, kind
        self.root = tempfile.mkdtemp(prefix="interop-%s-" % kind)
        test.addCleanup(shutil.rmtree, self.root, True)
        self.reads = 0
        if kind == "jam":
            os.makedirs(os.path.join(self.root, "area"))
            self.path = os.path.join(self.root, "area", "netmail")
            self.base_id = "J" + self.path
        else:
            self.path = os.path.join(self.root, "area") + "/"
            os.makedirs(self.path)
            self.base_id = "F" + self.path

    def scratch(self, what):
        self.reads += 1
        d = os.path.join(self.root, "%s%d" % (what, self.reads))
        os.makedirs(d)
        return d

    def toss(self, packet):
        kind = "JAM" if self.kind == "jam" else "MSG"
        peers.toss(self.scratch("toss"), kind, self.path.rstrip("/"), packet)

    def view(self):
        if self.kind == "jam":
            return peers.jam_view(self.path, self.scratch("nntp"))
        return peers.scan_msg_area(self.path, self.scratch("scan"))

    def jam_records(self):
        """BaseMsgNum and the number of index records of a JAM area."""
        with open(self.path + ".jhr", "rb") as f:
            base = struct.unpack("<I", f.read(24)[20:24])[0]
        return base, os.path.getsize(self.path + ".jdx") // 8

    def files(self):
        d = os.path.dirname(self.path) if self.kind == "jam" else self.path
        out = {}
        for name in sorted(os.listdir(d)):
            with open(os.path.join(d, name), "rb") as f:
                out[name] = f.read()
        return out

    def mendrel(self, mode):
        env = dict(os.environ, TZ="UTC")
        before = datetime.datetime.utcnow().replace(microsecond=0)
        run = subprocess.run([MENDREL, self.base_id, mode], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env, timeout=60)
        after = datetime.datetime.utcnow()
        out = run.stdout.decode("latin-1")
        err = run.stderr.decode("latin-1")
        self.test.assertEqual(run.returncode, 0, out + err)
        self.test.assertEqual(err, "")
        self.test.assertTrue(out.rstrip("\r\n").endswith("All done"), out)
        m = re.search(r"^([0-9]+)/([0-9]+) message\(s\) processed\r?$", out, re.M)
        self.test.assertIsNotNone(m, out)
        return int(m.group(1)), int(m.group(2)), before, after


class PeerCase(unittest.TestCase):
    maxDiff = None
    longMessage = True

    def assertView(self, actual, expected, kind, what):
        a = [normalize(r, kind) for r in actual]
        e = [normalize(r, kind) for r in expected]
        self.assertEqual(len(a), len(e), "%s: %d messages, expected %d" % (what, len(a), len(e)))
        for i, (x, y) in enumerate(zip(a, e)):
            # A fresh serial matches any serial at the same place.
            if len(x.kludges) == len(y.kludges):
                y.kludges = tuple(
                    xk if isinstance(yk, tuple) and yk[2] == ANY_SERIAL and isinstance(xk, tuple)
                    and xk[:2] == yk[:2] else yk for xk, yk in zip(x.kludges, y.kludges))
            self.assertEqual(x, y, "%s: message %d (%s; expected %s)" % (
                what, i + 1, actual[i].where, expected[i].where))


class PeersReadWhatCrashmailTossed(PeerCase):
    """The harness itself: the packet writer and both readers agree with
    crashmail and jamnntpd before mendrel is involved."""

    def test_jam(self):
        self._check("jam")

    def test_msg(self):
        self._check("msg")

    def _check(self, kind):
        area = Area(self, kind)
        packet = cases.packet()
        area.toss(packet)
        self.assertView(area.view(), packet_records(packet, kind), kind, "tossed")


class ModesOnTossedAreas(PeerCase):
    """mendrel /subj and /date on areas crashmail made from our packet."""

    def test_jam(self):
        self._run(Area(self, "jam"))

    def test_msg(self):
        self._run(Area(self, "msg"))

    def _run(self, area):
        area.toss(cases.packet())
        run_both_modes(self, area)
        toss_after_mendrel(self, area)


def toss_after_mendrel(test, area):
    """crashmail goes on tossing into the area mendrel changed; in a JAM
    area the new messages take the numbers behind the last index record
    (deleted slots included), and the others keep theirs."""
    before = area.view()
    records = area.jam_records() if area.kind == "jam" else None
    second = cases.second_packet()
    area.toss(second)
    after = area.view()
    expected = packet_records(second, area.kind)
    test.assertView(after, before + expected, area.kind, "tossed after mendrel")
    if area.kind == "jam":
        base, count = records
        test.assertEqual([r.where for r in after[:len(before)]], [r.where for r in before])
        test.assertEqual([r.where for r in after[len(before):]],
                         ["article %d" % (base + count + k) for k in range(len(expected))])


class ModesOnPeerFixtures(PeerCase):
    """The same on copies of the committed bases written by crashmail and by
    an independent message-base library."""

    def _jam(self, src):
        area = Area(self, "jam")
        for name in os.listdir(src):
            if name.startswith("netmail."):
                shutil.copyfile(os.path.join(src, name), os.path.join(os.path.dirname(area.path), name))
        # jamnntpd wants a lastread file; that library writes none (mendrel
        # makes an empty one when it opens the area).
        open(area.path + ".jlr", "ab").close()
        run_both_modes(self, area)
        return area

    def _msg(self, src):
        area = Area(self, "msg")
        for name in os.listdir(src):
            shutil.copyfile(os.path.join(src, name), os.path.join(area.path, name))
        run_both_modes(self, area)

    def test_jam(self):
        self._jam(os.path.join(FIXTURES, "peer-tossed", "jam"))

    def test_msg(self):
        self._msg(os.path.join(FIXTURES, "peer-tossed", "msg"))

    def test_library_jam(self):
        self._jam(os.path.join(FIXTURES, "peer-smapi", "jam", "area"))

    def test_library_jam_with_deleted_slots(self):
        area = self._jam(os.path.join(FIXTURES, "peer-smapi", "jam-churn", "area"))
        toss_after_mendrel(self, area)


class TosserWaitsForOpenArea(PeerCase):
    """While Mendrel has a JAM area open, crashmail may not write to it; while
    a tosser holds the area's lock, Mendrel does not open it."""

    def test_crashmail_waits_and_keeps_its_packet(self):
        area = Area(self, "jam")
        area.toss(cases.packet())
        before = area.files()
        work = area.scratch("toss")
        os.makedirs(os.path.join(work, "in"))
        with open(os.path.join(work, "in", "00000002.pkt"), "wb") as f:
            f.write(cases.second_packet())
        holder = subprocess.Popen([HOLD_BASE, area.base_id], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        self.addCleanup(holder.wait, 10)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(holder.stdout.readline(), b"held\n")
        with self.assertRaisesRegex(peers.CrashmailError, "Timeout when trying to lock"):
            peers.toss_inbound(work, "JAM", area.path)
        self.assertEqual(area.files(), before)
        self.assertEqual(os.listdir(os.path.join(work, "in")), ["00000002.pkt"])
        holder.stdin.close()
        self.assertEqual(holder.wait(10), 0)
        peers.toss_inbound(work, "JAM", area.path)
        second = packet_records(cases.second_packet(), "jam")
        self.assertEqual(len(area.view()), len(cases.messages()) + len(second))

    def test_mendrel_keeps_out_while_a_tosser_writes(self):
        area = Area(self, "jam")
        area.toss(cases.packet())
        # What crashmail and jamnntpd hold while they write a message.
        with open(area.path + ".jhr", "r+b") as jhr:
            fcntl.lockf(jhr, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)
            run = subprocess.run([HOLD_BASE, area.base_id], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, timeout=30)
        self.assertNotEqual(run.returncode, 0)
        self.assertTrue(run.stdout.startswith(b"refused "), run.stdout)


def run_both_modes(test, area):
    kind = area.kind
    baseline = area.view()
    files_before = area.files()
    sources = split_sources(baseline)
    test.assertTrue(sources, "the area holds nothing to split")

    matched, processed, _, _ = area.mendrel("/subj")
    expected = after_subj(baseline)
    kept = [r for r in baseline if not any(r is s for s in sources)]
    test.assertEqual(matched, len(sources))
    if kind == "msg":
        test.assertEqual(processed, len(baseline))
    else:   # the walk may or may not reach the copies appended behind it
        copies = len(expected) - (len(baseline) - len(sources))
        test.assertIn(processed, (len(baseline), len(baseline) + copies))
    view = area.view()
    test.assertView(view, expected, kind, "after /subj")
    if kind == "jam":
        # Every message that was not split answers to the number it had; the
        # copies follow the last of them.
        test.assertEqual([r.where for r in view[:len(kept)]], [r.where for r in kept])
        numbers = [int(r.where.split()[1]) for r in view]
        test.assertEqual(numbers, sorted(numbers))
    if kind == "msg":
        # Messages that were not split are not touched at all.
        files = area.files()
        for name in [r.where for r in kept]:
            test.assertEqual(files[name], files_before[name], name)
        for s in sources:
            test.assertNotIn(s.where, files)

    files_before = area.files()
    matched, processed, t0, t1 = area.mendrel("/date")
    robots = [i for i, r in enumerate(expected) if ftn.is_robot(r.from_name)]
    test.assertEqual((matched, processed), (len(robots), len(expected)))
    after = area.view()
    test.assertEqual(len(after), len(expected))
    slack = datetime.timedelta(seconds=2)
    for i in robots:
        test.assertTrue(t0 - slack <= after[i].date <= t1 + slack,
                        "%s: date %s not the time of the run" % (after[i].where, after[i].date))
        expected[i] = dataclasses.replace(expected[i], date=after[i].date)
    test.assertView(after, expected, kind, "after /date")
    if kind == "jam":
        test.assertEqual([r.where for r in after], [r.where for r in view])
    if kind == "msg":
        files = area.files()
        for i, r in enumerate(view):
            if i not in robots:
                test.assertEqual(files[r.where], files_before[r.where], r.where)


def main():
    global MENDREL, HOLD_BASE, FIXTURES
    parser = argparse.ArgumentParser()
    parser.add_argument("--mendrel", required=True)
    parser.add_argument("--hold-base", required=True)
    parser.add_argument("--fixtures", required=True)
    args, rest = parser.parse_known_args()
    MENDREL, HOLD_BASE, FIXTURES = args.mendrel, args.hold_base, args.fixtures
    missing = peers.missing_peers()
    if missing:
        print("SKIP: peers not installed: " + ", ".join(missing))
        return 77
    prog = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if prog.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
