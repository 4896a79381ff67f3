#!/usr/bin/env python3
"""Checks of the Windows plugin, folioscope.wlx (32-bit) or folioscope.wlx64
(64-bit): its DLL tables, and its behaviour under Wine compared with the
Linux build of the same code.

Each check is one subcommand (ctest runs them, see CMakeLists.txt), for the
width given by --bits. The Wine runs drive tests/windows/plugin_host.cpp,
built at the same width, which loads the plugin as a file manager would. Wine
runs headless: its prefix lives in the test folder (a 32-bit prefix for the
32-bit plugin, a 64-bit one for the 64-bit plugin) and uses Wine's null
display driver, with which a message box is a real modal
window that blocks its thread until the host's watcher presses OK, as on
Windows. Every Wine call has a time limit, so a box that nobody dismisses
fails the check instead of hanging the run.
"""
import argparse
import glob
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import zipfile

WINE_TIMEOUT = 60  # seconds for any one Wine call
PREFIX_TIMEOUT = 300

# Boxes the thumbnails are asked for: without halving for the 114 x 160
# pages (96x96, 200x150, 64x100), with it (32x32, 50x80), and tiny ones where
# a side of the decode or of its half comes down to a pixel or two.
BOXES = [(96, 96), (200, 150), (64, 100), (32, 32), (50, 80), (3, 3), (1, 1), (1, 100)]

# The cover that each fixture archive's thumbnail is made from (see the
# fixtures' README); the others have none that the plugin shows.
COVERS = {
    "comics/captain-science-001.cbz": "comics/captain-science-001-page01.jpg",
    "comics/captain-science-001-comment.cbr": "comics/captain-science-001-page01.jpg",
    "comics/macos-resource-fork.cbz": "comics/captain-science-001-page01.jpg",
}
for _name in ("rar3", "rar3.av", "rar3.locked", "rar3.rr", "rar3.solid",
              "rar5", "rar5.locked", "rar5.rr", "rar5.solid"):
    COVERS["rar/testfile.%s.cbr" % _name] = "rar/testfile.jpg"

# What our libarchive-based stand-in for unrar.dll cannot read: libarchive
# does not unpack solid RAR 4 archives. The real unrar.dll does.
STAND_IN_CANNOT_READ = {"rar/testfile.rar3.solid.cbr"}

# Besides the RAR library, the plugin imports only Windows' own DLLs.
SYSTEM_IMPORTS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll"}
EXPORTS = {"ListGetDetectString", "ListGetPreviewBitmap", "ListLoad"}
# objdump's name for the plugin's file format, by width.
PE_FORMATS = {32: "pei-i386", 64: "pei-x86-64"}


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


# ---- images -----------------------------------------------------------------

def thin_jpeg():
    """A 1000 x 5 gray JPEG, made by libjpeg's cjpeg from a PGM."""
    pgm = b"P5 1000 5 255\n" + bytes((x * 7 + y * 40) & 255 for y in range(5) for x in range(1000))
    done = subprocess.run(["cjpeg", "-quality", "90"], input=pgm, capture_output=True, timeout=60)
    expect(done.returncode == 0 and done.stdout[:2] == b"\xff\xd8", "cjpeg failed: %r" % done.stderr)
    return done.stdout


def jpeg_size(data):
    """(width, height) from a JPEG's frame header."""
    i = 2
    while i + 9 < len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + length
    raise CheckFailed("no frame header in JPEG")


def read_bmp(path):
    """(width, height, rows) of a 24-bit bottom-up BMP; rows without padding,
    bottom row first."""
    with open(path, "rb") as f:
        data = f.read()
    expect(data[:2] == b"BM", "%s is not a BMP" % path)
    offset = struct.unpack("<I", data[10:14])[0]
    width, height, _, bits = struct.unpack("<iiHH", data[18:30])
    expect(bits == 24 and height > 0, "%s: %d bits, height %d" % (path, bits, height))
    stride = (width * 3 + 3) & ~3
    rows = [data[offset + y * stride: offset + y * stride + width * 3] for y in range(height)]
    expect(all(len(r) == width * 3 for r in rows), "%s is cut short" % path)
    return width, height, rows


