/* Startup of a DOS program in one 64 KiB segment (code, data and stack; CS = DS = ES = SS),
   the switch to flat real mode, and the one way the runtime raises a software interrupt.
   The compiler's 16-bit code passes arguments on the stack, four bytes each, and returns with
   a 32-bit return address: calll and retl. */
        .code16

        .section .text.start, "ax"
        .globl  _start
_start:
        movw    %ds, %bx                /* DOS starts an EXE with DS = ES = its PSP */
        movw    %cs, %ax
        cli
        movw    %ax, %ss
        movl    $__stack_top, %esp      /* the upper halves of ESP and EBP stay 0 for good */
        sti
        movw    %ax, %ds
        movw    %ax, %es
        cld
        movw    $__bss_start, %di       /* zero the uninitialised data */
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %bx, dos_psp_segment
        xorl    %ebp, %ebp
        calll   dos_start               /* never returns */

/* Gives DS and ES limits of 4 GiB: a moment in protected mode loads them from a descriptor
   with such a limit, and back in real mode the segment loads that follow change their bases
   only, so 32-bit offsets reach all memory. */
        .section .text.flat_real_mode, "ax"
        .globl  dos_enter_flat_real_mode
dos_enter_flat_real_mode:
        xorl    %eax, %eax
        movw    %ds, %ax
        shll    $4, %eax
        addl    $flat_gdt, %eax
        movl    %eax, flat_gdtr + 2
        pushw   %ds
        pushw   %es
        cli
        lgdtl   flat_gdtr
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     1f
1:      movw    $8, %dx
        movw    %dx, %ds
        movw    %dx, %es
        andb    $0xFE, %al
        movl    %eax, %cr0
        jmp     2f
2:      popw    %es
        popw    %ds
        sti
        retl

/* void dos_interrupt(int number, REGPACK* regs): every register of REGPACK in and out,
   the flags out. */
        .section .text.interrupt, "ax"
        .globl  dos_interrupt
dos_interrupt:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movb    24(%esp), %al
        movb    %al, interrupt_number   /* the INT instruction's operand, below */
        jmp     1f                      /* and the prefetched old one dropped */
1:      movl    28(%esp), %esi
        pushl   %esi
        movw    2(%esi), %bx
        movw    4(%esi), %cx
        movw    6(%esi), %dx
        movw    8(%esi), %bp
        movw    12(%esi), %di
        movw    16(%esi), %es
        movw    0(%esi), %ax
        pushw   14(%esi)
        movw    10(%esi), %si
        popw    %ds
        .byte   0xCD                    /* INT n */
interrupt_number:
        .byte   0
        cld
        pushf
        pushw   %ds
        pushw   %si
        movw    %cs, %si
        movw    %si, %ds
        movl    6(%esp), %esi
        movw    %ax, 0(%esi)
        movw    %bx, 2(%esi)
        movw    %cx, 4(%esi)
        movw    %dx, 6(%esi)
        movw    %bp, 8(%esi)
        popw    10(%esi)
        movw    %di, 12(%esi)
        popw    14(%esi)
        movw    %es, 16(%esi)
        popw    18(%esi)
        popl    %esi
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .section .data.flat_real_mode, "aw"
        .balign 8
flat_gdt:
        .quad   0
        .word   0xFFFF, 0               /* data: limit 4 GiB in pages, base 0 */
        .byte   0, 0x92, 0x8F, 0
flat_gdtr:
        .word   15
        .long   0
