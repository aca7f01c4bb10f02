@ ARM and Thumb functions calling each other, laid out as an ARMV4I compiler
@ lays them out. Linked at the fixture's code address; the labels are the
@ addresses the tests look at.
        .syntax divided
        .arch armv5te
        .text

        .arm
        .type arm_main, %function
arm_main:
        push    {r4, lr}
        mov     r0, #1
arm_blx:
        blx     thumb_func              @ to Thumb by the branch itself
arm_literal_load:
        ldr     r12, =thumb_hidden+1    @ to Thumb by the address's low bit
        mov     lr, pc
arm_bx:
        bx      r12
        mov     r0, #0
arm_import_call:
        bl      coredll_thunk
        pop     {r4, pc}
arm_pool:
        .ltorg
arm_main_end:

        .type coredll_thunk, %function
coredll_thunk:
        ldr     r12, coredll_slot_literal
        ldr     pc, [r12]
coredll_slot_literal:
        .word   0                       @ the import slot's address, put in when the file is built

        .type arm_helper, %function
arm_helper:
        add     r0, r0, #3
        bx      lr

        .thumb
        .thumb_func
thumb_func:
        push    {r4, lr}
thumb_literal_load:
        ldr     r0, thumb_literal
thumb_bl:
        bl      thumb_leaf
thumb_blx:
        blx     arm_helper
        mov     r4, r0
        pop     {r4, pc}
        .align  2
thumb_literal:
        .word   0x0001A2C4
thumb_func_end:

        .thumb_func
thumb_leaf:
        add     r0, #1
        bx      lr

        @ No .thumb_func: the ARM code's literal sets the low bit itself.
thumb_hidden:
        mov     r0, #2
        cmp     r0, #2
        beq     thumb_hidden_done
        mov     r0, #0
thumb_hidden_done:
        bx      lr
        .align  2
code_end:
