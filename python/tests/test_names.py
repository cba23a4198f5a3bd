"""Column names a table cannot tell apart: the pair and the table declare
the same unique names, and each name that changed is a warning."""

import warnings

import geopandas as gpd
import pytest
from shapely.geometry import Point

import pointwright as pw
from conftest import columns_section, pair_bytes

LONG = "L" * 40
REASON = ("in the pair and the table (column names are cleaned, cut to 31 bytes and unique "
          "without regard to case)")


def test_equal_names_are_numbered_alike_in_pair_and_table_with_a_warning_each(out):
    frame = gpd.GeoDataFrame(
        {"Name": ["a"], "name": ["b"], "NAME": ["c"], "Depth (m)": [1], "Depth m": [2],
         LONG: ["f"], LONG + "x": ["g"], "x": ["h"]},
        geometry=[Point(116.5, 39.9)], crs="EPSG:4326")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        pw.write_layer(frame, out / "names")
    declared = ["Name", "name_1", "NAME_2", "Depth_m", "Depth_m_1", "L" * 31, "L" * 29 + "_1",
                "x"]
    assert [str(w.message) for w in caught] == [
        f"column {given!r} is named {name!r} {REASON}"
        for given, name in zip(frame.columns[:-1], declared) if given != name]
    assert [w.filename for w in caught] == [__file__] * len(caught)
    assert [line.split()[0].decode() for line in columns_section(pair_bytes(out / "names")[0])] \
        == declared
    for extension in (".mif", ".tab"):
        back = gpd.read_file(out / f"names{extension}")
        assert list(back.columns) == declared + ["geometry"], extension
        assert back.iloc[0].tolist()[:-1] == ["a", "b", "c", 1, 2, "f", "g", "h"], extension


@pytest.mark.parametrize("charset", [None, "WindowsSimpChinese", "WindowsLatin1"])
def test_an_export_tells_each_columns_name(out, charset):
    columns = [pw.Char("站名", 4), pw.Integer("ID"), pw.Integer("id")]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pw.open_export(out / "ids", columns, charset=charset) as export:
            assert export.column_names == ("站名" if charset != "WindowsLatin1" else "__", "ID",
                                           "id_1")
    messages = [str(w.message) for w in caught]
    assert f"column 'id' is named 'id_1' {REASON}" in messages
