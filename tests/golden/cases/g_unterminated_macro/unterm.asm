m1:	macro
	nop
