	section "c", code
start:	jr 5
	jr po, start
	jr start
