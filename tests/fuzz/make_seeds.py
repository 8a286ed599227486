#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets from the fixture bases and a
few hand-made cases.  Run from anywhere; existing seeds are overwritten,
other corpus files are left alone."""
import hashlib
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIX = os.path.join(HERE, '..', 'data', 'fixtures')


def put(target, data, name=None):
    d = os.path.join(HERE, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    name = name or 'seed-' + hashlib.sha1(data).hexdigest()[:12]
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def msg_texts():
    for sub in ('peer-smapi/msg/area', 'peer-tossed/msg'):
        d = os.path.join(FIX, sub)
        for n in sorted(os.listdir(d)):
            if n.endswith('.msg'):
                with open(os.path.join(d, n), 'rb') as f:
                    yield n, f.read()


def text_seeds():
    # A text, then a program that walks every operation once.
    program = bytes([0, 3, 1, 0, 1, 3, 6, 1, 0x01, 7, 4, 6, 1, 0x01, 0x49, 0x4e, 0x54, 0x4c, 3, 0x20, 0x31,
                     0x32, 5, 5, 1, 0x46, 0x4d, 0x50, 0x54, 8, 9, 10, 1, 0, 2, 0, 3, 0, 4, 0, 5, 1, 1, 11,
                     2, 0, 5, 0, 0, 0, 4, 0x74, 0x65, 0x78, 0x74, 12, 0, 0, 2, 0x68, 0x69, 13, 0, 0])
    hand = [b'', b'\x01', b'\r', b'\n\n\n', b'\x01MSGID: 2:5020/9029 1234abcd\r\x01INTL 2:5030/2904 2:5020/9029\r\n',
            b'\x01FMPT 3\r\x01TOPT 5\rbody\r\x01late kludge', b'line\0after nul\r\x01A\r\n\nB',
            b'x' * 300 + b'\r' + b'\x01' + b'y' * 17000]
    for t in hand:
        put('text', struct.pack('<H', len(t)) + t + program)
    for i, (n, data) in enumerate(msg_texts()):
        if i % 4:
            continue
        t = data[190:]
        put('text', struct.pack('<H', len(t)) + t + program)


def values_seeds():
    addrs = [b'2:5020/9029', b'2:5020/9029.1', b'5020/9029', b'9029', b'.3', b'2:5020/9029.0@fidonet',
             b'-1:-1/-1.-1', b'32768:1/1', b'1:2/3.4.5', b':/.', b'']
    for a in addrs:
        put('values', b'\x00' + b'\x01\x00\x02\x00\x03\x00\x04\x00' + a)
    dates = [b'27 Jan 03  21:04:04', b'05 Mar 01  14:03:09', b'Mon  5 Mar 01 14:03', b'31 Dec 99  23:59:59',
             b'00 Xxx 00  00:00:00', b'1 Jan 80 0:0:0', b'']
    for d in dates:
        put('values', b'\x01' + d)
    for n in [b'0', b'-32768', b'32767', b'70000', b'-', b'+5', b' 12', b'12 ', b'0x10', b'99999999999999999999']:
        put('values', b'\x02' + n)
    put('values', b'\x03' + bytes(range(16)))
    put('values', b'\x03' + b'\xff' * 16)


def read(*parts):
    with open(os.path.join(FIX, *parts), 'rb') as f:
        return f.read()


STEERINGS = [bytes([0, 0, 0, 0, 0, 0, 0, 0]), bytes([0x55, 0x22, 0x13, 1, 0, 0, 0, 0]),
             bytes([0xff, 0x00, 0x3f, 2, 1, 5, 0, 0]), bytes([0x0f, 0xf0, 0x07, 3, 0, 0, 0, 0])]


def jam_seeds():
    for area in (('peer-smapi', 'jam', 'area'), ('peer-tossed', 'jam')):
        jdx, jhr, jdt = (read(*area, 'netmail.' + e) for e in ('jdx', 'jhr', 'jdt'))
        for i, steer in enumerate(STEERINGS):
            x = jdx if i % 2 == 0 else jdx[:8 * 4]  # also an area of its first four messages
            put('jam', steer + struct.pack('<I', len(x)) + x + struct.pack('<I', len(jhr)) + jhr + jdt)


def squish_seeds():
    for area in (('peer-smapi', 'squish', 'area'), ('peer-smapi', 'squish-churn', 'area')):
        sqi, sqd = read(*area, 'netmail.sqi'), read(*area, 'netmail.sqd')
        for i, steer in enumerate(STEERINGS):
            x = sqi if i % 2 == 0 else sqi[:12 * 4]
            put('squish', steer + struct.pack('<I', len(x)) + x + sqd)


def msg_seeds():
    files = list(msg_texts())
    for i, steer in enumerate(STEERINGS):
        for j in range(0, len(files), 9):
            chunk = files[j:j + 2 + i % 3]
            data = steer
            for n, b in chunk:
                data += struct.pack('<HH', int(n.split('.')[0]), len(b)) + b
            put('msg', data)


def patcher_seeds():
    # The format seeds without their steering, behind the format byte.
    for target, pick in (('jam', 0), ('squish', 1), ('msg', 2)):
        d = os.path.join(HERE, 'corpus', target)
        for i, n in enumerate(sorted(os.listdir(d))):
            if n.startswith('seed-') and i % 3 == 0:
                with open(os.path.join(d, n), 'rb') as f:
                    put('patcher', bytes([pick | (4 * (i % 2))]) + f.read()[8:])


def unshown_subfield_seeds():
    """Hand-made JAM areas whose message to the robot holds subfields of
    kinds no reader shows, with 0, CR, LF and high bytes, beside its own; and
    names, subjects and addresses that the ones shown override."""
    def sub(i, data, hi=0):
        return struct.pack('<HHI', i, hi, len(data)) + data

    def area_of(subs):
        text = b'Please send.\r'
        fixed = b'JAM\0' + struct.pack('<IIIII', 1000000000, 0, 1, 0xFFFFFFFF, 1) + bytes(1000)
        head = (b'JAM\0' + struct.pack('<HHI', 1, 0, len(subs)) +
                struct.pack('<IIIIIIIIIIIIIIII', 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 1000000000,
                            0, 1000000000, 1, 0x02000000, 0, 0, len(text), 0xFFFFFFFF, 0))
        jhr = fixed + head + subs
        jdx = struct.pack('<II', 0, len(fixed))
        return struct.pack('<I', len(jdx)) + jdx + struct.pack('<I', len(jhr)) + jhr + text

    unshown = (sub(2, b'Anna') + sub(10, b'\0\r\n\x8d\xff') + sub(0, b'2:5030/4.1') +
               sub(3, b'FileServer') + sub(1000, b'') + sub(1, b'2:5020/1') +
               sub(6, b'a.zip b.zip') + sub(12, bytes(range(256)) * 4, 7) + sub(9, b'attach.txt') +
               sub(4, b'2:5030/4.1 0000abcd'))
    overridden = (sub(2, b'Old') + sub(0, b'2:5030/4@fidonet') + sub(2, b'Anna', 3) +
                  sub(0, b'2:5030/4.1') + sub(3, b'Robot') + sub(3, b'FileServer') +
                  sub(1, b'2:5020/1') + sub(6, b'old.zip x.zip') + sub(4, b'2:5030/4.1 1') +
                  sub(6, b'a.zip b.zip'))
    for subs, name in ((unshown, 'seed-unshown-subfields'),
                       (overridden, 'seed-overridden-subfields')):
        put('jam', STEERINGS[1] + area_of(subs), name)
        put('patcher', bytes([0]) + area_of(subs), name)


def after_runs_seeds(mendrel):
    """Bases as the program leaves them: the fixtures after /subj and /date
    (free frames, killed records, appended copies)."""
    import shutil
    import subprocess
    import tempfile
    for target, area, letter in (('jam', ('peer-smapi', 'jam', 'area'), 'J'),
                                 ('jam', ('peer-tossed', 'jam'), 'J'),
                                 ('squish', ('peer-smapi', 'squish', 'area'), 'S'),
                                 ('squish', ('peer-smapi', 'squish-churn', 'area'), 'S'),
                                 ('msg', ('peer-smapi', 'msg', 'area'), 'F')):
        with tempfile.TemporaryDirectory() as tmp:
            d = os.path.join(tmp, 'area')
            shutil.copytree(os.path.join(FIX, *area), d)
            base = d + '/' if letter == 'F' else d + '/netmail'
            for mode in ('/subj', '/date'):
                subprocess.run([mendrel, letter + base, mode], stdout=subprocess.DEVNULL, check=False)
            f = lambda e: open(os.path.join(d, 'netmail.' + e), 'rb').read()
            steer = STEERINGS[1]
            if target == 'jam':
                jdx, jhr, jdt = f('jdx'), f('jhr'), f('jdt')
                data = steer + struct.pack('<I', len(jdx)) + jdx + struct.pack('<I', len(jhr)) + jhr + jdt
            elif target == 'squish':
                sqi, sqd = f('sqi'), f('sqd')
                data = steer + struct.pack('<I', len(sqi)) + sqi + sqd
            else:
                names = sorted(n for n in os.listdir(d) if n.endswith('.msg'))[-4:]
                data = steer
                for n in names:
                    b = open(os.path.join(d, n), 'rb').read()
                    data += struct.pack('<HH', int(n.split('.')[0]), len(b)) + b
            put(target, data, 'seed-after-runs-' + '-'.join(area[:2]))


if __name__ == '__main__':
    text_seeds()
    values_seeds()
    jam_seeds()
    squish_seeds()
    msg_seeds()
    patcher_seeds()
    unshown_subfield_seeds()
    # With the path of a built program, also the bases it leaves behind.
    if len(sys.argv) > 1:
        after_runs_seeds(sys.argv[1])
    sys.exit(0)
