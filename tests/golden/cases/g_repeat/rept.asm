; REPT with nesting, a count of zero, and its own suffix per run.
	section "r", code
n	set 0
	rept 3
	db n
n	set n + 1
	rept 2
	db $FF
	endr
	endr
	rept 0
	db 1/0
	endr
	rept 2
lbl\@:	dw lbl\@
	endr
	printv __LINE__
	printt "\n"
