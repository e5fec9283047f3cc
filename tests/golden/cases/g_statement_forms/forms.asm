	x equ 5
	foo
foo
	section "c", code
mac macro
	endm
