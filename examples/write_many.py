# Ten thousand points from NumPy arrays, written in one call.
import numpy

import pointwright

rng = numpy.random.default_rng(7)
points = numpy.column_stack([rng.uniform(115.4, 117.5, 10_000), rng.uniform(39.4, 41.1, 10_000)])
colors = numpy.where(points[:, 1] > 40.2, 0xFF0000, 0x0000FF)   # red north of 40.2°, else blue: 0xRRGGBB
table = [numpy.char.add("P-", numpy.arange(10_000).astype(str)),  # one array per column, in order
         rng.uniform(0, 120, 10_000).round(1),
         rng.integers(1990, 2027, 10_000)]

cols = [pointwright.Char("name", 8), pointwright.Float("depth"), pointwright.Integer("year")]
with pointwright.open_export("out/points", cols) as ex:       # rolls back if the block raises
    ex.write_many(points, colors=colors, values=table)        # one call, no Python loop per point
    ex.commit(remove_interchange=True)                        # keeps only the table
print(ex.written, "points in out/points.tab")
