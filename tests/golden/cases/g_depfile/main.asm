        include "defs.inc"
        include "macros.inc"
        section "code", code
        db    VALUE
        incbin "tile data.bin"
        rept  2
        include "defs.inc"
        endr
        inc2  1
