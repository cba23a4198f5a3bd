// Pointwright for .NET: the C interface of pointwright.h as P/Invoke
// declarations (NativeMethods), and a typed export behind an IDisposable
// class (MapInfoExport).
//
//   using (var wells = new MapInfoExport("out/wells",
//              new[] { Column.Char("Name", 20), Column.Integer("Depth") }))
//   {
//       wells.Write(116.5, 39.9, 0xFF0000, "Well 1", 120);  // red, as 0xRRGGBB
//       wells.Commit();                                      // out/wells.tab
//   }
//
// Pointwright.dll is a 32-bit DLL: a host that loads it builds for x86.
// An export that is disposed without Commit() is rolled back (its pair is
// deleted). Always dispose: .NET Core and .NET 5+ run no finalizers at exit,
// so an export that is merely dropped stays on disk when the process ends.
// Each MapInfoExport is used by one thread at a time; separate exports are
// independent.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Runtime.InteropServices;
using System.Text;
using Microsoft.Win32.SafeHandles;

namespace Pointwright {
    /// <summary>The kinds of a typed column (TColumnKind).</summary>
    public enum ColumnKind {
        Char = 0,
        Integer = 1,
        Float = 4,
        Date = 5,
        Logical = 6,
    }

    /// <summary>TMapPoint.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct MapPoint {
        public double X;
        public double Y;

