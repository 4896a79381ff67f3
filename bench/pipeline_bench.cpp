// Thumbnails per second of the whole export on a corpus of CBZ archives made
// from photographs, where the time goes, and the decode alone, interleaved in
// one process:
//   export   ListGetPreviewBitmap into a 96 x 96 box, as a file manager asks
//   scan     open the archive, read every entry record, choose the cover
//   extract  a fresh temporary file, the cover extracted into it (the scan
//            again, as the extractor does it) and the file removed, less scan
//   decode   DecodeJpegFitted of the extracted cover into the doubled box
//   rows     row operations and the 24-bit bitmap
//   halve    halftone halving into the screen bitmap
//   alone    DecodeJpegFitted of the photograph itself, no archive around it
//
//   pipeline_bench [--rounds N] [--work DIR] PHOTO...
//
// Each photograph becomes the cover of one archive of 30 pages; the other 29
// pages are the other photographs in turn, stored, with the cover last in
// archive order but first by name. Archives are made once in DIR (default
// pipeline-corpus) and reused.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "archive/cover_choice.h"
#include "archive/cover.h"
#include "image/jpeg_fitted.h"
#include "image/row_ops.h"
#include "plugin/exports.h"
#include "plugin/pipeline.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_zip.h"
#include "zip/zip_reader.h"

namespace {

const int kBox = 96;
const int kPages = 30;

enum Stage { kExport, kScan, kExtract, kDecode, kRows, kHalve, kAlone, kStages };
const char *const kStageNames[kStages] = {"export", "scan", "extract", "decode", "rows", "halve", "alone"};

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool MakeArchive(const std::string &path, const std::vector<std::string> &photos, size_t cover)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0)
        return true;
    std::vector<TestZipEntry> entries;
    for (int page = kPages - 1; page >= 0; page--) {
        std::vector<unsigned char> bytes = ReadWholeFile(photos[(cover + (size_t)page) % photos.size()]);
        if (bytes.empty())
            return false;
        char name[64];
        snprintf(name, sizeof name, "Comic/page%02d.jpg", page);
        entries.push_back(TestZipEntry(name, bytes).Stored());
    }
    return WriteTestZip(path, entries);
}

// Open and scan as the zip cover extractor does, without extracting.
void ScanOnly(const char *path)
{
    ZipReaderHandle archive = ZipReaderOpenPath(path, NULL);
    ZipEntryInfo entry;
    ZipReaderGetEntry(archive, -1, &entry);
    CoverChoice choice;
    CoverChoiceStart(&choice);
    for (int32_t i = 0; i < entry.index; i++) {
        ZipEntryInfo page;
        ZipReaderGetEntry(archive, i, &page);
        CoverChoiceOffer(&choice, i, page.name);
    }
    CoverChoiceVerdict(&choice);
    if (archive)
        ZipReaderClose(archive);
}

