# Sanitizer builds: -DQN_SANITIZE=address,undefined or -DQN_SANITIZE=thread,
# each in a build folder of its own (make test-asan, make test-tsan).
#
# The flags go on every target of the build, the render engine, the test
# programs and their precompiled headers alike, so that a precompiled header
# is never built with other flags than its users.
#
# Undefined behaviour does not recover (-fno-sanitize-recover=undefined): the
# first report aborts the process that made it, so a native test fails by
# itself and the end-to-end run sees the program die, besides the report file
# that scripts/run-sanitized collects. Address reports halt by default too.
# Only the thread sanitizer goes on after a report (halt_on_error=0 in
# scripts/run-sanitized), since one race seldom corrupts the run and the
# whole list is worth more; its report files fail the run all the same.
set(QN_SANITIZE "" CACHE STRING "Sanitizers: empty, address,undefined or thread")
set_property(CACHE QN_SANITIZE PROPERTY STRINGS "" "address,undefined" "thread")

if(QN_SANITIZE)
  if(NOT QN_SANITIZE MATCHES "^(address,undefined|address|undefined|thread)$")
    message(FATAL_ERROR "QN_SANITIZE must be empty, address,undefined or thread, not ${QN_SANITIZE}")
  endif()
  # Inline functions stay hidden: otherwise the program exports its
  # instrumented copies of libstdc++'s inline members (the shared_ptr
  # release among them), and WebKit, built without RTTI, calls them, where
  # the vptr check finds its objects without type information.
  set(qn_sanitize_flags -fsanitize=${QN_SANITIZE} -fno-omit-frame-pointer -fvisibility-inlines-hidden)
  if(QN_SANITIZE MATCHES "undefined")
    list(APPEND qn_sanitize_flags -fno-sanitize-recover=undefined)
  endif()
  if(QN_SANITIZE STREQUAL "thread")
    # GCC 12 warns that std::atomic_thread_fence is not instrumented; no code
    # of ours relies on a bare fence.
    list(APPEND qn_sanitize_flags -Wno-tsan)
  endif()
  add_compile_options(${qn_sanitize_flags})
  add_link_options(-fsanitize=${QN_SANITIZE})
endif()

# The part of a sanitizer build that make test builds on every run, so that
# code only such a build compiles cannot break unseen: each source that asks
# which sanitizer it is built with, compiled on its own with its target's
# flags, and the base tests, which run under the sanitizer in seconds. The
# full build and its tests are make test-asan and make test-tsan.
function(qn_sanitize_check_target)
  if(NOT QN_SANITIZE)
    return()
  endif()
  qn_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(checks qn_tests_base)
  foreach(target IN LISTS targets)
    qn_compiles_cxx(${target} cxx)
    if(NOT cxx OR target MATCHES "^qn_pch_" OR target IN_LIST checks)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    set(asking "")
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc)$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${source})
        set(source ${dir}/${source})
      endif()
      if(EXISTS ${source})
        file(STRINGS ${source} hits REGEX "__SANITIZE_(ADDRESS|THREAD)__|__has_feature *\\( *(address|thread)_sanitizer")
        if(hits)
          list(APPEND asking ${source})
        endif()
      endif()
    endforeach()
    if(asking)
      # The target's own flags, definitions and include folders, with those
      # its libraries hand on.
      set(objects qn_sanitize_check_${target})
      add_library(${objects} OBJECT EXCLUDE_FROM_ALL ${asking})
      foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
        set_property(TARGET ${objects} PROPERTY ${property} "$<TARGET_PROPERTY:${target},${property}>")
      endforeach()
      list(APPEND checks ${objects})
    endif()
  endforeach()
  add_custom_target(qn_sanitize_check DEPENDS ${checks})
endfunction()
