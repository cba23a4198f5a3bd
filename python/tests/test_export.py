"""open_export: every kind with its conversions, errors with their codes,
rollback, and write_many against write."""

import datetime
import warnings

import numpy as np
import pandas as pd
import pytest
from osgeo import ogr

import pointwright as pw
from conftest import columns_section, pair_bytes

ALL_KINDS = [pw.Char("name", 12), pw.Integer("count"), pw.Float("depth"), pw.Date("day"),
             pw.Logical("ok")]


def read_table(path):
    """(field kinds, rows of values) of a table, as GDAL reads it."""
    source = ogr.Open(str(path))
    layer = source.GetLayer(0)
    definition = layer.GetLayerDefn()
    kinds = [ogr.GetFieldTypeName(definition.GetFieldDefn(i).GetType())
             for i in range(definition.GetFieldCount())]
    rows = []
    for feature in layer:
        row = []
        for i, kind in enumerate(kinds):
            if not feature.IsFieldSet(i) or feature.IsFieldNull(i):
                row.append(None)
            elif kind == "Date":
                row.append(tuple(feature.GetFieldAsDateTime(i)[:3]))
            else:
                value = feature.GetField(i)
                row.append("nan" if value != value else value)
        geometry = feature.GetGeometryRef()
        rows.append((round(geometry.GetX(), 6), round(geometry.GetY(), 6), *row))
    return kinds, rows


def test_every_kind_and_its_conversions_read_back_by_gdal(out):
    rows = [
        ("北京 W-1", 7, 12.5, datetime.date(2026, 1, 5), True),
        ("a\"b,c", np.int64(-2147483648), np.float32(0.5), np.datetime64("1999-12-31"), False),
        ("", 2147483647.0, -1e-5, pd.Timestamp("2000-02-29"), 0),
        (None, None, None, None, None),
        ("x", np.nan, np.nan, np.nan, np.nan),
        ("12345678901234", True, float("inf"), 20240229, np.bool_(True)),
        (b"\xb1\xb1", 0, 0, datetime.datetime(2026, 3, 1, 0, 0), 2),
    ]
    with pw.open_export(out / "kinds", ALL_KINDS) as ex:
        for i, values in enumerate(rows):
            ex.write((116 + i, 39.5), values=values)
        ex.commit()
    kinds, back = read_table(out / "kinds.tab")
    assert kinds == ["String", "Integer", "Real", "Date", "String"]
    # A table keeps a logical in one byte, T or F: no value may read as F.
    for row in (3, 4):
        assert back[row][6] in ("", "F")
        back[row] = back[row][:6] + ("",)
    assert [row[2:] for row in back] == [
        ("北京 W-1", 7, 12.5, (2026, 1, 5), "T"),
        ('a"b,c', -2147483648, 0.5, (1999, 12, 31), "F"),
        ("", 2147483647, -1e-5, (2000, 2, 29), "F"),
        ("", 0, "nan", None, ""),
        ("x", 0, "nan", None, ""),
        ("123456789012", 1, float("inf"), (2024, 2, 29), "T"),
        ("北", 0, 0.0, (2026, 3, 1), "T"),
    ]
    # What the pair holds for the text and the missing values.
    mid = (out / "kinds.mid").read_bytes().split(b"\r\n")
    assert mid[0] == '"北京 W-1",7,12.5,20260105,T'.encode("gbk")
    assert mid[3] == b'"",,NAN,,'
    assert mid[4] == b'"x",,NAN,,'
    assert mid[6] == b'"\xb1\xb1",0,0,20260301,T'


