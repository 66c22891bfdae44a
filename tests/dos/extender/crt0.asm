; Entry of the extender's test images: records what the start-up handed over, calls
; test_main(StartInfo*) and exits with its result through interrupt 21h.
bits 32
section .text.start progbits alloc exec
global _start
global crt_entry_esp, crt_measured_base
extern test_main
_start:
    mov [crt_entry_esp], esp
    ; Where we really run, from the instruction pointer, to compare with image_base.
    call .here
.here:
    pop eax
    sub eax, .here - _start
    mov [crt_measured_base], eax
    push ebx
    call test_main
    mov ah, 0x4C
    int 0x21

section .bss nobits alloc write
crt_entry_esp:      resd 1
crt_measured_base:  resd 1

section .note.GNU-stack noalloc noexec nowrite progbits
