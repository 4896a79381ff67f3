#!/usr/bin/env python3
"""Checks the Debian package that scripts/package-linux made: its files, its
dependencies (the program's libraries, and libarchive, which it loads at run
time), its manual page, and the program unpacked from it into a scratch root
(dpkg-deb -x, nothing installed) making thumbnails there: a CBZ, a CBR, and a
PNG-first archive, which shows the error tile found beside the program.

  package_check.py PACKAGE --fixtures DIR
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from error_tile import error_tile_fault, tile_archives  # noqa: E402

FILES = {
    "./usr/bin/folioscope",
    "./usr/share/thumbnailers/folioscope.thumbnailer",
    "./usr/share/folioscope/folioscope_er.jpg",
    "./usr/share/man/man1/folioscope.1.gz",
    "./usr/share/doc/folioscope/README.md.gz",
    "./usr/share/doc/folioscope/copyright",
    "./usr/share/doc/folioscope/changelog.gz",
}
# A library of each kind the program links or loads.
DEPENDS = ["libjpeg62-turbo", "libminizip1", "zlib1g", "libpng16-16", "libgif7", "libwebp7",
           "libavif15", "libjxl0.7", "libexpat1", "libarchive13"]


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def run(arguments, **kwargs):
    return subprocess.run(arguments, capture_output=True, text=True, timeout=120, **kwargs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("package")
    parser.add_argument("--fixtures")
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))))
    args = parser.parse_args()

    listing = run(["dpkg-deb", "-c", args.package]).stdout.splitlines()
    files = {line.split()[-1] for line in listing if not line.startswith("d")}
    if files != FILES:
        fail("the package holds %s, not %s" % (sorted(files - FILES), sorted(FILES - files)))
    depends = run(["dpkg-deb", "-f", args.package, "Depends"]).stdout
    names = [d.strip().split()[0] for d in depends.split(",") if d.strip()]
    missing = [d for d in DEPENDS if not any(n == d or n.startswith(d + " ") for n in names)]
    if missing:
        fail("Depends lacks %s: %s" % (missing, depends))
    print("files and Depends: " + depends.strip())

    work = tempfile.mkdtemp(prefix="folioscope-package-")
    try:
        root = os.path.join(work, "root")
        if run(["dpkg-deb", "-x", args.package, root]).returncode != 0:
            fail("dpkg-deb -x failed")
        man = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                   os.path.join(root, "usr/share/man/man1/folioscope.1.gz")])
        if man.returncode != 0 or man.stderr:
            fail("the manual page does not render cleanly: " + man.stderr)
        entry = open(os.path.join(root, "usr/share/thumbnailers/folioscope.thumbnailer")).read()
        if "Exec=/usr/bin/folioscope -s %s %i %o" not in entry:
            fail("the thumbnailer entry does not run /usr/bin/folioscope:\n" + entry)

        command = os.path.join(root, "usr/bin/folioscope")
        png_first, tile_cover = tile_archives(args.source, work)
        cases = [
            (os.path.join(args.fixtures, "comics", "captain-science-001.cbz"), ["--smooth"], (68, 96)),
            (os.path.join(args.fixtures, "comics", "captain-science-001-comment.cbr"), ["--smooth"], (68, 96)),
            (os.path.join(args.fixtures, "rar", "testfile.rar5.cbr"), [], (2, 2)),
            (png_first, [], (96, 96)),
        ]
        for archive, form, size in cases:
            output = os.path.join(work, "out.png")
            done = run([command, "thumbnail"] + form + [archive, output])
            if done.returncode != 0:
                fail("%s: %s" % (os.path.basename(archive), done.stderr))
            with open(output, "rb") as f:
                head = f.read(24)
            shown = (int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big"))
            if shown != size:
                fail("%s: %dx%d, not %dx%d" % (os.path.basename(archive), *shown, *size))
            print("%-40s %s %dx%d" % (os.path.basename(archive), " ".join(form) or "plugin's", *shown))
        # The PNG-first archive shows exactly the tile.
        fault = error_tile_fault(command, png_first, tile_cover, work)
        if fault:
            fail(fault)
        print("the unpacked program shows the error tile beside it")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
