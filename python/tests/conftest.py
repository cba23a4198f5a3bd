import shutil
from pathlib import Path

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]


def pair_bytes(stem):
    """The .mif and .mid of an export, as bytes."""
    stem = Path(stem)
    return stem.with_suffix(".mif").read_bytes(), stem.with_suffix(".mid").read_bytes()


def columns_section(mif):
    """The column declarations of a .mif, as lines of bytes."""
    lines = mif.split(b"\n")
    start = next(i for i, line in enumerate(lines) if line.startswith(b"Columns "))
    count = int(lines[start].split()[1])
    return [line.strip() for line in lines[start + 1:start + 1 + count]]


@pytest.fixture
def out(tmp_path):
    return tmp_path


@pytest.fixture(scope="session")
def cli():
    """The command-line host of the build the library comes from."""
    import pointwright
    program = Path(pointwright.library_path).resolve().parent / "pointwright"
    if not program.is_file():
        program = shutil.which("pointwright")
    if not program:
        pytest.skip("no pointwright program beside the library")
    return str(program)
