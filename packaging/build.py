#!/usr/bin/python3
"""Writes the packages into dist/ from the linux and windows builds
(build/linux, build/windows), each file named with the project's version:

  pointwright-<version>-win32.zip                 DLLs, import libraries, headers, bindings, documents
  Pointwright.Net.<version>.nupkg                 the C# assembly with the two DLLs for win-x86
  pointwright-<version>-py3-none-<tag>.whl        the Python module with the Linux libraries
  pointwright_<version>_amd64.deb                 the command-line host, libraries, headers for Debian 12
  pointwright-<version>-linux-x86_64.tar.gz       the same tree as the .deb, to unpack under any prefix

Every archive is reproducible: entries sorted, times from SOURCE_DATE_EPOCH
(the last commit's), owners root, modes 644 or 755, gzip without a name or
time. scripts/package.sh builds what this needs first."""

import gzip
import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import time
import tomllib
import zipfile
from base64 import urlsafe_b64encode
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
HERE = ROOT / "packaging"
LINUX = ROOT / "build" / "linux"
WINDOWS = ROOT / "build" / "windows"
STAGE = ROOT / "build" / "package"
DIST = ROOT / "dist"

# The documents every package carries: the README and the reference.
DOCUMENTS = ["README.md"] + sorted(f"docs/{p.name}" for p in (ROOT / "docs").glob("*.md"))
# The licence, when the repository has one.
LICENCE_NAMES = ["LICENSE", "LICENSE.txt", "LICENSE.md", "COPYING"]
# What the wheel's platform tag says: the Linux libraries are x86-64 and
# need this machine's glibc and libstdc++ (see docs/building-and-testing.md).
WHEEL_PLATFORM = "linux_x86_64"
DEB_MAINTAINER = "Pointwright developers <pointwright@invalid>"


def epoch():
    return int(os.environ["SOURCE_DATE_EPOCH"])


def run(*command, **kwargs):
    return subprocess.run(command, check=True, text=True, stdout=subprocess.PIPE, **kwargs).stdout


def project_version():
    """The CMake project version, checked against every other place that
    states it: a package whose parts disagree is not written."""
    text = (ROOT / "CMakeLists.txt").read_text()
    version = re.search(r"project\(Pointwright VERSION ([0-9.]+)", text).group(1)
    stated = {
        "python/pyproject.toml": tomllib.loads((ROOT / "python/pyproject.toml").read_text())["project"]["version"],
        "bindings/dotnet/Pointwright.Net.csproj": re.search(
            r"<Version>([^<]+)</Version>", (ROOT / "bindings/dotnet/Pointwright.Net.csproj").read_text()).group(1),
        "pointwright --version": run(str(LINUX / "pointwright"), "--version").split()[1],
    }
    wrong = {where: v for where, v in stated.items() if v != version}
    if wrong:
        sys.exit(f"package: the project version is {version}, but " +
                 ", ".join(f"{where} says {v}" for where, v in wrong.items()))
    return version


# --- archives ------------------------------------------------------------

def zip_time():
    # Zip times start in 1980.
    return time.gmtime(max(epoch(), 315532800))[:6]


def write_zip(path, entries, key=None):
    """entries: {name in the archive: (bytes, executable)}; written sorted
    (by key when given), with the same time, owner-less Unix modes,
    deflated."""
    with zipfile.ZipFile(path, "w") as archive:
        for name in sorted(entries, key=key):
            data, executable = entries[name]
            info = zipfile.ZipInfo(name, zip_time())
            info.create_system = 3
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)


def tree_entries(folder, under=""):
    """A folder's files as zip entries (no symbolic links expected)."""
    entries = {}
    for path in sorted(folder.rglob("*")):
        if path.is_file():
            name = under + path.relative_to(folder).as_posix()
            entries[name] = (path.read_bytes(), os.access(path, os.X_OK))
    return entries


def gzip_bytes(data):
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as z:
        z.write(data)
    return out.getvalue()


def normalise_tree(folder):
    """Modes 755 for folders and programs, 644 for the rest, every time the
    epoch: what dpkg-deb and tar record."""
    for path in sorted(folder.rglob("*"), reverse=True) + [folder]:
        if path.is_symlink():
            os.utime(path, (epoch(), epoch()), follow_symlinks=False)
            continue
        if path.is_dir():
            path.chmod(0o755)
        else:
            path.chmod(0o755 if os.access(path, os.X_OK) else 0o644)
        os.utime(path, (epoch(), epoch()))


