// Compares three decodes of each JPEG of a corpus, interleaved in one process:
//   a  full: a default decode that reads every row
//   b  coef: the library's entropy decoding alone (jpeg_read_coefficients),
//      the floor under any decode that keeps full-resolution samples
//   c  fitted: DecodeJpegFitted into a 192 x 192 box
//
//   jpeg_decode_bench [--rounds N] FILE...   wall-clock medians of N rounds
//   jpeg_decode_bench --instructions FILE... instructions, counted by running
//                                            itself once under callgrind
//   jpeg_decode_bench --once FILE...         one decode of each kind, for
//                                            callgrind (what --instructions runs)
//   jpeg_decode_bench --peaks FILE...        CPU time and peak memory of one
//                                            fitted decode of each, each alone
//                                            in a child process
//   jpeg_decode_bench --hostile              the same for forged files made to
//                                            cost memory or time, and huge boxes
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "image/jpeg_fitted.h"
#include "platform/budgets.h"
#include "tests/support/forged_jpeg.h"

#ifdef FOLIOSCOPE_HAVE_CALLGRIND
#include <valgrind/callgrind.h>
#endif

namespace {

// Every fitted decode uses this box; in the hostile run the cases with this box also get
// doubleSize 1, the others 0.
const uint32_t kBox = 192;
// The order of kKindNames is the kind number everywhere: Decode dispatches on it and PrintTable's
// columns a, b and c follow it.
const int kKinds = 3;
const char *const kKindNames[kKinds] = {"full", "coef", "fitted"};

// pub must stay the first member: the library hands back a pointer to pub as cinfo->err, and
// BenchErrorExit casts it to the whole trap to reach recovery.
struct BenchErrorTrap {
    jpeg_error_mgr pub;
    jmp_buf recovery;
};

// Jumps back to the setjmp of the decode under way, which then destroys the decompressor and
// reports false, instead of letting the library's default handler end the process.
void BenchErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<BenchErrorTrap *>(cinfo->err)->recovery, 1);
}

// Warnings are dropped, so corrupt files add nothing to the output while being timed.
void DropMessage(j_common_ptr) {}

