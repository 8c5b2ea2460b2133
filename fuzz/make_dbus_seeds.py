#!/usr/bin/env python3
"""Writes the seed messages of dbus_arguments_fuzz: calls of IOrderServer
members as a host sends them (variants holding integers, doubles, booleans,
strings, one- and two-dimensional arrays, the empty variant), each one whole
little-endian D-Bus message.

    fuzz/make_dbus_seeds.py fuzz/corpus/dbus_arguments
"""
import struct
import sys
from pathlib import Path


class Writer:
    def __init__(self):
        self.data = bytearray()

    def align(self, n):
        while len(self.data) % n:
            self.data.append(0)

    def value(self, sig, v):
        t = sig[0]
        if t == 'i':
            self.align(4); self.data += struct.pack('<i', v)
        elif t == 'u':
            self.align(4); self.data += struct.pack('<I', v)
        elif t == 'b':
            self.align(4); self.data += struct.pack('<I', 1 if v else 0)
        elif t == 'd':
            self.align(8); self.data += struct.pack('<d', v)
        elif t in 'so':
            b = v.encode()
            self.align(4); self.data += struct.pack('<I', len(b)) + b + b'\0'
        elif t == 'g':
            b = v.encode()
            self.data += bytes([len(b)]) + b + b'\0'
        elif t == 'v':
            inner, x = v
            self.value('g', inner)
            self.value(inner, x)
        elif t == 'a':
            elem = sig[1:]
            self.align(4)
            at = len(self.data)
            self.data += b'\0\0\0\0'
            self.align(8 if elem[0] in 'd(' else 4 if elem[0] in 'iubsoa' else 1)
            start = len(self.data)
            for x in v:
                self.value(elem, x)
            struct.pack_into('<I', self.data, at, len(self.data) - start)
        else:
            raise ValueError(sig)


def split(signature):
    out, i = [], 0
    while i < len(signature):
        j = i
        while signature[j] == 'a':
            j += 1
        out.append(signature[i:j + 1])
        i = j + 1
    return out


def message(path, interface, member, signature, args, serial=1):
    body = Writer()
    for sig, v in zip(split(signature), args):
        body.value(sig, v)
    fields = Writer()
    entries = [(1, 'o', path), (2, 's', interface), (3, 's', member)]
    if signature:
        entries.append((8, 'g', signature))
    for code, sig, v in entries:
        fields.align(8)
        fields.data += bytes([code])
        fields.value('g', sig)
        fields.value(sig, v)
    head = b'l\x01\x00\x01' + struct.pack('<III', len(body.data), serial, len(fields.data))
    msg = bytearray(head) + fields.data
    while len(msg) % 8:
        msg.append(0)
    return bytes(msg + body.data)


EMPTY = ('av', [])
INSTANCE = '/VXOrderServerMB/OrderServer/Instance1'
IFACE = 'VXOrderServerMB.IOrderServer'
SEEDS = {
    'new_order': message(INSTANCE, IFACE, 'NewOrder', 'vvivii' + 'iidiv',
                         [('s', 'IBM'), ('s', ''), 2, ('s', ''), 0, 0, 0, 100, 99.5, 1, EMPTY]),
    'add_symbol': message(INSTANCE, IFACE, 'AddSymbol', 'v', [('s', 'EUR/USD')]),
    'heartbeat': message(INSTANCE, IFACE, 'HeartBeat', 'i', [7]),
    'arrays': message(INSTANCE, IFACE, 'Fuzz', 'vvvv',
                      [('ai', [1, 2, 3]), ('ad', [1.5, -2.25]), ('as', ['a', 'bc']),
                       ('av', [('i', 1), ('s', 'x'), ('b', True), ('d', 0.5)])]),
    'matrices': message(INSTANCE, IFACE, 'Fuzz', 'vvv',
                        [('aai', [[1, 2], [3, 4]]), ('aad', [[0.5], [1.5]]),
                         ('aas', [['a', 'b'], ['c', 'd']])]),
    'nested': message(INSTANCE, IFACE, 'Fuzz', 'v',
                      [('av', [('av', [('ai', [1]), EMPTY]), ('aav', [[('i', 1)], [('s', 'z')]])])]),
    'create_instance': message('/VXOrderServerMB/OrderServer', 'VXOrderServerMB.ClassFactory',
                               'CreateInstance', '', []),
    'post_message': message('/VXOrderServerMB/OrderServer', 'VXOrderServerMB.Window',
                            'PostMessage', 'uii', [4045, 0, 0]),
}

folder = Path(sys.argv[1])
folder.mkdir(parents=True, exist_ok=True)
for name, data in SEEDS.items():
    (folder / name).write_bytes(data)
