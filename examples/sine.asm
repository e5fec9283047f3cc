; A sine table built at assembly time with the fixed-point functions.
; Numbers with a "." are 16.16 fixed point; angles are in turns, so a full
; circle is 65536.0 and the 64 steps of the table are 1024.0 apart. A full
; circle itself lies just outside the fixed-point range (65536.0 wraps to
; 0), so the step is written out rather than computed from it.
;
; Assemble:  quorvex -osine.o sine.asm

STEPS		equ	64
STEP		equ	1024.0		; 65536.0 / STEPS
AMPLITUDE	equ	127.0

	section	"sine", code

; One signed byte per step: AMPLITUDE * sin(angle), rounded down to an
; integer by the shift.
; The angle runs past 32767.99998 (the largest fixed-point value) and wraps
; around to -32768.0, which is the same direction: the table stays smooth.
sineTable:
angle	set	0
	rept	STEPS
	db	mul(AMPLITUDE, sin(angle)) >> 16
angle	set	angle + STEP
	endr

; A coarser cosine table of 8.8 fixed-point words (256 is 1.0), one entry
; per eighth of a turn: the 16.16 result shifted right by 8.
cosineWords:
angle	set	0
	rept	8
	dw	cos(angle) >> 8
angle	set	angle + 8192.0
	endr

; Print a few values while assembling, to check them by eye.
	printt	"sin(1/8 turn) = "
	printf	sin(8192.0)
	printt	"\ncos(1/6 turn) = "
	printf	cos(10922.66667)
	printt	"\ntan(1/8 turn) = "
	printf	tan(8192.0)
	printt	"\natan2(1, -1)  = "
	printf	atan2(1.0, -1.0)
	printt	" (a turn is 65536.0)\n"
	printt	"pi            = "
	printf	_PI
	printt	"\n1.5 * 2.25    = "
	printf	mul(1.5, 2.25)
	printt	"\n1 / 3         = "
	printf	div(1.0, 3.0)
	printt	"\n"
