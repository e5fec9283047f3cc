; The screen and keyboard routines of HELLO (see hello.asm), exported for
; the main file to import.

	include	"ti83plus.inc"

	section	"screen", code

; clearScreen: blank the screen and put the cursor in the top left corner.
clearScreen::
	bcall	_ClrLCDFull
	bcall	_HomeUp
	ret

; printLine: print the zero-terminated string at HL, then go to the start
; of the next line.
printLine::
	bcall	_PutS
	bcall	_NewLine
	ret

; waitKey: wait until a key is pressed; its code (kEnter, kClear, ...) is
; returned in A.
waitKey::
	bcall	_GetKey
	ret
