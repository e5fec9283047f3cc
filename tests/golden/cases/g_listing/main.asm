        include "defs.inc"
        import  putc
        section "code", code
start:: ld    hl, buffer        ; in the other section
        fill  COUNT, $FF
        fill  2, 0
        rept  2
        call  putc
        endr
DEBUG   equ   0
        if    DEBUG
        halt
        db    "debug"
        else
        ret
        endc
table:  db    "Listing!", 13, 10, 0
        dw    table, start + 1
        section "data", bss
buffer: ds    16
