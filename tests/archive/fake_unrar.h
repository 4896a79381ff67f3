// A scripted stand-in for the RAR library's calls, linked into the
// archive tests in place of a real one. It serves the entries of a script and
// logs every call, so that tests can check the whole call sequence.
#ifndef FOLIOSCOPE_TESTS_ARCHIVE_FAKE_UNRAR_H
#define FOLIOSCOPE_TESTS_ARCHIVE_FAKE_UNRAR_H

#include <string>
#include <vector>

struct FakeRarEntry {
    std::string name;
    std::string data;             // what an extraction writes
    unsigned cmtState = 0;        // CmtState of the header
    int skipResult[2] = {0, 0};   // RARProcessFile(skip) result, by open mode
    std::string extractPassName;  // name in extract mode when it differs
    // The unpacked size the header declares; -1 for the size of `data`.
    long long declaredSize = -1;
    // An extraction hands `data` to the callback this many times over, as
    // the library would unpack an entry larger than its archive.
    unsigned repeat = 1;
};

struct FakeRarScript {
    std::vector<FakeRarEntry> entries;
    unsigned openResult[2] = {0, 0}; // by open mode
    int endResult = 10;              // header result after the last entry served
    int extractPassHeaders = -1;     // entries served in extract mode; -1 for all
};

// Starts a fresh log and serves `script` from the next open on.
void FakeRarLoad(const FakeRarScript &script);

// Every call so far, one line each:
//   "open list" / "open extract" (+ " failed" when the script says so)
//   "read NAME" / "read -> CODE"
//   "skip NAME" (+ " -> CODE" when it fails) / "extract NAME"
//   (+ " -> cancelled" when the callback stopped it)
//   "callback" when one is set
//   "close"
// A record or argument that breaks the library's calling contract adds a line
// starting with "contract:".
const std::vector<std::string> &FakeRarCalls();

#endif
