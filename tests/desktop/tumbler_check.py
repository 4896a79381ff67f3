#!/usr/bin/env python3
"""The desktop thumbnailer through a real consumer: tumbler's D-Bus service,
headless, in a session bus of its own.

  tumbler_check.py --cmake CMAKE --build BUILD --fixtures DIR fresh|cached

Installs the build into a temporary prefix, whose share/ tumbler searches
through XDG_DATA_DIRS, and lays out a small library of the fixture comics
under names that need escaping in a URI. Then, with a temporary
XDG_CACHE_HOME and TMPDIR:

  fresh   queues every archive with an empty cache: each archive with a cover
          gets its cache PNG, holding the pixels `folioscope -s 128` makes;
          the others are reported as errors; no temporary file is left.
  cached  fills the cache with `folioscope cache --size normal` first: tumbler
          reports every archive ready and leaves each cached file as it was,
          so it ran no thumbnailer (which would have replaced the file); and
          GLib, which GNOME Files and the other GIO desktops ask, takes every
          entry as valid.

The library's files carry whole-second modification times: the cache's
entries hold whole seconds, as the standard has it and GLib checks it digit
for digit, while tumbler also compares the microseconds and so remakes the
entries of files whose times have any.
"""
import argparse
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

BUS = "org.freedesktop.thumbnails.Thumbnailer1"
OBJECT = "/org/freedesktop/thumbnails/Thumbnailer1"
TIMEOUT = 90

# name in the library -> fixture, and whether it has a cover
LIBRARY = [
    ("Captain Science #1 (1950) [scan].cbz", "comics/captain-science-001.cbz", True),
    ("été/mac & cheese; 100%.cbz", "comics/macos-resource-fork.cbz", True),
    ("été/comment?.cbr", "comics/captain-science-001-comment.cbr", True),
    ("rar/testfile.rar5.cbr", "rar/testfile.rar5.cbr", True),
    ("rar/testfile.rar3.CBR", "rar/testfile.rar3.cbr", True),
    ("empty.cbz", "comics/empty.cbz", False),
    ("no pages.cbz", "comics/no-images.cbz", False),
    # Made here from the fixture's first page: the kinds only the desktop reads.
    ("7z/Captain Science #1.cb7", "7zip", True),
    ("tar/Captain Science #1.cbt", "ustar", True),
]
MIME = {".cbz": "application/vnd.comicbook+zip", ".cbr": "application/vnd.comicbook-rar",
        ".cb7": "application/x-cb7", ".cbt": "application/x-cbt"}


def make_archive(fixtures, form, path):
    """A 7z or tar archive of the fixture comic's first page, by libarchive's bsdtar."""
    with tempfile.TemporaryDirectory() as pages:
        shutil.copyfile(os.path.join(fixtures, "comics", "captain-science-001-page01.jpg"),
                        os.path.join(pages, "page01.jpg"))
        subprocess.run(["bsdtar", "--format", form, "-cf", os.path.abspath(path), "-C", pages,
                        "page01.jpg"], check=True)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def png_texts(path):
    """The tEXt chunks of a PNG file."""
    with open(path, "rb") as f:
        data = f.read()
    texts, at = {}, 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"tEXt":
            key, _, value = body.partition(b"\0")
            texts[key.decode("latin-1")] = value.decode("latin-1")
        at += 12 + length
    return texts


def pixels(path):
    """Size and 8-bit RGB samples of an image, through ImageMagick."""
    size = subprocess.run(["identify", "-format", "%wx%h", path], capture_output=True,
                          text=True, check=True).stdout
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                         check=True).stdout
    return size, raw


def md5(text):
    import hashlib
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def uris(library):
    """Each archive's URI as GLib forms it, which is what a file manager sends."""
    by_path = {}
    for name, _, _ in LIBRARY:
        path = os.path.join(library, name)
        out = subprocess.run(["gio", "info", "-a", "standard::name", path], capture_output=True,
                             text=True, check=True).stdout
        by_path[path] = [l for l in out.splitlines() if l.startswith("uri: ")][0][len("uri: "):]
    return by_path


