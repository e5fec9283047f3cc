	section "c", code
lbl	set 3, a
	nop
