#!/usr/bin/python3
# Writes the seed inputs of the rows fuzz target into the folder given (fuzz/rows/corpus).
# The layout of an input is described at the top of fuzz/rows_fuzzer.cpp.
import struct, os, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
CHAR, INT, FLOAT, DATE, LOGICAL = 0, 1, 2, 3, 4   # indices into the fuzzer's kind table
def cols(*columns):
    b = bytes([len(columns)])
    for kind, width in columns:
        b += bytes([kind, width])
    return b
def text(s):
    return bytes([len(s)]) + s
def raw(x):   return bytes([0]) + struct.pack('>d', x)
def i32(n):   return bytes([1]) + struct.pack('>i', n)
def date(y, m, d): return bytes([2]) + struct.pack('>H', y) + bytes([m, d])
def frac(n, k): return bytes([3]) + struct.pack('>i', n) + bytes([k])
def nan(neg=False): return bytes([4 | (8 if neg else 0), 0, 0])
def inf(neg=False): return bytes([5 | (8 if neg else 0)])
def zero(neg=False): return bytes([6 | (8 if neg else 0)])
def end32(neg, delta): return bytes([7 | (8 if neg else 0), delta & 0xFF])
def row(flag, *values): return bytes([flag]) + b''.join(values)
seeds = {
 'every_kind': bytes([0]) + cols((CHAR, 12), (INT, 0), (FLOAT, 0), (DATE, 0), (LOGICAL, 0)) +
    row(0, text(b'Lake 1'), i32(42), raw(0.1), date(2024, 2, 29), raw(1.0)) +
    row(0, text(b'"quoted", comma'), i32(-2147483648), raw(1.0/3), date(1, 1, 1), zero()) +
    row(0, text(b''), nan(), nan(), nan(), nan()),
 'refused_values': bytes([0]) + cols((INT, 0), (DATE, 0)) +
    row(0, raw(2.5), date(2024, 1, 1)) + row(0, end32(False, 2), date(2023, 2, 29)) +
    row(0, i32(7), date(0, 1, 1)) + row(0, inf(), date(9999, 12, 31)) + row(0, i32(1), raw(-20240101.0)),
 'double_byte_cut': bytes([1]) + cols((CHAR, 5), (CHAR, 4), (CHAR, 1)) +
    row(0, text(b'\xb1\xb1\xbe\xa9\xca\xd0'), text(b'ab\xb1\xb1c'), text(b'\xb1\xb1')) +
    row(0, text(b'\xb1abcdef'), text(b'\x81\x7f\x81\x40'), text(b'\xff\x80')) +
    row(0, text(b'x\xb1'), text(b'\xb1\x22'), text(b'\x81')),
 'control_bytes': bytes([0]) + cols((CHAR, 20)) +
    row(0, text(b'line\r\nbreak\ttab\x7f')) + row(0, text(b'\x01\x1f end')) + row(0, text(b'a\x00hidden')),
 'null_arguments': bytes([0]) + cols((CHAR, 8), (FLOAT, 0)) +
    row(13, text(b'a'), raw(1)) + row(14, text(b'b'), raw(2)) + row(15, text(b'c'), raw(3)) +
    row(0, bytes([255]), raw(4)),
 'write_many': bytes([2]) + cols((CHAR, 6), (INT, 0), (LOGICAL, 0)) +
    row(0, text(b'one'), i32(1), inf(True)) + row(0, text(b'two'), frac(5, 1), raw(0)) +
    row(0, text(b'three'), i32(3), raw(0)),
 'write_many_no_colours': bytes([6]) + cols((FLOAT, 0), (FLOAT, 0)) +
    row(0, raw(1e15), raw(999999999999999.0)) + row(0, inf(), inf(True)) + row(0, frac(-7, 3), raw(5e-324)),
 'write_many_null_texts': bytes([2]) + cols((CHAR, 3)) + row(14, text(b'abc')) + row(0, text(b'def')),
 'no_columns': bytes([0, 0]) + row(0) + row(0) + row(13),
 'refused_open_kind': bytes([0]) + cols((CHAR, 4), (0xF1, 0)) + row(0, text(b'x'), raw(1)),
 'refused_open_width': bytes([0]) + cols((FLOAT, 0), (CHAR, 0)),
 'backslashes_and_blanks': bytes([0]) + cols((CHAR, 12), (CHAR, 12), (INT, 0)) +
    row(0, text(b'end\\'), text(b'\x95\x5c'), i32(5)) + row(0, text(b'  lead sp '), text(b'a\\"b'), i32(6)),
 'widest_char': bytes([0]) + cols((CHAR, 254), (CHAR, 254)) + row(0, text(b'W' * 254), text(b'\xb1\xb1' * 127)),
 # Bits 3 to 5 of the flag byte choose OpenEx's charset; two bytes follow
 # for the symbol's shape and size.
 'charset_japanese': bytes([2 << 3, 5, 12]) + cols((CHAR, 3), (CHAR, 2)) +
    row(0, text(b'ab\x95\x5c'), text(b'\xb1\xb2\xb3')) + row(0, text(b'\x83\x5c\x83'), text(b'\x81(')),
 'charset_korean': bytes([3 << 3 | 2, 0, 0]) + cols((CHAR, 1), (CHAR, 3)) +
    row(0, text(b'\xb0\x5c'), text(b'\xb0\xa1\xb0\xa1')) + row(0, text(b'\x81\x40'), text(b'\x81\x41!')),
 'charset_big5': bytes([4 << 3, 37, 48]) + cols((CHAR, 1), (CHAR, 3)) +
    row(0, text(b'\xa4\x80'), text(b'\xb3\x5c\xa4\x40')),
 'charset_latin1': bytes([5 << 3 | 1, 1, 1]) + cols((CHAR, 2), (INT, 0)) +
    row(0, text(b'\xc4\xd6\xdc'), i32(1)) + row(0, text(b'\xe9"\xe8'), i32(2)),
 'charset_neutral': bytes([7 << 3 | 6, 36, 47]) + cols((CHAR, 4)) +
    row(0, text(b'\xe4\xb8\xad\xe6\x96\x87')),
 'dates_and_logicals': bytes([0]) + cols((DATE, 0), (LOGICAL, 0), (INT, 0)) +
    row(0, date(1900, 2, 29), raw(-0.5), zero(True)) + row(0, date(2000, 2, 29), raw(float('nan')), end32(True, 0)) +
    row(0, date(500, 1, 1), inf(), end32(False, 0)) + row(0, date(1999, 13, 1), raw(1), i32(0)),
}
for name, data in seeds.items():
    open(os.path.join(out, name), 'wb').write(data)
