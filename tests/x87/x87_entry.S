# Entry of the x87 build of the render set: the FPU control word the DOS build sets at its
# start, 0x027F (all exceptions masked, 53-bit precision, round to nearest), then the
# program itself with main's arguments untouched.
    .text
    .globl main
    .type main, @function
main:
    pushl $0x027F
    fldcw (%esp)
    addl $4, %esp
    jmp render_set_main
    .size main, . - main
    .section .note.GNU-stack, "", @progbits