def write_tar_gz(path, folder, top):
    def clean(info):
        info.uid = info.gid = 0
        info.uname = info.gname = "root"
        info.mtime = epoch()
        return info
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as archive:
        archive.add(folder, arcname=top, recursive=False, filter=clean)
        for item in sorted(folder.rglob("*")):
            archive.add(item, arcname=f"{top}/{item.relative_to(folder).as_posix()}",
                        recursive=False, filter=clean)
    path.write_bytes(gzip_bytes(data.getvalue()))


def template(name, **values):
    text = (HERE / name).read_text()
    for key, value in values.items():
        text = text.replace(f"@{key}@", value)
    left = re.findall(r"@[A-Z_]+@", text)
    if left:
        sys.exit(f"package: {name} has no value for {', '.join(left)}")
    return text


def licence():
    for name in LICENCE_NAMES:
        if (ROOT / name).is_file():
            return ROOT / name
    print("package: warning: the repository has no licence file (" + ", ".join(LICENCE_NAMES) +
          "); the packages carry none", file=sys.stderr)
    return None


def strip(tool, *files):
    for f in files:
        run(tool, "--strip-unneeded", str(f))


# --- the C# assembly -----------------------------------------------------

def fix_mvid(path):
    """mcs gives every compilation a random module id; the same sources get
    one made from the assembly's own bytes instead, as deterministic
    compilers do."""
    data = bytearray(path.read_bytes())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    sections_at = optional + struct.unpack_from("<H", data, pe + 20)[0]
    sections = [struct.unpack_from("<8sIIII", data, sections_at + 40 * i)
                for i in range(struct.unpack_from("<H", data, pe + 6)[0])]

    def offset(rva):
        for _, vsize, vaddr, rawsize, rawptr in sections:
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                return rva - vaddr + rawptr
        raise ValueError(f"RVA {rva:#x} is in no section")

    cli = offset(struct.unpack_from("<I", data, directories + 14 * 8)[0])
    metadata = offset(struct.unpack_from("<I", data, cli + 8)[0])
    length = struct.unpack_from("<I", data, metadata + 12)[0]
    at = metadata + 16 + length + 2
    count = struct.unpack_from("<H", data, at)[0]
    at += 2
    for _ in range(count):
        stream_offset, _size = struct.unpack_from("<II", data, at)
        end = data.index(b"\0", at + 8)
        name = bytes(data[at + 8:end]).decode()
        at = (end + 4) & ~3
        if name == "#GUID":
            # The module's Mvid is the first GUID of the heap.
            mvid = metadata + stream_offset
            data[mvid:mvid + 16] = bytes(16)
            data[mvid:mvid + 16] = hashlib.sha256(data).digest()[:16]
            path.write_bytes(bytes(data))
            return
    raise ValueError(f"{path}: no #GUID stream")


def build_assembly(version, folder):
    folder.mkdir(parents=True)
    info = folder / "AssemblyInfo.cs"
    info.write_text(template("AssemblyInfo.cs.in", VERSION=version))
    assembly = folder / "Pointwright.Net.dll"
    run("mcs", "-nologo", "-warnaserror+", "-target:library", f"-out:{assembly}",
        str(ROOT / "bindings/dotnet/Pointwright.cs"), str(info))
    fix_mvid(assembly)
    return assembly


# --- the packages --------------------------------------------------------

def windows_zip(version, assembly, licence_file):
    name = f"pointwright-{version}-win32"
    tree = STAGE / "win32"
    run("cmake", "--install", str(WINDOWS), "--prefix", str(tree))
    strip("i686-w64-mingw32-strip", tree / "bin/Pointwright.dll", tree / "bin/tabtomif.dll")
    entries = tree_entries(tree, f"{name}/")
    extra = {
        "Pointwright.def": ROOT / "export/Pointwright.def",
        "bindings/pascal/Pointwright.pas": ROOT / "bindings/pascal/Pointwright.pas",
        "bindings/dotnet/Pointwright.cs": ROOT / "bindings/dotnet/Pointwright.cs",
        "bindings/dotnet/Pointwright.Net.dll": assembly,
    }
    extra.update({d: ROOT / d for d in DOCUMENTS})
    if licence_file:
        extra[licence_file.name] = licence_file
    for arcname, source in extra.items():
        entries[f"{name}/{arcname}"] = (source.read_bytes(), False)
    readme = template("README-win32.txt", VERSION=version).replace("\n", "\r\n")
    entries[f"{name}/README.txt"] = (readme.encode(), False)
    write_zip(DIST / f"{name}.zip", entries)
    return tree


