# Installs the build into a scratch prefix and checks what lands there: both
# programs and the linker, runnable, the man pages, the guide, and the TI-83
# Plus include, usable with -i and found without it.
#   cmake -DBUILD=<build dir> -DSOURCE=<source dir> -DPREFIX=<scratch prefix>
#         -DINSTALL_INCLUDE=<the configured prefix's include folder> -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

foreach(file bin/quorvex bin/quorvex-dump bin/quorvex-link bin/quorvex-convert share/man/man1/quorvex.1
             share/man/man1/quorvex-link.1 share/man/man1/quorvex-dump.1 share/man/man1/quorvex-convert.1
             share/doc/quorvex/guide.md share/quorvex/include/ti83plus.inc share/quorvex/include/ticompat.inc)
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

# Each program's man page has its own title.
foreach(program quorvex quorvex-dump quorvex-link quorvex-convert)
  file(READ ${PREFIX}/share/man/man1/${program}.1 page)
  string(TOUPPER ${program} title)
  if(NOT page MATCHES "^\\.TH ${title} 1 ")
    message(FATAL_ERROR "the installed man page has no .TH ${title} 1 header")
  endif()
endforeach()
file(READ ${PREFIX}/share/doc/quorvex/guide.md guide)
file(READ ${SOURCE}/docs/guide.md source_guide)
if(NOT guide STREQUAL source_guide)
  message(FATAL_ERROR "the installed guide is not the source's docs/guide.md")
endif()

# The installed include assembles from its installed folder.
file(WRITE ${PREFIX}/inc.asm "\tinclude \"ti83plus.inc\"\n\tsection \"m\", code\n\tbcall _PutS\n")
execute_process(COMMAND ${PREFIX}/bin/quorvex -i${PREFIX}/share/quorvex/include/ -o${PREFIX}/inc.o ${PREFIX}/inc.asm
                RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT EXISTS ${PREFIX}/inc.o)
  message(FATAL_ERROR "assembling with the installed include: status ${status}, output:\n${out}")
endif()

# Without -i the installed assembler finds its include in the installed
# folder (after any -i paths).
file(WRITE ${PREFIX}/noi.asm "\tinclude \"ti83plus.inc\"\n\tsection \"m\", code\n\tbcall _PutS\n")
execute_process(COMMAND ${PREFIX}/bin/quorvex -o${PREFIX}/noi.o ${PREFIX}/noi.asm
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS ${PREFIX}/noi.o OR NOT err STREQUAL "")
  message(FATAL_ERROR "the installed include without -i: status ${status}, output:\n${out}\n${err}")
endif()
file(READ ${PREFIX}/inc.o with_path HEX)
file(READ ${PREFIX}/noi.o without_path HEX)
if(NOT with_path STREQUAL without_path)
  message(FATAL_ERROR "the object made without -i differs from the one made with it")
endif()

# A copy of the program away from its installation finds no include; the
# hint after the failed INCLUDE names the folder the installation uses.
file(MAKE_DIRECTORY ${PREFIX}/elsewhere/bin)
file(COPY ${PREFIX}/bin/quorvex DESTINATION ${PREFIX}/elsewhere/bin)
execute_process(COMMAND ${PREFIX}/elsewhere/bin/quorvex ${PREFIX}/noi.asm
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected "noi.asm(3): hint: 'bcall' may be a macro of ti83plus.inc, which was not found: pass its folder with -i${INSTALL_INCLUDE}\n")
string(FIND "${err}" "${expected}" at)
if(status EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "a copy away from the installation: status ${status}, standard error:\n${err}\nexpected in it:\n${expected}")
endif()

# The installed converter finds the installed includes by itself, and its
# own check builds the program.
file(WRITE ${PREFIX}/conv.z80 "#include \"ti83plus.inc\"\n.org userMem-2\n.db t2ByteTok,tAsmCmp\n bcall(_ClrLCDFull)\n ld hl,(curRow)\n ret\n")
execute_process(COMMAND ${PREFIX}/bin/quorvex-convert -o ${PREFIX}/conv ${PREFIX}/conv.z80
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS ${PREFIX}/conv/Makefile)
  message(FATAL_ERROR "the installed quorvex-convert: status ${status}, output:\n${out}${err}")
endif()