// Decodes with the library straight from the file; `coefficientsOnly` stops
// after entropy decoding. False on a library error.
bool DecodeWithLibrary(const char *path, bool coefficientsOnly)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    jpeg_decompress_struct cinfo;
    BenchErrorTrap trap;
    cinfo.err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = BenchErrorExit;
    trap.pub.output_message = DropMessage;
    // Reached a second time, with a nonzero value, only after a library error; the file opened
    // above is closed on this path as well.
    if (setjmp(trap.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        fclose(file);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    if (coefficientsOnly) {
        jpeg_read_coefficients(&cinfo);
    } else {
        jpeg_start_decompress(&cinfo);
        // One row from the image pool, reused for every scanline; the library frees it with the
        // pool, so nothing here releases it.
        JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(
            reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
            cinfo.output_width * cinfo.output_components, 1);
        // Every output row is read, so the full decode pays for upsampling and colour conversion
        // of the whole image, which the coefficient decode skips.
        while (cinfo.output_scanline < cinfo.output_height)
            jpeg_read_scanlines(&cinfo, row, 1);
    }
    // The same finish call serves both branches: after jpeg_read_coefficients it ends the read of
    // the coefficient-only decode.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(file);
    return true;
}

// Only whether an image came back counts; the pixels are freed at once and doubleSize is 0, unlike
// the hostile run's 192 box.
bool DecodeFitted(const char *path)
{
    uint32_t width = kBox, height = kBox;
    int32_t doubleSize = 0;
    RgbImage image = DecodeJpegFitted(path, &width, &height, &doubleSize, &kBudgets);
    delete[] image;
    return image != nullptr;
}

// Kind 2 is the fitted decode, kind 1 the coefficient-only library decode and kind 0 the full
// library decode.
bool Decode(int kind, const char *path)
{
    return kind == 2 ? DecodeFitted(path) : DecodeWithLibrary(path, kind == 1);
}

// Reads the header only; on a library error width and height keep what the caller set, which
// PrintTable sets to 0, so such a file shows 0.0 MP.
bool ImageSize(const char *path, uint32_t *width, uint32_t *height)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    jpeg_decompress_struct cinfo;
    BenchErrorTrap trap;
    cinfo.err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = BenchErrorExit;
    trap.pub.output_message = DropMessage;
    if (setjmp(trap.recovery)) {
        jpeg_destroy_decompress(&cinfo);
        fclose(file);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    *width = cinfo.image_width;
    *height = cinfo.image_height;
    jpeg_destroy_decompress(&cinfo);
    fclose(file);
    return true;
}

// "dir/sub/page.jpg" gives "page.jpg"; a path with no slash comes back whole.
std::string BaseName(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Takes the vector by value, so sorting leaves the caller's samples in round order; an even count
// averages the middle two: 4, 1, 3, 2 sorts to 1 2 3 4 and gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// cost[file][kind], in the unit given; prints one line a file and the totals.
void PrintTable(const std::vector<std::string> &files, const std::vector<std::vector<double>> &cost,
                const char *unit)
{
    // The last two columns are the fitted cost divided by the full cost and by the coefficient
    // cost.
    printf("%-44s %6s %12s %12s %12s %7s %7s\n", "file", "MP", (std::string("a full ") + unit).c_str(),
           (std::string("b coef ") + unit).c_str(), (std::string("c fitted ") + unit).c_str(),
           "c/a", "c/b");
    // The total row's ratios are ratios of the summed costs, so large files weigh more than in an
    // average of the per-file ratios.
    double total[kKinds] = {0, 0, 0};
    for (size_t f = 0; f < files.size(); f++) {
        uint32_t width = 0, height = 0;
        ImageSize(files[f].c_str(), &width, &height);
        printf("%-44s %6.1f %12.2f %12.2f %12.2f %7.3f %7.3f\n", BaseName(files[f]).c_str(),
               width * static_cast<double>(height) / 1e6, cost[f][0], cost[f][1], cost[f][2],
               cost[f][2] / cost[f][0], cost[f][2] / cost[f][1]);
        for (int k = 0; k < kKinds; k++)
            total[k] += cost[f][k];
    }
    printf("%-44s %6s %12.2f %12.2f %12.2f %7.3f %7.3f\n", "total", "", total[0], total[1], total[2],
           total[2] / total[0], total[2] / total[1]);
}

// Each round runs every kind on every file in turn, so a slower or faster stretch of the machine
// falls on all kinds alike; the first failed decode ends the run with status 1 and no table.
int RunTimed(const std::vector<std::string> &files, int rounds)
{
    std::vector<std::vector<std::vector<double>>> samples(
        files.size(), std::vector<std::vector<double>>(kKinds));
    for (int round = 0; round < rounds; round++) {
        for (size_t f = 0; f < files.size(); f++) {
            for (int kind = 0; kind < kKinds; kind++) {
                const auto start = std::chrono::steady_clock::now();
                if (!Decode(kind, files[f].c_str())) {
                    fprintf(stderr, "%s: %s decode failed\n", files[f].c_str(), kKindNames[kind]);
                    return 1;
                }
                const auto end = std::chrono::steady_clock::now();
                samples[f][kind].push_back(std::chrono::duration<double, std::milli>(end - start).count());
            }
        }
    }
    std::vector<std::vector<double>> medians(files.size(), std::vector<double>(kKinds));
    for (size_t f = 0; f < files.size(); f++)
        for (int kind = 0; kind < kKinds; kind++)
            medians[f][kind] = Median(samples[f][kind]);
    printf("wall-clock medians of %d interleaved rounds, box %u x %u\n", rounds, kBox, kBox);
    PrintTable(files, medians, "ms");
    return 0;
}

// One fitted decode in a fresh process (this program again, so that nothing
// of this one's memory counts), for its CPU time and peak resident memory.
struct Spent {
    // exited is true only for a normal exit with status 0 or 1; a signal, a failed fork or a
    // failed exec leaves it false, which PrintSpent shows as killed.
    bool decoded = false;
    bool exited = false;
    double cpuSeconds = 0;
    double peakMiB = 0;
};

// The child's whole work, reached through main's --decode-one; exit status 0 means an image, 1 a
// null result.
int DecodeOne(const char *path, uint32_t box, int32_t doubleSize)
{
    uint32_t width = box, height = box;
    RgbImage image = DecodeJpegFitted(path, &width, &height, &doubleSize, &kBudgets);
    const bool decoded = image != nullptr;
    delete[] image;
    return decoded ? 0 : 1;
}

Spent DecodeInChild(const char *path, uint32_t box, int32_t doubleSize)
{
    Spent spent;
    // The child starts with no output of the parent's still buffered.
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0)
        return spent;
    if (pid == 0) {
        const std::string boxText = std::to_string(box), doubleText = std::to_string(doubleSize);
        // The argument count matches main's argc == 5 test: program name, flag, path, box and
        // doubleSize.
        execl("/proc/self/exe", "jpeg_decode_bench", "--decode-one", path, boxText.c_str(),
              doubleText.c_str(), static_cast<char *>(nullptr));
        // Status 127 is above 1, so a failed exec counts as not exited.
        _exit(127);
    }
    int status = 0;
    rusage usage;
    memset(&usage, 0, sizeof usage);
    // wait4 returns this child's own resource use; ru_maxrss is in KiB on Linux, hence the
    // division by 1024 for MiB.
    if (wait4(pid, &status, 0, &usage) != pid)
        return spent;
    spent.exited = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    spent.decoded = spent.exited && WEXITSTATUS(status) == 0;
    // User plus system time: utime 1 s 200000 µs and stime 0 s 300000 µs give 1 + 0 + 500000 / 1e6
    // = 1.5 s.
    spent.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    spent.peakMiB = usage.ru_maxrss / 1024.0;
    return spent;
}

void PrintSpent(const std::string &name, const Spent &spent)
{
    printf("%-70s %-6s %8.3f %9.1f\n", name.c_str(),
           !spent.exited ? "killed" : spent.decoded ? "image" : "null", spent.cpuSeconds,
           spent.peakMiB);
}

int RunPeaks(const std::vector<std::string> &files)
{
    printf("one fitted decode each into a %u x %u box, alone in a child process\n", kBox, kBox);
    printf("%-70s %-6s %8s %9s\n", "file", "result", "CPU s", "peak MiB");
    for (const std::string &file : files)
        PrintSpent(BaseName(file), DecodeInChild(file.c_str(), kBox, 0));
    return 0;
}

// Swaps in the given sampling factors and rebuilds the scans for them with ForgedUsualScans,
// carrying over the data size of the first scan.
ForgedJpeg Sampled(ForgedJpeg jpeg, const std::vector<ForgedComponent> &sampling)
{
    jpeg.components = sampling;
    jpeg.scans = ForgedUsualScans(jpeg, jpeg.scans[0].dataBytes);
    return jpeg;
}

// The last scan again until there are `count`, with `data` bytes each.
ForgedJpeg WithScans(ForgedJpeg jpeg, size_t count, size_t data = kForgedWholeScan)
{
    // Scans already present keep their own data sizes; only the added copies of the last scan get
    // `data` bytes, and a count below the current one drops scans from the end.
    ForgedScan again = jpeg.scans.back();
    again.dataBytes = data;
    jpeg.scans.resize(count, again);
    return jpeg;
}

ForgedJpeg WithRestartEveryMcu(ForgedJpeg jpeg)
{
    jpeg.restartInterval = 1;
    return jpeg;
}

// Forged files (tests/support/forged_jpeg.h), each decoded as the thumbnail
// pipeline does: into a 192 x 192 box with doubleSize, or into the largest
// box the command takes.
int RunHostile()
{
    // The largest gray progressive frame whose coefficients fit the memory
    // budget, less a little for the decoder's other buffers.
    uint32_t blocks = 1;
    // Grows the side in blocks while the square of the next side still fits: with 128-byte blocks
    // and 64 MiB left after the 4 MiB margin, 724 * 724 * 128 fits and 725 * 725 * 128 does not,
    // so blocks stops at 724, a 5792-pixel side. The 64-bit cast keeps the product from wrapping.
    while (static_cast<uint64_t>(blocks + 1) * (blocks + 1) * sizeof(JBLOCK) <=
           kDecodeMemoryBudget - (4u << 20))
        blocks++;
    const ForgedJpeg fullBudget = ForgedFrame(blocks * 8, blocks * 8, 1, true, kForgedWholeScan);
    const struct {
        std::string name;
        ForgedJpeg jpeg;
        uint32_t box;
    } cases[] = {
        {"progressive gray 65500 x 65500", ForgedFrame(65500, 65500, 1, true), 192},
        {"progressive colour 65500 x 65500", ForgedFrame(65500, 65500, 3, true), 192},
        {"sequential, a scan per component, 65500 x 65500",
         [] {
             ForgedJpeg jpeg = ForgedFrame(65500, 65500, 3, false);
             jpeg.scans = ForgedScanPerComponent(jpeg);
             return jpeg;
         }(),
         192},
        {"progressive gray " + std::to_string(blocks * 8) + "^2, coefficients at the budget",
         fullBudget, 192},
        {"  the same with " + std::to_string(kDecodeScanBudget) + " scans",
         WithScans(fullBudget, kDecodeScanBudget), 192},
        {"  the same with 10,000 scans, all but the first 2 empty",
         WithScans(fullBudget, 10000, 0), 192},
        {"progressive colour 4000 x 4000, 10,000 empty scans",
         WithScans(ForgedFrame(4000, 4000, 3, true), 10000, 0), 192},
        {"baseline gray 65500 x 65500, no data", ForgedFrame(65500, 65500, 1, false), 192},
        {"baseline colour 65500 x 65500, no data", ForgedFrame(65500, 65500, 3, false), 192},
        {"  sampled 2x2,1x1,1x4", Sampled(ForgedFrame(65500, 65500, 3, false), {{2, 2}, {1, 1}, {1, 4}}),
         192},
        {"  sampled 1x1, a restart interval of 1 MCU",
         WithRestartEveryMcu(ForgedFrame(65500, 65500, 3, false)), 192},
        {"baseline gray 65500 x 65500, no data, box 65535",
         ForgedFrame(65500, 65500, 1, false), 65535},
        {"baseline gray 4096 x 2730 (at the output budget), box 65535",
         ForgedFrame(4096, 2730, 1, false, kForgedWholeScan), 65535},
    };
    // One unique file reused for every case: each case rewrites it by path, the child reopens it
    // by path, and it is removed at the end.
    char path[] = "/tmp/jpeg-bench-hostile-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 1;
    close(fd);
    printf("forged files, one fitted decode each (box 192 with doubleSize, as the pipeline asks,\n"
           "or the box given), alone in a child process\n");
    printf("%-70s %-6s %8s %9s\n", "file", "result", "CPU s", "peak MiB");
    for (const auto &c : cases) {
        const std::vector<unsigned char> bytes = ForgeJpeg(c.jpeg);
        FILE *out = fopen(path, "wb");
        if (!out || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || fclose(out) != 0)
            return 1;
        PrintSpent(c.name + " (" + std::to_string(bytes.size() / 1024) + " KiB)",
                   DecodeInChild(path, c.box, c.box == 192 ? 1 : 0));
    }
    remove(path);
    return 0;
}

#ifdef FOLIOSCOPE_HAVE_CALLGRIND
// Under callgrind with collection off at start: each decode is collected
// alone and dumped under the label "<kind> <file index>".
int RunOnce(const std::vector<std::string> &files)
{
    // One untimed pass first, so that lazy binding and the library's one-time
    // set-up are not charged to the first file.
    for (int kind = 0; kind < kKinds; kind++)
        Decode(kind, files[0].c_str());
    // Collection is on only between the two toggles, so each dump holds a single decode; the label
    // "kind file" is what RunInstructions parses back.
    for (size_t f = 0; f < files.size(); f++) {
        for (int kind = 0; kind < kKinds; kind++) {
            char label[64];
            snprintf(label, sizeof label, "%d %zu", kind, f);
            CALLGRIND_TOGGLE_COLLECT;
            const bool ok = Decode(kind, files[f].c_str());
            CALLGRIND_TOGGLE_COLLECT;
            // Each dump goes to a numbered file, cg.out.1, cg.out.2 and so on, in the order the
            // decodes run.
            CALLGRIND_DUMP_STATS_AT(label);
            if (!ok)
                return 1;
        }
    }
    return 0;
}

// Runs RunOnce under callgrind and reads the instruction totals of its dumps.
int RunInstructions(const std::vector<std::string> &files)
{
    char dir[] = "/tmp/jpeg-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    char self[4096];
    // readlink does not terminate the string, hence the one byte kept free and the terminator
    // written below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = 0;
    // The program runs itself with --once under callgrind, collection off at start so only the
    // toggled decodes are counted.
    std::string command = std::string("valgrind --tool=callgrind --collect-atstart=no "
                                      "--callgrind-out-file=") +
                          dir + "/cg.out '" + self + "' --once";
    for (const std::string &file : files)
        command += " '" + file + "'";
    command += " 2>" + std::string(dir) + "/valgrind.log";
    if (system(command.c_str()) != 0) {
        fprintf(stderr, "callgrind run failed; see %s/valgrind.log\n", dir);
        return 1;
    }
    std::vector<std::vector<double>> cost(files.size(), std::vector<double>(kKinds, -1));
    // Reads numbered dumps until one is missing; each is matched to its cell through the label on
    // its trigger line and its instruction total, in millions.
    for (int dump = 1;; dump++) {
        const std::string name = std::string(dir) + "/cg.out." + std::to_string(dump);
        FILE *in = fopen(name.c_str(), "r");
        if (!in)
            break;
        char line[4096];
        int kind = -1;
        size_t file = 0;
        double total = -1;
        while (fgets(line, sizeof line, in)) {
            if (!strncmp(line, "desc: Trigger: Client Request: ", 31))
                sscanf(line + 31, "%d %zu", &kind, &file);
            else if (!strncmp(line, "totals: ", 8) || !strncmp(line, "summary: ", 9))
                total = atof(strchr(line, ' ') + 1);
        }
        fclose(in);
        remove(name.c_str());
        if (kind >= 0 && kind < kKinds && file < files.size())
            cost[file][kind] = total / 1e6;
    }
    // The dump callgrind writes when the program ends, empty of decodes.
    remove((std::string(dir) + "/cg.out").c_str());
    remove((std::string(dir) + "/valgrind.log").c_str());
    rmdir(dir);
    // A cell still at -1 had no dump with its label, so the table would be incomplete.
    for (const auto &row : cost)
        for (double value : row)
            if (value < 0) {
                fprintf(stderr, "a callgrind dump is missing\n");
                return 1;
            }
    printf("instructions (millions) under callgrind, one decode each, box %u x %u\n", kBox, kBox);
    PrintTable(files, cost, "Mi");
    return 0;
}
#endif

}  // namespace

