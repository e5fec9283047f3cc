; Data lists with empty items, strings as text and as numbers, fill byte.
	section "d", code
	db
	db 1,,2
	db 1,
	db "AB", "C"+1, "", 255, -128
	dw
	dw $1234, -1, "AB"
	ds 3
	printv "ABCDE"
	printt "\n"
