; Macro arguments, _NARG, SHIFT, \@ in both passes, nested calls.
	section "m", code
load:	macro
	ld \1, \2
	db _NARG
	endm
twice:	macro
	load \1, \2
	load \1, \2
	endm
spin:	macro
.wait\@	dec a
	jr nz, .wait\@
	endm
all:	macro
	rept _NARG
	db \1
	shift
	endr
	db _NARG
	endm
entry:	load a, 5
	twice b, $10
	spin
	spin
	all 1, 2, 3
	db "\1\@"
	printt "{_NARG}\n"
