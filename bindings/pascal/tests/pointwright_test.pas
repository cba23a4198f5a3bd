{ The Pascal unit against the built library: the class's files against
  those the C twin wrote through pointwright.h, every error with its code,
  rollback, file names, and (32-bit Windows) the stack after every entry
  point.

    pointwright_test <work folder> <the C twin's folder> }
program pointwright_test;

{$IFDEF FPC}
  {$MODE DELPHI}
  { string is UnicodeString, as in Delphi 2009 and later. }
  {$MODESWITCH UNICODESTRINGS}
  {$CODEPAGE UTF8}
  {$IFDEF CPU386}
    {$ASMMODE INTEL}
  {$ENDIF}
{$ENDIF}
{$IFDEF MSWINDOWS}
  {$APPTYPE CONSOLE}
{$ENDIF}

uses
  SysUtils, Variants, Pointwright;

var
  Passed, Failed: Integer;
  Work, Twin: string;

procedure Check(Condition: Boolean; const What: string);
begin
  if Condition then
    Inc(Passed)
  else
  begin
    Inc(Failed);
    WriteLn('FAILED: ', What);
  end;
end;

{ Free Pascal's IntToStr and Format give AnsiStrings in every mode. }
function Str(N: Int64): string;
begin
  Result := string(IntToStr(N));
end;

{ The exception a test expected: its code, the entry point that failed
  ('' when the unit refused the call itself) and a part of its message. }
procedure Expect(E: Exception; Code: Int32; const Call, Part, What: string);
var
  Message, Called: string;
begin
  { Free Pascal's Exception.Message is an AnsiString in every mode. }
  Message := string(E.Message);
  if not (E is EPointwright) then
  begin
    Check(False, What + ': EPointwright, got ' + string(E.ClassName) + ': ' + Message);
    Exit;
  end;
  Called := string(EPointwright(E).Call);
  Check(EPointwright(E).Code = Code, What + ': code ' + Str(Code) + ', got ' +
    Str(EPointwright(E).Code) + ' (' + Message + ')');
  Check(Called = Call, What + ': call ' + Call + ', got ' + Called);
  Check((Part = '') or (Pos(Part, Message) > 0), What + ': message has "' + Part + '": ' + Message);
end;

type
  TGroup = procedure;

{ Runs one group; an exception it does not expect fails it. }
procedure Run(const Name: string; Group: TGroup);
begin
  try
    Group;
  except
    on E: Exception do
    begin
      Inc(Failed);
      if E is EPointwright then
        WriteLn('FAILED: ', Name, ': ', EPointwright(E).Call, ' failed with ',
          EPointwright(E).Code, ': ', E.Message)
      else
        WriteLn('FAILED: ', Name, ': ', E.ClassName, ': ', E.Message);
    end;
  end;
end;

function ReadBytes(const Path: string; var Bytes: AnsiString): Boolean;
var
  F: file;
begin
  Bytes := '';
  Result := FileExists(Path);
  if not Result then
    Exit;
  AssignFile(F, Path);
  FileMode := 0;
  Reset(F, 1);
  SetLength(Bytes, FileSize(F));
  if Length(Bytes) > 0 then
    BlockRead(F, Bytes[1], Length(Bytes));
  CloseFile(F);
end;

procedure SameFiles(const Ours, Theirs: string);
const
  Extensions: array[0..5] of string = ('.mif', '.mid', '.tab', '.dat', '.map', '.id');
var
  I: Integer;
  A, B: AnsiString;
begin
  for I := Low(Extensions) to High(Extensions) do
  begin
    Check(ReadBytes(Theirs + Extensions[I], B), Theirs + Extensions[I] + ' exists');
    Check(ReadBytes(Ours + Extensions[I], A) and (Length(A) = Length(B)) and
      CompareMem(Pointer(A), Pointer(B), Length(A)),
      Ours + Extensions[I] + ' equals the C twin''s, byte for byte');
  end;
end;

{ Bytes as hexadecimal digits: compared without any conversion between
  code pages. }
function Hex(const Bytes: AnsiString): string;
var
  I: Integer;
begin
  Result := '';
  for I := 1 to Length(Bytes) do
    Result := Result + string(IntToHex(Ord(Bytes[I]), 2));
end;

function SpacedHex(const FileName: string): string;
var
  Bytes: AnsiString;
  I: Integer;
begin
  ReadBytes(FileName, Bytes);
  Result := '';
  for I := 1 to Length(Bytes) do
    Result := Result + string(IntToHex(Ord(Bytes[I]), 2)) + ' ';
end;

function NoneOf(const Base: string): Boolean;
begin
  Result := not FileExists(Base + '.mif') and not FileExists(Base + '.mid') and
    not FileExists(Base + '.tab');
end;

function Path(const Name: string): string;
begin
  Result := Work + PathDelim + Name;
end;

{ ---- The stations export, as the C twin writes it ----------------------- }

function Stations(const Base: string; const Options: TPointwrightOptions): TPointwrightExport;
begin
  Result := TPointwrightExport.Create(Base,
    [CharColumn('Station', 16), IntegerColumn('Elevation'), FloatColumn('Mean_temp'),
     DateColumn('Opened'), LogicalColumn('Staffed'), CharColumn('名称', 10)], Options);
end;

procedure WriteStations(const Base: string);
var
  E: TPointwrightExport;
begin
  E := Stations(Base, DefaultExportOptions);
  try
    E.Write(116.25, 39.5, $0000FF, ['Haidian "A"', 55, 12.3, EncodeDate(1956, 1, 1), True,
      '北京']);
    E.Write(116.5, 39.75, $00FF00, [Null, Null, Null, Null, Null, Null]);
    { Refused records go to neither file, and the export goes on. }
    try
      E.Write(1, 2, 0, ['fraction', 1.5, 0, EncodeDate(2000, 1, 1), False, '']);
      Check(False, 'a fraction in an integer column raises');
    except
      on X: Exception do
        Expect(X, PW_ERROR_INVALID_PARAMETER, 'ExportToMapInfoWrite', 'Invalid parameter',
          'a fraction in an integer column');
    end;
    try
      E.Write(1, 2, 0, ['text', '12', 0, EncodeDate(2000, 1, 1), False, '']);
      Check(False, 'a string in an integer column raises');
    except
      on X: Exception do
        Expect(X, PW_ERROR_INVALID_PARAMETER, '', 'column 2 (Elevation)',
          'a string in an integer column');
    end;
    E.Write(121.5, 31.25, $FF0000, ['长城站 Great Wall', -2147483648, -0.5e-5,
      EncodeDate(9999, 12, 31) + 0.75, False, '上海浦东新区陆家嘴']);
    Check(E.WriteMany([MapPoint(0, 0), MapPoint(-180, -90)], [$123456, 0],
      ['line'#10'break', 2147483647, 1e300, EncodeDate(1, 1, 1), True, '',
       'x', True, 7, EncodeDate(2024, 2, 29), 5, 'ok']) = 2, 'WriteMany writes both records');
    Check(E.Written = 5, 'five records written');
    E.Commit(False);
  finally
    E.Free;
  end;
end;

procedure StationsEqualTheTwin;
begin
  WriteStations(Path('stations'));
  SameFiles(Path('stations'), Twin + PathDelim + 'stations');
end;

{ ---- Ordinal 10: a charset, a coordinate system, a symbol ------------------ }

const
  Utm54 = 'Earth Projection 8, 104, "m", 141, 0, 0.9996, 500000, 0 ' +
    'Bounds (0, 3000000) (1000000, 5000000)';

function LandmarkOptions: TPointwrightOptions;
begin
  Result := DefaultExportOptions;
  Result.Charset := 'windowsjapanese';      { matched without regard to case }
  Result.CoordSys := Utm54;
  Result.SymbolShape := 35;
  Result.SymbolSize := 12;
end;

procedure LandmarksEqualTheTwin;
var
  E: TPointwrightExport;
  Base: string;
begin
  Base := Path('landmarks');
  E := TPointwrightExport.Create(Base, [CharColumn('名前', 8), FloatColumn('Height')],
    LandmarkOptions);
  try
    Check(E.CodePage = 932, 'WindowsJapanese is code page 932');
    E.Write(386000, 3950000, $0000FF, ['東京タワー', 333]);
    { Outside the clause's Bounds: the library's 87, and the export goes on. }
    try
      E.Write(-1, 3950000, 0, ['外', 1]);
      Check(False, 'a point outside the Bounds raises');
    except
      on X: Exception do
        Expect(X, PW_ERROR_INVALID_PARAMETER, 'ExportToMapInfoWrite', 'Invalid parameter',
          'a point outside the Bounds');
    end;
    E.WriteMany([MapPoint(400000.5, 3960000.25), MapPoint(500000, 3800000)], [$00FF00, $FF0000],
      ['表示 ｶﾀｶﾅ', Null, '大阪城', 55.5]);
    E.Commit;
  finally
    E.Free;
  end;
  SameFiles(Base, Twin + PathDelim + 'landmarks');
end;

procedure BadOptionsCarryTheLibrarysReason;
var
  Options: TPointwrightOptions;
  E: TPointwrightExport;
  Base: string;
begin
  Base := Path('bad-options');
  Options := DefaultExportOptions;
  Options.CoordSys := 'NonEarth Units "m"';
  try
    TPointwrightExport.Create(Base, [IntegerColumn('N')], Options).Free;
    Check(False, 'NonEarth without Bounds raises');
  except
    on X: Exception do
      Expect(X, PW_ERROR_INVALID_PARAMETER, 'ExportToMapInfoOpenExW', 'CoordSys',
        'NonEarth without Bounds');
  end;
  Options := DefaultExportOptions;
  Options.SymbolSize := 49;
  try
    TPointwrightExport.Create(Base, [IntegerColumn('N')], Options).Free;
    Check(False, 'a symbol of 49 points raises');
  except
    on X: Exception do
      Expect(X, PW_ERROR_INVALID_PARAMETER, 'ExportToMapInfoOpenExW', 'SymbolSize',
        'a symbol of 49 points');
  end;
  Check(NoneOf(Base), 'nothing created for refused options');

  { A best fit ('a' for 'ā') would change the text without a word. }
  Options := DefaultExportOptions;
  Options.Charset := 'WindowsLatin1';
  E := TPointwrightExport.Create(Base, [CharColumn('Name', 20)], Options);
  try
    E.Write(0, 0, 0, ['Zürich']);
    try
      E.Write(0, 0, 0, ['Tōkyō']);
      Check(False, 'a character WindowsLatin1 lacks raises');
    except
      on X: Exception do
        Expect(X, PW_ERROR_INVALID_PARAMETER, '', 'U+014D is not in WindowsLatin1 (code page 1252)',
          'a character WindowsLatin1 lacks');
    end;
    E.Commit;
  finally
    E.Free;
  end;
  Check(Pos('5A FC 72 69 63 68', SpacedHex(Base + '.mid')) > 0, 'Zürich in code page 1252');

  { glibc's converter for code page 932 writes U+00A5 as "\" without an
    error; a character counts as held only when it reads back as itself.
    A U+0000, which would end the text, is a blank. }
  Options := DefaultExportOptions;
  Options.Charset := 'WindowsJapanese';
  E := TPointwrightExport.Create(Base + '-jp', [CharColumn('Name', 20)], Options);
  try
    try
      E.Write(0, 0, 0, [UnicodeString(WideChar($00A5)) + '100']);
      Check(False, 'a yen sign in WindowsJapanese raises');
    except
      on X: Exception do
        Expect(X, PW_ERROR_INVALID_PARAMETER, '',
          'U+00A5 is not in WindowsJapanese (code page 932)', 'a yen sign in WindowsJapanese');
    end;
    E.Write(0, 0, 0, [UnicodeString('a'#0'b')]);
    E.Commit;
  finally
    E.Free;
  end;
  Check(SpacedHex(Base + '-jp.mid') = '22 61 20 62 22 0D 0A ', 'U+0000 written as a blank');
end;

{ ---- Errors ---------------------------------------------------------------- }

procedure ErrorsCarryTheirCodes;
var
  E, Second: TPointwrightExport;
  Base: string;
  Options: TPointwrightOptions;
begin
  Base := Path('errors');
  { Checked before anything is created. }
  try
    TPointwrightExport.Create(Base, [CharColumn('Name', 0)]).Free;
    Check(False, 'a char column of width 0 raises');
  except
    on X: Exception do
      Expect(X, PW_ERROR_INVALID_PARAMETER, 'ExportToMapInfoOpenExW', 'Invalid parameter',
        'a char column of width 0');
  end;
  Check(NoneOf(Base), 'nothing created for a refused column');
  Options := DefaultExportOptions;
  Options.Charset := 'Klingon';
  try
    TPointwrightExport.Create(Base, [IntegerColumn('N')], Options).Free;
    Check(False, 'an unknown charset raises');
  except
    on X: Exception do
      Expect(X, PW_ERROR_INVALID_PARAMETER, '', 'Klingon', 'an unknown charset');
  end;
  try
    TPointwrightExport.Create(Base, [CharColumn('Nameก', 8)]).Free;
    Check(False, 'a column name the charset lacks raises');
  except
    on X: Exception do
      Expect(X, PW_ERROR_INVALID_PARAMETER, '', 'U+0E01', 'a column name the charset lacks');
  end;
  Check(NoneOf(Base), 'nothing created for a refused name');

  E := TPointwrightExport.Create(Base, [CharColumn('Name', 8), IntegerColumn('N'),
    DateColumn('Day'), LogicalColumn('Flag')]);
  try
    { Another export of the same pair: the library's 32. }
    try
      Second := TPointwrightExport.Create(Base, [IntegerColumn('N')]);
      Second.Free;
      Check(False, 'a second export of the same pair raises');
    except
      on X: Exception do
        Expect(X, PW_ERROR_SHARING_VIOLATION, 'ExportToMapInfoOpenExW', '',
          'a second export of the same pair');
    end;
    try
      E.Write(0, 0, 0, ['Sawasdee ก', 1, Null, Null]);
      Check(False, 'text the charset lacks raises');
    except
      on X: Exception do
        Expect(X, PW_ERROR_INVALID_PARAMETER, '', 'column 1 (Name): character U+0E01 is not in WindowsSimpChinese',
          'text the charset lacks');
    end;
    try
      E.Write(0, 0, 0, ['a', 1, Null]);
      Check(False, 'three values for four columns raise');
    except
      on X: Exception do
        Expect(X, PW_ERROR_INVALID_PARAMETER, '', '3 values for 4 columns', 'a short row');
    end;
    try
      E.Write(0, 0, -16777201 { clBtnFace }, ['a', 1, Null, Null]);
      Check(False, 'a system colour raises');
    except
      on X: Exception do
        Expect(X, PW_ERROR_INVALID_PARAMETER, '', 'Color', 'a system colour');
    end;
    try
      E.Write(0, 0, 0, ['a', 1, 20240101, Null]);
      Check(False, 'a number in a date column raises');
    except
      on X: Exception do
        Expect(X, PW_ERROR_INVALID_PARAMETER, '', 'a date column takes a TDateTime',
          'a number in a date column');
    end;
    try
      E.Write(0, 0, 0, ['a', 1, Null, Unassigned]);
      Check(False, 'Unassigned raises');
    except
      on X: Exception do
        Expect(X, PW_ERROR_INVALID_PARAMETER, '', 'Null', 'Unassigned');
    end;
    { The library refuses the second record: the first is written. }
    try
      E.WriteMany([MapPoint(1, 1), MapPoint(2, 2), MapPoint(3, 3)], [],
        ['a', 1, Null, True, 'b', 2.5, Null, True, 'c', 3, Null, True]);
      Check(False, 'WriteMany with a fraction raises');
    except
      on X: Exception do
      begin
        Expect(X, PW_ERROR_INVALID_PARAMETER, 'ExportToMapInfoWriteMany', 'Invalid parameter',
          'WriteMany with a fraction');
        Check((X is EPointwright) and (EPointwright(X).Written = 1),
          'WriteMany: one record written before the refused one');
      end;
    end;
    { The unit refuses the third: nothing of the batch is written. }
    try
      E.WriteMany([MapPoint(1, 1), MapPoint(2, 2), MapPoint(3, 3)], [],
        ['a', 1, Null, True, 'b', 2, Null, True, 'c', 'three', Null, True]);
      Check(False, 'WriteMany with a string for a number raises');
    except
      on X: Exception do
        Expect(X, PW_ERROR_INVALID_PARAMETER, '', 'record 2, column 2 (N)',
          'WriteMany with a string for a number');
    end;
    Check(E.Written = 1, 'one record in the export');
    E.Commit(True);
    Check(FileExists(Base + '.tab') and not FileExists(Base + '.mif'),
      'Commit(True) keeps the table and removes the pair');
    try
      E.Write(0, 0, 0, ['a', 1, Null, Null]);
      Check(False, 'a write after the commit raises');
    except
      on X: Exception do
        Expect(X, PW_ERROR_NO_EXPORT_OPEN, 'ExportToMapInfoWrite', 'I/O error 103',
          'a write after the commit');
    end;
    try
      E.Rollback;
      Check(False, 'a rollback after the commit raises');
    except
      on X: Exception do
        Expect(X, PW_ERROR_NO_EXPORT_OPEN, 'ExportToMapInfoClose', 'I/O error 103',
          'a rollback after the commit');
    end;
  finally
    E.Free;
  end;
  Check(FileExists(Base + '.tab'), 'Free after Commit leaves the table');
end;

{ ---- Rollback ------------------------------------------------------------- }

procedure FreeRollsBack;
var
  E: TPointwrightExport;
  Base: string;
begin
  Base := Path('rolled-back');
  try
    E := TPointwrightExport.Create(Base, [IntegerColumn('N')]);
    try
      E.Write(1, 2, 0, [1]);
      Check(FileExists(Base + '.mif'), 'the pair exists while the export is open');
      raise Exception.Create('the host failed');
    finally
      E.Free;
    end;
  except
    on X: Exception do
      Check(string(X.Message) = 'the host failed', 'the host''s exception passes through');
  end;
  Check(NoneOf(Base), 'an exception before the commit leaves no file');

  E := TPointwrightExport.Create(Base, [IntegerColumn('N')]);
  try
    E.Write(1, 2, 0, [1]);
    E.Rollback;
    Check(NoneOf(Base), 'Rollback deletes the pair');
  finally
    E.Free;
  end;
end;

{ ---- Text a charset lacks, replaced ---------------------------------------- }

procedure LackingCharactersBecomeUnderscores;
var
  E: TPointwrightExport;
  Base: string;
  Options: TPointwrightOptions;
  Mid, Mif: AnsiString;
begin
  Base := Path('replaced');
  Options := DefaultExportOptions;
  Options.ReplaceUnmappable := True;
  E := TPointwrightExport.Create(Base, [CharColumn('Nameก', 20)], Options);
  try
    { U+1F600 is one character in two UTF-16 units: one '_'. }
    E.Write(0, 0, 0, ['กx' + #$D83D#$DE00 + '北']);
    E.Commit(False);
  finally
    E.Free;
  end;
  ReadBytes(Base + '.mid', Mid);
  ReadBytes(Base + '.mif', Mif);
  { "_x_北" in code page 936. }
  Check(Hex(Mid) = '225F785FB1B1220D0A', 'the text with each lacking character as _: ' + Hex(Mid));
  Check(Pos('Name_ Char(20)', Mif) > 0, 'the column name with _');
end;

{ ---- File names ------------------------------------------------------------ }

{$IFDEF MSWINDOWS}
function GetACP: UInt32; stdcall; external 'kernel32.dll' name 'GetACP';
{$ENDIF}

{ Every name goes through ordinal 11 in UTF-16: a name outside the ANSI
  code page is a name like any other, and its export writes the same files
  as the C twin's through ordinal 10. }
procedure FileNames;
const
  { Zürich is in the ANSI code pages of the Windows runs (1252 and 936),
    Thai in neither, Georgian with Chinese in no single code page. }
  Names: array[0..2] of string = ('Zürich', 'สถานี', 'თბილისი 北京');
var
  I: Integer;
  Base: string;
  Found: {$IFDEF FPC}TUnicodeSearchRec{$ELSE}TSearchRec{$ENDIF};
begin
{$IFDEF MSWINDOWS}
  WriteLn('The ANSI code page is ', GetACP, '.');
  if GetEnvironmentVariable('POINTWRIGHT_TEST_ANSI_CODE_PAGE') <> '' then
    Check(Str(GetACP) = string(GetEnvironmentVariable('POINTWRIGHT_TEST_ANSI_CODE_PAGE')),
      'the ANSI code page the test asks for');
{$ENDIF}
  for I := Low(Names) to High(Names) do
  begin
    Base := Path(Names[I]) + PathDelim + Names[I];
    WriteStations(Base);
    SameFiles(Base, Twin + PathDelim + 'stations');
  end;
  { Refused by the library before anything is created. }
  try
    TPointwrightExport.Create(Path('lone' + #$D800) + PathDelim + 'points',
      [IntegerColumn('N')]).Free;
    Check(False, 'a file name with a lone surrogate raises');
  except
    on X: Exception do
      Expect(X, PW_ERROR_INVALID_PARAMETER, 'ExportToMapInfoOpenExW',
        'FileName: a surrogate without its pair', 'a file name with a lone surrogate');
  end;
  Check(FindFirst(Path('lone*'), faAnyFile, Found) <> 0,
    'nothing created for a file name with a lone surrogate');
  FindClose(Found);
end;

{ ---- The declarations ------------------------------------------------------ }

{ The records' sizes and offsets against the C compiler's, which the twin
  wrote. }
procedure RecordsMatchTheHeader;
var
  Column: TColumn;
  Options: TExportOptions;
  Layout, Theirs: AnsiString;
begin
  Layout := AnsiString(Format('TMapPoint %d %d' + #10 + 'TColumn %d %d %d' + #10 +
    'TExportOptions %d %d %d %d %d' + #10,
    [SizeOf(TMapPoint), PAnsiChar(@PMapPoint(nil)^.Y) - PAnsiChar(nil), SizeOf(TColumn),
     PAnsiChar(@Column.Kind) - PAnsiChar(@Column), PAnsiChar(@Column.Width) - PAnsiChar(@Column),
     SizeOf(TExportOptions), PAnsiChar(@Options.Charset) - PAnsiChar(@Options),
     PAnsiChar(@Options.CoordSys) - PAnsiChar(@Options),
     PAnsiChar(@Options.SymbolShape) - PAnsiChar(@Options),
     PAnsiChar(@Options.SymbolSize) - PAnsiChar(@Options)]));
  Check(ReadBytes(Twin + PathDelim + 'layout.txt', Theirs) and (Theirs = Layout),
    'the records as the C compiler lays them out: ' + string(Layout) + ' against ' + string(Theirs));
end;

{ ---- The calling convention (32-bit Windows) -------------------------------- }

{$IFDEF CPU386}
{ A call through a declaration with the wrong convention writes correct
  files and returns the right code: only the stack pointer after it shows
  the fault (a stdcall callee pops its arguments, and a cdecl caller pops
  them again). Each entry point is called with arguments it refuses
  before touching anything, and the stack pointer compared around it. }
var
  Before, After: PtrUInt;

{ The stdcall entry declared cdecl, as a host might get it wrong: the probe
  must see it. }
function WrongThreadError(Buffer: PAnsiChar; BufferSize: Int32): Int32; cdecl;
  external PointwrightLibrary name 'ExportToMapInfoThreadError';

function Drift: PtrInt;
begin
  Result := PtrInt(After) - PtrInt(Before);
end;

procedure ProbeWrongDeclaration;
begin
  asm mov Before, esp end;
  WrongThreadError(nil, 0);
  asm mov After, esp end;
end;

procedure EveryEntryPointKeepsTheStack;
var
  Name: AnsiString;
  WideName: UnicodeString;
  Handle: PExport;
  Code: Int32;

  procedure Probe(const Entry: string; Wanted: Int32);
  begin
    Check(Drift = 0, Entry + ' leaves the stack pointer where it was (moved ' + Str(Drift) + ')');
    Check(Code = Wanted, Entry + ' returns ' + Str(Wanted) + ', got ' + Str(Code));
  end;

begin
  Name := AnsiString(Path('probe'));
  WideName := Path('probe');
  asm mov Before, esp end;
  Code := ExportToMapInfoEnd(0, 0);
  asm mov After, esp end;
  Probe('ExportToMapInfoEnd', PW_ERROR_NO_EXPORT_OPEN);
  asm mov Before, esp end;
  Code := ExportToMapInfoAppend(nil, 0, nil, 0);
  asm mov After, esp end;
  { A null Values writes nothing and succeeds, before any other check. }
  Probe('ExportToMapInfoAppend', PW_OK);
  asm mov Before, esp end;
  Code := ExportToMapInfoBegin(PAnsiChar(Name), nil, -1);
  asm mov After, esp end;
  Probe('ExportToMapInfoBegin', PW_ERROR_INVALID_PARAMETER);
  asm mov Before, esp end;
  Code := ExportToMapInfoLastError(nil, 0);
  asm mov After, esp end;
  { The code of Begin, the most recent classic call. }
  Probe('ExportToMapInfoLastError', PW_ERROR_INVALID_PARAMETER);
  asm mov Before, esp end;
  Code := ExportToMapInfoOpen(PAnsiChar(Name), nil, -1, Handle);
  asm mov After, esp end;
  Probe('ExportToMapInfoOpen', PW_ERROR_INVALID_PARAMETER);
  asm mov Before, esp end;
  Code := ExportToMapInfoWrite(nil, nil, 0, nil, nil);
  asm mov After, esp end;
  Probe('ExportToMapInfoWrite', PW_ERROR_INVALID_PARAMETER);
  asm mov Before, esp end;
  Code := ExportToMapInfoWriteMany(nil, 0, nil, nil, nil, nil, nil);
  asm mov After, esp end;
  Probe('ExportToMapInfoWriteMany', PW_ERROR_INVALID_PARAMETER);
  asm mov Before, esp end;
  Code := ExportToMapInfoClose(nil, 0, 0);
  asm mov After, esp end;
  Probe('ExportToMapInfoClose', PW_ERROR_INVALID_PARAMETER);
  asm mov Before, esp end;
  Code := ExportToMapInfoThreadError(nil, 0);
  asm mov After, esp end;
  { The code of Close, this thread's most recent handle call. }
  Probe('ExportToMapInfoThreadError', PW_ERROR_INVALID_PARAMETER);
  asm mov Before, esp end;
  Code := ExportToMapInfoOpenEx(PAnsiChar(Name), nil, -1, nil, Handle);
  asm mov After, esp end;
  Probe('ExportToMapInfoOpenEx', PW_ERROR_INVALID_PARAMETER);
  asm mov Before, esp end;
  Code := ExportToMapInfoOpenExW(PWideChar(WideName), nil, -1, nil, Handle);
  asm mov After, esp end;
  Probe('ExportToMapInfoOpenExW', PW_ERROR_INVALID_PARAMETER);
  Check(NoneOf(Path('probe')), 'the probes create nothing');
  ProbeWrongDeclaration;
  Check(Drift = 2 * SizeOf(Int32), 'a cdecl declaration of a stdcall entry moves the ' +
    'stack pointer by its 8 bytes of arguments (moved ' + Str(Drift) + ')');
end;
{$ENDIF}

begin
  Passed := 0;
  Failed := 0;
  if ParamCount <> 2 then
  begin
    WriteLn('usage: pointwright_test <work folder> <the C twin''s folder>');
    Halt(2);
  end;
{$IF Defined(FPC) and Defined(UNIX)}
  { The test's own file calls in UTF-8, as the library's, whatever the
    locale: Free Pascal takes the file system's code page from it. }
  SetMultiByteFileSystemCodePage(CP_UTF8);
{$IFEND}
  Work := string(ParamStr(1));
  Twin := string(ParamStr(2));
  ForceDirectories(Work);
  Run('StationsEqualTheTwin', StationsEqualTheTwin);
  Run('LandmarksEqualTheTwin', LandmarksEqualTheTwin);
  Run('BadOptionsCarryTheLibrarysReason', BadOptionsCarryTheLibrarysReason);
  Run('ErrorsCarryTheirCodes', ErrorsCarryTheirCodes);
  Run('FreeRollsBack', FreeRollsBack);
  Run('LackingCharactersBecomeUnderscores', LackingCharactersBecomeUnderscores);
  Run('FileNames', FileNames);
  Run('RecordsMatchTheHeader', RecordsMatchTheHeader);
{$IFDEF CPU386}
  Run('EveryEntryPointKeepsTheStack', EveryEntryPointKeepsTheStack);
{$ENDIF}
  WriteLn(Format('%d passed, %d failed', [Passed, Failed]));
  if Failed > 0 then
    Halt(1);
end.
