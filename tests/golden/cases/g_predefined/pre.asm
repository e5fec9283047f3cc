; Predefined symbols in both passes; _RS with RB and RW.
	section "c", code
	db _NARG, __LINE__
	dw __ASM__ & $FFFF, _PI >> 16
	db strlen("{__TIME__}"), strlen("{__DATE__}") > 10
	rsset 4
a1	rb 2
a2	rw 3
a3	rb 1
	db a1, a2, a3, _RS
	rsreset
	db _RS
	printt "{__FILE__}\n"
