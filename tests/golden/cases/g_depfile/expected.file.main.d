my\ game$$1\#.o: main.asm inc/defs.inc inc/macros.inc bin/tile\ data.bin

inc/defs.inc:

inc/macros.inc:

bin/tile\ data.bin:
