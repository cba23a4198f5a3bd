// The .NET binding's tests, run with Mono against libpointwright.so:
//
//   PointwrightNetTests.exe <twin folder> <source folder> <work folder> [<x86 layout>]
//   PointwrightNetTests.exe --no-converter <work folder>
//
// The twin folder holds the exports that dotnet_twin wrote through
// pointwright.h; each export here writes the same records through the
// binding and must give the same files, byte for byte. The x86 layout is
// layout_x86.c compiled to assembly by the 32-bit Windows compiler. The
// second form runs from a folder whose library has no converter beside it.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.RegularExpressions;
using System.Threading;
using Pointwright;

static class BindingTests {
    static readonly string[] TableFiles = { ".mif", ".mid", ".tab", ".dat", ".map", ".id" };

    static int passed, failed;
    static string twin, work;

    static int Main(string[] args) {
        if (args.Length == 2 && args[0] == "--no-converter") {
            work = Fresh(args[1]);
            Case("a commit without a converter fails with 126 and keeps the pair", NoConverter);
        } else if (args.Length == 3 || args.Length == 4) {
            string x86 = args.Length == 4 ? args[3] : null;
            twin = args[0];
            work = Fresh(args[2]);
            string def = Path.Combine(args[1], "export", "Pointwright.def");
            string charsets = Path.Combine(args[1], "mapinfo", "charsets.inc");
            Case("each declaration's stack bytes on x86 are the @N of Pointwright.def",
                 () => Declarations(def));
            Case("the charsets are the library's, each with its code page",
                 () => CharsetTable(charsets));
            Case(
                "the structs are laid out as the C compilers lay out the header's, here and on x86",
                () => StructLayouts(x86));
            Case("every kind through Write gives the C twin's files", () => Kinds(false));
            Case("every kind through WriteMany gives the C twin's files", () => Kinds(true));
            Case("5000 records through WriteMany, sent in chunks, give the C twin's files",
                 ManyRecords);
            Case("texts in a double-byte and a single-byte charset, with a clause and a symbol, " +
                     "give the C twin's files",
                 CharsetExports);
            Case("the four classic entry points give the C twin's files", Classic);
            Case("file names outside any one code page go through ordinal 11 and give the C " +
                     "twin's files under those names",
                 NonAsciiFileNames);
            Case("an export that cannot open raises its code and creates nothing", OpenFailures);
            Case("bad options raise 87 with the reason and create nothing", BadOptions);
            Case("a refused record raises 87, is written nowhere, and the export goes on",
                 RefusedRecords);
            Case("with ReplaceUnmappable a character the charset lacks is written as _",
                 ReplaceUnmappable);
            Case("WriteMany stops at a refused record with the number written before it",
                 WriteManyStops);
            Case("a character the code page lacks is refused, never written as a look-alike; " +
                     "a U+0000 is a blank",
                 NoLookAlikes);
            Case("an export disposed without Commit leaves nothing", Rollback);
            Case("an export that is dropped is rolled back by its finalizer", Finalizer);
        } else {
            Console.Error.WriteLine("usage: PointwrightNetTests.exe <twin> <source> <work> | " +
                                    "--no-converter <work>");
            return 2;
        }
        Console.WriteLine("{0} passed, {1} failed", passed, failed);
        return failed == 0 ? 0 : 1;
    }

    static void Case(string name, Action test) {
        try {
            test();
            ++passed;
            Console.WriteLine("ok    " + name);
        } catch (Exception e) {
            ++failed;
            Console.WriteLine("FAIL  " + name + "\n      " +
                              e.ToString().Replace("\n", "\n      "));
        }
    }

    static void Check(bool condition, string what) {
        if (!condition) throw new Exception(what);
    }

    static void Equal<T>(T expected, T actual, string what) {
        if (!EqualityComparer<T>.Default.Equals(expected, actual))
            throw new Exception(what + ": expected " + expected + ", got " + actual);
    }

    static T Throws<T>(Action action, string what)
        where T : Exception {
        try {
            action();
        } catch (T expected) {
            return expected;
        }
        throw new Exception(what + ": no " + typeof(T).Name);
    }

