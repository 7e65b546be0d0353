# The include checker on two small trees: one that breaks each layer rule in several spellings
# (it must fail and name every file and line), one with only allowed includes (it must pass).
#   cmake -DCHECKER=.../CheckLayers.cmake -DFIXTURES=.../fixtures/layers -P check_layers_test.cmake
function(run_checker tree rc_out text_out)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURES}/${tree} -P ${CHECKER}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${rc_out} "${rc}" PARENT_SCOPE)
  set(${text_out} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures "")

run_checker(clean rc text)
if(NOT rc EQUAL 0)
  list(APPEND failures "the clean tree failed the check:\n${text}")
endif()

run_checker(broken rc text)
if(rc EQUAL 0)
  list(APPEND failures "the broken tree passed the check")
endif()
set(expected
  "app/Main.cpp:4: #include \"../platform/sim/Pc.h\""
  "app/Main.cpp:6: #include \"platform/sim/Pc.h\""
  "deployment/Step.cpp:3: #include <platform/sim/Pc.h>"
  "platform/Shared.cpp:3: #include \"sim/Pc.h\""
  "platform/ui/Widget.cpp:3: #include \"../sim/Pc.h\""
  "platform/Api.cpp:2: #include \"app/SetupMain.h\""
  "platform/sim/Pc.cpp:4: #include \"../../app/SetupMain.h\"")
foreach(line IN LISTS expected)
  string(FIND "${text}" "${line}" at)
  if(at EQUAL -1)
    list(APPEND failures "not reported: ${line}")
  endif()
endforeach()
# Nothing else: the allowed includes of the broken tree stay unreported.
string(REGEX MATCHALL "[A-Za-z/]+\\.(cpp|h):[0-9]+:" reported "${text}")
list(LENGTH reported count)
list(LENGTH expected wanted)
if(NOT count EQUAL wanted)
  list(APPEND failures "${count} reports for ${wanted} broken includes:\n${text}")
endif()

if(failures)
  list(JOIN failures "\n" message)
  message(FATAL_ERROR "${message}")
endif()
