; The way into the program's interrupt handlers on DOS: one small entry per handler, which
; makes a plain C++ function (InterruptHandler) callable as an interrupt vector.
;
; An entry saves every register, loads the program's flat data selector into the data
; segment registers (the interrupted code may be the start-up's own, with its own data
; segment), calls the handler and returns from the interrupt. When the handler asked for
; the interrupt to be passed on (dos_io.cpp's chain), the entry puts the registers back as
; they came and jumps to that vector instead, so the handler there sees the interrupt as
; if it had come straight to it and finishes it (its end of interrupt and its iretd).
; Handlers run with interrupts disabled and never enable them, so one pending chain
; request is enough.

bits 32

%define flat_data_selector 0x10
%define entry_count 8

section .data
global dos_interrupt_handlers
global dos_chain_request
global dos_chain_target
align 4
dos_interrupt_handlers: times entry_count dd 0
dos_chain_request: dd 0
; A far pointer as jmp far reads it: the 32-bit offset, then the selector.
dos_chain_target: dd 0
                  dw 0

section .text

%macro entry 1
interrupt_entry_%1:
    pushad
    push ds
    push es
    push fs
    push gs
    mov ax, flat_data_selector
    mov ds, ax
    mov es, ax
    mov fs, ax
    mov gs, ax
    cld
    call [dos_interrupt_handlers + 4 * %1]
    jmp leave_interrupt
%endmacro

%assign k 0
%rep entry_count
    entry k
%assign k k + 1
%endrep

leave_interrupt:
    cmp dword [dos_chain_request], 0
    jne .pass_on
    pop gs
    pop fs
    pop es
    pop ds
    popad
    iretd
.pass_on:
    mov dword [dos_chain_request], 0
    pop gs
    pop fs
    pop es
    pop ds
    popad
    ; The data segment is the interrupted code's again; the code segment is the flat one.
    jmp far [cs:dos_chain_target]

section .rodata
global dos_interrupt_entries
align 4
dos_interrupt_entries:
%assign k 0
%rep entry_count
    dd interrupt_entry_ %+ k
%assign k k + 1
%endrep

; No executable stack.
section .note.GNU-stack noalloc noexec nowrite progbits
