/* A DOS program as an MZ executable: a 32-byte header without relocations, then code and data
   from offset 0 of one segment, then the uninitialised data and the stack, which DOS gives the
   program as the header's minimum of memory beyond the file. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

STACK_BYTES = 16384;

SECTIONS
{
  .header 0x100000 : AT(0)
  {
    SHORT(0x5A4D)                                  /* "MZ" */
    SHORT(__file_bytes % 512)                      /* bytes in the last 512-byte page */
    SHORT((__file_bytes + 511) / 512)              /* pages */
    SHORT(0)                                       /* relocations */
    SHORT(2)                                       /* header paragraphs */
    SHORT((__stack_top - __image_end + 15) / 16)   /* paragraphs needed beyond the image */
    SHORT(0xFFFF)                                  /* paragraphs wanted: all; the runtime gives back the rest */
    SHORT(0)                                       /* SS, from the load segment */
    SHORT(__stack_top)                             /* SP */
    SHORT(0)                                       /* checksum, not checked */
    SHORT(_start)                                  /* IP */
    SHORT(0)                                       /* CS, from the load segment */
    SHORT(28)                                      /* relocation table: none there */
    SHORT(0)                                       /* overlay */
    LONG(0)
  }

  .image 0 : AT(32)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    *(.data .data.*)
    __image_end = .;
  }

  .bss (NOLOAD) : ALIGN(16)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    __bss_end = .;
  }

  . = ALIGN(16) + STACK_BYTES;
  __stack_top = .;
  __file_bytes = 32 + __image_end;
  ASSERT(__stack_top < 0x10000, "the program, its data and its stack must fit in one 64 KiB segment")

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) }
}
