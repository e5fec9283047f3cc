# Training run of the profile-guided build: the instrumented assembler
# assembles the examples and generated programs of every workload shape
# (at a fifth of the benchmark's smaller size), so that the counters
# reflect real use: each program in two passes and with one-pass on.
#   cmake -DQUORVEX=... -DGENWORK=... -DSOURCE_DIR=... -DWORK_DIR=... -DSTAMP=... -P pgo_train.cmake
foreach(var QUORVEX GENWORK SOURCE_DIR WORK_DIR STAMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "pgo_train.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(assemble dir source)
  foreach(mode QUORVEX_LAYERS_OFF=onepass QUORVEX_LAYERS_ON=onepass)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${mode} ${QUORVEX} -o${WORK_DIR}/train.o ${source}
                    WORKING_DIRECTORY ${dir} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "Training run failed (${status}): ${source}")
    endif()
  endforeach()
endfunction()

foreach(workload plain symbols equates macro local)
  file(MAKE_DIRECTORY ${WORK_DIR}/${workload})
  execute_process(COMMAND ${GENWORK} ${workload} 20000 quorvex ${WORK_DIR}/${workload}
                  RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Could not generate the ${workload} training program")
  endif()
  assemble(${WORK_DIR}/${workload} main.asm)
endforeach()

file(GLOB examples ${SOURCE_DIR}/examples/*.asm)
foreach(example ${examples})
  assemble(${SOURCE_DIR}/examples ${example})
endforeach()

file(TOUCH ${STAMP})
