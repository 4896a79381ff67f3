// What each hostile input costs the folioscope command, through the plugin's
// pipeline and the freedesktop thumbnailer's call: CPU time, peak
// resident memory and the most the temporary folder held at once, over the
// same table of cases that the tests run under hard limits (tests/hostile).
// Each case runs as its own process in a fresh temporary folder; with
// --rounds N the CPU figure is the median of N runs, memory and folder the
// largest.
//
//   hostile_bench [--rounds N] [--only SUBSTRING] [--command PATH]
//
// --command runs another build of folioscope (one from before a change, say)
// on the same cases.
// The cases are built first and written to a folder; then the program runs
// itself again to start the command. A child's peak memory counts the pages
// of the process it was forked from, and the builder holds every case in
// memory; the second process holds none.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/budgets.h"
#include "tests/hostile/hostile_cases.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

struct Figures {
    std::string outcome;
    double cpu = 0;
    long rssKiB = 0;
    uint64_t tempBytes = 0;
};

std::string Outcome(const ChildResult &r)
{
    if (r.exited)
        return "exit " + std::to_string(r.exitStatus);
    const char *name = r.signal == SIGXCPU ? "SIGXCPU" : r.signal == SIGXFSZ ? "SIGXFSZ"
                     : r.signal == SIGKILL ? "SIGKILL" : r.signal == SIGSEGV ? "SIGSEGV"
                     : r.signal == SIGABRT ? "SIGABRT" : nullptr;
    return name ? std::string(name) : "signal " + std::to_string(r.signal);
}

std::string g_command = FOLIOSCOPE_COMMAND;

Figures RunOnce(const std::string &archive, HostileSurface surface, const std::vector<std::string> &options)
{
    TempDir work;
    std::string temp = work.file("tmp");
    mkdir(temp.c_str(), 0700);
    ChildOptions limits;
    limits.tmpdir = temp;
    // Guards for the machine, not the figures: a case that meets one shows
    // it in its outcome. Memory is watched rather than limited, so that a
    // huge request shows as the memory it takes, not as a failed allocation.
    limits.limits.cpuSeconds = 60;
    limits.limits.fileSizeBytes = kCoverBytesCeiling;
    ChildResult r = WaitChild(
        StartChild(HostileArguments(g_command, surface, options, archive, work.file("out.png")), limits), temp,
        300, 4ull << 30);
    Figures f;
    f.outcome = r.residentLimitHit ? std::string("killed >4 GiB") : Outcome(r);
    if (!FolderEntries(temp).empty())
        f.outcome += ", left files";
    f.cpu = r.cpuSeconds;
    f.rssKiB = r.peakRssKiB;
    f.tempBytes = r.peakWatchedBytes;
    return f;
}

// Runs the cases listed in folder/cases.txt: a line per case and surface,
// its file name, the surface and the case's options, separated by tabs.
int RunWritten(const std::string &folder, int rounds)
{
    std::ifstream list(folder + "/cases.txt");
    printf("%-48s %-8s %9s %-26s %7s %8s %9s\n", "case", "surface", "size KiB", "outcome", "CPU s",
           "RSS MiB", "temp MiB");
    std::string line;
    while (std::getline(list, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        std::string archive = folder + "/" + fields[0];
        const HostileSurface surface = fields[1] == HostileSurfaceName(HostileSurface::Plugin)
                                           ? HostileSurface::Plugin
                                           : HostileSurface::Desktop;
        std::vector<std::string> options(fields.begin() + 2, fields.end());
        struct stat st;
        stat(archive.c_str(), &st);
        std::vector<double> cpu;
        Figures worst;
        for (int r = 0; r < rounds; r++) {
            Figures f = RunOnce(archive, surface, options);
            cpu.push_back(f.cpu);
            worst.outcome = f.outcome;
            worst.rssKiB = std::max(worst.rssKiB, f.rssKiB);
            worst.tempBytes = std::max(worst.tempBytes, f.tempBytes);
        }
        std::sort(cpu.begin(), cpu.end());
        printf("%-48s %-8s %9.1f %-26s %7.2f %8.1f %9.1f\n", fields[0].c_str(), fields[1].c_str(),
               st.st_size / 1024.0,
               worst.outcome.c_str(), cpu[cpu.size() / 2], worst.rssKiB / 1024.0,
               worst.tempBytes / 1048576.0);
        fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 1;
    std::string only, written;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, atoi(argv[++i]));
        } else if (strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (strcmp(argv[i], "--command") == 0 && i + 1 < argc) {
            g_command = argv[++i];
        } else if (strcmp(argv[i], "--run-written") == 0 && i + 1 < argc) {
            written = argv[++i];
        } else {
            fprintf(stderr, "usage: hostile_bench [--rounds N] [--only SUBSTRING] [--command PATH]\n");
            return 2;
        }
    }
    if (!written.empty())
        return RunWritten(written, rounds);

    TempDir cases;
    {
        std::ofstream list(cases.file("cases.txt"));
        for (const HostileCase &c : HostileCases()) {
            if (!only.empty() && c.name.find(only) == std::string::npos)
                continue;
            WriteWholeFile(cases.file(c.name), c.archive);
            for (HostileSurface surface : {HostileSurface::Plugin, HostileSurface::Desktop}) {
                list << c.name << '\t' << HostileSurfaceName(surface);
                for (const std::string &option : c.options)
                    list << '\t' << option;
                list << '\n';
            }
        }
    }
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        std::string count = std::to_string(rounds);
        execl("/proc/self/exe", argv[0], "--rounds", count.c_str(), "--command", g_command.c_str(),
              "--run-written", cases.path().c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
