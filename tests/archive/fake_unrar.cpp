/*
 * Plays the RAR library's calls from a loaded script, serving its entries as headers and logging
 * each call as a line of text. FakeRarLoad sets the script and clears the log and handle table, so
 * it must come before the first open. Each open takes the next slot of a fixed table, and its
 * handle is a pointer to that slot. Reads advance that slot's cursor, and process calls act on the
 * entry just read. Calls that break the library's calling contract add "contract:" lines instead
 * of failing.
 */
#include "tests/archive/fake_unrar.h"

#include <stdio.h>
#include <string.h>

#include "platform/unrar.h"

namespace {

// Shared by every handle; only FakeRarLoad replaces the script and empties the log.
FakeRarScript g_script;
std::vector<std::string> g_calls;

struct FakeArchive {
    unsigned mode;
    int next;     // index of the next entry to serve
    int current;  // entry just read, -1 when none
    bool closed;
    RarCallback callback;
    RarParam userData;
};
// Slots are never reused before the next load, so a closed handle stays closed and at most 16
// opens succeed per script.
FakeArchive g_archives[16];
int g_archiveCount;

void Contract(const std::string &what) { g_calls.push_back("contract: " + what); }

// A handle counts only if it points at an opened slot that is not closed; anything else is logged
// as a contract breach and gives null.
FakeArchive *Lookup(RarHandle handle)
{
    for (int i = 0; i < g_archiveCount; i++)
        if (handle == &g_archives[i] && !g_archives[i].closed)
            return &g_archives[i];
    Contract("unknown or closed handle");
    return nullptr;
}

const char *ModeName(unsigned mode) { return mode == RAR_OM_LIST ? "list" : "extract"; }

// In extract mode a non-empty extractPassName replaces the name, so the second pass can be made to
// meet a different entry.
std::string NameIn(const FakeArchive &archive, int index)
{
    const FakeRarEntry &entry = g_script.entries[index];
    if (archive.mode == RAR_OM_EXTRACT && !entry.extractPassName.empty())
        return entry.extractPassName;
    return entry.name;
}

} // namespace

void FakeRarLoad(const FakeRarScript &script)
{
    g_script = script;
    g_calls.clear();
    g_archiveCount = 0;
}

const std::vector<std::string> &FakeRarCalls() { return g_calls; }