    static PointwrightException Raises(int code, string call, string fragment, Action action) {
        var e = Throws<PointwrightException>(action, call);
        Equal(code, e.Code, "code of " + e.Message);
        Equal(call, e.Call, "call of " + e.Message);
        Check(e.LibraryMessage.Contains(fragment),
              "message \"" + e.LibraryMessage + "\" lacks \"" + fragment + "\"");
        return e;
    }

    static string Fresh(string folder) {
        if (Directory.Exists(folder)) Directory.Delete(folder, true);
        Directory.CreateDirectory(folder);
        return folder;
    }

    static void SameFiles(string expectedBase, string actualBase) {
        foreach (string extension in TableFiles) {
            byte[] expected = File.ReadAllBytes(expectedBase + extension);
            byte[] actual = File.ReadAllBytes(actualBase + extension);
            int at = 0;
            while (at < expected.Length && at < actual.Length && expected[at] == actual[at]) ++at;
            if (at < expected.Length || at < actual.Length) {
                throw new Exception(actualBase + extension + " differs from the twin's at byte " +
                                    at + " (" + actual.Length + " bytes, the twin's " +
                                    expected.Length + ")");
            }
        }
    }

    static string[] MidLines(string fileBase) {
        return File.ReadAllText(fileBase + ".mid", Encoding.ASCII)
            .Split(new[] { "\r\n" }, StringSplitOptions.RemoveEmptyEntries);
    }

    static bool PairExists(string fileBase) {
        return File.Exists(fileBase + ".mif") || File.Exists(fileBase + ".mid");
    }

    // The declarations: arguments by their size on the 32-bit stack, where
    // stdcall's callee pops them and a mismatch corrupts the caller's stack
    // without changing any file.
    static void Declarations(string def) {
        var expected = new Dictionary<string, int>();
        foreach (string line in File.ReadAllLines(def)) {
            Match entry = Regex.Match(line, @"^\s*(\w+)\s*=\s*(\w+)@(\d+)\s+@(\d+)");
            if (entry.Success)
                expected.Add(entry.Groups[1].Value, int.Parse(entry.Groups[3].Value));
        }
        Check(expected.Count >= 9, "entries in " + def);
        var declared = new HashSet<string>();
        foreach (MethodInfo method in typeof(NativeMethods)
                     .GetMethods(BindingFlags.Public | BindingFlags.Static)) {
            var import = (DllImportAttribute)Attribute.GetCustomAttribute(
                method, typeof(DllImportAttribute));
            if (import == null) continue;
            string name = import.EntryPoint ?? method.Name;
            Check(expected.ContainsKey(name), name + " is not in " + def);
            Check(declared.Add(name), name + " is declared twice");
            Equal(CallingConvention.StdCall, import.CallingConvention, name + " convention");
            Equal(NativeMethods.Library, import.Value, name + " library");
            Equal(typeof(int), method.ReturnType, name + " return type");
            int bytes = 0;
            foreach (ParameterInfo parameter in method.GetParameters()) {
                Type type = parameter.ParameterType;
                Check(type != typeof(bool), name + "(" + parameter.Name + "): bool marshals as 4 " +
                                                "bytes where the library reads uint8_t");
                if (type == typeof(string) || type == typeof(string[])) {
                    Check(!import.BestFitMapping && import.ThrowOnUnmappableChar,
                          name + " marshals text with best fit or without throwing");
                }
                bytes += X86StackBytes(type, name + "(" + parameter.Name + ")");
            }
            Equal(expected[name], bytes, name + " bytes");
        }
        foreach (string name in expected.Keys)
            Check(declared.Contains(name), name + " of " + def + " is not declared");
        string assembly = typeof(MapInfoExport).Assembly.GetName().Name;
        Equal("Pointwright.Net", assembly, "assembly name");
        Check(!string.Equals(assembly, NativeMethods.Library, StringComparison.OrdinalIgnoreCase),
              "the assembly's name is the native library's");
    }

