; Exported equates reach the object file whichever order they come in.
	export early
k	equ	3
	export k
early	equ	$1234
	global g
g	equ	-1
	global lab, ext
	section "c", code
lab:	dw ext
