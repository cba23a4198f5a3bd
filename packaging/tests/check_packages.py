#!/usr/bin/python3
"""What the packages hold, read from the packages themselves:

  check_packages.py implib LIB DEF       LIB imports every entry of DEF by its
                                  decorated name, undecorated, with its ordinal
  check_packages.py versions VERSION DIR  every version the files under DIR state
                                  (DLL version resources, .pc, CMake package,
                                  .nuspec, wheel, control) is VERSION
  check_packages.py nupkg PACKAGE        the OPC layout and the .nuspec of a NuGet package
  check_packages.py reproducible DIR EPOCH  the PE headers of the DLLs under DIR carry
                                  no time but EPOCH (SOURCE_DATE_EPOCH)

Each prints one line per fact checked and exits 1 at the first that is wrong."""

import re
import struct
import sys
import zipfile
import xml.etree.ElementTree as ET
from pathlib import Path

# The short import header's name types (winnt.h IMPORT_OBJECT_NAME_TYPE).
NAME_TYPES = {0: "ordinal", 1: "name", 2: "noprefix", 3: "undecorate"}
I386 = 0x14C


def fail(message):
    print(f"FAIL {message}")
    sys.exit(1)


def ok(message):
    print(f"ok   {message}")


def def_entries(path):
    """(name, decorated, ordinal) of each export in Pointwright.def."""
    pattern = re.compile(r"^\s*(\w+)\s*=\s*(\w+@\d+)\s+@(\d+)\s*$")
    return [(m[1], m[2], int(m[3])) for m in map(pattern.match, Path(path).read_text().splitlines()) if m]


def archive_members(data):
    if not data.startswith(b"!<arch>\n"):
        fail("not an ar archive")
    at = 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        size = int(header[48:58])
        yield header[:16].decode().strip(), data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)


def implib(lib, definition):
    imports = {}
    for _, member in archive_members(Path(lib).read_bytes()):
        if len(member) < 20 or struct.unpack_from("<HH", member) != (0, 0xFFFF):
            continue  # the import descriptor's own objects
        _, _, _, machine, _, _, hint, kind = struct.unpack_from("<HHHHIIHH", member)
        symbol, dll = member[20:].split(b"\0")[:2]
        if machine != I386:
            fail(f"{symbol.decode()} is for machine {machine:#x}, not i386")
        imports[symbol.decode()] = (hint, NAME_TYPES.get(kind >> 2 & 7), dll.decode())
    entries = def_entries(definition)
    for name, decorated, ordinal in entries:
        got = imports.pop("_" + decorated, None)
        want = (ordinal, "undecorate", "Pointwright.dll")
        if got != want:
            fail(f"_{decorated}: {got}, expected hint {ordinal}, name type undecorate, Pointwright.dll")
        ok(f"_{decorated} imports {name} from Pointwright.dll, ordinal {ordinal}")
    if imports:
        fail(f"entries the .def lacks: {sorted(imports)}")
    ok(f"{len(entries)} entries, no others")


def version_resource(path):
    """FILEVERSION of a PE's VS_FIXEDFILEINFO, as a.b.c."""
    data = Path(path).read_bytes()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        fail(f"{path}: no version resource")
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}", (ls & 0xFFFF)


def versions(version, folder):
    folder = Path(folder)
    checked = 0
    for path in sorted(folder.rglob("*")):
        if path.is_symlink() or not path.is_file():
            continue
        name, stated = path.name, None
        if name in ("Pointwright.dll", "tabtomif.dll"):
            stated, build = version_resource(path)
            stated += f".{build}" if build else ""
        elif name == "pointwright.pc":
            stated = re.search(r"^Version: (.+)$", path.read_text(), re.M)[1]
        elif name == "PointwrightConfigVersion.cmake":
            stated = re.search(r'set\(PACKAGE_VERSION "([^"]+)"\)', path.read_text())[1]
        elif name.endswith(".nuspec"):
            stated = ET.parse(path).find(".//{*}version").text
        elif name == "METADATA":
            stated = re.search(r"^Version: (.+)$", path.read_text(), re.M)[1]
        elif name == "control":
            stated = re.search(r"^Version: (.+)$", path.read_text(), re.M)[1]
        else:
            continue
        if stated != version:
            fail(f"{path.relative_to(folder)} says {stated}, not {version}")
        ok(f"{path.relative_to(folder)}: {stated}")
        checked += 1
    if not checked:
        fail(f"nothing under {folder} states a version")