# ---- Wine -------------------------------------------------------------------

class Wine:
    def __init__(self, args):
        self.wine = args.wine
        self.test_dir = args.test_dir
        self.prefix = os.path.join(args.test_dir, "wineprefix")
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", WINEARCH="win%d" % args.bits)
        self.host = os.path.join(args.test_dir, "plugin_host.exe")
        self.plugin = os.path.join(args.test_dir, args.plugin_name)

    @staticmethod
    def path(unix_path):
        return "Z:" + os.path.realpath(unix_path).replace("/", "\\")

    def run(self, arguments, timeout=WINE_TIMEOUT):
        try:
            done = subprocess.run([self.wine] + arguments, env=self.env, capture_output=True,
                                  text=True, errors="replace", timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise CheckFailed("Wine did not finish within %d s: %s" % (timeout, " ".join(arguments)))
        return done

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)

    def wait(self):
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=60)

    def drive_c(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)

    def clear_temp_files(self):
        for leftover in glob.glob(self.drive_c("users", "*", "**", "fsc*.tmp"), recursive=True):
            os.remove(leftover)

    def thumbnails(self, out_dir, boxes, archives, plugin=None):
        """What plugin_host reports: results {(archive, box): None |
        dict(width, height, bits, kind, bmp)}, message_boxes [(caption, text)],
        screen_bits, temp_files_left, and output, the plugin's standard output.
        The plugin is the one in the test folder unless another is named."""
        os.makedirs(out_dir, exist_ok=True)
        self.clear_temp_files()
        box_list = ",".join("%dx%d" % b for b in boxes)
        done = self.run([self.host, plugin or self.plugin, "thumbnails", self.path(out_dir),
                         box_list] +
                        [self.path(a) for a in archives])
        expect(done.returncode == 0, "plugin_host failed (%d): %s" % (done.returncode, done.stderr))
        by_windows_path = {self.path(a): a for a in archives}
        results, boxes_shown, screen, left = {}, [], None, None
        for line in done.stderr.splitlines():
            fields = line.split("\t")
            if fields[0] == "thumbnail":
                key = (by_windows_path[fields[1]], tuple(int(v) for v in fields[2].split("x")))
                if fields[3] == "null":
                    results[key] = None
                else:
                    bmp = fields[7]
                    expect(bmp != "-", "%s %s: the bitmap could not be read back" % key)
                    results[key] = dict(width=int(fields[3]), height=int(fields[4]),
                                        bits=int(fields[5]), kind=fields[6],
                                        bmp=os.path.join(out_dir, bmp.split("\\")[-1]))
            elif fields[0] == "messagebox":
                boxes_shown.append((fields[1], fields[2].replace("\\n", "\n")))
            elif fields[0] == "screen":
                screen = int(fields[1])
            elif fields[0] == "tempdir":
                left = int(fields[2])
        expect(len(results) == len(boxes) * len(archives) and left is not None,
               "plugin_host answered %d of %d requests:\n%s" %
               (len(results), len(boxes) * len(archives), done.stderr))
        return argparse.Namespace(results=results, message_boxes=boxes_shown, screen_bits=screen,
                                  temp_files_left=left, output=done.stdout)


# ---- the Linux build --------------------------------------------------------

def linux_thumbnail(command, archive, box, out, single=False):
    """(width, height, rows) of the Linux command's thumbnail, or None."""
    arguments = [command, "thumbnail", archive, out, "--size", "%dx%d" % box]
    if single:
        arguments.append("--single")
    done = subprocess.run(arguments, capture_output=True, text=True, errors="replace",
                          timeout=60)
    expect(done.returncode in (0, 1), "%s failed (%d): %s" %
           (" ".join(arguments), done.returncode, done.stderr))
    return read_bmp(out) if done.returncode == 0 else None


