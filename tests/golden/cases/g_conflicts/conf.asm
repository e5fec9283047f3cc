; How the grammar's ambiguities resolve.
	section "c", code
lbl:	set 3, a		; a SET instruction after a label needs the colon
	= 4, b			; "=" is "set": the instruction again
v	= 7			; a label before "set"/"=" is the SET directive
a1	equ 2
b1	equ 1
	printv v * a1-b1	; constant: the difference of two names binds tightest
	printt " "
	printv a1-b1 * 2
	printt "\n"
	db v * a1-b1		; relocatable: "-" is ordinary subtraction
	db "AB", "A"+1		; a bare string before "," or the line end is text
	ld hl, 5		; the dedicated "hl" and "sp" forms
	ld sp, [$1234]
