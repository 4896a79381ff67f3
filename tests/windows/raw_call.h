// Calls an export through its raw calling convention, as a host that knows
// only the export's name and argument list would, and tells what the callee
// did to the caller's stack and registers. One implementation per processor:
// raw_call_x86.cpp (stdcall: the callee removes its arguments) and
// raw_call_x64.cpp (the x64 convention: the caller removes them).
#ifndef FOLIOSCOPE_TESTS_WINDOWS_RAW_CALL_H
#define FOLIOSCOPE_TESTS_WINDOWS_RAW_CALL_H

#include <windows.h>

#include <stdint.h>

struct RawCallResult {
    uintptr_t value;        // the function's result register
    intptr_t stackRemoved;  // bytes the callee took off the stack on return
    bool registersKept;     // every register the convention says the callee keeps
};

// Passes five pointer-sized arguments in the places the convention gives
// them; an int argument is read from the low 32 bits of its slot.
RawCallResult CallExportRaw(FARPROC function, const uintptr_t arguments[5]);

// The bytes a correct export with argumentBytes of 32-bit arguments removes.
intptr_t ExpectedStackRemoved(unsigned argumentBytes);

#endif
