	section "c", code
start:	jr nz, target
	ds 128
target:	jr start
