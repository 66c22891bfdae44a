; An image the packer must refuse: a 16-bit absolute relocation (R_386_16), which a load
; address above 1 MiB cannot satisfy.
bits 32
section .text.start progbits alloc exec
global _start
_start:
    ret
section .data progbits alloc write
    dw _start
section .note.GNU-stack noalloc noexec nowrite progbits
