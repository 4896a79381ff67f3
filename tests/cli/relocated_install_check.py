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
import zipfile


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def thumbnail(command, archive, output):
    done = subprocess.run([command, "thumbnail", archive, output], capture_output=True, text=True,
                          timeout=60)
    return done.returncode, done.stderr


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

        tile = os.path.join(args.source, "plugin", "folioscope_er.jpg")
        png_first = os.path.join(work, "png-first.cbz")
        with zipfile.ZipFile(png_first, "w") as z:
            z.writestr("a.png", b"\x89PNG\r\n\x1a\nnot really")
            z.writestr("b.jpg", open(tile, "rb").read())
        tile_cover = os.path.join(work, "tile.cbz")
        with zipfile.ZipFile(tile_cover, "w") as z:
            z.writestr("cover.jpg", open(tile, "rb").read())

        status, err = thumbnail(command, png_first, os.path.join(work, "shown.bmp"))
        if status != 0:
            fail("the moved install gave no thumbnail: " + err)
        status, err = thumbnail(command, tile_cover, os.path.join(work, "tile.bmp"))
        if status != 0:
            fail("the tile as a cover gave no thumbnail: " + err)
        if open(os.path.join(work, "shown.bmp"), "rb").read() != \
                open(os.path.join(work, "tile.bmp"), "rb").read():
            fail("the moved install did not show the error tile")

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
