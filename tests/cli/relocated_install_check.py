#!/usr/bin/env python3
"""An install moved elsewhere keeps working: `cmake --install` into a prefix,
the prefix moved (as a package is staged, or a user moves a folder), and its
command still finds its error image beside it, showing the "no preview" tile
for an archive whose cover is a PNG; with the data folder gone, it says so.

  relocated_install_check.py --cmake CMAKE --build BUILD --source SOURCE
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from error_tile import error_tile_fault, thumbnail, tile_archives  # noqa: E402


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake")
    parser.add_argument("--build")
    parser.add_argument("--source")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="folioscope-relocated-")
    try:
        first = os.path.join(work, "first")
        subprocess.run([args.cmake, "--install", args.build, "--prefix", first], check=True,
                       capture_output=True)
        moved = os.path.join(work, "elsewhere", "prefix")
        os.makedirs(os.path.dirname(moved))
        shutil.move(first, moved)
        command = os.path.join(moved, "bin", "folioscope")

        png_first, tile_cover = tile_archives(args.source, work)
        fault = error_tile_fault(command, png_first, tile_cover, work)
        if fault:
            fail("the moved install: " + fault)

        shutil.rmtree(os.path.join(moved, "share", "folioscope"))
        status, err = thumbnail(command, png_first, os.path.join(work, "none.bmp"))
        if status != 1 or "error image could not be decoded" not in err:
            fail("without its data folder: status %d, %r" % (status, err))
        print("moved install: error tile shown; without its data folder: no thumbnail, said why")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
