/* The 32-bit image of DEMO.EXE: linked at 0 and moved by the start-up, which adds the load
   address to every word named by a relocation (ld -q keeps them for the packer). Code and
   data are one loaded block, then the zeroed data; the start-up adds the stack and the heap
   after it. The entry is the first byte, so the packer finds it without a symbol table. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.* .gnu.linkonce.t.*)
    }
    .rodata ALIGN(16) : {
        *(.rodata .rodata.* .gnu.linkonce.r.*)
    }
    .init_array ALIGN(4) : {
        __preinit_array_start = .;
        KEEP(*(.preinit_array))
        __preinit_array_end = .;
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    .data ALIGN(16) : {
        *(.data .data.* .gnu.linkonce.d.*)
    }
    .bss ALIGN(16) (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* .gnu.linkonce.b.* COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }
    /DISCARD/ : {
        *(.note.* .comment .eh_frame .eh_frame_hdr .gcc_except_table .fini_array .fini_array.* .dtors .dtors.*)
    }
}
