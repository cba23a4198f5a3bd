"""Installs the module together with the libraries it loads: the build copies
libpointwright.so and its converter libtabtomif.so from the CMake build
folder (POINTWRIGHT_BUILD_DIR, else ../build/linux) into the package, where
the module looks first, and the tables it reads (mapinfo/charsets.inc,
datums.inc, ellipsoids.inc, gdal_table_datums.inc) beside them."""

import os
import shutil
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

LIBRARIES = ("libpointwright.so", "libtabtomif.so")
TABLES = ("charsets.inc", "datums.inc", "ellipsoids.inc", "gdal_table_datums.inc")


class BuildWithLibraries(build_py):
    def run(self):
        super().run()
        here = Path(__file__).resolve().parent
        build = Path(os.environ.get("POINTWRIGHT_BUILD_DIR", here.parent / "build" / "linux"))
        missing = [name for name in LIBRARIES if not (build / name).is_file()]
        if missing:
            raise SystemExit(
                f"pointwright: {', '.join(missing)} not found in {build}; build the library "
                "first (cmake --preset linux && cmake --build --preset linux) or set "
                "POINTWRIGHT_BUILD_DIR to the folder that holds it")
        target = Path(self.build_lib) / "pointwright"
        for name in LIBRARIES:
            # The file itself, not the versioned symbolic link chain.
            shutil.copyfile((build / name).resolve(), target / name)
        # The tables the library is built with, read by the module: the
        # charsets, and the datums and ellipsoids write_layer declares.
        for table in TABLES:
            shutil.copyfile(here.parent / "mapinfo" / table, target / table)


setup(cmdclass={"build_py": BuildWithLibraries})
