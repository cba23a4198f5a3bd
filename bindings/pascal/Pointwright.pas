{ Pointwright for Delphi and Free Pascal: the C interface of pointwright.h
  declared for Pascal, and a class over its handle interface.

    var
      Wells: TPointwrightExport;
    begin
      Wells := TPointwrightExport.Create('out\wells',
        [CharColumn('Name', 20), IntegerColumn('Depth'), DateColumn('Drilled')]);
      try
        Wells.Write(116.5, 39.9, clBlue, ['Well 1', 120, EncodeDate(2024, 5, 1)]);
        Wells.Commit;      // out\wells.tab; a failure raises EPointwright
      finally
        Wells.Free;        // rolls back an export neither committed nor rolled back
      end;
    end;

  One unit for Delphi 2009 and later (and the older ANSI versions) and Free
  Pascal 3.2 in any mode. The entry points are stdcall against the 32-bit
  Windows DLL and cdecl everywhere else, as the header declares them: a
  declaration with the other convention still writes correct files but
  corrupts the caller's stack. Every integer of the interface is Int32 or
  UInt32, never LongInt, which is 64 bits wide on Delphi's 64-bit POSIX
  targets.

  Text handed to the class is Unicode; the class converts it to the code
  page of the export's charset (WindowsSimpChinese, code page 936, unless
  the options name another). A character the charset lacks raises
  EPointwright naming the column, or becomes '_' when the options ask for
  that. File names go to the library as they are, in UTF-16 (ordinal 11):
  any name the file system takes, whatever the ANSI code page. }
unit Pointwright;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
  {$PACKRECORDS C}
{$ELSE}
  {$ALIGN 8}
{$ENDIF}

{$IFDEF MSWINDOWS}
  {$IFDEF CPU386}
    {$DEFINE PW_STDCALL}
  {$ENDIF}
{$ENDIF}

{$IFDEF FPC}
  {$IFDEF UNIX}
    { Free Pascal's own conversions between AnsiString and UnicodeString
      handle only ASCII on POSIX until cwstring installs its manager; the
      charsets themselves go through iconv directly (below), which reports
      the characters a charset lacks instead of guessing. }
    {$DEFINE PW_ICONV}
  {$ENDIF}
{$ELSE}
  {$IFNDEF MSWINDOWS}
    {$DEFINE PW_TENCODING}       { Delphi on POSIX }
  {$ENDIF}
{$ENDIF}

interface

uses
  {$IFDEF PW_ICONV}cwstring,{$ENDIF}
  SysUtils, Variants;

const
{$IFDEF MSWINDOWS}
  PointwrightLibrary = 'Pointwright.dll';
{$ELSE}
  {$IFDEF FPC}
  PointwrightLibrary = 'pointwright';          { linked as -lpointwright }
  {$ELSE}
  PointwrightLibrary = 'libpointwright.so';
  {$ENDIF}
{$ENDIF}

type
{$IFNDEF FPC}
  { Integer is 32 bits on every Delphi target; LongInt is not. }
  Int32 = Integer;
  UInt32 = Cardinal;
  {$IFNDEF UNICODE}
  UnicodeString = WideString;                   { Delphi before 2009 }
  {$ENDIF}
{$ENDIF}
  PInt32 = ^Int32;
  PUInt32 = ^UInt32;
  PPAnsiChar = ^PAnsiChar;

{ ---- The C interface, as pointwright.h declares it ---------------------- }

const
  { TColumnKind }
  PW_COLUMN_CHAR = 0;
  PW_COLUMN_INTEGER = 1;
  PW_COLUMN_FLOAT = 4;
  PW_COLUMN_DATE = 5;
  PW_COLUMN_LOGICAL = 6;

  { Codes the calls return (Windows system error codes); any other code is
    an operating-system code with the message 'I/O error <code>'. }
  PW_OK = 0;
  PW_ERROR_FILE_NOT_FOUND = 2;          { the converter produced no table }
  PW_ERROR_INVALID_FILENAME = 3;        { a folder of the path is missing }
  PW_ERROR_TOO_MANY_OPEN_FILES = 4;
  PW_ERROR_ACCESS_DENIED = 5;
  PW_ERROR_NOT_ENOUGH_MEMORY = 8;
  PW_ERROR_SHARING_VIOLATION = 32;      { another writer has the file open }
  PW_ERROR_INVALID_PARAMETER = 87;
  PW_ERROR_NO_EXPORT_OPEN = 103;
  PW_ERROR_DISK_FULL = 112;
  PW_ERROR_CONVERTER_NOT_FOUND = 126;
  PW_ERROR_CONVERTER_ENTRY_NOT_FOUND = 127;
  PW_ERROR_EXPORT_ALREADY_OPEN = 170;

