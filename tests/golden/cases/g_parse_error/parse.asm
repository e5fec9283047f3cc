	section "c", code
count	equ	5
	ds (count) - 1
	ds count + -1
	ds count - 1
	ds count - 1
