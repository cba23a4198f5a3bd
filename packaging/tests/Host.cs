// A C# host compiled against the packaged assembly alone. "--version"
// prints the assembly's version; a folder writes and commits one well there.
using System;
using System.IO;
using Pointwright;

static class Host
{
    static int Main(string[] args)
    {
        if (args.Length == 1 && args[0] == "--version")
        {
            Console.WriteLine(typeof(MapInfoExport).Assembly.GetName().Version);
            return 0;
        }
        var columns = new[] { Column.Char("Well", 8), Column.Float("Depth (m)") };
        using (var wells = new MapInfoExport(Path.Combine(args[0], "wells"), columns, new ExportOptions()))
        {
            wells.Write(116.5, 39.9, 0xFF0000, "W-1", 12.5);
            wells.Commit();
        }
        Console.WriteLine("committed " + Path.Combine(args[0], "wells.tab"));
        return 0;
    }
}
