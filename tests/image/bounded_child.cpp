/*
 * Runs a test body in a forked child under CPU and address-space limits and reports how it ended.
 * The child writes its findings into a pipe, which the parent drains to end of file before reaping
 * the child with wait4; wait4 also gives the child's peak resident memory and CPU time. Describe
 * condenses the outcome into one line, and UnderAddressSanitizer tells callers when an
 * address-space limit cannot be used.
 */
#include "tests/image/bounded_child.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef __has_feature
// Where the compiler has no __has_feature it reads as 0, so the check below rests on
// __SANITIZE_ADDRESS__ alone.
#define __has_feature(x) 0
#endif

bool UnderAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
}

ChildOutcome RunInChild(const ChildLimits &limits, const std::function<int(FILE *report)> &body)
{
    ChildOutcome outcome;
    int channel[2];
    if (pipe(channel) != 0) {
        outcome.report = "pipe failed";
        return outcome;
    }
    // Output still buffered in the parent would otherwise be copied into the child and could be
    // printed twice.
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(channel[0]);
        close(channel[1]);
        outcome.report = "fork failed";
        return outcome;
    }
    if (pid == 0) {
        close(channel[0]);
        if (limits.cpuSeconds) {
            const rlimit cpu = {limits.cpuSeconds, limits.cpuSeconds};
            setrlimit(RLIMIT_CPU, &cpu);
        }
        if (limits.addressSpaceBytes) {
            const rlimit space = {limits.addressSpaceBytes, limits.addressSpaceBytes};
            setrlimit(RLIMIT_AS, &space);
        }
        FILE *report = fdopen(channel[1], "w");
        // Stays 2 when fdopen fails and the body never runs.
        int status = 2;
        if (report) {
            // Line buffering passes each line on as it is written, so a child killed mid-run still
            // leaves its last whole line for Describe.
            setvbuf(report, nullptr, _IOLBF, 0);
            status = body(report);
            fclose(report);
        }
        // No exit handlers: they belong to the parent's test run.
        _exit(status);
    }
    close(channel[1]);
    char buffer[4096];
    ssize_t got;
    // The pipe is read to its end before the wait, because a child that writes more than the pipe
    // holds would otherwise block forever. EINTR retries the read, and any other error stops
    // reading.
    while ((got = read(channel[0], buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno != EINTR)
            break;
        if (got > 0)
            outcome.report.append(buffer, static_cast<size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    rusage usage;
    memset(&usage, 0, sizeof usage);
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : 0;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.peakKiB = usage.ru_maxrss;
    // Microseconds of both times are summed before dividing, so 600000 and 500000 add 1.1 s.
    outcome.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return outcome;
}

std::string Describe(const ChildOutcome &outcome)
{
    std::string how = outcome.exited ? "exited with status " + std::to_string(outcome.status)
                                     : std::string("killed by ") + strsignal(outcome.signal);
    std::string last = outcome.report;
    // A report of "a\nb\n\n" ends as "exited with status 1 after: b", and an empty report gives
    // the status alone.
    while (!last.empty() && last.back() == '\n')
        last.pop_back();
    const size_t lineStart = last.rfind('\n');
    if (lineStart != std::string::npos)
        last = last.substr(lineStart + 1);
    return last.empty() ? how : how + " after: " + last;
}
