; DEMO.EXE's start-up: a hand-written MZ header, the 16-bit code that prepares the machine
; and loads the 32-bit image appended to this file, and the 32-bit service code the image
; calls (interrupt 31h, interrupt 21h AH=4Ch) or that its interrupts go through. The
; interface is start_info.hpp; everything here lives in one segment below 64 KiB, whose
; base is also the base of the 32-bit service selectors, so one set of offsets serves both
; modes.
;
; Build: nasm -f bin -I src/platform/dos/start/ src/platform/dos/start/start.asm -o start.bin
; (the .inc files are found through -I, which must end with a slash).

%include "start_defs.inc"

; Alignment inside the sections must not become an attribute of the sections themselves.
sectalign off

bits 16

; --- MZ header ------------------------------------------------------------------------
; No segment relocations: the code takes its segment from CS. DOS loads only the bytes the
; header counts, so the image packed behind them stays on the disk until we read it.
section mzhdr start=0 vstart=0
mz_begin:
    db 'MZ'
    dw (32 + CODE_BYTES) % 512                  ; bytes in the last page
    dw (32 + CODE_BYTES + 511) / 512            ; pages
    dw 0                                        ; relocations
    dw 2                                        ; header paragraphs
    dw BSS_PARAS + 1                            ; paragraphs needed beyond the file
    dw BSS_PARAS + 1                            ; and wanted: no more, DOS keeps the rest
    dw 0                                        ; SS relative to the load segment
    dw rm_stack_top                             ; SP
    dw 0                                        ; checksum
    dw start16                                  ; IP
    dw 0                                        ; CS
    dw 0x1C                                     ; relocation table offset
    dw 0                                        ; overlay
    times 32 - ($ - mz_begin) db 0

section code follows=mzhdr vstart=0
code_begin:

%include "start_real.inc"
%include "start_exit.inc"
%include "start_bridge.inc"
%include "start_prot.inc"
%include "start_data.inc"

code_end:

section bss nobits vfollows=code
alignb 16
bss_begin:
%include "start_bss.inc"
bss_end:

CODE_BYTES  equ code_end - code_begin
BSS_BYTES   equ bss_end - bss_begin
BSS_PARAS   equ (BSS_BYTES + 15) / 16
SEG_PARAS   equ (CODE_BYTES + 15) / 16 + BSS_PARAS
