{ A Delphi host compiled against the packaged unit alone: writes one well
  into the folder it is given and commits it. }
program host;

{$APPTYPE CONSOLE}
{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

uses
  SysUtils, Variants, Pointwright;

var
  Wells: TPointwrightExport;
begin
  Wells := TPointwrightExport.Create(ParamStr(1) + '\wells',
    [CharColumn('Well', 12), FloatColumn('Depth (m)')], DefaultExportOptions);
  try
    Wells.Write(116.5, 39.9, $0000FF, ['W-1', 12.5]);
    Wells.Commit;
  finally
    Wells.Free;
  end;
  WriteLn('committed ', ParamStr(1), '\wells.tab');
end.
