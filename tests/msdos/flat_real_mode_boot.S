/* A boot sector that checks the runtime's switch to flat real mode on a PC emulator that
   enforces real-mode segment limits. Before the switch, a 32-bit offset past 64 KiB must fault
   (general protection, INT 0Dh in real mode); after it, the same offset must reach memory, also
   once DS has been loaded again in real mode, as every DOS and BIOS call that saves and
   restores DS does. It reports on port E9h, the emulator's debug console, and ends the
   emulator through its shutdown port. */
        .code16
        .section .text.boot, "ax"
        .globl  boot
boot:
        ljmp    $0x07C0, $1f
1:      movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        cli
        movw    %ax, %ss
        movl    $0x7000, %esp
        sti
        xorw    %ax, %ax                /* the general protection fault's vector: ours */
        movw    %ax, %fs
        movw    $protection_fault, %fs:0x34
        movw    %cs, %fs:0x36

        movw    $before, %si
        call    say
        movw    $expect_fault, phase
        movl    $0x20000, %ebx
        addr32 movb (%ebx), %al         /* must fault: the limit is still 64 KiB */
        movw    $no_fault_before, %si
        jmp     fail

expect_fault:
        movw    $faulted, %si
        call    say
        calll   dos_enter_flat_real_mode
        movw    $unexpected_fault, phase
        movl    $0x20000, %ebx
        movb    $0x5A, %al
        addr32 movb %al, (%ebx)
        addr32 movb (%ebx), %ah
        cmpb    %al, %ah
        jne     bad_memory
        pushw   %ds                     /* a real-mode reload keeps the limit */
        popw    %ds
        movl    $0xB8000 - 0x7C00, %ebx /* text memory, as MK_FP(0xB800, 0) gives it */
        addr32 movw $0x1F4F, (%ebx)
        addr32 movb 0x30000(%ebx), %al
        movw    $passed, %si
        call    say
        jmp     shutdown

unexpected_fault:
        movw    $fault_after, %si
        jmp     fail
bad_memory:
        movw    $memory_differs, %si
fail:   call    say
shutdown:
        movw    $0x8900, %dx
        movw    $shutdown_word, %si
2:      lodsb
        testb   %al, %al
        jz      3f
        outb    %al, %dx
        jmp     2b
3:      cli
        hlt
        jmp     3b

/* The fault's handler: on to the code the phase names, as if the instruction had been skipped. */
protection_fault:
        pushw   %bp
        movw    %sp, %bp
        pushw   %ax
        movw    %cs:phase, %ax
        movw    %ax, 2(%bp)             /* the return address */
        movw    %cs, %ax
        movw    %ax, 4(%bp)
        movw    %ax, %ds
        popw    %ax
        popw    %bp
        iret

say:    lodsb                           /* the zero-ended text at DS:SI to port E9h */
        testb   %al, %al
        jz      1f
        outb    %al, $0xE9
        jmp     say
1:      ret

phase:           .word   0
before:          .asciz  "before the switch: "
faulted:         .asciz  "fault; after: "
passed:          .asciz  "memory, also after DS is loaded again: PASS\n"
no_fault_before: .asciz  "no fault: FAIL\n"
fault_after:     .asciz  "fault: FAIL\n"
memory_differs:  .asciz  "other memory: FAIL\n"
shutdown_word:   .asciz  "Shutdown"
