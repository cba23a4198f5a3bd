using System;
using Pointwright;

static class Program
{
    static int Main()
    {
        var columns = new[] {
            Column.Char("Well", 8), Column.Float("Depth (m)"), Column.Integer("Grade"),
            Column.Date("Drilled"), Column.Logical("Dry"),
        };
        var options = new ExportOptions { Charset = "WindowsLatin1", SymbolShape = 34, SymbolSize = 10 };
        try
        {
            using (var wells = new MapInfoExport("out/wells", columns, options))
            {
                // Colours are 0xRRGGBB: Color.Red.ToArgb() & 0xFFFFFF is 0xFF0000.
                wells.Write(116.5, 39.9, 0xFF0000, "W-1", 12.5, 3, new DateTime(2024, 1, 31), false);
                wells.Write(116.6, 39.8, 0x0000FF, "Brønd 2", 20.0, null, null, null);  // null: no value
                wells.WriteMany(new[] {
                    new MapRecord(116.7, 39.7, 0x00FF00, "W-3", 7.25, 1, new DateTime(2025, 12, 25), true),
                    new MapRecord(116.8, 39.6, 0x00FF00, "W-4", double.NaN, 2, null, true),
                });
                wells.Commit();  // out/wells.tab; Commit(true) then deletes the pair
            }                    // Dispose rolls back what was not committed
        }
        catch (PointwrightException e)
        {
            // "ExportToMapInfoWrite failed with 87: Invalid parameter: column 2 (Grade): ..."
            Console.Error.WriteLine(e.Message);
            return 1;
        }
        Console.WriteLine("4 wells in out/wells.tab");
        return 0;
    }
}