extern "C" {

RarHandle UNRAR_CALL RAROpenArchiveEx(struct RAROpenArchiveDataEx *data)
{
    unsigned mode = data->OpenMode;
    // A mode above extract is logged and treated as list, which keeps the openResult lookup within
    // its two modes.
    if (mode > RAR_OM_EXTRACT) {
        Contract("open mode");
        mode = RAR_OM_LIST;
    }
    if (!data->ArcName || !data->CmtBuf || data->CmtBufSize != 16384)
        Contract("open record names, comment buffer");
    if (data->ArcNameW || data->OpenResult || data->CmtSize || data->CmtState || data->Flags)
        Contract("open record not cleared");
    for (unsigned word : data->Reserved)
        if (word)
            Contract("open record reserved words not cleared");

    bool fails = g_script.openResult[mode] != 0;
    g_calls.push_back(std::string("open ") + ModeName(mode) + (fails ? " failed" : ""));
    data->OpenResult = g_script.openResult[mode];
    // When the table is full the open returns null while OpenResult still holds the script's
    // value.
    if (fails || g_archiveCount == 16)
        return nullptr;
    g_archives[g_archiveCount] = FakeArchive{mode, 0, -1, false, nullptr, 0};
    return &g_archives[g_archiveCount++];
}

int UNRAR_CALL RARCloseArchive(RarHandle handle)
{
    FakeArchive *archive = Lookup(handle);
    g_calls.push_back("close");
    if (archive)
        archive->closed = true;
    return 0;
}

int UNRAR_CALL RARReadHeaderEx(RarHandle handle, struct RARHeaderDataEx *header)
{
    FakeArchive *archive = Lookup(handle);
    if (!archive)
        return 21;
    if (!header->CmtBuf || header->CmtBufSize != 16384)
        Contract("header comment buffer");
    int available = (int)g_script.entries.size();
    // extractPassHeaders below the entry count ends the extract pass early; for example, 1 with
    // two entries serves only the first and then endResult.
    if (archive->mode == RAR_OM_EXTRACT && g_script.extractPassHeaders >= 0 &&
        g_script.extractPassHeaders < available)
        available = g_script.extractPassHeaders;
    // Cleared before the end check, so a process call after end of list is a contract breach.
    archive->current = -1;
    if (archive->next >= available) {
        g_calls.push_back("read -> " + std::to_string(g_script.endResult));
        return g_script.endResult;
    }
    archive->current = archive->next++;
    std::string name = NameIn(*archive, archive->current);
    snprintf(header->FileName, sizeof header->FileName, "%s", name.c_str());
    const FakeRarEntry &entry = g_script.entries[archive->current];
    header->CmtState = entry.cmtState;
    // With declaredSize -1, data "abc" and repeat 5 the size is 15; a size of 0x100000005 gives
    // UnpSize 5 and UnpSizeHigh 1.
    unsigned long long size = entry.declaredSize >= 0 ? (unsigned long long)entry.declaredSize
                                                      : entry.data.size() * entry.repeat;
    header->UnpSize = (unsigned)(size & 0xFFFFFFFFu);
    header->UnpSizeHigh = (unsigned)(size >> 32);
    g_calls.push_back("read " + name);
    return 0;
}

int UNRAR_CALL RARProcessFile(RarHandle handle, int operation, char *destPath, char *destName)
{
    FakeArchive *archive = Lookup(handle);
    if (!archive)
        return 21;
    if (archive->current < 0) {
        Contract("process without a header");
        return 21;
    }
    const FakeRarEntry &entry = g_script.entries[archive->current];
    std::string name = NameIn(*archive, archive->current);
    // Each header allows one process call; a second one needs another read.
    archive->current = -1;
    if (destPath)
        Contract("destination folder given");

    if (operation == RAR_SKIP) {
        if (destName)
            Contract("destination name given to a skip");
        int result = entry.skipResult[archive->mode];
        g_calls.push_back("skip " + name + (result ? " -> " + std::to_string(result) : ""));
        return result;
    }
    if (operation != RAR_EXTRACT || archive->mode != RAR_OM_EXTRACT || !destName) {
        Contract("extraction outside extract mode or without a name");
        return 21;
    }
    // When the file cannot be created, the call returns 16 and is logged as a plain extract.
    FILE *out = fopen(destName, "wb");
    if (!out) {
        g_calls.push_back("extract " + name);
        return 16;
    }
    // Each block goes to the callback before it is written, and -1 cancels.
    bool cancelled = false;
    // If the callback returns -1 on the third of five blocks, two blocks are written and the call
    // returns 21.
    for (unsigned i = 0; i < entry.repeat && !cancelled; i++) {
        if (archive->callback &&
            archive->callback(UCM_PROCESSDATA, archive->userData, (RarParam)entry.data.data(),
                              (RarParam)entry.data.size()) == -1)
            cancelled = true;
        else
            fwrite(entry.data.data(), 1, entry.data.size(), out);
    }
    fclose(out);
    g_calls.push_back("extract " + name + (cancelled ? " -> cancelled" : ""));
    return cancelled ? 21 : 0;
}

void UNRAR_CALL RARSetCallback(RarHandle handle, RarCallback callback, RarParam userData)
{
    FakeArchive *archive = Lookup(handle);
    // Logged even when the handle is unknown, before the lookup result is checked.
    g_calls.push_back("callback");
    if (!archive)
        return;
    archive->callback = callback;
    archive->userData = userData;
}

} // extern "C"