@pytest.mark.parametrize("values", [
    ["a", 1.5, 0, 20200101, 0],                        # a fractional integer
    ["a", 2**31, 0, 20200101, 0],                      # beyond 32 bits
    ["a", 1, 0, 20230229, 0],                          # no 29 February in 2023
    ["a", 1, 0, np.datetime64("10000-01-01"), 0],      # year beyond 9999
    ["a", 1, 0, 2020, 0],                              # not YYYYMMDD
])
def test_refused_value_is_87_and_the_export_stays_open(out, values):
    with pw.open_export(out / "refused", ALL_KINDS) as ex:
        ex.write((1, 2), values=["before", 1, 1, 20200101, 1])
        with pytest.raises(pw.ExportError) as error:
            ex.write((1, 2), values=values)
        assert error.value.code == 87
        ex.write((1, 2), values=["after", 2, 2, 20200102, 0])
        good = ["p", 1, 0, 20200101, 0]
        batch = [np.array([g, bad, g], dtype=object) for g, bad in zip(good, values)]
        with pytest.raises(pw.ExportError) as error:
            ex.write_many(np.zeros((3, 2)), values=batch)
        assert error.value.code == 87
        assert "point 1 of the batch" in str(error.value)
        assert ex.written == 3
        ex.commit()
    mid = (out / "refused.mid").read_bytes()
    assert mid.split(b"\r\n")[:3] == [b'"before",1,1,20200101,T', b'"after",2,2,20200102,F',
                                    b'"p",1,0,20200101,F']
    assert mid.count(b"\r\n") == 3


@pytest.mark.parametrize("call, error", [
    (lambda ex: ex.write((1, 2), values=["a", 1, 1, 20200101]), ValueError),    # a value short
    (lambda ex: ex.write((1, 2), values=[1, 1, 1, 20200101, 1]), TypeError),    # int as text
    (lambda ex: ex.write((1, 2), values=["a", "1", 1, 20200101, 1]), TypeError),
    (lambda ex: ex.write((1, 2), values=["a", 1, 1, "2020-01-01", 1]), TypeError),
    (lambda ex: ex.write((1,), values=["a", 1, 1, 20200101, 1]), TypeError),
    (lambda ex: ex.write((1, 2), color=0x1000000, values=["a", 1, 1, 20200101, 1]), ValueError),
    (lambda ex: ex.write((1, 2), color="#FF0000", values=["a", 1, 1, 20200101, 1]), TypeError),
    (lambda ex: ex.write_many(np.zeros((2, 3)), values=[["a", "b"]] + [[1, 1]] * 4), ValueError),
    (lambda ex: ex.write_many(np.zeros(4), values=[["a", "b"]] + [[1, 1]] * 4), ValueError),
    (lambda ex: ex.write_many(np.zeros((2, 2)), colors=[1, -1],
                              values=[["a", "b"]] + [[1, 1]] * 4), ValueError),
    (lambda ex: ex.write_many(np.zeros((2, 2)), colors=[1.0, 2.0],
                              values=[["a", "b"]] + [[1, 1]] * 4), TypeError),
    (lambda ex: ex.write_many(np.zeros((2, 2)), values=[["a", "b"]] + [[1, 1, 1]] * 4),
     ValueError),
    (lambda ex: ex.write_many(np.zeros((2, 2)), values=[["a", 5]] + [[1, 1]] * 4), TypeError),
    (lambda ex: ex.write_many(np.zeros((2, 2)), values=[["a", "b"]] + [["1", "1"]] * 4),
     TypeError),
    (lambda ex: ex.write_many(np.zeros((2, 2)), values=[["a", "b"]] + [[1, 1]] * 3), ValueError),
    (lambda ex: ex.write_many(np.zeros((2, 2)), values=pd.DataFrame({"name": ["a", "b"]})),
     ValueError),
    (lambda ex: ex.write_many(np.zeros((2, 2))), ValueError),
])
def test_wrong_arguments_are_refused_before_the_library(out, call, error):
    with pw.open_export(out / "args", ALL_KINDS) as ex:
        with pytest.raises(error):
            call(ex)
        assert ex.written == 0
        ex.commit()
    assert (out / "args.mid").read_bytes() == b""


@pytest.mark.parametrize("make, error", [
    (lambda: pw.Char("name", 0), ValueError),
    (lambda: pw.Char("name", 255), ValueError),
    (lambda: pw.Char("name", 2.5), TypeError),
    (lambda: pw.Integer(3), TypeError),
    (lambda: pw.Column("name", 2), ValueError),
])
def test_bad_columns(make, error):
    with pytest.raises(error):
        make()