    // What one argument takes on the x86 stack: every slot is 4 bytes, and
    // whatever goes by address (arrays, ref, out, texts, handles) is a
    // 4-byte pointer.
    static int X86StackBytes(Type type, string what) {
        if (type.IsByRef || type.IsArray || type == typeof(string) || type == typeof(IntPtr) ||
            type == typeof(UIntPtr) || typeof(SafeHandle).IsAssignableFrom(type))
            return 4;
        if (type.IsEnum) type = Enum.GetUnderlyingType(type);
        if (type == typeof(double) || type == typeof(long) || type == typeof(ulong)) return 8;
        if (type == typeof(int) || type == typeof(uint) || type == typeof(short) ||
            type == typeof(ushort) || type == typeof(byte) || type == typeof(sbyte) ||
            type == typeof(float))
            return 4;
        throw new Exception(what + ": no x86 size for " + type);
    }

    // Here, as the runtime lays the structs out, against the twin's
    // layout.txt ("Type size Field=offset ..."); and on x86 by the rules of
    // 32-bit Windows against the numbers the 32-bit compiler gave, in the
    // same order. A pointer declared as long passes here and fails there.
    static void StructLayouts(string x86) {
        List<int> compiled = null;
        if (x86 != null) {
            compiled = File.ReadAllLines(x86)
                           .SkipWhile(line => !line.StartsWith("_pw_layout:"))
                           .Select(line => Regex.Match(line, @"^\s*\.long\s+(\d+)"))
                           .Where(match => match.Success)
                           .Select(match => int.Parse(match.Groups[1].Value))
                           .ToList();
        } else {
            Console.WriteLine("      (x86 layout not checked: no 32-bit Windows compiler)");
        }
        var computed = new List<int>();
        foreach (string line in File.ReadAllLines(Path.Combine(twin, "layout.txt"))) {
            string[] parts = line.Split(' ');
            Type type = typeof(MapInfoExport).Assembly.GetType("Pointwright." + parts[0], true);
            Equal(int.Parse(parts[1]), Marshal.SizeOf(type), parts[0] + " size");
            string[] fields = parts.Skip(2).Select(field => field.Split('=')[0]).ToArray();
            foreach (string field in parts.Skip(2)) {
                string[] named = field.Split('=');
                Equal(int.Parse(named[1]), (int)Marshal.OffsetOf(type, named[0]),
                      parts[0] + "." + named[0] + " offset");
            }
            computed.AddRange(X86Layout(type, fields));
        }
        if (compiled != null) {
            Equal(string.Join(" ", compiled), string.Join(" ", computed),
                  "x86 sizes and offsets (" +
                      string.Join(" ", File.ReadAllLines(Path.Combine(twin, "layout.txt"))
                                           .Select(l => l.Split(' ')[0])) +
                      ")");
        }
    }

    // The size of a sequential struct on 32-bit Windows, then the offsets of
    // the fields named: each field at its alignment, a double's being 8.
    static IEnumerable<int> X86Layout(Type type, string[] named) {
        var offsets = new Dictionary<string, int>();
        int offset = 0, alignment = 1;
        FieldInfo[] fields =
            type.GetFields(BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic);
        Equal(named.Length, fields.Length, type.Name + " fields");
        foreach (FieldInfo field in fields.OrderBy(f => (int)Marshal.OffsetOf(type, f.Name))) {
            Type t = field.FieldType;
            int size = t == typeof(double) || t == typeof(long) || t == typeof(ulong) ? 8
                       : t == typeof(IntPtr) || t == typeof(int) || t == typeof(uint) ? 4
                                                                                      : -1;
            Check(size > 0, type.Name + "." + field.Name + ": no x86 size for " + t);
            offset = (offset + size - 1) / size * size;
            offsets[field.Name] = offset;
            offset += size;
            alignment = Math.Max(alignment, size);
        }
        yield return (offset + alignment - 1) / alignment * alignment;
        foreach (string name in named) yield return offsets[name];
    }

    static Column[] KindColumns() {
        return new[] {
            Column.Char("Name", 9), Column.Integer("Depth 深度"), Column.Float("Yield"),
            Column.Date("Drilled"), Column.Logical("Active"),
        };
    }

