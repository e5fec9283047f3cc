# Runs every golden case and bundled example with the speed layers named in
# LAYERS turned off (QUORVEX_LAYERS_OFF), or with another build of the
# assembler: the plain structures must give the same output, status and
# object, byte for byte.
#
# LAYERS_ON names layers that are off by default to turn on; AUDIT=1 runs
# every case in the one-pass audit (both ways, compared).
#
#   cmake -DRUNNER=... -DQUORVEX=... -DCASES=... -DEXAMPLES=... -DEXAMPLE_SOURCES=...
#         -DSCRATCH=... -DLAYERS=... [-DLAYERS_ON=...] [-DAUDIT=1] -P layers_check.cmake
set(ENV{QUORVEX_LAYERS_OFF} "${LAYERS}")
set(what "with ${LAYERS} off")
if(LAYERS STREQUAL "")
  set(what "with ${QUORVEX}")
endif()
if(DEFINED LAYERS_ON AND NOT LAYERS_ON STREQUAL "")
  set(ENV{QUORVEX_LAYERS_ON} "${LAYERS_ON}")
  set(what "with ${LAYERS_ON} on")
endif()
if(AUDIT)
  set(ENV{QUORVEX_ONEPASS_AUDIT} "1")
  set(what "in the one-pass audit")
endif()
set(failed "")
set(count 0)
file(GLOB cases LIST_DIRECTORIES true ${CASES}/*)
foreach(case ${cases})
  if(IS_DIRECTORY ${case})
    get_filename_component(name ${case} NAME)
    execute_process(COMMAND ${RUNNER} ${QUORVEX} ${case} ${SCRATCH}/${name}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    math(EXPR count "${count} + 1")
    if(NOT status EQUAL 0)
      message("${name}:\n${out}")
      list(APPEND failed ${name})
    endif()
  endif()
endforeach()
file(GLOB examples ${EXAMPLE_SOURCES}/*.asm)
foreach(example ${examples})
  get_filename_component(name ${example} NAME_WE)
  if(IS_DIRECTORY ${EXAMPLES}/${name})
    execute_process(COMMAND ${RUNNER} ${QUORVEX} ${EXAMPLES}/${name} ${SCRATCH}/example_${name} ${example}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    math(EXPR count "${count} + 1")
    if(NOT status EQUAL 0)
      message("example ${name}:\n${out}")
      list(APPEND failed example_${name})
    endif()
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no golden cases found under ${CASES}")
endif()
if(failed)
  message(FATAL_ERROR "${what}, ${count} cases run, these differ: ${failed}")
endif()
message("${what}: ${count} cases the same")
