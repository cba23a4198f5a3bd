"""Installs the module together with the libraries it loads: the build copies
libpointwright.so and its converter libtabtomif.so from the CMake build
folder (POINTWRIGHT_BUILD_DIR, else ../build/linux) into the package, where
the module looks first, and the tables it reads (mapinfo/charsets.inc,
datums.inc, ellipsoids.inc, gdal_table_datums.inc) beside them."""

import os
import shutil
import sysconfig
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


try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # no wheel package: pip installs without building one
    bdist_wheel = None

if bdist_wheel:
    class PlatformWheel(bdist_wheel):
        """The libraries inside are this platform's: the wheel is tagged for
        it (py3-none-linux_x86_64 here), not as pure Python for any."""

        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = False

        def get_tag(self):
            return "py3", "none", sysconfig.get_platform().replace("-", "_").replace(".", "_")


commands = {"build_py": BuildWithLibraries}
if bdist_wheel:
    commands["bdist_wheel"] = PlatformWheel
setup(cmdclass=commands)