    // The twin's records: colours as 0xRRGGBB, the last with the alpha byte
    // of Color.ToArgb(); no value in every kind that has one (a float's is
    // NaN), the time of day, which a date does not keep, and the integer
    // types a host has.
    static MapRecord[] KindRecords() {
        return new[] {
            new MapRecord(116.4, 39.9, 0x000000, "Well 1", 120, 2.5, new DateTime(2024, 1, 31),
                          true),
            new MapRecord(116.5, 39.95, 0xFF0000, "北京市海淀区", -7L, -0.125,
                          new DateTime(1999, 12, 31, 23, 59, 59), false),
            new MapRecord(116.6, 40.0, 0x00FF00, null, null, double.NaN, null, DBNull.Value),
            new MapRecord(-0.5, -1e-3, 0x0000FF, "say \"hi\"", int.MaxValue, 1e300,
                          new DateTime(1, 1, 1), true),
            new MapRecord(180, -90, unchecked((int)0xFF123456), "a,b;c\td", (long)int.MinValue,
                          1.0 / 3, new DateTime(9999, 12, 31), false),
        };
    }

    static void Kinds(bool many) {
        string fileBase = Path.Combine(work, many ? "writemany" : "write", "kinds");
        using (var export = new MapInfoExport(fileBase, KindColumns())) {
            if (many) {
                export.WriteMany(KindRecords());
            } else {
                foreach (MapRecord r in KindRecords()) export.Write(r.X, r.Y, r.Rgb, r.Values);
            }
            export.Commit();
            Check(!export.IsOpen, "open after Commit");
            Throws<ObjectDisposedException>(() => export.Write(0, 0, 0, "", 1, 1.0, null, null),
                                            "Write after Commit");
        }
        SameFiles(Path.Combine(twin, "kinds"), fileBase);
    }

    static IEnumerable<MapRecord> Many() {
        for (int i = 0; i < 5000; ++i) {
            int rgb = (int)(unchecked((uint)(i % 200) * 2654435761u) & 0xFFFFFF);
            object active = i % 3 == 2 ? null : (object)(i % 3 == 1);
            yield return new MapRecord(100 + i * 0.001, 30 - i * 0.0005, rgb, "P" + i, i - 2500,
                                       i / 7.0, new DateTime(2000 + i % 20, 1 + i % 12, 1 + i % 28),
                                       active);
        }
    }

    static void ManyRecords() {
        string fileBase = Path.Combine(work, "many", "many");
        using (var export = new MapInfoExport(fileBase, KindColumns())) {
            export.WriteMany(Many());
            export.Commit();
        }
        SameFiles(Path.Combine(twin, "many"), fileBase);
    }

    static void CharsetTable(string charsets) {
        var library = new Dictionary<string, int>();
        foreach (string line in File.ReadAllLines(charsets)) {
            Match row = Regex.Match(line, @"^\{""(\w+)"", ByteRule::\w+, (\d+),");
            if (row.Success) library.Add(row.Groups[1].Value, int.Parse(row.Groups[2].Value));
        }
        Check(library.Count > 30, "rows of " + charsets);
        foreach (var charset in library) {
            Equal(charset.Value, Charsets.CodePage(charset.Key), charset.Key);
            Equal(charset.Value, Charsets.CodePage(charset.Key.ToUpperInvariant()), charset.Key);
            // Neutral has none: strings cannot be encoded for it.
            if (charset.Value != 0) Charsets.Encoding(charset.Key, false).GetBytes("abc");
        }
        foreach (string name in Charsets.Names)
            Check(library.ContainsKey(name), name + " is not the library's");
    }

