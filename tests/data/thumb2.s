@ Thumb-2 functions as an ARMv7 compiler writes them: 16- and 32-bit forms
@ mixed, a call, a compare-and-branch, a literal load.
        .syntax unified
        .arch armv7-a
        .thumb
        .text

        .thumb_func
t2_main:
        push    {r4, r5, lr}
        movw    r4, #0x1234
        movt    r4, #0x5678
t2_wide_load:
        ldr.w   r5, [r4, #0x100]
t2_call:
        bl      t2_helper
        cbz     r0, t2_done
        adds    r0, #1
t2_literal_load:
        ldr     r1, t2_literal
        add.w   r0, r0, r1, lsl #2
t2_done:
        pop     {r4, r5, pc}
        .align  2
t2_literal:
        .word   0x0001A2C4
t2_main_end:

        .thumb_func
t2_helper:
        subs    r0, r0, r1
        ubfx    r0, r0, #4, #12
        bx      lr
t2_helper_end:
        .align  2
code_end:
