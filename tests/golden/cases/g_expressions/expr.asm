; Precedence, functions and string functions, printed in pass 1.
x	equ	7
y	equ	3
	printv 1 == 1 || 0
	printt " "
	printv 1 || 2 == 2
	printt " "
	printv 2 + 3 & 1
	printt " "
	printv 1 << 33
	printt " "
	printv -8 >> 1
	printt " "
	printv 7 / -2
	printt " "
	printv -7 % 2
	printt " "
	printv x * x-y
	printt " "
	printv 1 / 0
	printt " "
	printv strin("ABCABC", "CA")
	printt " "
	printv strcmp("ABC", "ABD")
	printt " "
	printv strlen(strsub("HELLO", 2, 3))
	printt " "
	printt strsub("HELLO", 2, 10)
	printt strupr(" aB1 ")
	printt strlwr("XyZ")
	printt "\n"
	printf mul(1.5, 2.0)
	printt " "
	printf div(1.0, 3.0)
	printt " "
	printf sin(8192.0)
	printt " "
	printf tan(8192.0)
	printt " "
	printf atan2(-1.0, 0)
	printt " "
	printf _PI
	printt " "
	printv __ASM__
	printt "\n"
