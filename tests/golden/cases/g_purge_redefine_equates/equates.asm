; String equates and variables purged and defined again, many times over:
; pass 2 defines each afresh in source order, as pass 1 did.
	section "e", code
n	set 1
k	set 1
	rept 16
item	equs "db n"
	item			; 01 to 10 over the runs
	purge item, n
	if def(item) || def(n)
	fail "purged"
	endc
k	set k + 1
n	set k
	endr
	purge n
n	set 9
step	equs "dw n * 2"
	step			; 12 00
	purge step
step	equs "db n, n"
	step			; 09 09
	purge step, n
	if !def(step)
label	equs "here"
	endc
label:	nop			; 00 (the label "here")
	dw here			; 14 00
	purge label
label	equs "there"
	printt "{label} {k}\n"