int main(int argc, char **argv)
{
    // The child entry is tested before any option parsing, so its arguments are never read as
    // files.
    if (argc == 5 && !strcmp(argv[1], "--decode-one"))
        return DecodeOne(argv[2], static_cast<uint32_t>(atol(argv[3])), atoi(argv[4]));
    // The last mode flag wins; any argument that is not a known flag, an unknown one included, is
    // taken as a file.
    enum { Timed, Instructions, Once, Peaks, Hostile } mode = Timed;
    int rounds = 7;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        // A non-numeric count gives 0, which the rounds < 1 test below turns into the usage
        // message.
        if (!strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--instructions"))
            mode = Instructions;
        else if (!strcmp(argv[i], "--once"))
            mode = Once;
        else if (!strcmp(argv[i], "--peaks"))
            mode = Peaks;
        else if (!strcmp(argv[i], "--hostile"))
            mode = Hostile;
        else
            files.push_back(argv[i]);
    }
    // The hostile run builds its own files, so any files given are ignored.
    if (mode == Hostile)
        return RunHostile();
    if (files.empty() || rounds < 1) {
        fprintf(stderr, "usage: %s [--rounds N | --instructions | --peaks] FILE... | --hostile\n",
                argv[0]);
        return 2;
    }
    if (mode == Timed)
        return RunTimed(files, rounds);
    if (mode == Peaks)
        return RunPeaks(files);
#ifdef FOLIOSCOPE_HAVE_CALLGRIND
    return mode == Once ? RunOnce(files) : RunInstructions(files);
#else
    // Both --instructions and --once end here when the callgrind header was not available at build
    // time.
    fprintf(stderr, "built without valgrind/callgrind.h: no instruction counts\n");
    return 2;
#endif
}
