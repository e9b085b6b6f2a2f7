# What both fuzz builds share: Debian's clang 16 with libFuzzer and the
# address and undefined-behaviour sanitizers, and a build that compiles
# only what the fuzzer needs.
#
# The time goes into nlohmann/json's and the record readers' templates, which
# every source file instantiates and optimises again, and into the debug
# info for them. So:
# - the sources are compiled in batches of six (one compiler run per batch,
#   two for the records: still two jobs for a 2-core machine);
# - nlohmann/json and fmt come from a precompiled header;
# - fmt is Debian's libfmt, not compiled header-only into every file;
# - line tables only (-g1): the sanitizers' reports still name file and line;
# - -O1 stays: at -O0 the fuzzer runs about eight times fewer inputs a second.
set(QN_FUZZ_DEBUG -g1 CACHE STRING "debug-info flag of the fuzz builds (-g for a debugger)")
set(QN_FUZZ_OPT -O1 CACHE STRING "optimisation flag of the fuzz builds")

# libstdc++ 12 offers std::expected only to compilers that announce the
# concepts of C++20 in full; clang 16 has what <expected> needs but still
# announces the older value.
add_compile_options(-Wno-builtin-macro-redefined -Wno-macro-redefined -D__cpp_concepts=202002L
                    ${QN_FUZZ_DEBUG} ${QN_FUZZ_OPT} -fno-omit-frame-pointer
                    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
add_link_options(-fsanitize=fuzzer,address,undefined)

# qn_fuzz_target(<target> [<header>...]): batches the target's sources and
# precompiles the headers given.
function(qn_fuzz_target target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
  if(ARGN)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