def nupkg(package):
    with zipfile.ZipFile(package) as archive:
        names = archive.namelist()
        if any(n.endswith("/") for n in names):
            fail("the package holds folder entries")
        for required in ("[Content_Types].xml", "_rels/.rels"):
            if required not in names:
                fail(f"no {required}")
        nuspecs = [n for n in names if n.endswith(".nuspec")]
        if len(nuspecs) != 1 or "/" in nuspecs[0]:
            fail(f"one .nuspec at the root expected, found {nuspecs}")
        nuspec = ET.fromstring(archive.read(nuspecs[0]))
        metadata = nuspec.find("{*}metadata")
        package_id = metadata.find("{*}id").text
        version = metadata.find("{*}version").text
        expected_name = f"{package_id}.{version}.nupkg"
        if Path(package).name != expected_name:
            fail(f"{Path(package).name} is not named {expected_name}")
        if nuspecs[0] != f"{package_id}.nuspec":
            fail(f"{nuspecs[0]} is not {package_id}.nuspec")
        for field in ("id", "version", "authors", "description"):
            if not (metadata.find("{*}" + field) is not None and metadata.find("{*}" + field).text):
                fail(f".nuspec lacks {field}")
        ok(f"{nuspecs[0]}: {package_id} {version}, with authors and description")
        readme = metadata.find("{*}readme")
        if readme is not None and readme.text not in names:
            fail(f"the .nuspec's readme {readme.text} is not in the package")

        types = ET.fromstring(archive.read("[Content_Types].xml"))
        defaults = {d.get("Extension").lower() for d in types.findall("{*}Default")}
        overrides = {o.get("PartName") for o in types.findall("{*}Override")}
        for n in names:
            if n == "[Content_Types].xml":
                continue
            extension = n.rsplit(".", 1)[-1].lower() if "." in Path(n).name else ""
            if extension not in defaults and "/" + n not in overrides:
                fail(f"{n} has no content type")
        ok("every part has a content type")

        rels = ET.fromstring(archive.read("_rels/.rels"))
        targets = {r.get("Type").rsplit("/", 1)[-1]: r.get("Target") for r in rels.findall("{*}Relationship")}
        if targets.get("manifest") != "/" + nuspecs[0]:
            fail(f"_rels/.rels points the manifest at {targets.get('manifest')}")
        for target in targets.values():
            if target.lstrip("/") not in names:
                fail(f"_rels/.rels names {target}, which is not in the package")
        ok("_rels/.rels names the .nuspec as the manifest, and only parts that exist")

        for n in ("lib/net462/Pointwright.Net.dll", "runtimes/win-x86/native/Pointwright.dll",
                  "runtimes/win-x86/native/tabtomif.dll", "build/net462/Pointwright.Net.targets"):
            if n not in names:
                fail(f"no {n}")
        ok("the assembly under lib/net462, the DLLs under runtimes/win-x86/native, the build targets")
        for targets_file in (n for n in names if n.endswith(".targets")):
            if Path(targets_file).stem != package_id:
                fail(f"{targets_file} is not named after the package: NuGet imports only {package_id}.targets")
            project = ET.fromstring(archive.read(targets_file))
            folder = Path(targets_file).parent
            copied = []
            for item in project.findall(".//{*}None"):
                include = item.get("Include").replace("$(MSBuildThisFileDirectory)", "").replace("\\", "/")
                resolved = (folder / include).as_posix()
                parts = []
                for part in resolved.split("/"):
                    if part == "..":
                        parts.pop()
                    else:
                        parts.append(part)
                resolved = "/".join(parts)
                if resolved not in names:
                    fail(f"{targets_file} copies {include}, which resolves to {resolved}, not in the package")
                if item.find("{*}CopyToOutputDirectory") is None:
                    fail(f"{targets_file} does not copy {include} to the output")
                copied.append(Path(resolved).name)
            if sorted(copied) != ["Pointwright.dll", "tabtomif.dll"]:
                fail(f"{targets_file} copies {copied}")
            ok(f"{targets_file} copies Pointwright.dll and tabtomif.dll beside the program")
        for dll in ("runtimes/win-x86/native/Pointwright.dll", "runtimes/win-x86/native/tabtomif.dll"):
            data = archive.read(dll)
            pe = struct.unpack_from("<I", data, 0x3C)[0]
            if struct.unpack_from("<H", data, pe + 4)[0] != I386:
                fail(f"{dll} is not a 32-bit x86 DLL")
        ok("both native DLLs are 32-bit x86")


def reproducible(folder, epoch):
    """Each PE header's time is none (the link's) or the last commit's
    (stripping writes SOURCE_DATE_EPOCH), never the clock's."""
    for path in sorted(Path(folder).rglob("*.dll")):
        data = path.read_bytes()
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            continue
        stamp = struct.unpack_from("<I", data, pe + 8)[0]
        if stamp not in (0, int(epoch)):
            fail(f"{path.name} has the time {stamp} in its PE header, not 0 or {epoch} "
                 "(packages made before the last commit? run scripts/package.sh)")
        ok(f"{path.name}: PE header time {stamp or 'none'}")


if __name__ == "__main__":
    command, *arguments = sys.argv[1:]
    {"implib": implib, "versions": versions, "nupkg": nupkg, "reproducible": reproducible}[command](*arguments)
