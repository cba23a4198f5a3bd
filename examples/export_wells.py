# Two wells through the Python module, then the sample stations as a
# GeoDataFrame. Colours are 0xRRGGBB, as people write them.
import geopandas
import pandas

import pointwright

cols = [pointwright.Char("name", 20), pointwright.Float("depth"), pointwright.Integer("year")]
with pointwright.open_export("out/wells", cols) as ex:        # rolls back if the block raises
    ex.write((116.5, 39.9), color=0xFF0000, values=["W-1", 12.5, 2026])   # red
    ex.write((116.6, 39.8), color=0x0000FF, values=["W-2", None, 2025])   # blue; None: no value
    ex.commit(remove_interchange=False)

frame = pandas.read_csv("samples/weather-stations.csv")
gdf = geopandas.GeoDataFrame(frame.drop(columns=["longitude", "latitude"]), crs="EPSG:4326",
                             geometry=geopandas.points_from_xy(frame.longitude, frame.latitude))
result = pointwright.write_layer(gdf, "out/stations", color_column="colour")   # "#RRGGBB" text
print(result.points, "stations in", result.paths[0])
