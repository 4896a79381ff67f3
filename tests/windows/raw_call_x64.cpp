// 64-bit Windows: one calling convention. The first four arguments go in rcx,
// rdx, r8 and r9, the fifth on the stack above 32 bytes of shadow space; the
// caller removes them all, and the callee keeps rbx, rbp, rdi, rsi and
// r12 to r15.
#include "tests/windows/raw_call.h"

// uint64_t folioscope_raw_call(FARPROC, const uintptr_t[5], uint64_t *removed,
//                              uint64_t *kept)
extern "C" uint64_t RawCallThunk(FARPROC, const uintptr_t *, uint64_t *, uint64_t *)
    asm("folioscope_raw_call");

asm(R"(
    .data
    .balign 8
folioscope_saved_sp:
    .quad 0
    .text
    .globl folioscope_raw_call
folioscope_raw_call:
    pushq %rbx
    pushq %rbp
    pushq %rdi
    pushq %rsi
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $72, %rsp
    movq %r8, 40(%rsp)
    movq %r9, 48(%rsp)
    movq %rsp, folioscope_saved_sp(%rip)
    movq %rcx, %r11
    movq %rdx, %r10
    movq 32(%r10), %rax
    movq %rax, 32(%rsp)
    movq (%r10), %rcx
    movq 8(%r10), %rdx
    movq 16(%r10), %r8
    movq 24(%r10), %r9
    movabsq $0x5EB05EB05EB05EB0, %rbx
    movabsq $0x5EB15EB15EB15EB1, %rbp
    movabsq $0x5EB25EB25EB25EB2, %rdi
    movabsq $0x5EB35EB35EB35EB3, %rsi
    movabsq $0x5EB45EB45EB45EB4, %r12
    movabsq $0x5EB55EB55EB55EB5, %r13
    movabsq $0x5EB65EB65EB65EB6, %r14
    movabsq $0x5EB75EB75EB75EB7, %r15
    call *%r11
    movq %rsp, %r11
    subq folioscope_saved_sp(%rip), %r11
    xorl %edx, %edx
    movabsq $0x5EB05EB05EB05EB0, %rcx
    cmpq %rcx, %rbx
    jne 1f
    movabsq $0x5EB15EB15EB15EB1, %rcx
    cmpq %rcx, %rbp
    jne 1f
    movabsq $0x5EB25EB25EB25EB2, %rcx
    cmpq %rcx, %rdi
    jne 1f
    movabsq $0x5EB35EB35EB35EB3, %rcx
    cmpq %rcx, %rsi
    jne 1f
    movabsq $0x5EB45EB45EB45EB4, %rcx
    cmpq %rcx, %r12
    jne 1f
    movabsq $0x5EB55EB55EB55EB5, %rcx
    cmpq %rcx, %r13
    jne 1f
    movabsq $0x5EB65EB65EB65EB6, %rcx
    cmpq %rcx, %r14
    jne 1f
    movabsq $0x5EB75EB75EB75EB7, %rcx
    cmpq %rcx, %r15
    jne 1f
    incl %edx
1:
    movq folioscope_saved_sp(%rip), %rsp
    movq 40(%rsp), %rcx
    movq %r11, (%rcx)
    movq 48(%rsp), %rcx
    movq %rdx, (%rcx)
    addq $72, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rsi
    popq %rdi
    popq %rbp
    popq %rbx
    ret
)");

RawCallResult CallExportRaw(FARPROC function, const uintptr_t arguments[5])
{
    uint64_t removed = 0, kept = 0;
    RawCallResult result;
    result.value = (uintptr_t)RawCallThunk(function, arguments, &removed, &kept);
    result.stackRemoved = (intptr_t)removed;
    result.registersKept = kept != 0;
    return result;
}

intptr_t ExpectedStackRemoved(unsigned argumentBytes)
{
    (void)argumentBytes;
    return 0;
}