def compare_with_linux(args, wine_result, archive, box, cover_size, work):
    """Same size as the Linux build; without halving the same pixels; with
    it the screen's format and half of the decode fitted into twice the box."""
    name = "%s %dx%d" % (os.path.basename(archive), box[0], box[1])
    linux = linux_thumbnail(args.linux_command, archive, box, os.path.join(work, "linux.bmp"))
    if wine_result is None or linux is None:
        expect(wine_result is None and linux is None, "%s: Wine gave %s, Linux %s" %
               (name, "null" if wine_result is None else "a bitmap",
                "null" if linux is None else "a bitmap"))
        return "null"
    expect((wine_result["width"], wine_result["height"]) == linux[:2],
           "%s: Wine %dx%d, Linux %dx%d" % (name, wine_result["width"], wine_result["height"],
                                           linux[0], linux[1]))
    halving = cover_size[0] > 2 * box[0] or cover_size[1] > 2 * box[1]
    if not halving:
        expect(wine_result["kind"] == "dib" and wine_result["bits"] == 24,
               "%s: a %d-bit %s, not the 24-bit DIB" %
               (name, wine_result["bits"], wine_result["kind"]))
        expect(read_bmp(wine_result["bmp"])[2] == linux[2],
               "%s: the pixels differ from the Linux build's" % name)
        return "same pixels"
    expect(wine_result["kind"] == "ddb" and wine_result["bits"] == args.screen_bits,
           "%s: halved into a %d-bit %s, not the screen's %d-bit format" %
           (name, wine_result["bits"], wine_result["kind"], args.screen_bits))
    doubled = (2 * box[0], 2 * box[1])
    decoded = linux_thumbnail(args.linux_command, archive, doubled,
                              os.path.join(work, "decoded.bmp"), single=True)
    expect(decoded is not None, "%s: no decode into twice the box" % name)
    expect((wine_result["width"], wine_result["height"]) == (decoded[0] // 2, decoded[1] // 2),
           "%s: %dx%d is not half the decoded %dx%d" %
           (name, wine_result["width"], wine_result["height"], decoded[0], decoded[1]))
    return "halved, same size"


# ---- the checks -------------------------------------------------------------

def unrar_calls(args):
    """The RAR library's calls that platform/unrar.def declares, by plain name."""
    with open(os.path.join(args.source_dir, "platform", "unrar.def")) as f:
        text = f.read()
    body = text[text.index("EXPORTS") + len("EXPORTS"):]
    return {line.split("@")[0].strip() for line in body.splitlines()
            if line.strip() and not line.lstrip().startswith(";")}


def check_dll_tables(args):
    """A DLL of the build's width with exactly the three exports, by plain
    name; imports only from Windows itself, the C runtime and the RAR library
    of that width."""
    dump = subprocess.run([args.objdump, "-p", args.plugin], capture_output=True, text=True,
                          check=True).stdout
    file_format = re.search(r"file format (\S+)", dump)
    expect(file_format and file_format.group(1) == PE_FORMATS[args.bits],
           "%s is a %s file, not %s" % (os.path.basename(args.plugin),
                                        file_format and file_format.group(1), PE_FORMATS[args.bits]))
    table = dump[dump.index("[Ordinal/Name Pointer] Table"):]
    exported = set(re.findall(r"^\s+\[\s*\d+\]\s+(\S+)$", table.split("\n\n")[0], re.M))
    expect(exported == EXPORTS, "exports %s, not %s" % (sorted(exported), sorted(EXPORTS)))
    imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
    allowed = SYSTEM_IMPORTS | {args.unrar_dll}
    expect(imported <= allowed and args.unrar_dll in imported,
           "imports %s; allowed: %s" % (sorted(imported), sorted(allowed)))
    unrar = dump[dump.index("DLL Name: %s" % args.unrar_dll):].split("\n\n")[0]
    calls = set(re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\S+)$", unrar, re.M))
    expect(calls == unrar_calls(args), "%s calls imported: %s" % (args.unrar_dll, sorted(calls)))
    print("format: %s\nexports: %s\nimports: %s\n%s: %s" %
          (file_format.group(1), " ".join(sorted(exported)), " ".join(sorted(imported)),
           args.unrar_dll, " ".join(sorted(calls))))


def check_prefix(args):
    wine = Wine(args)
    ready = os.path.join(wine.prefix, ".folioscope-ready")
    if os.path.exists(ready):
        print("Wine prefix ready: %s" % wine.prefix)
        return
    shutil.rmtree(wine.prefix, ignore_errors=True)
    done = wine.run(["wineboot", "--init"], timeout=PREFIX_TIMEOUT)
    expect(done.returncode == 0, "wineboot failed: %s" % done.stderr)
    done = wine.run(["reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics",
                     "/d", "null", "/f"])
    expect(done.returncode == 0, "cannot select the null display driver: %s" % done.stderr)
    wine.wait()
    open(ready, "w").close()
    print("Wine prefix made: %s" % wine.prefix)


def check_exports(args):
    wine = Wine(args)
    wine.clear_temp_files()
    done = wine.run([wine.host, wine.plugin, "exports"])
    print(done.stderr, end="")
    expect(done.returncode == 0 and done.stderr.strip() == "ok",
           "export checks failed (%d)" % done.returncode)
    left = glob.glob(wine.drive_c("users", "*", "**", "fsc*.tmp"), recursive=True)
    expect(not left, "temporary files left by the exports: %s" % left)


def check_empty_bitmaps(args):
    """Requests that can have no bitmap give null, never a bitmap with a side
    of 0 (for which Windows hands out its shared 1 x 1 stock bitmap): a cover
    too thin to halve, and boxes with a side of 0 or a height whose doubling
    wraps to 0; no temporary file is left."""
    wine = Wine(args)
    with tempfile.TemporaryDirectory() as work:
        thin = os.path.join(work, "thin.cbz")
        # A 1000 x 5 cover fits a doubled 96 x 96 box as 192 x 1, which
        # halves to nothing.
        with zipfile.ZipFile(thin, "w") as z:
            z.writestr("cover.jpg", thin_jpeg())
        fixture = os.path.join(args.fixtures, "comics", "captain-science-001.cbz")
        boxes = [(96, 96), (0, 96), (96, 0), (96, -2147483648)]
        run = wine.thumbnails(os.path.join(work, "out"), boxes, [thin, fixture])
        expect(run.temp_files_left == 0, "%d fsc*.tmp files left" % run.temp_files_left)
        expect(run.results[(thin, (96, 96))] is None, "a cover too thin to halve gave a bitmap")
        expect(run.results[(fixture, (96, 96))] is not None, "the fixture gave no thumbnail")
        for box in boxes[1:]:
            expect(run.results[(thin, box)] is None and run.results[(fixture, box)] is None,
                   "a %dx%d box gave a bitmap" % box)
        print("too thin to halve, and boxes of no area: null, nothing left")


def check_thumbnails(args):
    """Every fixture in every box, compared with the Linux build; no temporary
    file left behind."""
    wine = Wine(args)
    fixtures = sorted(os.path.relpath(p, args.fixtures)
                      for p in glob.glob(os.path.join(args.fixtures, "**", "*"), recursive=True)
                      if os.path.isfile(p))
    expect(fixtures, "no fixtures under %s" % args.fixtures)
    archives = [os.path.join(args.fixtures, f) for f in fixtures]
    out_dir = os.path.join(args.test_dir, "out", "thumbnails")
    shutil.rmtree(out_dir, ignore_errors=True)
    run = wine.thumbnails(out_dir, BOXES, archives)
    args.screen_bits, results = run.screen_bits, run.results
    expect(run.temp_files_left == 0,
           "%d fsc*.tmp files left in Wine's temporary folder" % run.temp_files_left)
    with tempfile.TemporaryDirectory() as work:
        for fixture, archive in zip(fixtures, archives):
            cover = COVERS.get(fixture)
            cover_size = None
            if cover:
                with open(os.path.join(args.fixtures, cover), "rb") as f:
                    cover_size = jpeg_size(f.read())
            outcomes = []
            for box in BOXES:
                result = results[(archive, box)]
                if cover and fixture not in STAND_IN_CANNOT_READ:
                    expect(result is not None, "%s %dx%d: no thumbnail" % (fixture, *box))
                if not cover:
                    expect(result is None, "%s %dx%d: a thumbnail without a cover" % (fixture, *box))
                outcomes.append(compare_with_linux(args, result, archive, box, cover_size, work))
            print("%-40s %s" % (fixture, ", ".join(sorted(set(outcomes)))))
    print("message boxes: %d" % len(run.message_boxes))
    for caption, text in run.message_boxes:
        print("  [%s] %s" % (caption, text.replace("\n", "|")))


def check_error_image(args):
    """A PNG cover shows c:\\folioscope_er.jpg when it is there, null when it is
    not; the error image stays, no longer read-only."""
    wine = Wine(args)
    error_jpeg = os.path.join(args.source_dir, "plugin", "folioscope_er.jpg")
    with open(os.path.join(args.fixtures, "rar", "testfile.png"), "rb") as f:
        png = f.read()
    with open(os.path.join(args.fixtures, "rar", "testfile.jpg"), "rb") as f:
        jpeg = f.read()
    with open(error_jpeg, "rb") as f:
        error_bytes = f.read()
    with tempfile.TemporaryDirectory() as work:
        png_cover = os.path.join(work, "png-cover.cbz")
        with zipfile.ZipFile(png_cover, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("page1.png", png)  # sorts before page2.jpg: the cover
            z.writestr("page2.jpg", jpeg)
        # The same JPEG as the cover of an archive: what the error image must look like.
        as_cover = os.path.join(work, "error-image-cover.cbz")
        with zipfile.ZipFile(as_cover, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("cover.jpg", error_bytes)
        boxes = [(96, 96), (20, 20)]  # the 96 x 96 image without and with halving
        target = wine.drive_c("folioscope_er.jpg")
        if os.path.exists(target):
            os.chmod(target, 0o644)
            os.remove(target)

        run = wine.thumbnails(os.path.join(work, "without"), boxes, [png_cover])
        expect(run.temp_files_left == 0,
               "%d fsc*.tmp files left without the error image" % run.temp_files_left)
        for box in boxes:
            expect(run.results[(png_cover, box)] is None,
                   "a PNG cover without the error image gave a bitmap (%dx%d)" % box)
        print("without c:\\folioscope_er.jpg: null")

        shutil.copyfile(error_jpeg, target)
        os.chmod(target, 0o444)  # read-only to Windows
        try:
            out_dir = os.path.join(work, "with")
            run = wine.thumbnails(out_dir, boxes, [png_cover, as_cover])
            args.screen_bits, results = run.screen_bits, run.results
            expect(run.temp_files_left == 0,
                   "%d fsc*.tmp files left with the error image" % run.temp_files_left)
            expect(os.path.exists(target), "the error image was removed")
            expect(os.stat(target).st_mode & stat.S_IWUSR, "the error image is still read-only")
            with open(target, "rb") as f:
                expect(f.read() == error_bytes, "the error image was changed")
            for box in boxes:
                shown, reference = results[(png_cover, box)], results[(as_cover, box)]
                expect(shown is not None, "a PNG cover gave null with the error image (%dx%d)" % box)
                expect({k: shown[k] for k in ("width", "height", "bits", "kind")} ==
                       {k: reference[k] for k in ("width", "height", "bits", "kind")},
                       "%dx%d: the error image came out as %s, its decode as %s" %
                       (*box, shown, reference))
                expect(read_bmp(shown["bmp"])[2] == read_bmp(reference["bmp"])[2],
                       "%dx%d: the error image's pixels differ from its decode" % box)
                outcome = compare_with_linux(args, reference, as_cover, box, (96, 96), work)
                print("with c:\\folioscope_er.jpg, %dx%d: %dx%d %d-bit %s, %s as on Linux" %
                      (*box, shown["width"], shown["height"], shown["bits"], shown["kind"],
                       outcome))
        finally:
            os.chmod(target, 0o644)
            os.remove(target)


def check_damaged_rar(args):
    """A RAR archive cut off in the middle: the plugin's message box blocks
    until it is dismissed, and then the run goes on. The boxes, the texts on
    standard output and the thumbnail are those of the Linux build; nothing
    is left behind."""
    wine = Wine(args)
    with open(os.path.join(args.fixtures, "comics", "captain-science-001-comment.cbr"), "rb") as f:
        whole = f.read()
    with open(os.path.join(args.fixtures, "comics", "captain-science-001-page01.jpg"), "rb") as f:
        cover_size = jpeg_size(f.read())
    with tempfile.TemporaryDirectory() as work:
        damaged = os.path.join(work, "cut-in-half.cbr")
        with open(damaged, "wb") as f:
            f.write(whole[:len(whole) // 2])
        box = (96, 96)
        run = wine.thumbnails(os.path.join(work, "out"), [box], [damaged])
        args.screen_bits = run.screen_bits
        expect(run.temp_files_left == 0, "%d fsc*.tmp files left" % run.temp_files_left)
        for caption, text in run.message_boxes:
            print("message box [%s]:\n%s\n" % (caption, text))
        print("standard output: %r" % run.output)
        expect(run.message_boxes, "no message box was shown for the damaged archive")

        # The Linux command writes the same boxes to standard error, with the
        # archive's path as it was given.
        linux = subprocess.run([args.linux_command, "thumbnail", damaged,
                                os.path.join(work, "linux.bmp"), "--size", "%dx%d" % box],
                               capture_output=True, text=True, errors="replace", timeout=60)
        wine_texts = "".join(text.replace(Wine.path(damaged), os.path.realpath(damaged)) + "\n"
                             for _, text in run.message_boxes)
        expect(wine_texts == linux.stderr, "message boxes under Wine:\n%s\non Linux:\n%s" %
               (wine_texts, linux.stderr))
        expect(run.output == linux.stdout, "standard output under Wine %r, on Linux %r" %
               (run.output, linux.stdout))
        outcome = compare_with_linux(args, run.results[(damaged, box)], damaged, box,
                                     cover_size, work)
        print("thumbnail: %s" % outcome)


def check_undecodable(args):
    """Covers that libjpeg gives up on, in its header and in the middle of the
    rows: the decoder's jump back out of the library ends in null, as on
    Linux, and the host and the requests after it go on."""
    wine = Wine(args)
    with open(os.path.join(args.fixtures, "comics", "captain-science-001-page01.jpg"), "rb") as f:
        jpeg = f.read()
    frame = jpeg.index(b"\xff\xc0")
    frame_header = jpeg[frame:frame + 2 + struct.unpack(">H", jpeg[frame + 2:frame + 4])[0]]
    scan = jpeg.index(b"\xff\xda")
    data_start = scan + 2 + struct.unpack(">H", jpeg[scan + 2:scan + 4])[0]
    middle = data_start + (len(jpeg) - data_start) // 2
    covers = {
        # 12-bit samples, which the 8-bit library refuses when it reads the header
        "twelve-bit.cbz": jpeg[:frame + 4] + b"\x0c" + jpeg[frame + 5:],
        # a second frame header halfway through the scan's data
        "second-frame.cbz": jpeg[:middle] + frame_header + jpeg[middle:],
    }
    boxes = [(96, 96), (20, 20)]  # without and with halving
    with tempfile.TemporaryDirectory() as work:
        archives = []
        for name, cover in sorted(covers.items()):
            archive = os.path.join(work, name)
            with zipfile.ZipFile(archive, "w") as z:
                z.writestr("cover.jpg", cover)
            archives.append(archive)
        # The intact cover last: a request after the failed ones still works.
        intact = os.path.join(work, "intact.cbz")
        with zipfile.ZipFile(intact, "w") as z:
            z.writestr("cover.jpg", jpeg)
        run = wine.thumbnails(os.path.join(work, "out"), boxes, archives + [intact])
        args.screen_bits = run.screen_bits
        expect(run.temp_files_left == 0, "%d fsc*.tmp files left" % run.temp_files_left)
        for archive in archives:
            for box in boxes:
                expect(run.results[(archive, box)] is None,
                       "%s %dx%d: a bitmap" % (os.path.basename(archive), *box))
                compare_with_linux(args, None, archive, box, None, work)
            print("%-20s null, as on Linux" % os.path.basename(archive))
        for box in boxes:
            outcome = compare_with_linux(args, run.results[(intact, box)], intact, box,
                                         jpeg_size(jpeg), work)
            print("%-20s %dx%d: %s" % ("intact.cbz", box[0], box[1], outcome))


def check_hostile(args):
    """The hostile archives of the Linux command's table (forged JPEG frames,
    zip, RAR and 7z bombs, lying counts, ZIP64 records, covers only the
    desktop decodes), written to a folder by write_hostile_cases: each request
    ends within Wine's time limit without taking the host down, leaves no
    temporary file, and gives a bitmap exactly where the Linux command gives
    a thumbnail, and where the table wants one or none. One host run per archive, so that a hang or a crash names its case."""
    with open(os.path.join(args.hostile, "cases.tsv")) as f:
        cases = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    expect(cases, "no hostile cases in %s" % args.hostile)
    wine = Wine(args)
    out_dir = os.path.join(args.test_dir, "out", "hostile")
    shutil.rmtree(out_dir, ignore_errors=True)
    with tempfile.TemporaryDirectory() as work:
        for name, box_text, wanted in cases:
            archive = os.path.join(args.hostile, name)
            box = tuple(int(v) for v in box_text.split("x"))
            run = wine.thumbnails(out_dir, [box], [archive])
            expect(run.temp_files_left == 0, "%s: %d fsc*.tmp files left" %
                   (name, run.temp_files_left))
            result = run.results[(archive, box)]
            expect(wanted != "0" or result is not None, "%s: no thumbnail of a valid archive" % name)
            expect(wanted != "1" or result is None, "%s: a thumbnail where none is wanted" % name)
            linux = linux_thumbnail(args.linux_command, archive, box, os.path.join(work, "linux.bmp"))
            expect((result is None) == (linux is None), "%s: Wine gave %s, Linux %s" %
                   (name, "null" if result is None else "a bitmap",
                    "null" if linux is None else "a bitmap"))
            print("%-48s %s" % (name, "null" if result is None else "%dx%d" %
                                (result["width"], result["height"])))


PACKAGE_FILES = {"pluginst.inf", "folioscope.wlx", "folioscope.wlx64", "folioscope_er.jpg",
                 "readme.txt"}


def check_package(args):
    """The zip a user downloads: both plugins, the error image, the readme and
    the file manager's install description, nothing else (no RAR library: it
    is the vendor's). Unpacked into a folder of its own with the RAR library
    beside it, as the readme says, this width's plugin loads and makes
    thumbnails."""
    expect(os.path.isfile(args.package), "no package at %s (scripts/build-windows makes it)" %
           args.package)
    with zipfile.ZipFile(args.package) as z:
        names = set(z.namelist())
        expect(names == PACKAGE_FILES, "the package holds %s, not %s" %
               (sorted(names), sorted(PACKAGE_FILES)))
        contents = {name: z.read(name) for name in names}
    with open(os.path.join(args.source_dir, "plugin", "folioscope_er.jpg"), "rb") as f:
        expect(contents["folioscope_er.jpg"] == f.read(), "the package's error image differs")
    with open(os.path.join(args.test_dir, args.plugin_name), "rb") as f:
        expect(contents[args.plugin_name] == f.read(),
               "the package's %s is not the plugin built here" % args.plugin_name)
    for text in ("pluginst.inf", "readme.txt"):
        data = contents[text].decode("ascii")
        expect(not re.search(r"@\w+@", data), "%s: a placeholder was left: %r" % (text, data))
        expect(data.count("\n") == data.count("\r\n") > 0, "%s: not Windows line ends" % text)

    # The file manager reads [plugininstall] to offer the installation.
    lines = [line.strip() for line in contents["pluginst.inf"].decode("ascii").splitlines()]
    expect(lines[0].lower() == "[plugininstall]", "pluginst.inf begins %r" % lines[0])
    keys = dict(line.split("=", 1) for line in lines[1:] if line)
    expect({k.lower() for k in keys} == {"description", "type", "file", "defaultdir"} and
           keys["type"] == "wlx" and keys["file"] == "folioscope.wlx" and
           keys["defaultdir"] == "folioscope" and keys["description"].strip(),
           "pluginst.inf: %s" % keys)

    wine = Wine(args)
    folder = os.path.join(args.test_dir, "out", "installed")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with zipfile.ZipFile(args.package) as z:
        z.extractall(folder)
    shutil.copy(os.path.join(args.test_dir, args.unrar_dll), folder)
    plugin = Wine.path(os.path.join(folder, args.plugin_name))
    done = wine.run([wine.host, plugin, "exports"])
    expect(done.returncode == 0 and done.stderr.strip() == "ok",
           "the installed plugin's export checks failed: %s" % done.stderr)
    archives = [os.path.join(args.fixtures, "comics", name)
                for name in ("captain-science-001.cbz", "captain-science-001-comment.cbr")]
    run = wine.thumbnails(os.path.join(folder, "out"), [(96, 96)], archives, plugin=plugin)
    for archive in archives:
        expect(run.results[(archive, (96, 96))] is not None,
               "the installed plugin gave no thumbnail of %s" % os.path.basename(archive))
    print("package: %s\ninstalled %s with %s beside it: loads, thumbnails of a CBZ and a CBR" %
          (" ".join(sorted(names)), args.plugin_name, args.unrar_dll))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("check", choices=["dll-tables", "prefix", "exports", "thumbnails",
                                          "error-image", "empty-bitmaps", "damaged-rar",
                                          "undecodable", "hostile", "package"])
    parser.add_argument("--test-dir")
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--fixtures")
    parser.add_argument("--linux-command")
    parser.add_argument("--objdump")
    parser.add_argument("--plugin")
    parser.add_argument("--plugin-name", default="folioscope.wlx")
    parser.add_argument("--unrar-dll", default="unrar.dll")
    parser.add_argument("--bits", type=int, choices=[32, 64], default=32)
    parser.add_argument("--package")
    parser.add_argument("--hostile")
    args = parser.parse_args()
    args.source_dir = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    for name in ("fixtures", "test_dir", "package", "hostile"):
        if getattr(args, name):
            setattr(args, name, os.path.realpath(getattr(args, name)))
    reference = None
    if args.check in ("thumbnails", "error-image", "empty-bitmaps", "damaged-rar", "undecodable",
                      "hostile"):
        if not (args.linux_command and os.access(args.linux_command, os.X_OK)):
            print("the Linux command %s is not built (scripts/test builds it first)" %
                  args.linux_command)
            return 1
        # The Linux command finds its error image beside it (share/folioscope/
        # of its prefix), where the plugin reads c:\folioscope_er.jpg, which
        # the checks put in place only when they say so: the reference is a
        # copy of the command with no data folder beside it.
        reference = tempfile.mkdtemp(prefix="folioscope-linux-")
        os.makedirs(os.path.join(reference, "bin"))
        shutil.copy2(args.linux_command, os.path.join(reference, "bin", "folioscope"))
        args.linux_command = os.path.join(reference, "bin", "folioscope")
    checks = {"dll-tables": check_dll_tables, "prefix": check_prefix, "exports": check_exports,
              "thumbnails": check_thumbnails, "error-image": check_error_image,
              "empty-bitmaps": check_empty_bitmaps,
              "damaged-rar": check_damaged_rar, "undecodable": check_undecodable,
              "hostile": check_hostile, "package": check_package}
    try:
        checks[args.check](args)
    except CheckFailed as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        if reference:
            shutil.rmtree(reference, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