// The pipeline's steps one by one, timed into seconds[].
bool StagedRequest(const char *path, double *seconds)
{
    double t0 = Now();
    ScanOnly(path);
    double t1 = Now();
    char temp[512];
    if (!MakeTempFileName(temp))
        return false;
    const CoverPolicy policy = {&kPluginCoverRules, &kBudgets, nullptr};
    const CoverResult found = ExtractCoverOfKind(&policy, ArchiveZip, path, temp);
    const CoverVerdict verdict = CoverIsDecodable(found.status) ? found.verdict : NoCover;
    double t2 = Now();
    uint32_t width = kBox * 2, height = kBox * 2;
    int32_t doubleSize = 1;
    RgbImage image = verdict == Extracted ? DecodeJpegFitted(temp, &width, &height, &doubleSize, &kBudgets) : NULL;
    double t3 = Now();
    DWORD attributes = GetFileAttributesA(temp);
    SetFileAttributesA(temp, attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY);
    DeleteFileA(temp);
    double t4 = Now();
    if (!image)
        return false;

    SwapRedBlue(image, width, height);
    uint32_t stride = 0;
    unsigned char *rows = PadRowsToStride(image, width, height, &stride);
    delete[] image;
    FlipRows(rows, stride, height);
    HWND desktop = GetDesktopWindow();
    HDC screen = GetDC(desktop);
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = (LONG)width;
    info.bmiHeader.biHeight = (LONG)height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biSizeImage = stride * height;
    void *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (bitmap)
        memcpy(bits, rows, (size_t)stride * height);
    delete[] rows;
    double t5 = Now();

    HBITMAP half = NULL;
    if (bitmap && doubleSize) {
        HDC to = CreateCompatibleDC(screen), from = CreateCompatibleDC(screen);
        half = CreateCompatibleBitmap(screen, (int)(width / 2), (int)(height / 2));
        HGDIOBJ oldFrom = SelectObject(from, bitmap), oldTo = SelectObject(to, half);
        SetStretchBltMode(to, HALFTONE);
        SetBrushOrgEx(to, 0, 0, NULL);
        StretchBlt(to, 0, 0, (int)(width / 2), (int)(height / 2), from, 0, 0, (int)width, (int)height, SRCCOPY);
        SelectObject(to, oldTo);
        SelectObject(from, oldFrom);
        DeleteDC(to);
        DeleteDC(from);
    }
    double t6 = Now();
    if (bitmap)
        DeleteObject(bitmap);
    if (half)
        DeleteObject(half);
    ReleaseDC(desktop, screen);

    seconds[kScan] = t1 - t0;
    seconds[kExtract] = (t2 - t1) - (t1 - t0) + (t4 - t3);
    seconds[kDecode] = t3 - t2;
    seconds[kRows] = t5 - t4;
    seconds[kHalve] = t6 - t5;
    return true;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = 5;
    std::string work = "pipeline-corpus";
    std::vector<std::string> photos;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = atoi(argv[++i]);
        else if (strcmp(argv[i], "--work") == 0 && i + 1 < argc)
            work = argv[++i];
        else
            photos.push_back(argv[i]);
    }
    if (photos.empty() || rounds < 1) {
        fprintf(stderr, "usage: pipeline_bench [--rounds N] [--work DIR] PHOTO...\n");
        return 2;
    }
    mkdir(work.c_str(), 0755);
    std::vector<std::string> archives;
    for (size_t i = 0; i < photos.size(); i++) {
        std::string name = photos[i].substr(photos[i].find_last_of('/') + 1);
        std::string path = work + "/" + name.substr(0, name.rfind('.')) + ".cbz";
        if (!MakeArchive(path, photos, i)) {
            fprintf(stderr, "pipeline_bench: cannot make %s\n", path.c_str());
            return 1;
        }
        archives.push_back(path);
    }

    // seconds[file][stage][round]
    std::vector<std::vector<std::vector<double>>> seconds(
        archives.size(), std::vector<std::vector<double>>(kStages));
    for (int round = 0; round < rounds; round++) {
        for (size_t f = 0; f < archives.size(); f++) {
            double t0 = Now();
            HBITMAP bitmap = ListGetPreviewBitmap(&archives[f][0], kBox, kBox, NULL, 0);
            double t1 = Now();
            if (!bitmap) {
                fprintf(stderr, "pipeline_bench: no thumbnail for %s\n", archives[f].c_str());
                return 1;
            }
            DeleteObject(bitmap);
            seconds[f][kExport].push_back(t1 - t0);

            double staged[kStages] = {0};
            if (!StagedRequest(archives[f].c_str(), staged)) {
                fprintf(stderr, "pipeline_bench: staged request failed on %s\n", archives[f].c_str());
                return 1;
            }
            for (int s = kScan; s <= kHalve; s++)
                seconds[f][s].push_back(staged[s]);

            uint32_t width = kBox * 2, height = kBox * 2;
            int32_t doubleSize = 1;
            double t2 = Now();
            RgbImage alone = DecodeJpegFitted(photos[f].c_str(), &width, &height, &doubleSize, &kBudgets);
            double t3 = Now();
            delete[] alone;
            seconds[f][kAlone].push_back(t3 - t2);
        }
    }

    printf("%d rounds, %zu archives of %d pages, box %d x %d; medians in ms\n", rounds, archives.size(),
           kPages, kBox, kBox);
    printf("%-44s", "archive");
    for (int s = 0; s < kStages; s++)
        printf(" %8s", kStageNames[s]);
    printf("\n");
    double total[kStages] = {0};
    for (size_t f = 0; f < archives.size(); f++) {
        printf("%-44s", archives[f].substr(archives[f].find_last_of('/') + 1).c_str());
        for (int s = 0; s < kStages; s++) {
            double m = Median(seconds[f][s]);
            total[s] += m;
            printf(" %8.2f", m * 1e3);
        }
        printf("\n");
    }
    printf("%-44s", "total");
    for (int s = 0; s < kStages; s++)
        printf(" %8.2f", total[s] * 1e3);
    printf("\n\n");
    double staged = total[kScan] + total[kExtract] + total[kDecode] + total[kRows] + total[kHalve];
    printf("thumbnails per second (export):           %.1f\n", archives.size() / total[kExport]);
    printf("decodes per second (alone):               %.1f\n", archives.size() / total[kAlone]);
    printf("export time beyond the decode alone:      %.1f%%\n",
           100.0 * (total[kExport] - total[kAlone]) / total[kExport]);
    printf("staged: scan %.1f%%, extract %.1f%%, decode %.1f%%, rows %.1f%%, halve %.1f%%\n",
           100 * total[kScan] / staged, 100 * total[kExtract] / staged, 100 * total[kDecode] / staged,
           100 * total[kRows] / staged, 100 * total[kHalve] / staged);
    printf("staged time outside decoding:             %.1f%% (target at most 25%%)\n",
           100.0 * (staged - total[kDecode]) / staged);
    return 0;
}
