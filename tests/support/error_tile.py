"""The "no preview" tile as an installed command shows it, for the checks of
an install (moved, or unpacked from the package): a PNG-first archive must
give exactly the thumbnail of an archive whose cover is the tile itself."""
import os
import subprocess
import zipfile


def tile_archives(source, work):
    """Writes into `work` a PNG-first archive and one whose cover is the
    tile; returns their paths."""
    with open(os.path.join(source, "plugin", "folioscope_er.jpg"), "rb") as f:
        tile = f.read()
    png_first = os.path.join(work, "png-first.cbz")
    with zipfile.ZipFile(png_first, "w") as z:
        z.writestr("a.png", b"\x89PNG\r\n\x1a\nnot really")
        z.writestr("b.jpg", tile)
    tile_cover = os.path.join(work, "tile.cbz")
    with zipfile.ZipFile(tile_cover, "w") as z:
        z.writestr("cover.jpg", tile)
    return png_first, tile_cover


def thumbnail(command, archive, output):
    """`command thumbnail ARCHIVE OUTPUT`: its exit status and stderr."""
    done = subprocess.run([command, "thumbnail", archive, output], capture_output=True, text=True,
                          timeout=60)
    return done.returncode, done.stderr


def error_tile_fault(command, png_first, tile_cover, work):
    """None when the PNG-first archive shows exactly the tile; else what went
    wrong."""
    shown, expected = os.path.join(work, "shown.bmp"), os.path.join(work, "tile.bmp")
    for archive, output in ((png_first, shown), (tile_cover, expected)):
        status, err = thumbnail(command, archive, output)
        if status != 0:
            return "no thumbnail of %s: %s" % (os.path.basename(archive), err)
    with open(shown, "rb") as a, open(expected, "rb") as b:
        if a.read() != b.read():
            return "the PNG-first archive did not show the error tile"
    return None