    static void CharsetExports() {
        var exports = new[] {
            new { Name = "japanese", Charset = "WindowsJapanese",
                  CoordSys = "Earth Projection 8, 104, \"m\", 141, 0, 0.9996, 500000, 0",
                  Shape = 35, Size = 12, Column = "ソ表", Texts = new[] { "東京都新宿区", "ソ表" },
                  Points =
                      new[] { new MapPoint(500000, 4400000), new MapPoint(512345.5, 4411111.25) } },
            new { Name = "korean", Charset = "WindowsKorean",
                  CoordSys = "NonEarth Units \"m\" Bounds (0, -50) (100, 50)", Shape = 0, Size = 0,
                  Column = "이름", Texts = new[] { "서울특별시", null },
                  Points = new[] { new MapPoint(0, -50), new MapPoint(100, 50) } },
            new { Name = "latin1", Charset = "windowslatin1", CoordSys = (string)null, Shape = 31,
                  Size = 48, Column = "Größe", Texts = new[] { "São Tomé", "København €" },
                  Points = new[] { new MapPoint(-6.6, 0.3), new MapPoint(12.6, 55.7) } },
        };
        foreach (var e in exports) {
            string fileBase = Path.Combine(work, "charsets", e.Name);
            var options = new ExportOptions {
                Charset = e.Charset,
                CoordSys = e.CoordSys,
                SymbolShape = e.Shape,
                SymbolSize = e.Size,
            };
            using (
                var export = new MapInfoExport(
                    fileBase, new[] { Column.Char(e.Column, 7), Column.Integer("N") }, options)) {
                Equal(Charsets.CodePage(e.Charset), export.Encoding.CodePage,
                      e.Name + " code page");
                for (int i = 0; i < 2; ++i)
                    export.Write(e.Points[i].X, e.Points[i].Y, i == 0 ? 0 : 0x0000FF, e.Texts[i],
                                 i + 1);
                export.Commit();
            }
            SameFiles(Path.Combine(twin, e.Name), fileBase);
        }
    }

    static void Classic() {
        string fileBase = Path.Combine(work, "classic", "classic");
        Equal(0, NativeMethods.ExportToMapInfoBegin(fileBase, new[] { "Depth (m)", "Grade" }, 2),
              "Begin");
        for (int i = 0; i < 3; ++i) {
            var point = new MapPoint(116 + i, 40 - i);
            Equal(0,
                  NativeMethods.ExportToMapInfoAppend(ref point, 0x0000FFu << (8 * i),
                                                      new[] { 10.5 * i, 1.0 / (i + 3) }, 2),
                  "Append");
        }
        Equal(0, NativeMethods.ExportToMapInfoEnd(1, 0), "End");
        Equal(103, NativeMethods.ExportToMapInfoEnd(1, 0), "End with no export");
        var message = new byte[64];
        Equal(103, NativeMethods.ExportToMapInfoLastError(message, message.Length), "LastError");
        Equal("I/O error 103",
              Encoding.ASCII.GetString(message, 0, Array.IndexOf(message, (byte)0)),
              "LastError's message");
        SameFiles(Path.Combine(twin, "classic"), fileBase);
    }

    // Chinese, then Georgian with Chinese, which no single code page holds
    // (through the 8-bit entries such a name could not be passed on
    // Windows).
    static void NonAsciiFileNames() {
        var names = new[] {
            new { Folder = "北京 测试", File = "点位" },
            // With a character beyond U+FFFF: a surrogate pair.
            new { Folder = "თბილისი 北京", File = "ჭა 点位 \U0001F30D" },
        };
        foreach (var name in names) {
            string folder = Path.Combine(work, name.Folder);
            string fileBase = Path.Combine(folder, name.File);
            using (var export = new MapInfoExport(fileBase, KindColumns())) {
                foreach (MapRecord r in KindRecords()) export.Write(r.X, r.Y, r.Rgb, r.Values);
                export.Commit();
            }
            SameFiles(Path.Combine(twin, "kinds"), fileBase);
            // On disk, the names given (read back from UTF-8) and no others.
            string[] expected = TableFiles.Select(extension => name.File + extension)
                                    .OrderBy(n => n, StringComparer.Ordinal)
                                    .ToArray();
            string[] actual = Directory.GetFiles(folder)
                                  .Select(Path.GetFileName)
                                  .OrderBy(n => n, StringComparer.Ordinal)
                                  .ToArray();
            Equal(string.Join(" ", expected), string.Join(" ", actual), "files");
        }
    }

