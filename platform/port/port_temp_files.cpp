// The temporary files that a process made through the port and has not yet
// removed, listed so that a signal handler can remove them: a command killed
// by Ctrl-C or a hang-up must not leave its fsc*.tmp behind. The list is a
// fixed table of atomic slots, so listing needs no lock and reading it from a
// handler is safe.
#include "platform/port/port_win32.h"

#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

enum { kSlots = 64 };
enum SlotState { kFree = 0, kBusy = 1, kListed = 2 };

struct Slot {
    std::atomic<int> state;
    char path[PATH_MAX];
};

Slot g_slots[kSlots];

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

} // namespace

int PortTrackTempFile(const char *path)
{
    size_t length = path ? strlen(path) : 0;
    if (length == 0 || length >= PATH_MAX)
        return 0;
    for (Slot &slot : g_slots) {
        int expected = kFree;
        if (slot.state.compare_exchange_strong(expected, kBusy)) {
            memcpy(slot.path, path, length + 1);
            slot.state.store(kListed);
            return 1;
        }
    }
    return 0;
}

void PortForgetTempFile(const char *path)
{
    if (!path)
        return;
    for (Slot &slot : g_slots) {
        int expected = kListed;
        // Taken first, so that the name cannot change while it is compared.
        if (!slot.state.compare_exchange_strong(expected, kBusy))
            continue;
        bool same = strcmp(slot.path, path) == 0;
        slot.state.store(same ? kFree : kListed);
        if (same)
            return;
    }
}

void PortRemoveTempFiles(void)
{
    for (Slot &slot : g_slots)
        if (slot.state.load() == kListed)
            unlink(slot.path);
}

PortSignalMask PortBlockSignals(void)
{
    sigset_t all, previous;
    sigfillset(&all);
    PortSignalMask saved;
    memset(&saved, 0, sizeof saved);
    if (pthread_sigmask(SIG_BLOCK, &all, &previous) == 0) {
        static_assert(sizeof saved.bytes >= sizeof previous, "room for a sigset_t");
        memcpy(saved.bytes, &previous, sizeof previous);
        saved.valid = 1;
    }
    return saved;
}

void PortRestoreSignals(const PortSignalMask *saved)
{
    if (!saved->valid)
        return;
    sigset_t previous;
    memcpy(&previous, saved->bytes, sizeof previous);
    pthread_sigmask(SIG_SETMASK, &previous, NULL);
}
