stop:	macro
	fail "stopped: \1"
	endm
	warn "counted first"
	stop now
	warn "never reached"
