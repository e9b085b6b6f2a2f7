# How the native build is kept cheap enough for a 2-core machine.
#
# - The program's libraries are built -O2 -g1 (line tables only); test
#   programs and their doubles -O0 -g1, which more than halves their code
#   generation and still gives gdb line numbers. Benchmark programs keep -O2 so that their figures stay
#   comparable, with -g1.
# - The heavy headers almost every file takes are precompiled once per flag
#   set and reused by every target of that set.
# - Libraries and test programs are unity builds in small batches; a compile
#   error still names the original file.
# - lld links, with the debug information split into .dwo files.
# - ccache is used when it is installed.
#
# qn_speed_up_targets() runs at the end of the top-level CMakeLists.txt and
# applies this to every target by the folder it is defined in, so a new
# library or test program needs no build edit.

option(QN_UNITY_BUILD "Build libraries and tests in unity batches" ON)
set(QN_UNITY_BATCH 16 CACHE STRING "Source files per unity batch")

find_program(QN_CCACHE ccache)
if(QN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # The precompiled headers are only cached with these sloppiness settings.
  # Paths inside the checkout are hashed relative to it, and the build folder
  # not at all, so a fresh clone elsewhere (as CI makes) finds what an
  # earlier one stored.
  set(qn_launcher env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${QN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${qn_launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${qn_launcher})
endif()

include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QN_HAVE_LLD)
if(QN_HAVE_LLD)
  add_link_options(-fuse-ld=lld -Wl,--gdb-index)
  add_compile_options(-gsplit-dwarf)
endif()

# The test programs spend their time in the program's own libraries, which
# are optimised, and in the children and sockets they wait on: unoptimised,
# they compile in less than half the time and run about a tenth longer.
# GCC 12 reports false bounds and overflow warnings inside std::string at -O1,
# for whoever builds them optimised.
set(QN_TEST_OPTIMIZE -O0 CACHE STRING "Optimisation of the test programs")
set(QN_TEST_FLAGS ${QN_TEST_OPTIMIZE} -g1 -Wno-array-bounds -Wno-stringop-overflow)
set(QN_BENCH_FLAGS -g1)

# The headers nearly every file of the program takes.
set(QN_PCH_COMMON
    <algorithm> <chrono> <cstdint> <expected> <filesystem> <functional> <map> <memory> <mutex>
    <optional> <string> <string_view> <system_error> <tuple> <utility> <vector>
    <fmt/format.h> <nlohmann/json.hpp>)
set(QN_PCH_TEST ${QN_PCH_COMMON} <gtest/gtest.h> <gmock/gmock.h>)
set(QN_PCH_PLATFORM ${QN_PCH_COMMON} <gtk/gtk.h> <webkit2/webkit2.h>)

# -pthread everywhere (it defines _REENTRANT), so that the files that take
# GTK's flags and those that do not can share one precompiled header.
add_compile_options(-pthread)
add_link_options(-pthread)

# Each function and datum in a section of its own, so that a test program
# keeps only the code it reaches and needs only the shared libraries that code
# calls: most test programs then start without loading WebKit and GTK.
add_compile_options(-ffunction-sections -fdata-sections)
set(QN_TEST_LINK_OPTIONS LINKER:--gc-sections LINKER:--as-needed)

set(QN_PCH_ANCHOR ${CMAKE_CURRENT_LIST_DIR}/pch_anchor.cpp)

# A small object library whose only job is to own one precompiled header;
# targets with the same flags reuse it.
function(qn_pch_owner name flags headers)
  add_library(${name} OBJECT ${QN_PCH_ANCHOR})
  target_link_libraries(${name} PRIVATE ${ARGN})
  # The definitions every user of qn_base has, who are the targets that reuse
  # it: GCC refuses a precompiled header built with others (-Winvalid-pch
  # makes that an error).
  target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json fmt::fmt Threads::Threads)
  target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:qn_base,INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_options(${name} PRIVATE ${flags})
  target_precompile_headers(${name} PRIVATE ${headers})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
endfunction()

function(qn_collect_targets dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qn_collect_targets(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(qn_compiles_cxx target out)
  get_target_property(type ${target} TYPE)
  set(${out} FALSE PARENT_SCOPE)
  if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    get_target_property(imported ${target} IMPORTED)
    if(NOT imported)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

# Whether `target` links qn_base, directly or through other targets.
function(qn_links_base target out)
  set(${out} FALSE PARENT_SCOPE)
  set(queue ${target})
  set(seen "")
  while(queue)
    list(POP_FRONT queue current)
    if(current STREQUAL "qn_base")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(direct ${current} LINK_LIBRARIES)
    get_target_property(public ${current} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS direct public)
      if(lib AND NOT lib MATCHES "NOTFOUND$|^\\$<")
        list(APPEND queue ${lib})
      endif()
    endforeach()
  endwhile()
endfunction()

function(qn_speed_up target flags pch_owner)
  if(flags)
    target_compile_options(${target} PRIVATE ${flags})
  endif()
  qn_links_base(${target} uses_base)
  if(uses_base)
    target_precompile_headers(${target} REUSE_FROM ${pch_owner})
  endif()
  if(QN_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QN_UNITY_BATCH})
    # In a batch every file but the first counts as a header, where GCC warns
    # about types that use an anonymous namespace; in its own file it would not.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    # Inlining across a batch makes GCC 12 see paths that cannot be taken
    # (a std::expected read after its error return); the warning stays shown.
    target_compile_options(${target} PRIVATE -Wno-error=maybe-uninitialized)
  endif()
endfunction()

function(qn_speed_up_targets)
  find_package(GTest REQUIRED)
  qn_pch_owner(qn_pch_program "" "${QN_PCH_COMMON}")
  qn_pch_owner(qn_pch_platform "" "${QN_PCH_PLATFORM}" PkgConfig::GTK PkgConfig::WEBKIT)
  qn_pch_owner(qn_pch_test "${QN_TEST_FLAGS}" "${QN_PCH_TEST}" GTest::gtest GTest::gmock)
  qn_pch_owner(qn_pch_test_helper "${QN_TEST_FLAGS}" "${QN_PCH_COMMON}")
  qn_pch_owner(qn_pch_bench "${QN_BENCH_FLAGS}" "${QN_PCH_COMMON}")

  qn_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    qn_compiles_cxx(${target} cxx)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${dir})
    if(NOT cxx OR target MATCHES "^qn_pch_")
      continue()
    elseif(dir MATCHES "^qn-render")
      # The render engine takes nothing of src/, so no shared header either.
      qn_speed_up(${target} "" "")
    elseif(dir MATCHES "^src/")
      # The asset packer runs on the build machine and links a few sources alone.
      if(target STREQUAL "qn_platform")
        qn_speed_up(${target} "" qn_pch_platform)
      elseif(NOT target STREQUAL "qn_pack_assets")
        qn_speed_up(${target} "" qn_pch_program)
      endif()
    elseif(dir MATCHES "^tests/" AND (dir MATCHES "/bench$" OR target MATCHES "_bench$"))
      qn_speed_up(${target} "${QN_BENCH_FLAGS}" qn_pch_bench)
    elseif(dir MATCHES "^tests")
      # Doubles and helper programs do not link GoogleTest.
      get_target_property(libs ${target} LINK_LIBRARIES)
      if("GTest::gtest" IN_LIST libs)
        qn_speed_up(${target} "${QN_TEST_FLAGS}" qn_pch_test)
        target_link_options(${target} PRIVATE ${QN_TEST_LINK_OPTIONS})
      else()
        qn_speed_up(${target} "${QN_TEST_FLAGS}" qn_pch_test_helper)
      endif()
    endif()
  endforeach()
endfunction()