def read_signals(monitor_log):
    """(member, values) of every Thumbnailer1 signal that dbus-monitor printed."""
    signals = []
    with open(monitor_log, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("signal "):
                member = line.rsplit("member=", 1)[-1].strip()
                signals.append((member, [], "interface=" + BUS in line))
            elif signals and line.strip().startswith(("string ", "uint32 ", "int32 ")):
                kind, _, value = line.strip().partition(" ")
                signals[-1][1].append(value.strip('"') if kind == "string" else int(value))
    return [(member, values) for member, values, ours in signals if ours]


def inner(args):
    tumblerd = glob.glob("/usr/lib/*/tumbler-1/tumblerd")
    if not tumblerd:
        fail("tumblerd is not installed (scripts/setup installs tumbler)")
    work = os.environ["FOLIOSCOPE_TUMBLER_WORK"]
    library = os.path.join(work, "library")
    cache = os.environ["XDG_CACHE_HOME"]
    command = os.path.join(work, "prefix", "bin", "folioscope")

    if args.case == "cached":
        done = subprocess.run([command, "cache", "--size", "normal", library], capture_output=True,
                              text=True)
        if done.returncode != 0:
            fail("folioscope cache: " + done.stdout + done.stderr)
    before = {}
    for path in glob.glob(os.path.join(cache, "thumbnails", "**", "*.png"), recursive=True):
        st = os.stat(path)
        with open(path, "rb") as f:
            before[path] = (st.st_ino, st.st_mtime_ns, f.read())

    log = open(os.path.join(work, "tumblerd.log"), "w")
    daemon = subprocess.Popen([tumblerd[0]], stdout=log, stderr=subprocess.STDOUT)
    monitor_log = os.path.join(work, "monitor.log")
    monitor = subprocess.Popen(["dbus-monitor", "--session", "type='signal',interface='%s'" % BUS],
                               stdout=open(monitor_log, "w"), stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + TIMEOUT
        # Asked without activating it, so that the daemon answering is this one.
        while "true" not in subprocess.run(
                ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", BUS],
                capture_output=True, text=True).stdout:
            if time.time() > deadline or daemon.poll() is not None:
                fail("tumblerd did not come up; its log:\n" + open(log.name).read())
            time.sleep(0.2)
        time.sleep(0.5)  # the monitor is in place

        by_path = uris(library)
        queue = sorted(by_path.values())
        mimes = [MIME[os.path.splitext(p)[1].lower()] for p in sorted(by_path, key=by_path.get)]
        reply = subprocess.run(["gdbus", "call", "--session", "--dest", BUS, "--object-path", OBJECT,
                                "--method", BUS + ".Queue", repr(queue), repr(mimes), "normal",
                                "default", "0"], capture_output=True, text=True)
        if reply.returncode:
            fail("Queue: " + reply.stderr)
        handle = int(reply.stdout.strip("(),\n ").split()[-1])
        while not any(m == "Finished" and v and v[0] == handle for m, v in read_signals(monitor_log)):
            if time.time() > deadline:
                fail("no Finished signal for request %d; tumblerd's log:\n%s" %
                     (handle, open(log.name).read()))
            time.sleep(0.2)
    finally:
        monitor.terminate()
        daemon.terminate()
        daemon.wait()

    ready, errors = set(), set()
    for member, values in read_signals(monitor_log):
        if values and values[0] == handle and member == "Ready":
            ready.update(v for v in values[1:] if isinstance(v, str))
        if values and values[0] == handle and member == "Error":
            errors.update(v for v in values[1:] if isinstance(v, str) and v.startswith("file://"))

    problems = []
    for name, _, has_cover in LIBRARY:
        path = os.path.join(library, name)
        uri = by_path[path]
        entry = os.path.join(cache, "thumbnails", "normal", md5(uri) + ".png")
        if not has_cover:
            if uri in ready or os.path.exists(entry):
                problems.append("%s: a thumbnail without a cover" % name)
            if args.case == "fresh" and uri not in errors:
                problems.append("%s: no Error signal" % name)
            continue
        if uri not in ready:
            problems.append("%s: not reported ready (%s)" % (name, "error" if uri in errors else "nothing"))
            continue
        if not os.path.exists(entry):
            problems.append("%s: no cache file %s" % (name, entry))
            continue
        if png_texts(entry).get("Thumb::URI") != uri:
            problems.append("%s: Thumb::URI is %r" % (name, png_texts(entry).get("Thumb::URI")))
        if args.case == "fresh":
            reference = os.path.join(work, "reference.png")
            made = subprocess.run([command, "-s", "128", path, reference], capture_output=True)
            if made.returncode or pixels(entry) != pixels(reference):
                problems.append("%s: the cache PNG does not hold folioscope's thumbnail" % name)
        else:
            st = os.stat(entry)
            with open(entry, "rb") as f:
                if before.get(entry) != (st.st_ino, st.st_mtime_ns, f.read()):
                    problems.append("%s: tumbler replaced the cached thumbnail" % name)
    if args.case == "cached":
        for name, _, has_cover in LIBRARY:
            if not has_cover:
                continue
            info = subprocess.run(["gio", "info", "-a", "thumbnail::is-valid",
                                   os.path.join(library, name)], capture_output=True, text=True)
            if "thumbnail::is-valid: TRUE" not in info.stdout:
                problems.append("%s: GLib does not take the entry as valid:\n%s%s" %
                                (name, info.stdout, info.stderr))
    left = glob.glob(os.path.join(os.environ["TMPDIR"], "*"))
    if left:
        problems.append("left in TMPDIR: %s" % left)
    if problems:
        fail("\n".join(problems) + "\ntumblerd's log:\n" + open(log.name).read()[-4000:])
    print("ok: %s, %d archives, %d ready" % (args.case, len(LIBRARY), len(ready)))


def outer(args):
    work = tempfile.mkdtemp(prefix="folioscope-tumbler-")
    try:
        prefix = os.path.join(work, "prefix")
        installed = subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix],
                                   capture_output=True, text=True, check=True).stdout
        for line in installed.splitlines():
            if line.startswith("-- Installing: ") and not line[15:].startswith(prefix):
                fail("installed outside the prefix: " + line[15:])
        entry = os.path.join(prefix, "share", "thumbnailers", "folioscope.thumbnailer")
        with open(entry) as f:
            text = f.read()
        if "Exec=%s/bin/folioscope -s %%s %%i %%o" % prefix not in text:
            fail("the installed entry does not run the installed command:\n" + text)
        for name, fixture, _ in LIBRARY:
            path = os.path.join(work, "library", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if "/" in fixture:
                shutil.copyfile(os.path.join(args.fixtures, fixture), path)
            else:
                make_archive(args.fixtures, fixture, path)
            os.utime(path, (1700000000, 1700000000))
        env = dict(os.environ)
        for name in ("cache", "config", "data", "tmp"):
            os.makedirs(os.path.join(work, name))
        # Only our entry: any other thumbnailer the machine has for comics
        # (in /usr/share or the user's folder) stays out of the test. The
        # system's MIME database, which tumbler needs, stays in.
        os.makedirs(os.path.join(work, "system"))
        os.symlink("/usr/share/mime", os.path.join(work, "system", "mime"))
        env.update(XDG_CACHE_HOME=os.path.join(work, "cache"),
                   XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_DATA_DIRS=os.path.join(prefix, "share") + ":" + os.path.join(work, "system"),
                   TMPDIR=os.path.join(work, "tmp"),
                   FOLIOSCOPE_TUMBLER_WORK=work)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        done = subprocess.run(["dbus-run-session", "--", sys.executable, __file__, "--inner",
                               args.case], env=env, stderr=subprocess.PIPE, text=True,
                              timeout=TIMEOUT + 30)
        # The bus and tumblerd talk on standard error; only a failure needs it.
        if done.returncode:
            print(done.stderr)
        return done.returncode
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake")
    parser.add_argument("--build")
    parser.add_argument("--fixtures")
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("case", choices=["fresh", "cached"])
    args = parser.parse_args()
    if args.inner:
        inner(args)
        return 0
    return outer(args)


if __name__ == "__main__":
    sys.exit(main())
