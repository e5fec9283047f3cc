; String equates expand where they stand; interpolation in strings.
MSG	equs	"printt \"expanded\\n\""
COUNT	equ	10
NAME	equs	"foo"
	MSG
	printt "N={COUNT} name={NAME}\n"
	printt {NAME}
	printt "\n"
TWO	equs	"\n\n"
	printt strcat("a", "b") 
	printt "\n"
	printv __LINE__
	printt "\n"
	purge NAME
	printv def(NAME)
	printt "\n"
