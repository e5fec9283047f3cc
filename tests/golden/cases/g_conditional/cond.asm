; IF/ELSE/ENDC with nesting and line counts kept across skipped text.
	if 0
	  warn "skipped"
	  if 1
	    warn "nested, skipped"
	  else
	    warn "nested else, skipped"
	  endc
	else
	  printt "else taken\n"
	endc
	if 1
	  printt "then taken\n"
	else
	  warn "else skipped"
	  "endc" in quotes does not count
	endc
	IF 2 > 1
	ENDC
	if 0
	  if(1) glued words are not seen
	endc
	warn "line 23"