def nuget(version, assembly, win_tree):
    package_id = "Pointwright.Net"
    nuspec = f"{package_id}.nuspec"
    entries = {
        nuspec: template("Pointwright.Net.nuspec.in", VERSION=version).encode(),
        "lib/net462/Pointwright.Net.dll": assembly.read_bytes(),
        "runtimes/win-x86/native/Pointwright.dll": (win_tree / "bin/Pointwright.dll").read_bytes(),
        "runtimes/win-x86/native/tabtomif.dll": (win_tree / "bin/tabtomif.dll").read_bytes(),
        "build/net462/Pointwright.Net.targets": (HERE / "Pointwright.Net.targets").read_bytes(),
        "buildTransitive/net462/Pointwright.Net.targets": (HERE / "Pointwright.Net.targets").read_bytes(),
        "README.md": template("README-nuget.md", VERSION=version).encode(),
    }
    # The package's core properties, as NuGet's packer writes them; their
    # file name and the relationship ids come from the version, not chance.
    digest = hashlib.sha256(f"{package_id} {version}".encode()).hexdigest()
    properties = f"package/services/metadata/core-properties/{digest[:32]}.psmdcp"
    entries[properties] = template("core-properties.psmdcp.in", VERSION=version).encode()
    entries["_rels/.rels"] = template(
        "rels.in", NUSPEC=nuspec, PROPERTIES=properties,
        ID1="R" + digest[32:48].upper(), ID2="R" + digest[48:64].upper()).encode()
    extensions = sorted({Path(n).suffix[1:].lower() for n in entries if Path(n).suffix} - {"rels", "psmdcp"})
    defaults = "".join(f'<Default Extension="{e}" ContentType="application/octet" />' for e in extensions)
    entries["[Content_Types].xml"] = (
        '<?xml version="1.0" encoding="utf-8"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" />'
        '<Default Extension="psmdcp" ContentType="application/vnd.openxmlformats-package.core-properties+xml" />'
        f"{defaults}</Types>").encode()
    write_zip(DIST / f"{package_id}.{version}.nupkg", {n: (d, False) for n, d in entries.items()})


def linux_tree(version, licence_file):
    """The /usr tree of the .deb and the .tar.gz."""
    root = STAGE / "deb"
    usr = root / "usr"
    run("cmake", "--install", str(LINUX), "--prefix", str(usr), "--component", "Unspecified")
    strip("strip", usr / "bin/pointwright", usr / f"lib/libpointwright.so.{version}", usr / "lib/libtabtomif.so")
    man = usr / "share/man/man1"
    man.mkdir(parents=True)
    (man / "pointwright.1.gz").write_bytes(gzip_bytes(manual_page(version, usr / "bin/pointwright").encode()))
    doc = usr / "share/doc/pointwright"
    for d in DOCUMENTS:
        (doc / d).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(ROOT / d, doc / d)
    if licence_file:
        shutil.copyfile(licence_file, doc / "copyright")
    return root


def roff(text):
    lines = []
    for line in text.replace("\\", "\\e").splitlines():
        lines.append("\\&" + line if line.startswith((".", "'")) else line)
    return "\n".join(lines)


def manual_page(version, program):
    """The manual page from the program's own help, so that it says what the
    program does."""
    # Run from the staged tree: its RUNPATH finds the library there.
    env = dict(os.environ, COLUMNS="80")
    overview = run(str(program), "--help", env=env)
    export = run(str(program), "export", "--help", env=env)
    date = time.strftime("%Y-%m-%d", time.gmtime(epoch()))
    return template("pointwright.1.in", VERSION=version, DATE=date,
                    OVERVIEW=roff(overview.rstrip()), EXPORT=roff(export.rstrip())) + "\n"


