# Every benchmark program runs under CTest twice:
# - <NAME>, label "bench": at full size, for its figures. `make bench` runs
#   these one at a time on a quiet machine.
# - <NAME>.smoke, label "smoke": at a small size, beside the tests in
#   `make test`. It checks that the program still runs and answers right
#   (a wrong result or a crash fails it), never how fast.
#
#   qn_bench(NAME <test> TARGET <program>
#            FULL [<args>...] SMOKE [<args>...]
#            [TIMEOUT <s>] [SMOKE_TIMEOUT <s>]
#            [PROPERTIES <property> <value>...]         # the full run
#            [SMOKE_PROPERTIES <property> <value>...])  # the smoke run
#
# FULL and SMOKE must both be written, even when one has no arguments, so
# that no benchmark is added without its smoke size. A smoke run that writes
# files passes a folder of its own (its CMAKE_CURRENT_BINARY_DIR) so that it
# never meets the full run's files.
# What a smoke run takes of the machine, by benchmark name: its PROCESSORS
# in quarters of a core and its COST in seconds on a loaded 2-core machine
# (tests/test_weights.cmake says why); an unlisted one takes one quarter.
set(QN_SMOKE_WEIGHTS
    app.idle_memory_bench 2 15
    app.startup_bench 2 11
    media.export_bench 4 14
    qn-render.effects_bench 4 8
    media.smart_bench 4 3
    gpuexport.export_roads_bench 4 3
    files.pictures_bench 4 2
    media.copies_bench 4 2
    media.derived_bench 4 1
    gpuexport.export_pipe_bench 4 1
    fb.journal_bench 4 1
    media.runner_bench 4 1
    qn-render.frame_bench 4 1
    ai.image_tasks_bench 8 1)

function(qn_bench)
  cmake_parse_arguments(PARSE_ARGV 0 QB "" "NAME;TARGET;TIMEOUT;SMOKE_TIMEOUT"
                        "FULL;SMOKE;PROPERTIES;SMOKE_PROPERTIES")
  if(QB_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qn_bench(${QB_NAME}): unknown arguments ${QB_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT QB_NAME OR NOT QB_TARGET)
    message(FATAL_ERROR "qn_bench needs NAME and TARGET")
  endif()
  foreach(size FULL SMOKE)
    if(NOT DEFINED QB_${size} AND NOT size IN_LIST QB_KEYWORDS_MISSING_VALUES)
      message(FATAL_ERROR "qn_bench(${QB_NAME}): no ${size} arguments; write ${size} even when it takes none")
    endif()
  endforeach()
  foreach(list QB_PROPERTIES QB_SMOKE_PROPERTIES)
    if("LABELS" IN_LIST ${list})
      message(FATAL_ERROR "qn_bench(${QB_NAME}): the labels are bench and smoke, set here")
    endif()
  endforeach()
  if(NOT QB_TIMEOUT)
    set(QB_TIMEOUT 300)
  endif()
  # Seconds of work, with room for a loaded 2-core machine.
  if(NOT QB_SMOKE_TIMEOUT)
    set(QB_SMOKE_TIMEOUT 180)
  endif()

  add_test(NAME ${QB_NAME} COMMAND ${QB_TARGET} ${QB_FULL})
  set_tests_properties(${QB_NAME} PROPERTIES LABELS bench TIMEOUT ${QB_TIMEOUT} ${QB_PROPERTIES})
  set(weight "")
  list(FIND QN_SMOKE_WEIGHTS ${QB_NAME} at)
  if(at GREATER_EQUAL 0)
    math(EXPR at_processors "${at} + 1")
    math(EXPR at_cost "${at} + 2")
    list(GET QN_SMOKE_WEIGHTS ${at_processors} processors)
    list(GET QN_SMOKE_WEIGHTS ${at_cost} cost)
    set(weight PROCESSORS ${processors} COST ${cost})
  endif()
  add_test(NAME ${QB_NAME}.smoke COMMAND ${QB_TARGET} ${QB_SMOKE})
  set_tests_properties(${QB_NAME}.smoke PROPERTIES LABELS smoke TIMEOUT ${QB_SMOKE_TIMEOUT} ${weight} ${QB_SMOKE_PROPERTIES})
endfunction()
