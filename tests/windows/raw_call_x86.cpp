// 32-bit Windows: the exports are stdcall, so the callee removes its
// arguments, and it keeps ebx, esi, edi and ebp.
#include "tests/windows/raw_call.h"

// uint32_t folioscope_raw_call(FARPROC, const uintptr_t[5], uint32_t *removed,
//                              uint32_t *kept), cdecl
extern "C" uint32_t RawCallThunk(FARPROC, const uintptr_t *, uint32_t *, uint32_t *)
    asm("folioscope_raw_call");

// Four pushes and the return address put the function at 20(%esp) and the arguments at 24(%esp);
// each kept register gets a marker that is compared after the call. Removed bytes are esp after
// the call minus the saved esp plus the 20 pushed: a callee taking all 20 gives 20, one taking
// none gives 0. Reloading the saved esp undoes any imbalance before the out pointers are written.
asm(R"(
    .data
    .balign 4
folioscope_saved_sp:
    .long 0
    .text
    .globl folioscope_raw_call
folioscope_raw_call:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax
    movl 24(%esp), %edx
    movl %esp, folioscope_saved_sp
    pushl 16(%edx)
    pushl 12(%edx)
    pushl 8(%edx)
    pushl 4(%edx)
    pushl (%edx)
    movl $0x5EB05EB0, %ebx
    movl $0x5EB15EB1, %esi
    movl $0x5EB25EB2, %edi
    movl $0x5EB35EB3, %ebp
    call *%eax
    movl %esp, %ecx
    subl folioscope_saved_sp, %ecx
    addl $20, %ecx
    xorl %edx, %edx
    cmpl $0x5EB05EB0, %ebx
    jne 1f
    cmpl $0x5EB15EB1, %esi
    jne 1f
    cmpl $0x5EB25EB2, %edi
    jne 1f
    cmpl $0x5EB35EB3, %ebp
    jne 1f
    incl %edx
1:
    movl folioscope_saved_sp, %esp
    movl 28(%esp), %ebx
    movl %ecx, (%ebx)
    movl 32(%esp), %ebx
    movl %edx, (%ebx)
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

RawCallResult CallExportRaw(FARPROC function, const uintptr_t arguments[5])
{
    uint32_t removed = 0, kept = 0;
    RawCallResult result;
    result.value = RawCallThunk(function, arguments, &removed, &kept);
    // Sign-extended, so a callee that leaves extra bytes on the stack gives a negative count.
    result.stackRemoved = (intptr_t)(int32_t)removed;
    result.registersKept = kept != 0;
    return result;
}

intptr_t ExpectedStackRemoved(unsigned argumentBytes)
{
    // A stdcall callee removes exactly its argument bytes.
    return (intptr_t)argumentBytes;
}
