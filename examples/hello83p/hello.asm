; HELLO, a TI-83 Plus program of two source files: this main file and
; screen.asm, whose routines it imports. It greets, asks for a key and
; shows the key's code.
;
; Build (from the top folder of the sources):
;   quorvex -iinclude/ -ohello.o examples/hello83p/hello.asm
;   quorvex -iinclude/ -oscreen.o examples/hello83p/screen.asm
;   quorvex-link -o HELLO.8xp hello.o screen.o
; then send HELLO.8xp to the calculator and run it with Asm(prgmHELLO).

	include	"ti83plus.inc"

	import	clearScreen, printLine, waitKey

; The first section of the first object starts at userMem, $9D95, where
; the calculator runs the program.
	section	"main", code

start:
	call	clearScreen
	ld	hl, greeting
	call	printLine
	ld	hl, prompt
	call	printLine
	call	waitKey		; A = the key's code
	ld	l, a
	ld	h, 0
	bcall	_DispHL		; shown right-aligned in five columns
	ret			; back to the OS

greeting:	db	"Hello, world!", 0
prompt:		db	"Press a key", 0