def test_library_errors_carry_code_and_message(out):
    with pw.open_export(out / "busy", [pw.Float("v")]) as first:
        with pytest.raises(pw.ExportError) as error:
            pw.open_export(out / "busy", [pw.Float("v")])
        assert error.value.code == 32
        first.write((1, 2), values=[1])
        first.commit()
    (out / "file").write_text("")
    with pytest.raises(pw.ExportError) as error:
        pw.open_export(out / "file" / "inside", [pw.Float("v")])
    assert error.value.code in (3, 5, 20) and error.value.message
    with pytest.raises(TypeError):
        pw.open_export(out / "x", ["name"])
    ex = pw.open_export(out / "closed", [])
    ex.rollback()
    with pytest.raises(ValueError, match="closed"):
        ex.write((1, 2))


def test_with_block_rolls_back_unless_committed(out):
    with pytest.raises(RuntimeError):
        with pw.open_export(out / "raised", [pw.Float("v")]) as ex:
            ex.write((1, 2), values=[1])
            raise RuntimeError("stop")
    with pw.open_export(out / "left", [pw.Float("v")]) as ex:
        ex.write((1, 2), values=[1])
    with pw.open_export(out / "committed", [pw.Float("v")]) as ex:
        ex.write((1, 2), values=[1])
        ex.commit(remove_interchange=True)
    with pw.open_export(out / "pair", [pw.Float("v")]) as ex:
        ex.commit()
    names = sorted(p.name for p in out.iterdir())
    assert names == ["committed.dat", "committed.id", "committed.map", "committed.tab",
                     "pair.dat", "pair.id", "pair.map", "pair.mid", "pair.mif", "pair.tab"]


def test_colours_are_rrggbb(out):
    with pw.open_export(out / "colours", []) as ex:
        ex.write((1, 2), color=0xFF0000)
        ex.write_many(np.zeros((3, 2)), colors=np.array([0x00FF00, 0x0000FF, 0x123456],
                                                        dtype=np.uint32))
        ex.write_many(np.zeros((1, 2)))
        ex.commit()
    source = ogr.Open(str(out / "colours.tab"))
    styles = [feature.GetStyleString() for feature in source.GetLayer(0)]
    assert [s.split("c:")[1][:7] for s in styles] == ["#ff0000", "#00ff00", "#0000ff",
                                                       "#123456", "#000000"]


def random_rows(count, seed=1):
    rng = np.random.default_rng(seed)
    words = ["北京", "上海 站", "a\"b", "x,y", "line\nbreak", "", "长长长长长长长长长长", "€5", None]
    return [
        [words[i % len(words)] for i in rng.integers(0, len(words), count)],
        np.where(rng.random(count) < 0.1, np.nan, rng.integers(-10**6, 10**6, count)),
        np.where(rng.random(count) < 0.1, np.nan, rng.normal(0, 1e3, count)),
        np.datetime64("1990-01-01") + rng.integers(0, 20000, count).astype("timedelta64[D]"),
        rng.random(count) < 0.5,
    ]


@pytest.mark.parametrize("chunk", [1 << 18, 64])  # one call, or many calls in turn
def test_batches_give_the_bytes_of_per_point_writes(out, monkeypatch, chunk):
    monkeypatch.setattr("pointwright._export.CHUNK", chunk)
    count = 300
    rng = np.random.default_rng(2)
    points = rng.uniform([70, 18], [135, 53], (count, 2))
    colors = rng.integers(0, 0xFFFFFF, 40)[rng.integers(0, 40, count)]  # the table takes 255
    values = random_rows(count)
    with pw.open_export(out / "single", ALL_KINDS) as ex:
        for i in range(count):
            ex.write(points[i], color=int(colors[i]),
                     values=[values[0][i], values[1][i], values[2][i], values[3][i],
                             bool(values[4][i])])
        ex.commit()
    with pw.open_export(out / "batch", ALL_KINDS) as ex:
        ex.write_many(points[:100], colors[:100], [v[:100] for v in values])
        ex.write_many(points[100:], colors[100:], [v[100:] for v in values])
        ex.commit()
    frame = pd.DataFrame({"ok": values[4], "day": values[3], "name": values[0],
                          "depth": values[2], "count": pd.array(
                              [None if np.isnan(v) else int(v) for v in values[1]],
                              dtype="Int64")})
    with pw.open_export(out / "frame", ALL_KINDS) as ex:
        ex.write_many(points, colors, frame)
        ex.commit()
    single = pair_bytes(out / "single")
    assert single[1].count(b"\r\n") == count
    assert pair_bytes(out / "batch") == single
    assert pair_bytes(out / "frame") == single
    # A record refused late in the batch: everything before it is written.
    values[1][250] = 0.5
    with pw.open_export(out / "stopped", ALL_KINDS) as ex:
        with pytest.raises(pw.ExportError, match="point 250 of the batch") as error:
            ex.write_many(points, colors, values)
        assert error.value.code == 87 and ex.written == 250


