; Every check of the Z80 encoder, one after another. Each is a counted
; error: the pass goes on, reports them all and fails at its end, and a
; failed instruction emits nothing (only the final nop is counted).
	import far_away
	section "checks", code
start:
	add ix, hl
	add iy, hl
	add ix, iy
	add iy, ix
	im far_away
	im 3
	in b, [5]
	ld c, [bc]
	ld l, [de]
	ld e, [$8000]
	ld h, i
	out [5], b
	ld [hl], [hl]
	ld [hl], [ix+1]
	ld [hl], [iy-1]
	ld [ix+1], [hl]
	ld [iy-1], [hl]
	rst start
	rst 1
	rst 64
	jr po, start
	jr pe, start
	jr p, start
	jr m, start
	nop
size:
	printv size-start
	printt "\n"
