/* A boot sector: the test's code and the runtime's switch, loaded at 07C0h:0000h, signed. */
OUTPUT_FORMAT(binary)
ENTRY(boot)
SECTIONS
{
  .sector 0 :
  {
    KEEP(*(.text.boot))
    *(.text .text.*)
    *(.data .data.*)
    . = 510;
    SHORT(0xAA55)
  }
  /DISCARD/ : { *(.note*) *(.comment) }
}
