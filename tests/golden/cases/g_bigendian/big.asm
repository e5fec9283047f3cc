; Big-endian words and patches; the object file's own integers stay little-endian.
	section "b", code
lab:	dw $1234, lab + 2
	opt el
	dw $1234, lab