    static void OpenFailures() {
        string blocker = Path.Combine(work, "blocker");
        File.WriteAllText(blocker, "a file where a folder would be");
        var cases = new[] {
            new { Name = "width0/points", Columns = new[] { Column.Char("Name", 0) }, Code = 87,
                  Fragment = "Invalid parameter" },
            new { Name = "width255/points", Columns = new[] { Column.Char("Name", 255) }, Code = 87,
                  Fragment = "Invalid parameter" },
            new { Name = "ø/points", Columns = new[] { Column.Char("Størrelse", 5) }, Code = 87,
                  Fragment = "column 0 name \"Størrelse\": \"ø\" has no form in code page 936" },
            new { Name = "blocker/points", Columns = new[] { Column.Integer("A") }, Code = 3,
                  Fragment = "" },
            // Passed as it is in UTF-16, and refused by the library.
            new { Name = "lone\uD800/points", Columns = new[] { Column.Integer("A") }, Code = 87,
                  Fragment = "Invalid parameter: FileName: a surrogate without its pair" },
            new { Name = "lone\uDC00x\uD83D/points", Columns = new[] { Column.Integer("A") },
                  Code = 87,
                  Fragment = "Invalid parameter: FileName: a surrogate without its pair" },
        };
        foreach (var c in cases) {
            string fileBase = Path.Combine(work, c.Name);
            Raises(c.Code, "ExportToMapInfoOpenExW", c.Fragment,
                   () => new MapInfoExport(fileBase, c.Columns).Dispose());
            Check(!Directory.Exists(Path.GetDirectoryName(fileBase)) || c.Code == 3,
                  c.Name + ": a folder was created");
        }
        // The same pair twice: 32, and the first export is intact.
        string busy = Path.Combine(work, "busy", "points");
        using (var first = new MapInfoExport(busy, new[] { Column.Integer("A") })) {
            Raises(32, "ExportToMapInfoOpenExW", "",
                   () => new MapInfoExport(busy, new[] { Column.Integer("A") }).Dispose());
            first.Write(1, 2, 0, 3);
            first.Commit();
        }
        Equal(1, MidLines(busy).Length, "records of the first export");
    }

    static void BadOptions() {
        var cases = new[] {
            new { Options = new ExportOptions { Charset = "Neutral" },
                  Fragment = "Charset: Neutral has no code page" },
            new { Options = new ExportOptions { Charset = "Klingon" },
                  Fragment = "Charset: unknown: Klingon" },
            new { Options = new ExportOptions { CoordSys = "NonEarth Units \"m\"" },
                  Fragment = "CoordSys: NonEarth needs Bounds" },
            new { Options = new ExportOptions { CoordSys = "Earth Projection 1, 0 Ø" },
                  Fragment = "CoordSys: \"Ø\" has no form in code page 936" },
            new { Options = new ExportOptions { SymbolShape = 30 }, Fragment = "SymbolShape" },
            new { Options = new ExportOptions { SymbolSize = 49 }, Fragment = "SymbolSize" },
        };
        for (int i = 0; i < cases.Length; ++i) {
            string folder = Path.Combine(work, "options" + i);
            var c = cases[i];
            Raises(87, "ExportToMapInfoOpenExW", c.Fragment,
                   () => new MapInfoExport(Path.Combine(folder, "points"), KindColumns(), c.Options)
                             .Dispose());
            Check(!Directory.Exists(folder), c.Fragment + ": a folder was created");
        }
        // A point outside the clause's Bounds is refused; the export goes on.
        string fileBase = Path.Combine(work, "bounds", "points");
        var bounded =
            new ExportOptions { CoordSys = "NonEarth Units \"m\" Bounds (0, -50) (100, 50)" };
        using (var export = new MapInfoExport(fileBase, new[] { Column.Integer("A") }, bounded)) {
            Raises(87, "ExportToMapInfoWrite", "(100.5, 0)", () => export.Write(100.5, 0, 0, 1));
            export.Write(100, 50, 0, 2);
        }
    }

