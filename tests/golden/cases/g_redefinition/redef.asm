	section "c", code
x:	nop
x:	nop
v	set	1
v	set	2
w	equ	1
w	set	2
u	set	1
u	equ	2
k	equ	5
k	equ	5
	import w2
	import w2