        public MapPoint(double x, double y) {
            X = x;
            Y = y;
        }
    }

    /// <summary>TColumn: Name points to NUL-terminated bytes in the export's
    /// charset. Sequential, as C lays it out: 12 bytes on x86, 16 on x64.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct NativeColumn {
        public IntPtr Name;
        public int Kind;
        public int Width;
    }

    /// <summary>TExportOptions: Size is Marshal.SizeOf of this struct (20
    /// bytes on x86, 32 on x64); the two texts are NUL-terminated ASCII, or
    /// zero for the library's defaults.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct NativeExportOptions {
        public int Size;
        public IntPtr Charset;
        public IntPtr CoordSys;
        public int SymbolShape;
        public int SymbolSize;
    }

    /// <summary>An open TExport. Releasing it rolls the export back
    /// (ExportToMapInfoClose(handle, 0, 0)); Commit ends it through
    /// End.</summary>
    public sealed class ExportHandle : SafeHandleZeroOrMinusOneIsInvalid {
        public ExportHandle() : base(true) {}

        // Close frees the handle whatever it returns, so the handle is marked
        // invalid before the call: neither Dispose nor the finalizer may close
        // it a second time.
        internal int End(bool commit, bool removeInterchange) {
            bool added = false;
            DangerousAddRef(ref added);
            try {
                IntPtr export = handle;
                SetHandleAsInvalid();
                return NativeMethods.ExportToMapInfoClose(export, (byte)(commit ? 1 : 0),
                                                          (byte)(removeInterchange ? 1 : 0));
            } finally {
                if (added) DangerousRelease();
            }
        }

        protected override bool ReleaseHandle() {
            NativeMethods.ExportToMapInfoClose(handle, 0, 0);
            return true;
        }
    }

    /// <summary>The entry points of Pointwright.dll (libpointwright.so
    /// elsewhere), one declaration each, as pointwright.h declares them.
    /// Flags are bytes (uint8_t), not bool, which marshals as 4 bytes; 8-bit
    /// texts that the runtime marshals go out without best-fit mapping and
    /// throw on a character the ANSI code page lacks; ordinal 11's file name
    /// goes out in UTF-16.</summary>
    public static class NativeMethods {
        // Windows matches DLL names without regard to case, so the one name
        // finds Pointwright.dll there and libpointwright.so on Linux (Mono
        // and .NET add the "lib" prefix and ".so" suffix). It must differ from
        // this assembly's own name, Pointwright.Net.
        public const string Library = "pointwright";

        // Ordinal 1.
        [DllImport(Library, EntryPoint = "ExportToMapInfoEnd",
                   CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ExportToMapInfoEnd(byte commit, byte removeInterchange);

        // Ordinal 2. values holds at least max(valueCount, 1) doubles.
        [DllImport(Library, EntryPoint = "ExportToMapInfoAppend",
                   CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ExportToMapInfoAppend(ref MapPoint point, uint color,
                                                       double[] values, int valueCount);

        // Ordinal 3. The classic interface's texts are in the ANSI code page.
        [DllImport(Library, EntryPoint = "ExportToMapInfoBegin",
                   CallingConvention = CallingConvention.StdCall, ExactSpelling = true,
                   CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int ExportToMapInfoBegin(
            [MarshalAs(UnmanagedType.LPStr)] string fileName,
            [MarshalAs(UnmanagedType.LPArray,
                       ArraySubType = UnmanagedType.LPStr)] string[] fieldNames,
            int fieldCount);

        // Ordinal 4.
        [DllImport(Library, EntryPoint = "ExportToMapInfoLastError",
                   CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ExportToMapInfoLastError(byte[] buffer, int bufferSize);

        // Ordinal 5.
        [DllImport(Library, EntryPoint = "ExportToMapInfoOpen",
                   CallingConvention = CallingConvention.StdCall, ExactSpelling = true,
                   CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int ExportToMapInfoOpen(
            [MarshalAs(UnmanagedType.LPStr)] string fileName, NativeColumn[] columns,
            int columnCount, out ExportHandle export);

        // Ordinal 6. texts holds one pointer per column (zero: empty text).
        [DllImport(Library, EntryPoint = "ExportToMapInfoWrite",
                   CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ExportToMapInfoWrite(ExportHandle export, ref MapPoint point,
                                                      uint color, double[] numbers, IntPtr[] texts);

        // Ordinal 7.
        [DllImport(Library, EntryPoint = "ExportToMapInfoWriteMany",
                   CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ExportToMapInfoWriteMany(ExportHandle export, int count,
                                                          MapPoint[] points, uint[] colors,
                                                          double[] numbers, IntPtr[] texts,
                                                          out int written);

        // Ordinal 8. Takes the raw handle: ExportHandle calls it as it is
        // released.
        [DllImport(Library, EntryPoint = "ExportToMapInfoClose",
                   CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ExportToMapInfoClose(IntPtr export, byte commit,
                                                      byte removeInterchange);

        // Ordinal 9.
        [DllImport(Library, EntryPoint = "ExportToMapInfoThreadError",
                   CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ExportToMapInfoThreadError(byte[] buffer, int bufferSize);

        // Ordinal 10. options.Size is Marshal.SizeOf(typeof(NativeExportOptions)).
        [DllImport(Library, EntryPoint = "ExportToMapInfoOpenEx",
                   CallingConvention = CallingConvention.StdCall, ExactSpelling = true,
                   CharSet = CharSet.Ansi, BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int ExportToMapInfoOpenEx(
            [MarshalAs(UnmanagedType.LPStr)] string fileName, NativeColumn[] columns,
            int columnCount, ref NativeExportOptions options, out ExportHandle export);

        // Ordinal 11: ordinal 10 with the file name in UTF-16, as a string is
        // held, so that any name the file system takes can be passed (a
        // Chinese folder on a Western Windows). LPWStr is UTF-16 on every
        // runtime and platform and converts nothing, so no best fit can
        // change the name; on Linux the library makes it UTF-8. A lone
        // surrogate reaches the library, which refuses it with 87.
        [DllImport(Library, EntryPoint = "ExportToMapInfoOpenExW",
                   CallingConvention = CallingConvention.StdCall, ExactSpelling = true,
                   CharSet = CharSet.Unicode, BestFitMapping = false, ThrowOnUnmappableChar = true)]
        public static extern int ExportToMapInfoOpenExW(
            [MarshalAs(UnmanagedType.LPWStr)] string fileName, NativeColumn[] columns,
            int columnCount, ref NativeExportOptions options, out ExportHandle export);

        // Ordinal 12: the name a column has in the pair and the table, as
        // bytes in the export's charset with a NUL; 32 bytes hold any.
        [DllImport(Library, EntryPoint = "ExportToMapInfoColumnName",
                   CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int ExportToMapInfoColumnName(ExportHandle export, int column,
                                                           byte[] buffer, int bufferSize);

        // The calling thread's message of its last call of 5 to 8, 10 to 12,
        // decoded as the runtime decodes ANSI text (the ANSI code page on
        // Windows, UTF-8 elsewhere).
        internal static string ThreadMessage() {
            byte[] buffer = new byte[1024];
            ExportToMapInfoThreadError(buffer, buffer.Length);
            GCHandle pin = GCHandle.Alloc(buffer, GCHandleType.Pinned);
            try {
                return Marshal.PtrToStringAnsi(pin.AddrOfPinnedObject());
            } finally {
                pin.Free();
            }
        }
    }

    /// <summary>A call that failed: Code is the library's (a Windows system
    /// error code, as listed in pointwright.h; 87 also for a value this
    /// binding refuses before the call), LibraryMessage its text.</summary>
    public class PointwrightException : Exception {
        public PointwrightException(string call, int code, string libraryMessage)
            : base(call + " failed with " + code.ToString(CultureInfo.InvariantCulture) + ": " +
                   libraryMessage) {
            Call = call;
            Code = code;
            LibraryMessage = libraryMessage;
        }

        public string Call { get; }
        public int Code { get; }
        public string LibraryMessage { get; }

        internal static PointwrightException Invalid(string call, string why) {
            return new PointwrightException(call, InvalidParameter, "Invalid parameter: " + why);
        }

        internal const int InvalidParameter = 87;
    }

    /// <summary>WriteMany stopped at a record: the Written records before it
    /// are in the files.</summary>
    public sealed class WriteManyException : PointwrightException {
        public WriteManyException(PointwrightException failure, int written)
            : base(failure.Call, failure.Code, failure.LibraryMessage) {
            Written = written;
        }

        public int Written { get; }
    }

    /// <summary>One column: its name (cleaned by the library of characters a
    /// MapInfo name cannot hold), its kind and, for char, its width in bytes
    /// of the export's charset (1 to 254).</summary>
    public sealed class Column {
        private Column(string name, ColumnKind kind, int width) {
            Name = name;
            Kind = kind;
            Width = width;
        }

        public string Name { get; }
        public ColumnKind Kind { get; }
        public int Width { get; }

        /// <summary>Takes string (null: empty text); cut at width bytes, at a
        /// character boundary.</summary>
        public static Column Char(string name, int width) {
            return new Column(name, ColumnKind.Char, width);
        }
        /// <summary>Takes int, long, short, byte within 32 bits; null is no value.</summary>
        public static Column Integer(string name) {
            return new Column(name, ColumnKind.Integer, 0);
        }
        /// <summary>Takes double, float, decimal or a whole number; NaN writes NAN.</summary>
        public static Column Float(string name) { return new Column(name, ColumnKind.Float, 0); }
        /// <summary>Takes DateTime (its date; the time of day is not kept); null is no
        /// value.</summary>
        public static Column Date(string name) { return new Column(name, ColumnKind.Date, 0); }
        /// <summary>Takes bool; null is no value.</summary>
        public static Column Logical(string name) {
            return new Column(name, ColumnKind.Logical, 0);
        }
    }

    /// <summary>The options of an export (TExportOptions); null or zero
    /// members take the library's defaults.</summary>
    public sealed class ExportOptions {
        /// <summary>A MapInfo charset name; null: WindowsSimpChinese (code
        /// page 936). Texts and column names are encoded in its code
        /// page.</summary>
        public string Charset { get; set; }

        /// <summary>The clause after "CoordSys " in a .mif; null: " Earth
        /// Projection 1, 0" (longitude/latitude, WGS 84).</summary>
        public string CoordSys { get; set; }

        /// <summary>31 to 67; 0: 39.</summary>
        public int SymbolShape { get; set; }

        /// <summary>1 to 48 points; 0: 8.</summary>
        public int SymbolSize { get; set; }

        /// <summary>Writes _ for a character the charset cannot hold; by
        /// default such a value or name is refused with 87.</summary>
        public bool ReplaceUnmappable { get; set; }
    }

    /// <summary>One record for WriteMany.</summary>
    public struct MapRecord {
        public MapRecord(double x, double y, int rgb, params object[] values) {
            X = x;
            Y = y;
            Rgb = rgb;
            Values = values;
        }

        public double X { get; }
        public double Y { get; }
        public int Rgb { get; }
        public object[] Values { get; }
    }

    /// <summary>The code page of each MapInfo charset name the library
    /// takes, matched without regard to case. Neutral declares no charset
    /// and so has no code page (0) to encode strings in: MapInfoExport
    /// refuses it.</summary>
    public static class Charsets {
        public const string Default = "WindowsSimpChinese";

        private static readonly Dictionary<string, int> CodePages =
            new Dictionary<string, int>(StringComparer.OrdinalIgnoreCase) {
                { "Neutral", 0 },
                { "WindowsSimpChinese", 936 },
                { "WindowsTradChinese", 950 },
                { "WindowsJapanese", 932 },
                { "WindowsKorean", 949 },
                { "WindowsLatin1", 1252 },
                { "WindowsLatin2", 1250 },
                { "WindowsCyrillic", 1251 },
                { "WindowsGreek", 1253 },
                { "WindowsTurkish", 1254 },
                { "WindowsHebrew", 1255 },
                { "WindowsArabic", 1256 },
                { "WindowsBalticRim", 1257 },
                { "ISO8859_1", 28591 },
                { "ISO8859_2", 28592 },
                { "ISO8859_3", 28593 },
                { "ISO8859_4", 28594 },
                { "ISO8859_5", 28595 },
                { "ISO8859_6", 28596 },
                { "ISO8859_7", 28597 },
                { "ISO8859_8", 28598 },
                { "ISO8859_9", 28599 },
                { "CodePage437", 437 },
                { "CodePage850", 850 },
                { "CodePage852", 852 },
                { "CodePage855", 855 },
                { "CodePage857", 857 },
                { "CodePage860", 860 },
                { "CodePage861", 861 },
                { "CodePage863", 863 },
                { "CodePage864", 864 },
                { "CodePage865", 865 },
                { "CodePage869", 869 },
            };

#if POINTWRIGHT_CODE_PAGES_PROVIDER
        // .NET Core and .NET 5+ know only Unicode and ASCII until the code
        // pages of System.Text.Encoding.CodePages are registered.
        static Charsets() {
            System.Text.Encoding.RegisterProvider(CodePagesEncodingProvider.Instance);
        }
#endif

        /// <summary>The names, as MapInfo spells them.</summary>
        public static IEnumerable<string> Names {
            get { return CodePages.Keys; }
        }

        /// <summary>Whether the library takes charset (null: the
        /// default).</summary>
        public static bool IsKnown(string charset) {
            return CodePages.ContainsKey(charset ?? Default);
        }

        /// <summary>The code page of charset (null: the default), or 0 when
        /// it has none or is unknown.</summary>
        public static int CodePage(string charset) {
            int codePage;
            return CodePages.TryGetValue(charset ?? Default, out codePage) ? codePage : 0;
        }

        /// <summary>The encoding of charset's code page: strict (a character
        /// the code page lacks throws EncoderFallbackException), or writing _
        /// for it. Never best-fit, which would silently change
        /// characters.</summary>
        public static Encoding Encoding(string charset, bool replaceUnmappable) {
            int codePage = CodePage(charset);
            if (codePage == 0)
                throw new ArgumentException("no code page for the charset " + charset);
            EncoderFallback fallback = replaceUnmappable
                                           ? (EncoderFallback) new EncoderReplacementFallback("_")
                                           : EncoderFallback.ExceptionFallback;
            return System.Text.Encoding.GetEncoding(codePage, fallback,
                                                    DecoderFallback.ExceptionFallback);
        }
    }

    /// <summary>An export with typed columns: the .mif/.mid pair, made a
    /// table by Commit. Disposed without Commit, it is rolled back: the pair
    /// is deleted.</summary>
    public sealed class MapInfoExport : IDisposable {
        private const string OpenCall = "ExportToMapInfoOpenExW";
        private const string WriteCall = "ExportToMapInfoWrite";
        private const string WriteManyCall = "ExportToMapInfoWriteMany";
        private const string CloseCall = "ExportToMapInfoClose";

        // Records per call of WriteMany: bounds the memory of a long
        // sequence of records.
        private const int Chunk = 4096;

        private readonly Column[] columns;
        private readonly ExportHandle handle;
        private readonly Rows single;
        private Rows many;

        /// <summary>Opens the pair: fileName gets the extension .mif, the .mid
        /// goes beside it, missing folders are created. The file name is
        /// passed in UTF-16 (ordinal 11), whatever the ANSI code page; a
        /// lone surrogate in it raises 87. Throws PointwrightException with
        /// the library's code; after a failure nothing is left open.</summary>
        public MapInfoExport(string fileName, IList<Column> columns, ExportOptions options = null) {
            if (columns == null) throw new ArgumentNullException("columns");
            this.columns = new Column[columns.Count];
            columns.CopyTo(this.columns, 0);
            string charset = options == null ? null : options.Charset;
            if (!Charsets.IsKnown(charset))
                throw PointwrightException.Invalid(OpenCall, "Charset: unknown: " + charset);
            if (Charsets.CodePage(charset) == 0) {
                throw PointwrightException.Invalid(
                    OpenCall, "Charset: " + charset + " has no code page that strings can be " +
                                  "encoded in");
            }
            Encoding = Charsets.Encoding(charset, options != null && options.ReplaceUnmappable);
            Charset = charset ?? Charsets.Default;

            var text = new Text(Encoding);
            var declared = new NativeColumn[this.columns.Length];
            for (int i = 0; i < declared.Length; ++i) {
                Column column = this.columns[i];
                if (column == null)
                    throw PointwrightException.Invalid(OpenCall, "column " + i + " is null");
                if (column.Name == null)
                    throw PointwrightException.Invalid(OpenCall, "column " + i + " has no name");
                if (!text.Add(column.Name)) {
                    throw PointwrightException.Invalid(
                        OpenCall,
                        "column " + i + " name \"" + column.Name + "\": " + text.Unmappable);
                }
                declared[i].Kind = (int)column.Kind;
                declared[i].Width = column.Width;
            }
            // The clause is text of the .mif, in its charset like the rest.
            string coordSys = options == null ? null : options.CoordSys;
            if (!text.Add(charset) || !text.Add(coordSys))
                throw PointwrightException.Invalid(OpenCall, "CoordSys: " + text.Unmappable);
            var native = new NativeExportOptions {
                Size = Marshal.SizeOf(typeof(NativeExportOptions)),
                SymbolShape = options == null ? 0 : options.SymbolShape,
                SymbolSize = options == null ? 0 : options.SymbolSize,
            };
            ExportHandle opened;
            int code;
            using (var pinned = text.Pin()) {
                for (int i = 0; i < declared.Length; ++i) declared[i].Name = pinned.Pointer(i);
                native.Charset = pinned.Pointer(declared.Length);
                native.CoordSys = pinned.Pointer(declared.Length + 1);
                // Options of zeros and nulls are the library's defaults, whose
                // files are those of ExportToMapInfoOpen.
                code = NativeMethods.ExportToMapInfoOpenExW(fileName, declared, declared.Length,
                                                            ref native, out opened);
            }
            if (code != 0) {
                PointwrightException failure = Failed(OpenCall, code);
                if (opened != null) opened.Dispose();
                throw failure;
            }
            handle = opened;
            single = new Rows(this.columns, Encoding, 1);
        }

        /// <summary>The charset the export declares.</summary>
        public string Charset { get; }

        /// <summary>The encoding of texts and names: the charset's code
        /// page.</summary>
        public Encoding Encoding { get; }

        public IList<Column> Columns {
            get { return Array.AsReadOnly(columns); }
        }

        /// <summary>Whether the export is open: not yet committed, rolled back or
        /// disposed.</summary>
        public bool IsOpen {
            get { return !handle.IsClosed && !handle.IsInvalid; }
        }

        /// <summary>Writes one record, all or nothing: the point, its colour as
        /// 0xRRGGBB (Color.ToArgb() &amp; 0xFFFFFF; the top byte is ignored)
        /// and one value per column, in column order. A refused record is
        /// written to neither file and the export stays open.</summary>
        public void Write(double x, double y, int rgb, params object[] values) {
            CheckOpen();
            // Write(x, y, rgb, null) passes no array: one null value.
            if (values == null) values = new object[] { null };
            single.Clear();
            string why = single.Add(x, y, rgb, values);
            if (why != null) throw PointwrightException.Invalid(WriteCall, why);
            int code;
            using (var pinned = single.Pin()) {
                MapPoint point = single.Points[0];
                code = NativeMethods.ExportToMapInfoWrite(handle, ref point, single.Colors[0],
                                                          single.Numbers, pinned.Texts);
            }
            if (code != 0) throw Failed(WriteCall, code);
        }

        /// <summary>Writes the records in order. Stops at the first record that
        /// is refused or fails and throws WriteManyException with the number
        /// of records written before it.</summary>
        public void WriteMany(IEnumerable<MapRecord> records) {
            CheckOpen();
            if (records == null) throw new ArgumentNullException("records");
            if (many == null) many = new Rows(columns, Encoding, Chunk);
            many.Clear();
            int written = 0;
            foreach (MapRecord record in records) {
                string why = many.Add(record.X, record.Y, record.Rgb,
                                      record.Values ?? new object[] { null });
                if (why != null) {
                    written += Send(written);
                    throw new WriteManyException(PointwrightException.Invalid(WriteManyCall, why),
                                                 written);
                }
                if (many.Count == Chunk) written += Send(written);
            }
            written += Send(written);
        }

        /// <summary>Ends the export and makes the table; with
        /// removeInterchange the pair is then deleted. The export is ended
        /// whatever happens; with codes 2, 126 and 127 the pair is
        /// kept.</summary>
        public void Commit(bool removeInterchange = false) {
            CheckOpen();
            int code = handle.End(true, removeInterchange);
            if (code != 0) throw Failed(CloseCall, code);
        }

        /// <summary>Ends the export and deletes the pair.</summary>
        public void Rollback() {
            CheckOpen();
            int code = handle.End(false, false);
            if (code != 0) throw Failed(CloseCall, code);
        }

        /// <summary>Rolls back an export that is still open; after Commit or
        /// Rollback it does nothing.</summary>
        public void Dispose() { handle.Dispose(); }

        private int Send(int before) {
            if (many.Count == 0) return 0;
            int written, code;
            using (var pinned = many.Pin()) {
                code = NativeMethods.ExportToMapInfoWriteMany(handle, many.Count, many.Points,
                                                              many.Colors, many.Numbers,
                                                              pinned.Texts, out written);
            }
            many.Clear();
            if (code != 0)
                throw new WriteManyException(Failed(WriteManyCall, code), before + written);
            return written;
        }

        private void CheckOpen() {
            if (!IsOpen) throw new ObjectDisposedException("MapInfoExport", "the export has ended");
        }

        // Right after the failed call, on the same thread.
        private static PointwrightException Failed(string call, int code) {
            return new PointwrightException(call, code, NativeMethods.ThreadMessage());
        }

        // 0xRRGGBB to the host colour 0x00BBGGRR.
        internal static uint HostColor(int rgb) {
            return (uint)(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
        }

        // NUL-terminated texts in one growing buffer, pinned for a call.
        private sealed class Text {
            private readonly Encoding encoding;
            private byte[] bytes = new byte[256];
            private int length;
            private readonly List<int> offsets = new List<int>();

            internal Text(Encoding encoding) { this.encoding = encoding; }

            internal int Count {
                get { return offsets.Count; }
            }
            internal string Unmappable { get; private set; }

            internal void Clear() {
                length = 0;
                offsets.Clear();
            }

            internal int Mark() { return length; }

            internal void Rewind(int mark, int count) {
                length = mark;
                offsets.RemoveRange(count, offsets.Count - count);
            }

            // Adds a text (null: a null pointer); false, with Unmappable
            // saying why, when the encoding has no form for a character. A
            // U+0000, which would end the text early, is a blank, as the
            // library writes every control character of a value.
            internal bool Add(string value) {
                if (value == null) {
                    offsets.Add(-1);
                    return true;
                }
                if (value.IndexOf('\0') >= 0) value = value.Replace('\0', ' ');
                byte[] encoded = Encode(value);
                if (encoded == null) return false;
                int size = encoded.Length;
                if (length + size + 1 > bytes.Length)
                    Array.Resize(ref bytes, Math.Max(bytes.Length * 2, length + size + 1));
                Buffer.BlockCopy(encoded, 0, bytes, length, size);
                offsets.Add(length);
                length += size;
                bytes[length++] = 0;
                return true;
            }

            // The bytes of value, or null with Unmappable set. Every
            // character must read back as itself: some encoders (Mono's)
            // map a character the code page lacks onto a look-alike even
            // when asked to throw. With the replacement fallback each
            // character without a form becomes one "_".
            private byte[] Encode(string value) {
                byte[] encoded = Exact(value);
                if (encoded != null) return encoded;
                var kept = new StringBuilder(value.Length);
                for (int i = 0; i < value.Length;) {
                    int step = char.IsSurrogatePair(value, i) ? 2 : 1;
                    string character = value.Substring(i, step);
                    i += step;
                    if (Exact(character) != null) {
                        kept.Append(character);
                    } else if (encoding.EncoderFallback is EncoderReplacementFallback) {
                        kept.Append('_');
                    } else {
                        Unmappable = "\"" + character + "\" has no form in code page " +
                                     encoding.CodePage.ToString(CultureInfo.InvariantCulture);
                        return null;
                    }
                }
                encoded = Exact(kept.ToString());
                if (encoded == null)
                    Unmappable = "the text has no form in code page " +
                                 encoding.CodePage.ToString(CultureInfo.InvariantCulture);
                return encoded;
            }

            // The bytes of value when they read back as value, else null.
            private byte[] Exact(string value) {
                try {
                    byte[] encoded = encoding.GetBytes(value);
                    return encoding.GetString(encoded) == value ? encoded : null;
                } catch (EncoderFallbackException) {
                    return null;
                } catch (DecoderFallbackException) {
                    return null;
                }
            }

            internal Pinned Pin() { return new Pinned(this); }

            internal sealed class Pinned : IDisposable {
                private GCHandle pin;
                private readonly IntPtr start;
                private readonly Text text;

                internal Pinned(Text text) {
                    this.text = text;
                    pin = GCHandle.Alloc(text.bytes, GCHandleType.Pinned);
                    start = pin.AddrOfPinnedObject();
                }

                internal IntPtr Pointer(int i) {
                    int offset = text.offsets[i];
                    return offset < 0 ? IntPtr.Zero : IntPtr.Add(start, offset);
                }

                public void Dispose() { pin.Free(); }
            }
        }

        // Records converted to the arrays of ExportToMapInfoWriteMany.
        private sealed class Rows {
            private readonly Column[] columns;
            private readonly Text text;

            internal readonly MapPoint[] Points;
            internal readonly uint[] Colors;
            internal readonly double[] Numbers;
            private readonly IntPtr[] texts;

            internal Rows(Column[] columns, Encoding encoding, int capacity) {
                this.columns = columns;
                text = new Text(encoding);
                Points = new MapPoint[capacity];
                Colors = new uint[capacity];
                Numbers = new double[capacity * columns.Length];
                texts = new IntPtr[capacity * columns.Length];
            }

            internal int Count { get; private set; }

            internal void Clear() {
                Count = 0;
                text.Clear();
            }

            // Adds a record whole, or returns why it is refused and adds
            // nothing.
            internal string Add(double x, double y, int rgb, object[] values) {
                if (values.Length != columns.Length)
                    return values.Length + " values for " + columns.Length + " columns";
                int mark = text.Mark(), texted = text.Count, row = Count * columns.Length;
                for (int i = 0; i < columns.Length; ++i) {
                    string why = Convert(columns[i], values[i], out Numbers[row + i]);
                    if (why == null && columns[i].Kind == ColumnKind.Char &&
                        !text.Add(values[i] as string))
                        why = text.Unmappable;
                    else if (why == null && columns[i].Kind != ColumnKind.Char)
                        text.Add(null);
                    if (why != null) {
                        text.Rewind(mark, texted);
                        return "column " + i + " (" + columns[i].Name + "): " + why;
                    }
                }
                Points[Count] = new MapPoint(x, y);
                Colors[Count] = HostColor(rgb);
                ++Count;
                return null;
            }

            internal Pinned Pin() { return new Pinned(this); }

            internal sealed class Pinned : IDisposable {
                private readonly Text.Pinned pinned;
                internal readonly IntPtr[] Texts;

                internal Pinned(Rows rows) {
                    pinned = rows.text.Pin();
                    Texts = rows.texts;
                    for (int i = 0; i < rows.Count * rows.columns.Length; ++i)
                        Texts[i] = pinned.Pointer(i);
                }

                public void Dispose() { pinned.Dispose(); }
            }

            // The number the library takes for a value of the column's kind;
            // null when the value is accepted, else why not. Ranges (32 bits,
            // real dates) are the library's to check.
            private static string Convert(Column column, object value, out double number) {
                number = 0;
                bool none = value == null || value is DBNull;
                switch (column.Kind) {
                    case ColumnKind.Char:
                        if (none || value is string) return null;
                        if (value is char) return "a char column takes strings, not a Char";
                        break;
                    case ColumnKind.Integer:
                        if (none) {
                            number = double.NaN;
                            return null;
                        }
                        if (WholeNumber(value, out number)) return null;
                        break;
                    case ColumnKind.Float:
                        if (none) {
                            // No value, as double.NaN: the column's NAN.
                            number = double.NaN;
                            return null;
                        }
                        if (value is double)
                            number = (double)value;
                        else if (value is float)
                            number = (float)value;
                        else if (value is decimal)
                            number = (double)(decimal)value;
                        else if (!WholeNumber(value, out number))
                            break;
                        return null;
                    case ColumnKind.Date:
                        if (none) {
                            number = double.NaN;
                            return null;
                        }
                        if (value is DateTime) {
                            var date = (DateTime)value;
                            number = date.Year * 10000 + date.Month * 100 + date.Day;
                            return null;
                        }
                        break;
                    case ColumnKind.Logical:
                        if (none) {
                            number = double.NaN;
                            return null;
                        }
                        if (value is bool) {
                            number = (bool)value ? 1 : 0;
                            return null;
                        }
                        break;
                }
                return (column.Kind == ColumnKind.Integer ? "an " : "a ") +
                       column.Kind.ToString().ToLowerInvariant() + " column does not take " +
                       (none ? "null" : value.GetType().Name);
            }

            private static bool WholeNumber(object value, out double number) {
                if (value is int)
                    number = (int)value;
                else if (value is long)
                    number = (long)value;
                else if (value is short)
                    number = (short)value;
                else if (value is byte)
                    number = (byte)value;
                else if (value is sbyte)
                    number = (sbyte)value;
                else if (value is ushort)
                    number = (ushort)value;
                else if (value is uint)
                    number = (uint)value;
                else {
                    number = 0;
                    return false;
                }
                return true;
            }
        }
    }
}