    static void RefusedRecords() {
        string fileBase = Path.Combine(work, "refused", "points");
        using (var export = new MapInfoExport(fileBase, KindColumns())) {
            var d = new DateTime(2024, 5, 6);
            var refusals = new[] {
                new { Values = new object[] { "a", 1, 1.0, d },
                      Fragment = "4 values for 5 columns" },
                new { Values = new object[] { "a", 1L << 31, 1.0, d, true },
                      Fragment = "Invalid parameter" },
                new { Values = new object[] { "a", "1", 1.0, d, true },
                      Fragment = "column 1 (Depth 深度): an integer column does not take String" },
                new { Values = new object[] { "a", 1.5, 1.0, d, true },
                      Fragment = "an integer column does not take Double" },
                new { Values = new object[] { 'a', 1, 1.0, d, true },
                      Fragment = "column 0 (Name): a char column takes strings" },
                new { Values = new object[] { "Gösta", 1, 1.0, d, true },
                      Fragment = "column 0 (Name): \"ö\" has no form in code page 936" },
                new { Values = new object[] { "a", 1, 1.0, 20240506, true },
                      Fragment = "a date column does not take Int32" },
                new { Values = new object[] { "a", 1, 1.0, d, 1 },
                      Fragment = "a logical column does not take Int32" },
            };
            foreach (var refusal in refusals) {
                object[] values = refusal.Values;
                Raises(87, "ExportToMapInfoWrite", refusal.Fragment,
                       () => export.Write(1, 2, 0, values));
            }
            Raises(87, "ExportToMapInfoWrite", "Invalid parameter",
                   () => export.Write(double.NaN, 2, 0, "a", 1, 1.0, d, true));
            Raises(87, "ExportToMapInfoWrite", "Invalid parameter",
                   () => export.Write(1, double.PositiveInfinity, 0, "a", 1, 1.0, d, true));
            export.Write(1, 2, 0, "kept", 1, 1.0, d, true);
            // No value in a float column is its NAN, as double.NaN.
            export.Write(1, 2, 0, "no depth", 1, null, d, true);
            export.Commit();
        }
        string[] lines = MidLines(fileBase);
        Equal(2, lines.Length, "records");
        Equal("\"kept\",1,1,20240506,T", lines[0], "the record");
        Equal("\"no depth\",1,NAN,20240506,T", lines[1], "the record without a depth");
    }

    static void ReplaceUnmappable() {
        string fileBase = Path.Combine(work, "replaced", "points");
        var options = new ExportOptions { ReplaceUnmappable = true };
        using (var export =
                   new MapInfoExport(fileBase, new[] { Column.Char("Größe", 20) }, options)) {
            export.Write(1, 2, 0, "Gösta 北京");
            export.Commit();
        }
        Check(File.ReadAllText(fileBase + ".mif", Encoding.ASCII).Contains("  Gr__e Char(20)"),
              "the column's name");
        byte[] record = File.ReadAllBytes(fileBase + ".mid");
        byte[] expected = Encoding.ASCII.GetBytes("\"G_sta ")
                              .Concat(new byte[] { 0xB1, 0xB1, 0xBE, 0xA9 })
                              .Concat(Encoding.ASCII.GetBytes("\"\r\n"))
                              .ToArray();
        Check(record.SequenceEqual(expected), "the record: " + BitConverter.ToString(record));
    }

    static void WriteManyStops() {
        string fileBase = Path.Combine(work, "stops", "points");
        using (var export = new MapInfoExport(fileBase, new[] { Column.Integer("A") })) {
            var binding = Throws<WriteManyException>(() => export.WriteMany(new[] {
                new MapRecord(1, 1, 0, 1),
                new MapRecord(2, 2, 0, 2),
                new MapRecord(3, 3, 0, "three"),
                new MapRecord(4, 4, 0, 4),
            }),
                                                     "a record the binding refuses");
            Equal(87, binding.Code, "code");
            Equal(2, binding.Written, "written before the binding's refusal");
            var library = Throws<WriteManyException>(
                () => export.WriteMany(
                    new[] { new MapRecord(5, 5, 0, 5), new MapRecord(6, 6, 0, 1L << 40) }),
                "a record the library refuses");
            Equal(87, library.Code, "code");
            Equal(1, library.Written, "written before the library's refusal");
            export.Commit();
        }
        Equal("1 2 5", string.Join(" ", MidLines(fileBase)), "records");
    }

