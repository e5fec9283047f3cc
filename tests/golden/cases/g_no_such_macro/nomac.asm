show:	macro
	printv _NARG
	printt "\n"
	endm
	missing a, b, c
	show
	show x,
	show x,,y