def test_text_is_code_page_936_with_a_warning_for_what_it_cannot_hold(out):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pw.open_export(out / "text", [pw.Char("地名😀", 30)]) as ex:
            ex.write((1, 2), values=["北京€\U000e0041"])
            ex.write_many(np.zeros((3, 2)), values=[["上海", "😀 and 🙂", "ok"]])
            ex.write((1, 2), values=["ü"])
            ex.commit()
    mif, mid = pair_bytes(out / "text")
    assert columns_section(mif) == ["地名_ Char(30)".encode("gbk")]
    assert mid == b"".join(line + b"\r\n" for line in [
        '"北京'.encode("gbk") + b'\x80"', '"上海"'.encode("gbk"), b'"_ and _"', b'"ok"',
        '"ü"'.encode("gbk")])
    messages = [str(w.message) for w in caught]
    assert len(messages) == 2, messages
    assert "地名😀" in messages[0] and "column '地名😀'" in messages[1]
    assert "2 character(s)" in messages[1]


def test_encoding_matches_the_c_librarys_cp936():
    """The command-line host recodes with glibc's iconv: every character of
    the Basic Multilingual Plane, the tag block and a stretch beyond gives
    the same bytes (or "_" where iconv has none)."""
    import ctypes
    from pointwright import _text
    libc = ctypes.CDLL(None)
    libc.iconv_open.restype = ctypes.c_void_p
    libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    libc.iconv.restype = ctypes.c_size_t
    libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
    libc.iconv_close.argtypes = [ctypes.c_void_p]
    cd = libc.iconv_open(b"CP936", b"UTF-8")
    out = ctypes.create_string_buffer(16)

    def iconv(character):
        data = character.encode("utf-8")
        source = ctypes.c_char_p(data)
        source_pointer = ctypes.c_void_p(ctypes.cast(source, ctypes.c_void_p).value)
        left = ctypes.c_size_t(len(data))
        target_pointer = ctypes.c_void_p(ctypes.addressof(out))
        room = ctypes.c_size_t(16)
        done = libc.iconv(cd, ctypes.byref(source_pointer), ctypes.byref(left),
                          ctypes.byref(target_pointer), ctypes.byref(room))
        return b"_" if done == ctypes.c_size_t(-1).value else out.raw[:16 - room.value]

    characters = [chr(c) for c in list(range(1, 0xD800)) + list(range(0xE000, 0x10000)) +
                  list(range(0xE0000, 0xE0100)) + list(range(0x1F600, 0x1F610))]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        mine = _text.encode_column(characters, "all")
    try:
        theirs = [iconv(c) for c in characters]
    finally:
        libc.iconv_close(cd)
    lengths = mine.lengths.tolist()
    starts = mine.starts.tolist()
    differ = [(hex(ord(c)), mine.buffer[s:s + n], t) for c, s, n, t in
              zip(characters, starts, lengths, theirs) if mine.buffer[s:s + n] != t]
    assert differ == []


def test_names_recoded_as_the_command_line_host_does(out, cli):
    import subprocess
    names = ["站名", "温度€", "x😀y", "Größe", "水深 (m)"]
    csv = out / "names.csv"
    csv.write_text("lon,lat," + ",".join(names) + "\n116,39," + ",".join(["1"] * len(names))
                   + "\n", encoding="utf-8")
    subprocess.run([cli, "export", str(csv), str(out / "host"), "--fields", ",".join(names)],
                   check=True, capture_output=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pw.open_export(out / "module", [pw.Float(name) for name in names]) as ex:
            ex.write((116, 39), values=[1] * len(names))
            ex.commit()
    host = [line.split(b" ")[0] for line in columns_section(pair_bytes(out / "host")[0])]
    module = [line.split(b" ")[0] for line in columns_section(pair_bytes(out / "module")[0])]
    assert module == host