type
  PMapPoint = ^TMapPoint;
  TMapPoint = record
    X: Double;
    Y: Double;
  end;

  PColumn = ^TColumn;
  TColumn = record
    Name: PAnsiChar;   { bytes in the export's charset; cleaned by the library }
    Kind: Int32;       { a PW_COLUMN_* kind }
    Width: Int32;      { char: 1 to 254 bytes; ignored for the other kinds }
  end;

  PExportOptions = ^TExportOptions;
  TExportOptions = record
    Size: Int32;            { SizeOf(TExportOptions) }
    Charset: PAnsiChar;     { a MapInfo charset name; nil: 'WindowsSimpChinese' }
    CoordSys: PAnsiChar;    { the clause after 'CoordSys ' in a .mif; nil: ' Earth Projection 1, 0' }
    SymbolShape: Int32;     { 31 to 67; 0: 39 }
    SymbolSize: Int32;      { 1 to 48 points; 0: 8 }
  end;

  { An open export of the handle interface; opaque. }
  PExport = type Pointer;

{ The classic four (ordinals 1 to 4): one export at a time. }
function ExportToMapInfoEnd(Commit, RemoveInterchange: Byte): Int32;
  {$IFDEF PW_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external PointwrightLibrary name 'ExportToMapInfoEnd';
function ExportToMapInfoAppend(Point: PMapPoint; Color: UInt32; Values: PDouble;
  ValueCount: Int32): Int32;
  {$IFDEF PW_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external PointwrightLibrary name 'ExportToMapInfoAppend';
function ExportToMapInfoBegin(FileName: PAnsiChar; FieldNames: PPAnsiChar;
  FieldCount: Int32): Int32;
  {$IFDEF PW_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external PointwrightLibrary name 'ExportToMapInfoBegin';
function ExportToMapInfoLastError(Buffer: PAnsiChar; BufferSize: Int32): Int32;
  {$IFDEF PW_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external PointwrightLibrary name 'ExportToMapInfoLastError';

{ The handle interface (ordinals 5 to 9): typed columns, any number of
  exports open at once. Numbers holds one Double per column, Texts one
  PAnsiChar per column (read for char columns only); see pointwright.h. }
function ExportToMapInfoOpen(FileName: PAnsiChar; Columns: PColumn; ColumnCount: Int32;
  out Export: PExport): Int32;
  {$IFDEF PW_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external PointwrightLibrary name 'ExportToMapInfoOpen';
function ExportToMapInfoWrite(Export: PExport; Point: PMapPoint; Color: UInt32;
  Numbers: PDouble; Texts: PPAnsiChar): Int32;
  {$IFDEF PW_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external PointwrightLibrary name 'ExportToMapInfoWrite';
function ExportToMapInfoWriteMany(Export: PExport; Count: Int32; Points: PMapPoint;
  Colors: PUInt32; Numbers: PDouble; Texts: PPAnsiChar; Written: PInt32): Int32;
  {$IFDEF PW_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external PointwrightLibrary name 'ExportToMapInfoWriteMany';
function ExportToMapInfoClose(Export: PExport; Commit, RemoveInterchange: Byte): Int32;
  {$IFDEF PW_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external PointwrightLibrary name 'ExportToMapInfoClose';
function ExportToMapInfoThreadError(Buffer: PAnsiChar; BufferSize: Int32): Int32;
  {$IFDEF PW_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external PointwrightLibrary name 'ExportToMapInfoThreadError';

{ Ordinal 10: Open with a charset, a coordinate system and a symbol. A nil
  Options is ExportToMapInfoOpen. }
function ExportToMapInfoOpenEx(FileName: PAnsiChar; Columns: PColumn; ColumnCount: Int32;
  Options: PExportOptions; out Export: PExport): Int32;
  {$IFDEF PW_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external PointwrightLibrary name 'ExportToMapInfoOpenEx';

{ Ordinal 11: OpenEx with the file name in NUL-terminated UTF-16 (nil is
  ''), for names outside the ANSI code page; on POSIX the library makes it
  UTF-8. WideChar is a UTF-16 unit in Delphi and Free Pascal on every
  target. A surrogate without its pair gets 87 before anything is
  created. }
function ExportToMapInfoOpenExW(FileName: PWideChar; Columns: PColumn; ColumnCount: Int32;
  Options: PExportOptions; out Export: PExport): Int32;
  {$IFDEF PW_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external PointwrightLibrary name 'ExportToMapInfoOpenExW';

{ ---- The class ----------------------------------------------------------- }

type
  { The DLL's colour, 0x00BBGGRR: the same values as the VCL's and the
    LCL's TColor (clRed, RGB(...)), to which it is assignment-compatible.
    System colours (clBtnFace and the other negative values) are refused:
    pass ColorToRGB(Color). }
  TColor = -$7FFFFFFF - 1..$7FFFFFFF;

  { A failed call. Code is the library's (a Windows system error code, as
    listed in pointwright.h; 87 for a value or argument the class refuses
    itself), Message the library's message for the calling thread or the
    class's reason, Call the entry point ('' when the class refused the
    call before making it). }
  EPointwright = class(Exception)
  private
    FCode: Int32;
    FCall: string;
    FWritten: Int32;
  public
    constructor Create(ACode: Int32; const AMessage: string; const ACall: string = ''); overload;
    property Code: Int32 read FCode;
    property Call: string read FCall;
    { WriteMany: the records of the batch written before the one that
      failed (that record's index in the batch). 0 for the other calls. }
    property Written: Int32 read FWritten;
  end;

  TPointwrightColumn = record
    Name: UnicodeString;
    Kind: Int32;
    Width: Int32;
  end;

  { The options of an export; DefaultExportOptions gives the defaults, so
    start from it. }
  TPointwrightOptions = record
    Charset: string;            { a MapInfo charset name; '': WindowsSimpChinese }
    CoordSys: string;           { the clause after 'CoordSys '; '': longitude/latitude (WGS 84) }
    SymbolShape: Int32;         { 31 to 67; 0: 39 }
    SymbolSize: Int32;          { 1 to 48 points; 0: 8 }
    ReplaceUnmappable: Boolean; { a character the charset lacks becomes '_' instead of raising }
  end;

  TPointwrightExport = class
  private
    FHandle: PExport;
    FColumns: array of TPointwrightColumn;
    FCharset: string;
    FCodePage: Int32;
    FConverter: Pointer;
{$IFDEF PW_TENCODING}
    FEncoding: TEncoding;
{$ENDIF}
    FReplace: Boolean;
    FWritten: Int64;
    FNumbers: array of Double;
    FTexts: array of PAnsiChar;
    FKeep: array of AnsiString;
    procedure CheckOpen(const Call: string);
    procedure ConvertValue(const Value: Variant; Column, Row: Integer; var Number: Double;
      var Text: PAnsiChar; var Keep: AnsiString);
    function Lacks(const Text: UnicodeString; At: Integer; const What: string): EPointwright;
    function Encode(const Text: UnicodeString; const What: string): AnsiString;
    procedure Close(Commit, RemoveInterchange: Boolean);
  public
    { Opens FileName's pair (the extension becomes .mif, the .mid goes
      beside it; missing folders are created) with the columns in order.
      The name is passed in UTF-16, through ExportToMapInfoOpenExW. }
    constructor Create(const FileName: UnicodeString;
      const Columns: array of TPointwrightColumn); overload;
    constructor Create(const FileName: UnicodeString; const Columns: array of TPointwrightColumn;
      const Options: TPointwrightOptions); overload;
    { Rolls back an export that was neither committed nor rolled back. }
    destructor Destroy; override;
    { Writes one record, all or nothing: one value per column, in column
      order. Char columns take strings; integer, float and logical columns
      numbers and Booleans (True is 1); date columns TDateTime (its date);
      Null is no value in any column (empty text for char). A value the
      library refuses (a fraction in an integer column) raises with 87, the
      record is written to neither file and the export goes on. }
    procedure Write(X, Y: Double; Color: TColor; const Values: array of Variant);
    { Writes Length(Points) records in one call: Colors one per point, or
      none for black; Values row after row, Length(Points) x column count.
      Every value is converted first, so a value the class refuses writes
      nothing. Returns the number written; on a failure the library
      reports, EPointwright.Written records of the batch are in the files. }
    function WriteMany(const Points: array of TMapPoint; const Colors: array of TColor;
      const Values: array of Variant): Int32;
    { Ends the export and converts the pair into a table beside it;
      RemoveInterchange then deletes the pair. The export is over whatever
      the outcome: a failed conversion keeps the pair. }
    procedure Commit(RemoveInterchange: Boolean = False);
    { Ends the export and deletes the pair. }
    procedure Rollback;
    property Handle: PExport read FHandle;
    property Charset: string read FCharset;
    property CodePage: Int32 read FCodePage;
    { Records written so far. }
    property Written: Int64 read FWritten;
  end;

function CharColumn(const Name: UnicodeString; Width: Int32): TPointwrightColumn;
function IntegerColumn(const Name: UnicodeString): TPointwrightColumn;
function FloatColumn(const Name: UnicodeString): TPointwrightColumn;
function DateColumn(const Name: UnicodeString): TPointwrightColumn;
function LogicalColumn(const Name: UnicodeString): TPointwrightColumn;

function DefaultExportOptions: TPointwrightOptions;
function MapPoint(X, Y: Double): TMapPoint;

{ The code page of a MapInfo charset name (any case; '' is
  WindowsSimpChinese), or 0 for a name the library does not take. }
function CharsetCodePage(const Charset: string): Int32;

implementation

{ ---- Charsets ------------------------------------------------------------ }

type
  TCharset = record
    Name: string;
    CodePage: Int32;
    Iconv: string;      { glibc's name for the code page }
  end;

const
  DefaultCharset = 'WindowsSimpChinese';

  { The MapInfo charsets the library takes: single-byte, or one of the four
    double-byte code pages. Neutral declares no encoding at all, so only
    ASCII text is sure to be read as it was meant. }
  Charsets: array[0..32] of TCharset = (
    (Name: 'Neutral'; CodePage: 20127; Iconv: 'ASCII'),
    (Name: 'ISO8859_1'; CodePage: 28591; Iconv: 'ISO-8859-1'),
    (Name: 'ISO8859_2'; CodePage: 28592; Iconv: 'ISO-8859-2'),
    (Name: 'ISO8859_3'; CodePage: 28593; Iconv: 'ISO-8859-3'),
    (Name: 'ISO8859_4'; CodePage: 28594; Iconv: 'ISO-8859-4'),
    (Name: 'ISO8859_5'; CodePage: 28595; Iconv: 'ISO-8859-5'),
    (Name: 'ISO8859_6'; CodePage: 28596; Iconv: 'ISO-8859-6'),
    (Name: 'ISO8859_7'; CodePage: 28597; Iconv: 'ISO-8859-7'),
    (Name: 'ISO8859_8'; CodePage: 28598; Iconv: 'ISO-8859-8'),
    (Name: 'ISO8859_9'; CodePage: 28599; Iconv: 'ISO-8859-9'),
    (Name: 'WindowsLatin1'; CodePage: 1252; Iconv: 'CP1252'),
    (Name: 'WindowsLatin2'; CodePage: 1250; Iconv: 'CP1250'),
    (Name: 'WindowsArabic'; CodePage: 1256; Iconv: 'CP1256'),
    (Name: 'WindowsCyrillic'; CodePage: 1251; Iconv: 'CP1251'),
    (Name: 'WindowsGreek'; CodePage: 1253; Iconv: 'CP1253'),
    (Name: 'WindowsHebrew'; CodePage: 1255; Iconv: 'CP1255'),
    (Name: 'WindowsTurkish'; CodePage: 1254; Iconv: 'CP1254'),
    (Name: 'WindowsBalticRim'; CodePage: 1257; Iconv: 'CP1257'),
    (Name: 'WindowsTradChinese'; CodePage: 950; Iconv: 'CP950'),
    (Name: 'WindowsSimpChinese'; CodePage: 936; Iconv: 'CP936'),
    (Name: 'WindowsJapanese'; CodePage: 932; Iconv: 'CP932'),
    (Name: 'WindowsKorean'; CodePage: 949; Iconv: 'CP949'),
    (Name: 'CodePage437'; CodePage: 437; Iconv: 'CP437'),
    (Name: 'CodePage850'; CodePage: 850; Iconv: 'CP850'),
    (Name: 'CodePage852'; CodePage: 852; Iconv: 'CP852'),
    (Name: 'CodePage855'; CodePage: 855; Iconv: 'CP855'),
    (Name: 'CodePage857'; CodePage: 857; Iconv: 'CP857'),
    (Name: 'CodePage860'; CodePage: 860; Iconv: 'CP860'),
    (Name: 'CodePage861'; CodePage: 861; Iconv: 'CP861'),
    (Name: 'CodePage863'; CodePage: 863; Iconv: 'CP863'),
    (Name: 'CodePage864'; CodePage: 864; Iconv: 'CP864'),
    (Name: 'CodePage865'; CodePage: 865; Iconv: 'CP865'),
    (Name: 'CodePage869'; CodePage: 869; Iconv: 'CP869'));

function FindCharset(const Name: string): Integer;
var
  Wanted: string;
  I: Integer;
begin
  Wanted := Name;
  if Wanted = '' then
    Wanted := DefaultCharset;
  for I := Low(Charsets) to High(Charsets) do
    if SameText(Charsets[I].Name, Wanted) then
    begin
      Result := I;
      Exit;
    end;
  Result := -1;
end;

function CharsetCodePage(const Charset: string): Int32;
var
  I: Integer;
begin
  I := FindCharset(Charset);
  if I < 0 then
    Result := 0
  else
    Result := Charsets[I].CodePage;
end;

{ ---- Conversion of Unicode text to a code page --------------------------- }

function IsPairAt(const Text: UnicodeString; I: Integer): Boolean;
begin
  Result := (I < Length(Text)) and (Ord(Text[I]) >= $D800) and (Ord(Text[I]) <= $DBFF) and
    (Ord(Text[I + 1]) >= $DC00) and (Ord(Text[I + 1]) <= $DFFF);
end;

function CodePointAt(const Text: UnicodeString; I: Integer): Cardinal;
begin
  if IsPairAt(Text, I) then
    Result := $10000 + ((Cardinal(Ord(Text[I])) - $D800) shl 10) + (Cardinal(Ord(Text[I + 1])) - $DC00)
  else
    Result := Ord(Text[I]);
end;

{$IFDEF MSWINDOWS}
type
  PPwLongBool = ^LongBool;

const
  WC_NO_BEST_FIT_CHARS = $400;

function WideCharToMultiByte(CodePage, Flags: UInt32; WideText: PWideChar; WideLength: Int32;
  Bytes: PAnsiChar; ByteLength: Int32; DefaultChar: PAnsiChar; UsedDefault: PPwLongBool): Int32;
  stdcall; external 'kernel32.dll' name 'WideCharToMultiByte';

{ Units UTF-16 units at Source in the code page at Target, or 0 when one
  of them has no form there. A best fit ('a' for 'ā') counts as none: it
  would change the text without a word. }
function Convert(CodePage: UInt32; Source: PWideChar; Units: Integer; Target: PAnsiChar;
  Room: Integer): Integer;
var
  Used: LongBool;
begin
  Used := False;
  Result := WideCharToMultiByte(CodePage, WC_NO_BEST_FIT_CHARS, Source, Units, Target, Room,
    nil, @Used);
  if Used then
    Result := 0;
end;

{ Text in the code page, or False with Lacking at the first character it
  lacks. }
function ToCodePage(Converter: Pointer; CodePage: UInt32; const Text: UnicodeString;
  Replace: Boolean; var Bytes: AnsiString; var Lacking: Integer): Boolean;
var
  Count, I, Step, Size: Integer;
  One: array[0..7] of AnsiChar;
begin
  Result := True;
  Lacking := 0;
  if Text = '' then
  begin
    Bytes := '';
    Exit;
  end;
  { At most two bytes per UTF-16 unit in every code page of the table. }
  SetLength(Bytes, 2 * Length(Text));
  Count := Convert(CodePage, PWideChar(Text), Length(Text), PAnsiChar(Bytes), Length(Bytes));
  if Count > 0 then
  begin
    SetLength(Bytes, Count);
    Exit;
  end;
  { Some character is lacking: one at a time, to find it or replace it. }
  Size := 0;
  I := 1;
  while I <= Length(Text) do
  begin
    if IsPairAt(Text, I) then
      Step := 2
    else
      Step := 1;
    Count := Convert(CodePage, @Text[I], Step, @One[0], SizeOf(One));
    if Count <= 0 then
    begin
      if not Replace then
      begin
        Lacking := I;
        Result := False;
        Exit;
      end;
      One[0] := '_';
      Count := 1;
    end;
    Move(One[0], Bytes[Size + 1], Count);
    Inc(Size, Count);
    Inc(I, Step);
  end;
  SetLength(Bytes, Size);
end;
{$ENDIF}

{$IFDEF PW_ICONV}
function iconv_open(ToCode, FromCode: PAnsiChar): Pointer; cdecl; external 'c' name 'iconv_open';
function iconv(Handle: Pointer; InBuffer: PPAnsiChar; InLeft: PSizeUInt; OutBuffer: PPAnsiChar;
  OutLeft: PSizeUInt): SizeUInt; cdecl; external 'c' name 'iconv';
function iconv_close(Handle: Pointer): Int32; cdecl; external 'c' name 'iconv_close';

const
  NoConverter = Pointer(PtrInt(-1));
  {$IFDEF ENDIAN_BIG}
  UnicodeName = 'UTF-16BE';
  {$ELSE}
  UnicodeName = 'UTF-16LE';
  {$ENDIF}

type
  { Both ways between UTF-16 and the code page: a character counts as held
    only when its bytes read back as itself, since glibc's converters map
    some characters a code page lacks onto look-alikes without an error
    (code page 932: U+00A5 onto "\", U+301C onto U+FF5E). }
  PIconvPair = ^TIconvPair;
  TIconvPair = record
    Forward, Back: Pointer;
  end;

{ Converts Size bytes at Source whole through Handle into Output; False when
  a sequence has no form on the other side. }
function ConvertWhole(Handle: Pointer; Source: PAnsiChar; Size: SizeUInt;
  var Output: AnsiString): Boolean;
var
  Target: PAnsiChar;
  TargetLeft: SizeUInt;
begin
  { At most two bytes per UTF-16 unit in every code page of the table, and
    one UTF-16 unit per byte of it. }
  SetLength(Output, 2 * Size + 8);
  Target := PAnsiChar(Output);
  TargetLeft := Length(Output);
  iconv(Handle, nil, nil, nil, nil);
  Result := (iconv(Handle, @Source, @Size, @Target, @TargetLeft) <> SizeUInt(-1)) and
    (iconv(Handle, nil, nil, @Target, @TargetLeft) <> SizeUInt(-1));
  SetLength(Output, Target - PAnsiChar(Output));
end;

{ The bytes of Count UTF-16 units at Source, when they read back as them. }
function Exact(Pair: PIconvPair; Source: PUnicodeChar; Count: Integer;
  var Bytes: AnsiString): Boolean;
var
  Back: AnsiString;
begin
  Result := ConvertWhole(Pair^.Forward, PAnsiChar(Source), 2 * Count, Bytes) and
    ConvertWhole(Pair^.Back, PAnsiChar(Bytes), Length(Bytes), Back) and
    (Length(Back) = 2 * Count) and CompareMem(PAnsiChar(Back), Source, 2 * Count);
end;

function ToCodePage(Converter: Pointer; CodePage: UInt32; const Text: UnicodeString;
  Replace: Boolean; var Bytes: AnsiString; var Lacking: Integer): Boolean;
var
  One: AnsiString;
  I, Step: Integer;
begin
  Result := True;
  Lacking := 0;
  if Text = '' then
  begin
    Bytes := '';
    Exit;
  end;
  if Exact(PIconvPair(Converter), PUnicodeChar(Text), Length(Text), Bytes) then
    Exit;
  { Some character is lacking: one at a time, to find it or replace it. }
  Bytes := '';
  I := 1;
  while I <= Length(Text) do
  begin
    if IsPairAt(Text, I) then
      Step := 2
    else
      Step := 1;
    if not Exact(PIconvPair(Converter), @Text[I], Step, One) then
    begin
      if not Replace then
      begin
        Lacking := I;
        Result := False;
        Exit;
      end;
      One := '_';
    end;
    Bytes := Bytes + One;
    Inc(I, Step);
  end;
end;
{$ENDIF}

{$IFDEF PW_TENCODING}
{ Delphi on POSIX: the RTL's conversion substitutes what it cannot map, so
  a round trip tells whether the text survived. }
function ToCodePage(Converter: Pointer; CodePage: UInt32; const Text: UnicodeString;
  Replace: Boolean; var Bytes: AnsiString; var Lacking: Integer): Boolean;
var
  Encoding: TEncoding;
  Chunk: TBytes;
  I, Step: Integer;
  One: UnicodeString;
begin
  Result := True;
  Lacking := 0;
  Bytes := '';
  Encoding := TEncoding(Converter);
  Chunk := Encoding.GetBytes(Text);
  if Encoding.GetString(Chunk) <> Text then
  begin
    SetLength(Chunk, 0);
    I := 1;
    while I <= Length(Text) do
    begin
      if IsPairAt(Text, I) then
        Step := 2
      else
        Step := 1;
      One := Copy(Text, I, Step);
      if Encoding.GetString(Encoding.GetBytes(One)) <> One then
      begin
        if not Replace then
        begin
          Lacking := I;
          Result := False;
          Exit;
        end;
        One := '_';
      end;
      Chunk := Chunk + Encoding.GetBytes(One);
      Inc(I, Step);
    end;
  end;
  SetLength(Bytes, Length(Chunk));
  if Length(Chunk) > 0 then
    Move(Chunk[0], Bytes[1], Length(Chunk));
end;
{$ENDIF}

{$IFDEF PW_ICONV}
function OpenConverter(Charset: Integer): Pointer;
var
  Pair: PIconvPair;
  Name: AnsiString;
begin
  Result := nil;
  Name := AnsiString(Charsets[Charset].Iconv);
  New(Pair);
  Pair^.Forward := iconv_open(PAnsiChar(Name), UnicodeName);
  Pair^.Back := iconv_open(UnicodeName, PAnsiChar(Name));
  if (Pair^.Forward <> NoConverter) and (Pair^.Back <> NoConverter) then
  begin
    Result := Pair;
    Exit;
  end;
  if Pair^.Forward <> NoConverter then
    iconv_close(Pair^.Forward);
  if Pair^.Back <> NoConverter then
    iconv_close(Pair^.Back);
  Dispose(Pair);
end;
{$ENDIF}

{ ---- The class ----------------------------------------------------------- }

constructor EPointwright.Create(ACode: Int32; const AMessage: string; const ACall: string);
begin
  inherited Create(AMessage);
  FCode := ACode;
  FCall := ACall;
end;

{ The calling thread's code and message from the library, after Call
  failed with Code. }
function Failure(const Call: string; Code: Int32): EPointwright;
var
  Buffer: array[0..511] of AnsiChar;
begin
  Buffer[0] := #0;
  ExportToMapInfoThreadError(@Buffer[0], SizeOf(Buffer));
  Result := EPointwright.Create(Code, string(AnsiString(PAnsiChar(@Buffer[0]))), Call);
end;

function Refused(const Why: string): EPointwright;
begin
  Result := EPointwright.Create(PW_ERROR_INVALID_PARAMETER, 'Invalid parameter: ' + Why);
end;

function MakeColumn(const Name: UnicodeString; Kind, Width: Int32): TPointwrightColumn;
begin
  Result.Name := Name;
  Result.Kind := Kind;
  Result.Width := Width;
end;

function CharColumn(const Name: UnicodeString; Width: Int32): TPointwrightColumn;
begin
  Result := MakeColumn(Name, PW_COLUMN_CHAR, Width);
end;

function IntegerColumn(const Name: UnicodeString): TPointwrightColumn;
begin
  Result := MakeColumn(Name, PW_COLUMN_INTEGER, 0);
end;

function FloatColumn(const Name: UnicodeString): TPointwrightColumn;
begin
  Result := MakeColumn(Name, PW_COLUMN_FLOAT, 0);
end;

function DateColumn(const Name: UnicodeString): TPointwrightColumn;
begin
  Result := MakeColumn(Name, PW_COLUMN_DATE, 0);
end;

function LogicalColumn(const Name: UnicodeString): TPointwrightColumn;
begin
  Result := MakeColumn(Name, PW_COLUMN_LOGICAL, 0);
end;

function DefaultExportOptions: TPointwrightOptions;
begin
  Result.Charset := '';
  Result.CoordSys := '';
  Result.SymbolShape := 0;
  Result.SymbolSize := 0;
  Result.ReplaceUnmappable := False;
end;

function MapPoint(X, Y: Double): TMapPoint;
begin
  Result.X := X;
  Result.Y := Y;
end;

function ColorValue(Color: TColor): UInt32;
begin
  if (Color < 0) or (Color > $FFFFFF) then
    raise Refused(Format('Color: $%.8X is not an RGB colour (a system colour? pass ColorToRGB)',
      [Cardinal(Color)]));
  Result := UInt32(Color);
end;

function NoValue: Double;
var
  Bits: Int64;
begin
  Bits := $7FF8000000000000;    { a quiet NaN }
  Move(Bits, Result, SizeOf(Result));
end;

constructor TPointwrightExport.Create(const FileName: UnicodeString;
  const Columns: array of TPointwrightColumn);
begin
  Create(FileName, Columns, DefaultExportOptions);
end;

constructor TPointwrightExport.Create(const FileName: UnicodeString;
  const Columns: array of TPointwrightColumn; const Options: TPointwrightOptions);
var
  Charset, I, Code: Integer;
  Raw: array of TColumn;
  Names: array of AnsiString;
  CharsetName, CoordSys: AnsiString;
  RawOptions: TExportOptions;
begin
  inherited Create;
  Charset := FindCharset(Options.Charset);
  if Charset < 0 then
    raise Refused('Charset: ' + Options.Charset + ' is not a charset the library takes');
  FCharset := Charsets[Charset].Name;
  FCodePage := Charsets[Charset].CodePage;
  FReplace := Options.ReplaceUnmappable;
{$IFDEF PW_ICONV}
  FConverter := OpenConverter(Charset);
  if FConverter = nil then
    raise Refused('Charset: this system cannot convert text to code page ' + IntToStr(FCodePage));
{$ENDIF}
{$IFDEF PW_TENCODING}
  FEncoding := TEncoding.GetEncoding(FCodePage);
  FConverter := Pointer(FEncoding);
{$ENDIF}
  SetLength(FColumns, Length(Columns));
  SetLength(Raw, Length(Columns));
  SetLength(Names, Length(Columns));
  for I := 0 to High(Columns) do
  begin
    FColumns[I] := Columns[I];
    Names[I] := Encode(Columns[I].Name, Format('column %d name', [I + 1]));
    Raw[I].Name := PAnsiChar(Names[I]);
    Raw[I].Kind := Columns[I].Kind;
    Raw[I].Width := Columns[I].Width;
  end;
  SetLength(FNumbers, Length(Columns) + 1);
  SetLength(FTexts, Length(Columns) + 1);
  SetLength(FKeep, Length(Columns));

  FillChar(RawOptions, SizeOf(RawOptions), 0);
  RawOptions.Size := SizeOf(RawOptions);
  if Options.Charset <> '' then
  begin
    CharsetName := AnsiString(Options.Charset);
    RawOptions.Charset := PAnsiChar(CharsetName);
  end;
  if Options.CoordSys <> '' then
  begin
    CoordSys := Encode(UnicodeString(Options.CoordSys), 'CoordSys');
    RawOptions.CoordSys := PAnsiChar(CoordSys);
  end;
  RawOptions.SymbolShape := Options.SymbolShape;
  RawOptions.SymbolSize := Options.SymbolSize;
  Code := ExportToMapInfoOpenExW(PWideChar(FileName), PColumn(Raw), Length(Raw), @RawOptions,
    FHandle);
  if Code <> PW_OK then
  begin
    FHandle := nil;
    raise Failure('ExportToMapInfoOpenExW', Code);
  end;
end;

destructor TPointwrightExport.Destroy;
begin
  if FHandle <> nil then
    ExportToMapInfoClose(FHandle, 0, 0);
  FHandle := nil;
{$IFDEF PW_ICONV}
  if FConverter <> nil then
  begin
    iconv_close(PIconvPair(FConverter)^.Forward);
    iconv_close(PIconvPair(FConverter)^.Back);
    Dispose(PIconvPair(FConverter));
  end;
{$ENDIF}
{$IFDEF PW_TENCODING}
  FEncoding.Free;
{$ENDIF}
  inherited Destroy;
end;

function TPointwrightExport.Lacks(const Text: UnicodeString; At: Integer;
  const What: string): EPointwright;
begin
  Result := Refused(Format('%s: character U+%.4X is not in %s (code page %d)',
    [What, CodePointAt(Text, At), FCharset, FCodePage]));
end;

{ Text with each U+0000, which would end it early, as a blank, as the
  library writes every control character of a value. }
function WithoutNul(const Text: UnicodeString): UnicodeString;
var
  I: Integer;
begin
  Result := Text;
  for I := 1 to Length(Result) do
    if Result[I] = #0 then
      Result[I] := ' ';
end;

function TPointwrightExport.Encode(const Text: UnicodeString; const What: string): AnsiString;
var
  Lacking: Integer;
begin
  Result := '';
  if not ToCodePage(FConverter, FCodePage, WithoutNul(Text), FReplace, Result, Lacking) then
    raise Lacks(Text, Lacking, What);
end;

procedure TPointwrightExport.CheckOpen(const Call: string);
begin
  if FHandle = nil then
    raise EPointwright.Create(PW_ERROR_NO_EXPORT_OPEN,
      'I/O error 103: the export is committed or rolled back', Call);
end;

function Describe(const Value: Variant): string;
begin
  case VarType(Value) and varTypeMask of
    varEmpty: Result := 'Unassigned (use Null for no value)';
    varBoolean: Result := 'a Boolean';
    varDate: Result := 'a TDateTime';
    varString, varOleStr{$IF Defined(FPC) or Defined(UNICODE)}, varUString{$IFEND}: Result := 'a string';
  else
    Result := 'a value of variant type ' + IntToStr(VarType(Value));
  end;
end;

procedure TPointwrightExport.ConvertValue(const Value: Variant; Column, Row: Integer;
  var Number: Double; var Text: PAnsiChar; var Keep: AnsiString);
var
  Kind: Int32;
  Year, Month, Day: Word;
  Stamp: TDateTime;
  Unicode: UnicodeString;
  Lacking: Integer;

  function Where: string;
  begin
    Result := Format('column %d (%s)', [Column + 1, string(FColumns[Column].Name)]);
    if Row >= 0 then
      Result := Format('record %d, %s', [Row, Result]);
  end;

begin
  Kind := FColumns[Column].Kind;
  Number := NoValue;
  Text := nil;
  if VarIsNull(Value) then
    Exit;
  case VarType(Value) and varTypeMask of
    varString, varOleStr{$IF Defined(FPC) or Defined(UNICODE)}, varUString{$IFEND}:
      if Kind = PW_COLUMN_CHAR then
      begin
        { The place is put into words only for a message. }
        Unicode := WithoutNul(UnicodeString(Value));
        if not ToCodePage(FConverter, FCodePage, Unicode, FReplace, Keep, Lacking) then
          raise Lacks(Unicode, Lacking, Where);
        Text := PAnsiChar(Keep);
        Exit;
      end;
    varSmallint, varInteger, varSingle, varDouble, varCurrency, varShortInt, varByte, varWord,
    varLongWord, varInt64{$IF Defined(FPC) or Defined(UNICODE)}, varUInt64{$IFEND}:
      if (Kind = PW_COLUMN_INTEGER) or (Kind = PW_COLUMN_FLOAT) or (Kind = PW_COLUMN_LOGICAL) then
      begin
        Number := Value;
        Exit;
      end;
    varBoolean:
      if (Kind = PW_COLUMN_INTEGER) or (Kind = PW_COLUMN_FLOAT) or (Kind = PW_COLUMN_LOGICAL) then
      begin
        if Boolean(Value) then
          Number := 1
        else
          Number := 0;
        Exit;
      end;
    varDate:
      if Kind = PW_COLUMN_DATE then
      begin
        Stamp := VarToDateTime(Value);
        { 0001-01-01 to 9999-12-31, the years a table holds; NaN fails both. }
        if not ((Stamp >= -693593.0) and (Stamp < 2958466.0)) then
          raise Refused(Where + ': the date is outside the years 1 to 9999');
        DecodeDate(Stamp, Year, Month, Day);
        Number := Int32(Year) * 10000 + Int32(Month) * 100 + Day;
        Exit;
      end;
  end;
  case Kind of
    PW_COLUMN_CHAR: raise Refused(Where + ': a char column takes a string, not ' + Describe(Value));
    PW_COLUMN_DATE: raise Refused(Where + ': a date column takes a TDateTime, not ' + Describe(Value));
  else
    raise Refused(Where + ': a numeric column takes a number or a Boolean, not ' + Describe(Value));
  end;
end;

procedure TPointwrightExport.Write(X, Y: Double; Color: TColor; const Values: array of Variant);
var
  Point: TMapPoint;
  Rgb: UInt32;
  I, Code: Integer;
begin
  CheckOpen('ExportToMapInfoWrite');
  Rgb := ColorValue(Color);
  if Length(Values) <> Length(FColumns) then
    raise Refused(Format('%d values for %d columns', [Length(Values), Length(FColumns)]));
  for I := 0 to High(FColumns) do
    ConvertValue(Values[I], I, -1, FNumbers[I], FTexts[I], FKeep[I]);
  Point.X := X;
  Point.Y := Y;
  Code := ExportToMapInfoWrite(FHandle, @Point, Rgb, @FNumbers[0], @FTexts[0]);
  for I := 0 to High(FKeep) do
    FKeep[I] := '';
  if Code <> PW_OK then
    raise Failure('ExportToMapInfoWrite', Code);
  Inc(FWritten);
end;

function TPointwrightExport.WriteMany(const Points: array of TMapPoint;
  const Colors: array of TColor; const Values: array of Variant): Int32;
var
  Count, ColumnCount, Row, Column, Cell, Code: Integer;
  Rgb: array of UInt32;
  Numbers: array of Double;
  Texts: array of PAnsiChar;
  Keep: array of AnsiString;
  Done: Int32;
  ColorPointer: PUInt32;
  Error: EPointwright;
begin
  CheckOpen('ExportToMapInfoWriteMany');
  Count := Length(Points);
  ColumnCount := Length(FColumns);
  if (Length(Colors) <> 0) and (Length(Colors) <> Count) then
    raise Refused(Format('%d colours for %d points', [Length(Colors), Count]));
  if Length(Values) <> Count * ColumnCount then
    raise Refused(Format('%d values for %d points of %d columns', [Length(Values), Count,
      ColumnCount]));
  Result := 0;
  if Count = 0 then
    Exit;
  ColorPointer := nil;
  if Length(Colors) > 0 then
  begin
    SetLength(Rgb, Count);
    for Row := 0 to Count - 1 do
      Rgb[Row] := ColorValue(Colors[Row]);
    ColorPointer := @Rgb[0];
  end;
  SetLength(Numbers, Count * ColumnCount + 1);
  SetLength(Texts, Count * ColumnCount + 1);
  SetLength(Keep, Count * ColumnCount + 1);
  for Row := 0 to Count - 1 do
    for Column := 0 to ColumnCount - 1 do
    begin
      Cell := Row * ColumnCount + Column;
      ConvertValue(Values[Cell], Column, Row, Numbers[Cell], Texts[Cell], Keep[Cell]);
    end;
  Done := 0;
  Code := ExportToMapInfoWriteMany(FHandle, Count, @Points[0], ColorPointer, @Numbers[0],
    @Texts[0], @Done);
  Inc(FWritten, Done);
  Result := Done;
  if Code <> PW_OK then
  begin
    Error := Failure('ExportToMapInfoWriteMany', Code);
    Error.FWritten := Done;
    raise Error;
  end;
end;

procedure TPointwrightExport.Close(Commit, RemoveInterchange: Boolean);
var
  Export: PExport;
  Code: Int32;
begin
  CheckOpen('ExportToMapInfoClose');
  { Close frees the handle whatever it returns. }
  Export := FHandle;
  FHandle := nil;
  Code := ExportToMapInfoClose(Export, Ord(Commit), Ord(RemoveInterchange));
  if Code <> PW_OK then
    raise Failure('ExportToMapInfoClose', Code);
end;

procedure TPointwrightExport.Commit(RemoveInterchange: Boolean);
begin
  Close(True, RemoveInterchange);
end;

procedure TPointwrightExport.Rollback;
begin
  Close(False, False);
end;

end.