    static void NoLookAlikes() {
        string latin = Path.Combine(work, "lookalikes", "latin");
        var latin1 = new ExportOptions { Charset = "WindowsLatin1" };
        using (var export = new MapInfoExport(latin, new[] { Column.Char("Name", 20) }, latin1)) {
            // Encoders that best-fit would write A, ~ and a, with no error.
            foreach (string lacking in new[] { "\uFF21BC", "x \uFF5E", "\u0101" })
                Raises(87, "ExportToMapInfoWrite", "has no form in code page 1252",
                       () => export.Write(1, 2, 0, lacking));
            export.Write(1, 2, 0, "abc\0def");
            export.Commit();
        }
        Equal("\"abc def\"", string.Join(" ", MidLines(latin)), "records");

        string replaced = Path.Combine(work, "lookalikes", "replaced");
        var replace = new ExportOptions { Charset = "WindowsLatin1", ReplaceUnmappable = true };
        using (var export = new MapInfoExport(replaced, new[] { Column.Char("Name", 20) }, replace)) {
            export.Write(1, 2, 0, "\uFF21BC \U0001F600 \u00e9");
            export.Commit();
        }
        Check(File.ReadAllBytes(replaced + ".mid")
                  .SequenceEqual(Encoding.ASCII.GetBytes("\"_BC _ ")
                                     .Concat(new byte[] { 0xE9 })
                                     .Concat(Encoding.ASCII.GetBytes("\"\r\n"))),
              "each character without a form as one _");

        // A record WriteMany cannot encode stops it after the ones before.
        string japanese = Path.Combine(work, "lookalikes", "japanese");
        var cp932 = new ExportOptions { Charset = "WindowsJapanese" };
        using (var export = new MapInfoExport(japanese, new[] { Column.Char("Name", 20) }, cp932)) {
            var stopped = Throws<WriteManyException>(() => export.WriteMany(new[] {
                new MapRecord(1, 1, 0, "a"),
                new MapRecord(2, 2, 0, "b"),
                new MapRecord(3, 3, 0, "\u4eec"),
            }),
                                                     "a character code page 932 lacks");
            Equal(87, stopped.Code, "code");
            Equal(2, stopped.Written, "written before it");
            export.Commit();
        }
        Equal("\"a\" \"b\"", string.Join(" ", MidLines(japanese)), "records");
    }

    static void Rollback() {
        string thrown = Path.Combine(work, "rollback", "thrown");
        Throws<InvalidOperationException>(() => {
            using (var export = new MapInfoExport(thrown, KindColumns())) {
                export.Write(1, 2, 0, "a", 1, 1.0, null, null);
                Check(File.Exists(thrown + ".mif") && File.Exists(thrown + ".mid"), "the pair");
                throw new InvalidOperationException("the host failed");
            }
        }, "the host's exception");
        Check(!PairExists(thrown), "a pair after an exception");

        string explicitly = Path.Combine(work, "rollback", "explicit");
        var rolled = new MapInfoExport(explicitly, KindColumns());
        rolled.Rollback();
        Check(!PairExists(explicitly), "a pair after Rollback");
        rolled.Dispose();
        rolled.Dispose();
        Throws<ObjectDisposedException>(() => rolled.Commit(), "Commit after Rollback");
    }

    static void Finalizer() {
        string dropped = Path.Combine(work, "finalizer", "dropped");
        string committed = Path.Combine(work, "finalizer", "committed");
        // On a thread of their own, whose stack is gone when it ends: Mono
        // scans stacks conservatively, and a stale reference on this one
        // would keep the exports alive.
        var thread = new Thread(() => {
            Drop(dropped, false);
        Drop(committed, true);
    });
    thread.Start();
    thread.Join();
    for (int i = 0; i < 3 && PairExists(dropped); ++i) {
        GC.Collect();
        GC.WaitForPendingFinalizers();
    }
    Check(!PairExists(dropped), "the dropped export's pair");
    // A committed handle is freed once: its finalizer closes nothing.
    Check(File.Exists(committed + ".tab") && File.Exists(committed + ".mid"), "the table");
}

static void Drop(string fileBase, bool commit) {
    var export = new MapInfoExport(fileBase, new[] { Column.Integer("A") });
    export.Write(1, 2, 0, 3);
    if (commit) export.Commit();
}

static void NoConverter() {
    string fileBase = Path.Combine(work, "points");
    var export = new MapInfoExport(fileBase, new[] { Column.Integer("A") });
    export.Write(1, 2, 0, 3);
    Raises(126, "ExportToMapInfoClose", "Converter library libtabtomif.so not found",
           () => export.Commit(false));
    Check(!export.IsOpen, "open after a failed Commit");
    export.Dispose();
    Check(File.Exists(fileBase + ".mif") && File.Exists(fileBase + ".mid"), "the pair");
}
}
