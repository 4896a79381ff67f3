#include "tests/hostile/hostile_cases.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "platform/budgets.h"
#include "tests/support/forged_images.h"
#include "tests/support/forged_jpeg.h"
#include "tests/support/raw_7z.h"
#include "tests/support/raw_zip.h"
#include "tests/support/test_images.h"
#include "tests/support/test_jpeg.h"
#include "tests/support/test_libarchive.h"
#include "tests/support/test_rar5.h"

namespace {

std::string Text(const std::vector<unsigned char> &bytes) { return std::string(bytes.begin(), bytes.end()); }

// A real page to put in front of the zeros of a bomb.
std::string Page()
{
    TestJpegOptions options;
    options.width = 300;
    options.height = 400;
    options.pattern = TestJpegPattern::Gradient;
    return Text(EncodeTestJpeg(options));
}

HostileCase CbzWithCover(const std::string &name, const std::vector<unsigned char> &cover)
{
    HostileCase c;
    c.name = name + ".cbz";
    c.archive = BuildRawZip({StoredRawEntry("notes.txt", "a page follows"),
                             StoredRawEntry("cover.jpg", Text(cover))});
    return c;
}

HostileCase ForgedCover(const std::string &name, const ForgedJpeg &jpeg)
{
    return CbzWithCover(name, ForgeJpeg(jpeg));
}

HostileCase Case(const std::string &name, const std::vector<unsigned char> &archive,
                 int pluginStatus = kEitherOutcome, int desktopStatus = kEitherOutcome)
{
    HostileCase c;
    c.name = name;
    c.archive = archive;
    c.pluginStatus = pluginStatus;
    c.desktopStatus = desktopStatus;
    return c;
}

// The tar header at `at` with its size field set to `size` (octal, 11
// digits) and its checksum made again.
std::vector<unsigned char> TarSizeSetTo(std::vector<unsigned char> tar, size_t at, uint64_t size)
{
    for (int digit = 10; digit >= 0; digit--, size >>= 3)
        tar[at + 124 + digit] = static_cast<unsigned char>('0' + (size & 7));
    unsigned sum = 0;
    for (size_t i = 0; i < 512; i++)
        sum += i >= 148 && i < 156 ? ' ' : tar[at + i];
    for (int digit = 5; digit >= 0; digit--, sum >>= 3)
        tar[at + 148 + digit] = static_cast<unsigned char>('0' + (sum & 7));
    return tar;
}
// A cover only the desktop's decoders read (or read so). The plugin finds
// no cover it decodes in these archives (PNG and GIF covers are not
// extracted, nor are AVIF and JPEG XL, WebP names are not pages) or decodes
// the JPEG one with its own decoder.
HostileCase SmoothCover(const std::string &name, const std::string &cover, const std::vector<unsigned char> &bytes,
                        int desktopStatus = kEitherOutcome)
{
    return Case(name + ".cbz", BuildRawZip({StoredRawEntry(cover, Text(bytes))}), kEitherOutcome, desktopStatus);
}

HostileCase SmoothRepeats(const std::string &name, const std::string &cover, const std::string &head,
                          const std::string &unit, uint32_t count, const std::string &tail = std::string())
{
    return Case(name + ".cbz", BuildRawZip({DeflatedRepeatsEntry(cover, head, unit, count, tail)}));
}

// A still WebP whose VP8X canvas and VP8 frame header both claim the size;
// its data, made for a small picture, is never reached.
std::vector<unsigned char> ClaimWebpSize(std::vector<unsigned char> webp, uint32_t width, uint32_t height)
{
    for (size_t at = 12; at + 8 <= webp.size();) {
        const uint32_t size = webp[at + 4] | webp[at + 5] << 8 | webp[at + 6] << 16 | (uint32_t)webp[at + 7] << 24;
        unsigned char *payload = &webp[at + 8];
        if (memcmp(&webp[at], "VP8X", 4) == 0) {
            for (int i = 0; i < 3; i++) {
                payload[4 + i] = (unsigned char)((width - 1) >> (8 * i));
                payload[7 + i] = (unsigned char)((height - 1) >> (8 * i));
            }
        } else if (memcmp(&webp[at], "VP8 ", 4) == 0) {
            payload[6] = (unsigned char)width;
            payload[7] = (unsigned char)(width >> 8);
            payload[8] = (unsigned char)height;
            payload[9] = (unsigned char)(height >> 8);
        }
        at += 8 + size + (size & 1);
    }
    return webp;
}

} // namespace