def debian(version, root, licence_file):
    control = root / "DEBIAN"
    control.mkdir()
    usr = root / "usr"
    binaries = [usr / "bin/pointwright", usr / f"lib/libpointwright.so.{version}", usr / "lib/libtabtomif.so"]
    work = STAGE / "shlibdeps"
    (work / "debian").mkdir(parents=True)
    (work / "debian/control").write_text("Source: pointwright\n\nPackage: pointwright\nArchitecture: amd64\n")
    depends = run("dpkg-shlibdeps", "-O", "--ignore-missing-info", f"-l{usr / 'lib'}",
                  *map(str, binaries), cwd=work, stderr=subprocess.DEVNULL)
    depends = depends.strip().removeprefix("shlibs:Depends=")
    size = sum(p.stat().st_size for p in usr.rglob("*") if p.is_file() and not p.is_symlink())
    (control / "control").write_text(template(
        "control.in", VERSION=version, DEPENDS=depends, SIZE=str((size + 1023) // 1024),
        MAINTAINER=DEB_MAINTAINER))
    (control / "shlibs").write_text(f"libpointwright 0 pointwright (>= {version})\n")
    (control / "triggers").write_text("activate-noawait ldconfig\n")
    normalise_tree(root)
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch()))
    run("dpkg-deb", "--root-owner-group", "-Zxz", "--build", str(root),
        str(DIST / f"pointwright_{version}_amd64.deb"), env=env)
    shutil.rmtree(control)
    normalise_tree(root)
    write_tar_gz(DIST / f"pointwright-{version}-linux-x86_64.tar.gz", usr, f"pointwright-{version}-linux-x86_64")


def wheel(version, usr):
    """The Python module with the stripped libraries of the Linux tree, the
    metadata from python/pyproject.toml."""
    project = tomllib.loads((ROOT / "python/pyproject.toml").read_text())["project"]
    name = project["name"]
    info = f"{name}-{version}.dist-info"
    files = {}
    # The module as cmake --install writes it, which knows the tables it
    # reads beside its sources; the libraries are the tree's, stripped.
    python = STAGE / "python"
    run("cmake", "--install", str(LINUX), "--prefix", str(python), "--component", "python")
    module, = python.glob("lib/python3*/dist-packages/pointwright")
    for path in sorted(module.iterdir()):
        if path.suffix != ".so":
            files[f"pointwright/{path.name}"] = (path.read_bytes(), False)
    files["pointwright/libpointwright.so"] = ((usr / f"lib/libpointwright.so.{version}").read_bytes(), True)
    files["pointwright/libtabtomif.so"] = ((usr / "lib/libtabtomif.so").read_bytes(), True)
    metadata = [f"Metadata-Version: 2.1", f"Name: {name}", f"Version: {version}",
                f"Summary: {project['description']}", f"Requires-Python: {project['requires-python']}"]
    metadata += [f"Requires-Dist: {d}" for d in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        metadata.append(f"Provides-Extra: {extra}")
        metadata += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    tag = f"py3-none-{WHEEL_PLATFORM}"
    files[f"{info}/METADATA"] = (("\n".join(metadata) + "\n").encode(), False)
    files[f"{info}/WHEEL"] = (f"Wheel-Version: 1.0\nGenerator: pointwright packaging/build.py\n"
                              f"Root-Is-Purelib: false\nTag: {tag}\n".encode(), False)
    files[f"{info}/top_level.txt"] = (b"pointwright\n", False)
    record = []
    for n in sorted(files):
        digest = urlsafe_b64encode(hashlib.sha256(files[n][0]).digest()).rstrip(b"=").decode()
        record.append(f"{n},sha256={digest},{len(files[n][0])}")
    record.append(f"{info}/RECORD,,")
    files[f"{info}/RECORD"] = (("\n".join(record) + "\n").encode(), False)
    # The .dist-info folder last, as wheels place it.
    write_zip(DIST / f"{name}-{version}-{tag}.whl", files, key=lambda n: (n.startswith(info), n))


def main():
    os.environ.setdefault("SOURCE_DATE_EPOCH", run("git", "-C", str(ROOT), "log", "-1", "--format=%ct").strip())
    version = project_version()
    shutil.rmtree(STAGE, ignore_errors=True)
    shutil.rmtree(DIST, ignore_errors=True)
    STAGE.mkdir(parents=True)
    DIST.mkdir()
    licence_file = licence()
    assembly = build_assembly(version, STAGE / "dotnet")
    win_tree = windows_zip(version, assembly, licence_file)
    nuget(version, assembly, win_tree)
    root = linux_tree(version, licence_file)
    wheel(version, root / "usr")
    debian(version, root, licence_file)
    for path in sorted(DIST.iterdir()):
        print(f"{path.relative_to(ROOT)} ({path.stat().st_size / 1024:.0f} KiB)")


if __name__ == "__main__":
    main()
