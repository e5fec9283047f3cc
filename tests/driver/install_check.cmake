# Installs the build into a scratch prefix and checks what lands there: both
# programs and the linker, runnable, the man pages, and the TI-83 Plus
# include, usable with -i.
#   cmake -DBUILD=<build dir> -DPREFIX=<scratch prefix> -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

foreach(file bin/quorvex bin/quorvex-dump bin/quorvex-link bin/quorvex-convert share/man/man1/quorvex.1
             share/man/man1/quorvex-link.1 share/man/man1/quorvex-convert.1 share/quorvex/include/ti83plus.inc
             share/quorvex/include/ticompat.inc)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

execute_process(COMMAND ${PREFIX}/bin/quorvex RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "^Quorvex v1\\.10 ")
  message(FATAL_ERROR "installed quorvex: status ${status}, output:\n${out}")
endif()
execute_process(COMMAND ${PREFIX}/bin/quorvex-dump -h RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "quorvex-dump")
  message(FATAL_ERROR "installed quorvex-dump: status ${status}, output:\n${out}")
endif()

execute_process(COMMAND ${PREFIX}/bin/quorvex-link --help RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "^Usage: quorvex-link ")
  message(FATAL_ERROR "installed quorvex-link: status ${status}, output:\n${out}")
endif()

file(READ ${PREFIX}/share/man/man1/quorvex.1 page)
if(NOT page MATCHES "^\\.TH QUORVEX 1 ")
  message(FATAL_ERROR "the installed man page has no .TH QUORVEX 1 header")
endif()
file(READ ${PREFIX}/share/man/man1/quorvex-link.1 page)
if(NOT page MATCHES "^\\.TH QUORVEX-LINK 1 ")
  message(FATAL_ERROR "the installed man page has no .TH QUORVEX-LINK 1 header")
endif()

# The installed include assembles from its installed folder.
file(WRITE ${PREFIX}/inc.asm "\tinclude \"ti83plus.inc\"\n\tsection \"m\", code\n\tbcall _PutS\n")
execute_process(COMMAND ${PREFIX}/bin/quorvex -i${PREFIX}/share/quorvex/include/ -o${PREFIX}/inc.o ${PREFIX}/inc.asm
                RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT EXISTS ${PREFIX}/inc.o)
  message(FATAL_ERROR "assembling with the installed include: status ${status}, output:\n${out}")
endif()

# The installed converter finds the installed includes by itself, and its
# own check builds the program.
file(READ ${PREFIX}/share/man/man1/quorvex-convert.1 page)
if(NOT page MATCHES "^\\.TH QUORVEX-CONVERT 1 ")
  message(FATAL_ERROR "the installed man page has no .TH QUORVEX-CONVERT 1 header")
endif()
file(WRITE ${PREFIX}/conv.z80 "#include \"ti83plus.inc\"\n.org userMem-2\n.db t2ByteTok,tAsmCmp\n bcall(_ClrLCDFull)\n ld hl,(curRow)\n ret\n")
execute_process(COMMAND ${PREFIX}/bin/quorvex-convert -o ${PREFIX}/conv ${PREFIX}/conv.z80
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS ${PREFIX}/conv/Makefile)
  message(FATAL_ERROR "the installed quorvex-convert: status ${status}, output:\n${out}${err}")
endif()
