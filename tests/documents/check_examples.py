"""Holds the documents to their examples.

Every program a document shows is a file of examples/, shown whole or as a
marked excerpt, and is built and run with the command the document prints,
from a folder laid out as a clone after the README's first command. A
document marks its blocks with an HTML comment on the line before the fence:

  <!-- example: FILE -->             the block is FILE, verbatim
  <!-- excerpt: FILE -->             the block is a run of FILE's lines
  <!-- example-command: FILE -->     the command that builds and runs FILE
  <!-- example-output: FILE -->      what that command prints
  <!-- example-output: FILE PATH --> how the file PATH it writes begins
  <!-- example-session -->           a shell session: each `$ ` line is run
                                     and prints the lines below it
  <!-- example-session: skip WHY --> a session that cannot run here
  <!-- declarations -->              a block of a program language that is
                                     not a program (a header's declarations)

In the paragraph after a command, each "prints `TEXT`" is a line the run
prints. A session's command may go on over lines that end with a backslash.
Times a run reports (`in 0.01 s`) may differ from the document's.

  check_examples.py SOURCE BUILD WORK [NAME...]
"""
import os
import re
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path


def table(base, interchange=True):
    files = [".tab", ".dat", ".map", ".id"] + ([".mif", ".mid"] if interchange else [])
    return [base + ext for ext in files]


# Each example, the documents that show it, and the files its run writes.
EXAMPLES = [
    ("examples/export_wells.c", ["README.md", "docs/c-interface.md"], table("out/wells")),
    ("examples/export_stations.c", ["docs/c-interface.md"], table("out/stations")),
    ("examples/export_survey.c", ["docs/c-interface.md"], table("out/survey")),
    ("examples/export_wells.cpp", ["README.md", "docs/cpp-wrapper.md"], table("out/wells")),
    ("examples/export_site.cpp", ["docs/cpp-wrapper.md"], table("out/site")),
    ("examples/command-line.sh", ["README.md", "docs/command-line.md"],
     table("out/stations") + table("out/names") + table("out/utm")
     + table("out/all/weather-stations") + table("out/all/utm")),
    ("examples/export_wells.py", ["README.md"], table("out/wells") + table("out/stations")),
    ("examples/write_many.py", ["docs/python.md"], table("out/points", interchange=False)),
    ("examples/ExportWells.dpr", ["README.md", "docs/delphi.md"], table("out/wells")),
    ("examples/ExportWells.cs", ["README.md", "docs/csharp.md"], table("out/wells")),
]

DOCUMENTS = ["README.md", "docs/*.md", "fuzz/README.md", "samples/README.md"]
PROGRAM_LANGUAGES = {"c", "cpp", "c++", "python", "pascal", "delphi", "csharp", "cs"}
MARKER = re.compile(r"<!-- (example|excerpt|example-command|example-output|example-session"
                    r"|declarations)(?::\s*(.*?))?\s*-->")
FENCE = re.compile(r"^(\s*)(```|~~~)\s*([\w+#-]*)\s*$")
PRINTS = re.compile(r"\bprints `([^`]+)`")
TIME = re.compile(r"\bin \d+(?:\.\d+)? s\b")
# What a clone holds that a run must not see from the source folder.
NOT_CLONED = {".git", "build", "out", "sample-output", "python"}


class Block:
    def __init__(self, doc, line, language, kind, argument, text, after):
        self.doc, self.line, self.language = doc, line, language
        self.kind, self.argument, self.text = kind, argument, text
        self.after = after  # the paragraph after the block

    def where(self):
        return f"{self.doc}:{self.line}"


def lines_of(text):
    lines = [line.rstrip() for line in text.split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    while lines and not lines[0]:
        lines.pop(0)
    return lines


def read_blocks(source):
    blocks = []
    for pattern in DOCUMENTS:
        for path in sorted(source.glob(pattern)):
            doc = path.relative_to(source).as_posix()
            lines = path.read_text(encoding="utf-8").split("\n")
            i = 0
            while i < len(lines):
                fence = FENCE.match(lines[i])
                if not fence:
                    i += 1
                    continue
                indent, mark, language = fence.groups()
                end = i + 1
                while end < len(lines) and lines[end].strip() != mark:
                    end += 1
                body = [line[len(indent):] if line.startswith(indent) else line.lstrip()
                        for line in lines[i + 1:end]]
                marker = MARKER.fullmatch(lines[i - 1].strip()) if i > 0 else None
                kind, argument = (marker.group(1), marker.group(2) or "") if marker else (None, "")
                after = []
                for line in lines[end + 1:]:
                    if after and not line.strip():
                        break
                    after.append(line.strip())
                blocks.append(Block(doc, i + 1, language.lower(), kind, argument, "\n".join(body),
                                    " ".join(after)))
                i = end + 1
    return blocks


def masked(text):
    return [TIME.sub("in … s", line) for line in lines_of(text)]


def make_clone(source, build, folder):
    """A folder laid out as a clone whose build/linux is this build."""
    if folder.exists():
        shutil.rmtree(folder)
    (folder / "build").mkdir(parents=True)
    for entry in source.iterdir():
        if entry.name not in NOT_CLONED:
            (folder / entry.name).symlink_to(entry)
    # A copy: the module looks for the library in the checkout it sits in.
    shutil.copytree(source / "python", folder / "python",
                    ignore=shutil.ignore_patterns("__pycache__", "tests", ".pytest_cache"))
    (folder / "build" / "linux").symlink_to(build)


def run(command, folder, merge=False):
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("POINTWRIGHT_LIBRARY", "PYTHONPATH")}
    return subprocess.run(["bash", "-e", "-o", "pipefail", "-c", command], cwd=folder,
                          env=environment, capture_output=not merge, text=True,
                          stdout=subprocess.PIPE if merge else None,
                          stderr=subprocess.STDOUT if merge else None, timeout=300)


def read_text(path):
    data = path.read_bytes()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252")


class Checker:
    def __init__(self):
        self.failures = 0

    def check(self, ok, what, detail=""):
        print(("ok      " if ok else "FAILED  ") + what)
        if not ok:
            self.failures += 1
            if detail:
                print("        " + detail.rstrip().replace("\n", "\n        "))
        return ok


def compare(checker, what, expected, actual):
    expected, actual = masked(expected), masked(actual)
    detail = "the document shows:\n" + "\n".join(expected) + "\nthe run gives:\n" + "\n".join(actual)
    checker.check(expected == actual, what, detail)


def check_copies(checker, source, blocks):
    shown = set()
    for block in blocks:
        if block.language in PROGRAM_LANGUAGES and block.kind not in ("example", "excerpt",
                                                                        "declarations"):
            checker.check(False, f"{block.where()}: a {block.language} block without a mark: an "
                          "example of examples/, or declarations")
        if block.kind not in ("example", "excerpt"):
            continue
        path = source / block.argument
        if not checker.check(path.is_file(), f"{block.where()}: {block.argument} exists"):
            continue
        shown.add((block.argument, block.doc))
        copy, original = lines_of(block.text), lines_of(path.read_text(encoding="utf-8"))
        if block.kind == "example":
            same = copy == original
        else:
            # An excerpt may stand at a lesser indent than in its file.
            same = any(lines_of(textwrap.dedent("\n".join(original[i:i + len(copy)]))) == copy
                       for i in range(len(original)))
        first = next((line for a, line in zip(copy, original) if a != line), "")
        checker.check(same, f"{block.where()}: the {block.kind} is {block.argument}'s text",
                      f"first line that differs: {first!r}" if block.kind == "example" else "")
    listed = {(example, doc) for example, docs, _ in EXAMPLES for doc in docs}
    for example, doc in sorted(listed - shown):
        checker.check(False, f"{doc} shows {example}")
    for example, doc in sorted(shown - listed):
        checker.check(False, f"{doc}'s {example} is in the table of examples")


def check_runs(checker, source, build, work, blocks, names):
    for example, _, writes in EXAMPLES:
        name = Path(example).name
        if names and name not in names:
            continue
        commands = sorted({block.text for block in blocks
                           if block.kind == "example-command" and block.argument == example})
        if not checker.check(len(commands) == 1, f"{example}: one command in its documents",
                             f"{len(commands)} different commands"):
            continue
        folder = work / name
        make_clone(source, build, folder)
        done = run(commands[0], folder)
        if not checker.check(done.returncode == 0, f"{example}: runs ({commands[0].splitlines()[0]})",
                             f"status {done.returncode}\n{done.stdout}{done.stderr}"):
            continue
        missing = [path for path in writes if not (folder / path).is_file()]
        checker.check(not missing, f"{example}: writes its {len(writes)} files",
                      "missing: " + ", ".join(missing))
        printed = masked(done.stdout)
        for block in blocks:
            if block.kind == "example-command" and block.argument == example:
                for line in PRINTS.findall(block.after):
                    checker.check(masked(line)[0] in printed,
                                  f"{block.where()}: {example} prints `{line}`",
                                  "it printed:\n" + done.stdout)
        for block in blocks:
            if block.kind != "example-output" or block.argument.split()[0] != example:
                continue
            parts = block.argument.split(maxsplit=1)
            if len(parts) == 1:
                compare(checker, f"{block.where()}: {example} prints what the document shows",
                        block.text, done.stdout)
            else:
                written = folder / parts[1]
                if checker.check(written.is_file(), f"{block.where()}: {example} writes {parts[1]}"):
                    start = "\n".join(read_text(written).split("\n")[:len(lines_of(block.text))])
                    compare(checker, f"{block.where()}: {parts[1]} begins as the document shows",
                            block.text, start)


def check_sessions(checker, source, build, work, blocks, names):
    for block in blocks:
        if block.kind != "example-session":
            continue
        name = f"{Path(block.doc).stem}-{block.line}"
        if block.argument.startswith("skip"):
            print(f"skipped {block.where()}: {block.argument[4:].strip()}")
            continue
        if names and name not in names:
            continue
        folder = work / name
        make_clone(source, build, folder)
        steps, continued = [], False
        for line in lines_of(block.text):
            if continued:
                steps[-1][0] += "\n" + line
            elif line.startswith("$ "):
                steps.append([line[2:], []])
            elif steps:
                steps[-1][1].append(line)
            continued = (continued or line.startswith("$ ")) and line.endswith("\\")
        for command, output in steps:
            done = run(command, folder, merge=True)
            compare(checker, f"{block.where()}: `{command.splitlines()[0]}` prints what the session shows",
                    "\n".join(output), done.stdout)


def main():
    source, build, work = (Path(argument).resolve() for argument in sys.argv[1:4])
    names = set(sys.argv[4:])
    blocks = read_blocks(source)
    checker = Checker()
    check_copies(checker, source, blocks)
    check_runs(checker, source, build, work, blocks, names)
    check_sessions(checker, source, build, work, blocks, names)
    print(f"{checker.failures} failed")
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