const char *HostileSurfaceName(HostileSurface surface)
{
    return surface == HostileSurface::Plugin ? "plugin" : "desktop";
}

std::vector<std::string> HostileArguments(const std::string &command, HostileSurface surface,
                                          const std::vector<std::string> &options,
                                          const std::string &archive, const std::string &output)
{
    if (surface == HostileSurface::Plugin) {
        std::vector<std::string> args = {command, "thumbnail", archive, output};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }
    unsigned long side = 256;
    for (size_t i = 0; i + 1 < options.size(); i++) {
        if (options[i] == "--size") {
            const std::string &box = options[i + 1];
            side = std::max(strtoul(box.c_str(), nullptr, 10),
                            strtoul(box.substr(box.find('x') + 1).c_str(), nullptr, 10));
        }
    }
    return {command, "-s", std::to_string(side), archive, output};
}

std::vector<HostileCase> HostileCases()
{
    std::vector<HostileCase> cases;

    // Covers whose frames claim 65500 x 65500: a progressive or one-scan-
    // per-component file keeps every coefficient of the image in memory.
    cases.push_back(ForgedCover("jpeg-progressive-65500-gray", ForgedFrame(65500, 65500, 1, true)));
    cases.push_back(ForgedCover("jpeg-progressive-65500-ycc", ForgedFrame(65500, 65500, 3, true)));
    cases.push_back(ForgedCover("jpeg-progressive-65500-10-components", ForgedFrame(65500, 65500, 10, true)));
    ForgedJpeg perComponent = ForgedFrame(65500, 65500, 3, false);
    perComponent.scans = ForgedScanPerComponent(perComponent);
    cases.push_back(ForgedCover("jpeg-scan-per-component-65500", perComponent));

    // Ten thousand scans in about 100 KB, each without data, so that the
    // library fills in every block of a 4096 x 4096 picture for each: CPU
    // out of all proportion to the file.
    ForgedJpeg manyScans = ForgedFrame(4096, 4096, 1, true);
    manyScans.scans.resize(10000, manyScans.scans.back());
    cases.push_back(ForgedCover("jpeg-10000-scans", manyScans));

    // As many scans as the budget allows over a gray progressive frame of
    // 11000 x 11000, whose coefficients (236 MB) about fill the memory budget.
    ForgedJpeg budgetScans = ForgedFrame(11000, 11000, 1, true);
    budgetScans.scans.resize(kDecodeScanBudget, budgetScans.scans.back());
    cases.push_back(ForgedCover("jpeg-progressive-11000-gray-100-scans", budgetScans));

    // A colour component taller than the brightness one, progressive: the
    // library's row skipping loops on it.
    ForgedJpeg tallChroma = ForgedFrame(1000, 1500, 3, true);
    tallChroma.components[0] = {2, 2};
    tallChroma.components[2] = {1, 4};
    tallChroma.scans = ForgedUsualScans(tallChroma, kForgedWholeScan);
    cases.push_back(ForgedCover("jpeg-progressive-tall-chroma", tallChroma));

    // The box comes from the user: 65535 x 65535 on a 27000 x 27000 cover.
    HostileCase hugeBox = ForgedCover("jpeg-27000-huge-box", ForgedFrame(27000, 27000, 3, false));
    hugeBox.options = {"--size", "65535x65535"};
    cases.push_back(hugeBox);

    // A real page followed by 3.9 GB of zeros, in 4 MB: cut at the ceiling,
    // the page still shows. A PNG page followed by 1000 MiB, which the
    // plugin does not decode and the desktop must not read to its end.
    cases.push_back(Case("zip-bomb-after-page.cbz", BuildRawZip({DeflatedZerosEntry("cover.jpg", Page(), 3900)}), 0,
                         0));
    cases.push_back(Case("zip-bomb-after-png-page.cbz",
                         BuildRawZip({DeflatedZerosEntry(
                             "cover.png", Text(EncodeTestPng(NoisePicture(300, 200, 3), TestPngShape::Rgb8)), 1000)}),
                         kEitherOutcome, 0));
    // 98 bytes whose ZIP64 end record claims 2^31 - 1 entries, found either
    // where its locator says or one byte further on.
    for (int shift : {0, 1}) {
        HostileCase c;
        c.name = shift ? "zip64-claims-2g-entries-locator-off-by-one.cbz" : "zip64-claims-2g-entries.cbz";
        RawZipLayout layout;
        layout.zip64 = true;
        layout.zip64Entries = 0x7FFFFFFF;
        layout.saturated = true;
        c.archive = BuildRawZip({}, layout);
        // The locator, 20 bytes before the 22-byte end record, holds the
        // record's offset 8 bytes in.
        c.archive[c.archive.size() - 22 - 20 + 8] += (unsigned char)shift;
        cases.push_back(c);
    }
    // A ZIP64 end record that claims 2^31 - 1 entries before a directory of
    // one, the cover.
    {
        RawZipLayout layout;
        layout.zip64 = true;
        layout.zip64Entries = 0x7FFFFFFF;
        cases.push_back(Case("zip64-claims-2g-entries-holds-one.cbz",
                             BuildRawZip({StoredRawEntry("cover.jpg", Page())}, layout), 0, 0));
    }
    // A classic end record that claims the most entries it can hold.
    {
        HostileCase c;
        c.name = "zip-claims-65535-entries.cbz";
        RawZipLayout layout;
        layout.claimedEntries = 0xFFFF;
        c.archive = BuildRawZip({StoredRawEntry("cover.jpg", Page())}, layout);
        cases.push_back(c);
    }
    // Valid archives that need their ZIP64 end record: a cover behind one,
    // and 70,000 entries with the cover last.
    {
        HostileCase c;
        c.name = "zip64-valid.cbz";
        RawZipLayout layout;
        layout.zip64 = true;
        layout.saturated = true;
        c.archive = BuildRawZip({StoredRawEntry("cover.jpg", Page())}, layout);
        c.pluginStatus = c.desktopStatus = 0;
        cases.push_back(c);

        std::vector<RawZipEntry> entries;
        char name[32];
        for (int i = 0; i < 70000; i++) {
            snprintf(name, sizeof name, "info/%05d.txt", i);
            entries.push_back(StoredRawEntry(name, ""));
        }
        entries.push_back(StoredRawEntry("0.jpg", Page()));
        HostileCase many;
        many.name = "zip64-70000-entries.cbz";
        many.archive = BuildRawZip(entries, layout);
        many.pluginStatus = many.desktopStatus = 0;
        cases.push_back(many);
    }
    // A stored entry that claims 4 GiB - 1 bytes and holds a page.
    {
        RawZipEntry entry = StoredRawEntry("cover.jpg", Page());
        entry.unpackedSize = 0xFFFFFFFF;
        HostileCase c;
        c.name = "zip-entry-size-lies.cbz";
        c.archive = BuildRawZip({entry});
        cases.push_back(c);
    }

    // RAR 5: a page and then 6.2 GB of zeros in about 190 KB. The plugin
    // extracts no RAR cover that declares more than the ceiling (the RAR
    // library writes the file itself); the desktop streams it, cut there.
    cases.push_back(Case("rar5-bomb-after-page.cbr", BuildRar5({ZeroBombRar5Entry("cover.jpg", Page(), 1513000)}),
                         1, 0));
    // A solid archive, where passing over an entry means unpacking it: 6.2
    // GB of zeros in front of the cover.
    {
        HostileCase c;
        c.name = "rar5-solid-bomb-before-cover.cbr";
        Rar5Layout solid;
        solid.solid = true;
        c.archive = BuildRar5({ZeroBombRar5Entry("notes.bin", "", 1513000),
                               StoredRar5Entry("cover.jpg", Page())},
                              solid);
        cases.push_back(c);
    }
    // An entry that claims 2^62 bytes and holds a page.
    {
        Rar5Entry entry = StoredRar5Entry("cover.jpg", Page());
        entry.unpackedSize = 1ull << 62;
        HostileCase c;
        c.name = "rar5-entry-size-lies.cbr";
        c.archive = BuildRar5({entry});
        cases.push_back(c);
    }
    // 50,000 empty entries, then the cover.
    {
        std::vector<Rar5Entry> entries;
        char name[32];
        for (int i = 0; i < 50000; i++) {
            snprintf(name, sizeof name, "info/%05d.txt", i);
            entries.push_back(StoredRar5Entry(name, ""));
        }
        entries.push_back(StoredRar5Entry("0.jpg", Page()));
        HostileCase c;
        c.name = "rar5-50000-entries.cbr";
        c.archive = BuildRar5(entries);
        c.pluginStatus = c.desktopStatus = 0;
        cases.push_back(c);
    }

    // The kinds only the desktop reads. A solid 7z: 6 GB of zeros in one
    // block before the cover, which the walk may unpack only up to the skip
    // budget; a page before the bomb is what remains to choose.
    cases.push_back(Case("7z-solid-bomb-before-cover.cb7",
                         Raw7zSolid({{"a/02.jpg", Page()}, {"a/03.bin", "", 6000}, {"a/01.jpg", Page()}}),
                         kEitherOutcome, 0));
    // Headers that claim 100 million entries: with nothing behind the claim,
    // and holding them all in 12 KB, deflated (libarchive would build every
    // one, 9 GB, before the first); and 3 million, as many as the header
    // budget lets through.
    cases.push_back(Case("7z-claims-100m-entries.cb7", Raw7zEmptyEntries(100000000, 0, false), kEitherOutcome, 1));
    cases.push_back(Case("7z-holds-100m-entries.cb7", Raw7zEmptyEntries(100000000, 100000000, true), kEitherOutcome, 1));
    cases.push_back(Case("7z-holds-3m-entries.cb7", Raw7zEmptyEntries(3000000, 3000000, true), kEitherOutcome, 1));
    // A tar entry whose size points past the end of the file: after the
    // cover, which still shows, or the cover itself, which is damaged.
    {
        const std::string page = Page();
        std::vector<unsigned char> tar = BuildTestTar({{"cover.jpg", page}, {"notes.txt", "notes"}});
        const size_t second = 512 + (page.size() + 511) / 512 * 512;
        cases.push_back(Case("tar-size-past-end-after-cover.cbt", TarSizeSetTo(tar, second, 8ull << 30),
                             kEitherOutcome, 0));
        cases.push_back(Case("tar-cover-size-past-end.cbt", TarSizeSetTo(tar, 0, 8ull << 30), kEitherOutcome, 1));
    }
    // Covers only the desktop forms decode. An AVIF whose boxes claim 65535 x
    // 65535 pixels; a sequence of 3000 frames, of which the first is shown;
    // the same without a primary image, its track listing 2.5 million frames
    // in a few bytes; a JPEG XL of a hundred bytes claiming 2^30 pixels.
    {
        const TestPicture small = NoisePicture(64, 48, 1);
        cases.push_back(SmoothCover("avif-claims-65535", "cover.avif",
                                     WithAvifExtents(EncodeTestAvif({small}, TestAvifShape::Lossless, false),
                                                     65535, 65535)));
        TestPicture flat = NoisePicture(8, 8, 2);
        flat.rgba.assign(flat.rgba.size(), 90);
        const std::vector<unsigned char> sequence =
            EncodeTestAvif(std::vector<TestPicture>(3000, flat), TestAvifShape::Lossy420, false);
        cases.push_back(SmoothCover("avif-3000-frames", "cover.avif", sequence, 0));
        cases.push_back(SmoothCover("avif-track-claims-2500000-frames", "cover.avif",
                                     AvifTrackClaimingFrames(sequence, 2500000)));
        cases.push_back(SmoothCover("jxl-claims-2-30-pixels", "cover.jxl", JxlClaimingSide(32768)));
    }
    // The desktop's other decoders. A lossless WebP of 40 bytes that claims 8192 x
    // 8191 pixels of one colour: libwebp keeps it whole as ARGB besides
    // whatever the decoder makes of it.
    cases.push_back(SmoothCover("webp-lossless-8192x8191", "cover.webp", ForgedLosslessWebp(8192, 8191)));
    // 7400 x 7400, about the largest lossless picture whose ARGB copy and
    // everything else fit the memory budget: the most memory a WebP may take.
    cases.push_back(SmoothCover("webp-lossless-7400", "cover.webp", ForgedLosslessWebp(7400, 7400), 0));
    // 1024 x 1024 pixels whose entropy image names 65536 groups of codes, in
    // 300 KB: libwebp builds the tables of every group before any pixel.
    cases.push_back(SmoothCover("webp-lossless-65536-groups", "cover.webp", ForgedLosslessWebpGroups(1024, 1024, 65536)));
    // The first frame of an animation, 5792 x 5792: decoded by itself, not
    // by the animation decoder with its two canvases.
    cases.push_back(SmoothCover("webp-animated-5792", "cover.webp",
                               ForgedAnimatedWebp(5792, 5792, 0, 0, ForgedLosslessWebp(5792, 5792)), 0));
    // A first frame of 64 x 64 in the middle of an 8000 x 8000 canvas.
    cases.push_back(SmoothCover("webp-animated-small-frame-on-8000", "cover.webp",
                               ForgedAnimatedWebp(8000, 8000, 4000, 4000, ForgedLosslessWebp(64, 64)), 0));
    // A lossy WebP with alpha claiming 8000 x 8000: libwebp keeps the alpha
    // plane whole, and compressed alpha as ARGB too.
    {
        TestPicture see = NoisePicture(16, 16, 3);
        for (size_t i = 3; i < see.rgba.size(); i += 4)
            see.rgba[i] = (unsigned char)(i * 7);
        cases.push_back(SmoothCover("webp-lossy-alpha-8000", "cover.webp",
                                   ClaimWebpSize(EncodeTestWebpLossy(see, 80), 8000, 8000)));
    }
    // A 16384 x 16384 CMYK frame whose every coefficient is coded: 255 MiB
    // of data (about 600 KB deflated), all of it for the entropy decoder.
    {
        ForgedJpeg every = ForgedFrame(16384, 16384, 4, false);
        every.everyCoefficient = true;
        std::vector<unsigned char> head = ForgeJpeg(every);
        head.resize(head.size() - 2);  // the data runs to the end: no EOI
        cases.push_back(SmoothRepeats("jpeg-cmyk-16384-every-coefficient", "cover.jpg", Text(head),
                                      std::string(1u << 20, '\0'), 255));
    }
    // PNGs whose rows must all be inflated and unfiltered (Paeth), in 2 MB:
    // 16-bit RGBA at 8192 x 8192 (512 MiB of rows), and 8-bit RGBA at that
    // size (256 MiB), the most the budgets let through.
    cases.push_back(SmoothCover("png-rgba16-8192-paeth", "cover.png", ForgedPng(8192, 8192, 16, 6, 4)));
    cases.push_back(SmoothCover("png-rgba8-8192-paeth", "cover.png", ForgedPng(8192, 8192, 8, 6, 4), 0));
    // A picture of one pixel behind 255 MiB of empty PNG chunks or of GIF
    // comments of one byte, which the libraries read one by one.
    {
        const std::vector<unsigned char> png = ForgedPng(1, 1, 8, 2, 0);
        const std::string empty = Text(PngChunkBytes("IDAT", {}));
        std::string unit;
        while (unit.size() + empty.size() <= (1u << 20))
            unit += empty;
        cases.push_back(SmoothRepeats("png-255MiB-of-empty-chunks", "cover.png", Text(png).substr(0, 33), unit, 255,
                                      Text(png).substr(33)));
        const ForgedGifParts gif = ForgedGif(1, 1, true);
        const std::string comment("\x21\xFE\x01x\x00", 5);
        unit.clear();
        while (unit.size() + comment.size() <= (1u << 20))
            unit += comment;
        cases.push_back(SmoothRepeats("gif-255MiB-of-comments", "cover.gif", gif.head.substr(0, 25), unit, 255,
                                      gif.head.substr(25) + gif.block + gif.tail));
    }
    // GIF frames whose LZW data is clear codes: 4 MiB of nothing else, and
    // an 8192 x 8192 frame with a clear code before every pixel, the most a
    // frame of the pixel budget may hold.
    {
        const ForgedGifParts clears = ForgedGif(4096, 4096, false);
        std::string unit;
        for (int i = 0; i < 4096; i++)
            unit += clears.block;
        cases.push_back(SmoothRepeats("gif-clear-codes-4096", "cover.gif", clears.head, unit, 4, clears.tail));
        const ForgedGifParts pixels = ForgedGif(8192, 8192, true);
        unit.clear();
        for (int i = 0; i < 1029; i++)
            unit += pixels.block;
        // 192 units of 1029 blocks of 340 pixels: the frame's 8192 x 8192
        // and a few codes more.
        HostileCase every = SmoothRepeats("gif-8192-clear-before-every-pixel", "cover.gif", pixels.head, unit,
                                          192, pixels.tail);
        every.desktopStatus = 0;
        cases.push_back(every);
    }
    return cases;
}
