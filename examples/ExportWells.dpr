{ Exports four wells in UTM zone 32N to a MapInfo table with text in
  WindowsLatin1: the example of docs/delphi.md.

    ExportWells [file]      default: out/wells }
program ExportWells;

{$IFDEF MSWINDOWS}
  {$APPTYPE CONSOLE}
{$ENDIF}
{$IFDEF FPC}
  {$MODE DELPHI}
  {$CODEPAGE UTF8}
{$ENDIF}

uses
  SysUtils, Variants, Pointwright;

var
  Target: string;
  Options: TPointwrightOptions;
  Wells: TPointwrightExport;
begin
  Target := 'out/wells';  { a relative path with /, which both systems take }
  if ParamCount > 0 then
    Target := ParamStr(1);
  Options := DefaultExportOptions;
  Options.Charset := 'WindowsLatin1';
  Options.CoordSys := 'Earth Projection 8, 104, "m", 9, 0, 0.9996, 500000, 0';
  Options.SymbolShape := 35;      { a star }
  Options.SymbolSize := 10;
  try
    Wells := TPointwrightExport.Create(Target, [CharColumn('Well', 12),
      FloatColumn('Depth (m)'), IntegerColumn('Grade'), DateColumn('Drilled'),
      LogicalColumn('Dry')], Options);
    try
      Wells.Write(512340.5, 5402311.25, $0000FF { red }, ['Brünnlein 1', 12.5, 3,
        EncodeDate(2024, 1, 31), False]);
      Wells.Write(513002, 5401876, $FF0000 { blue }, ['Öhringen 2', Null, 2, Null, True]);
      { Many at once: the values row after row; no colours is black. }
      Wells.WriteMany([MapPoint(514100, 5400200), MapPoint(514880.75, 5399950)], [],
        ['Weiße Au 3', 48.25, 1, EncodeDate(2023, 11, 2), False,
         'Zell 4', 30.0, Null, EncodeDate(2024, 2, 29), Null]);
      Wells.Commit;
      WriteLn(Wells.Written, ' wells in ', ChangeFileExt(Target, '.tab'));
    finally
      Wells.Free;      { rolls back unless committed }
    end;
  except
    on E: EPointwright do
    begin
      WriteLn('The export failed with ', E.Code, ': ', E.Message);
      ExitCode := 1;
    end;
  end;
end.
