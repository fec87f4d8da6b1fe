# Fuzz targets, one per parser: <program>/fuzz/<name>.cc beside the program's code, defining
# LLVMFuzzerTestOneInput, with its seed corpus in <program>/fuzz/corpus/<name>/ and, when
# there is one, a libFuzzer dictionary <program>/fuzz/<name>.dict. A program's CMakeLists
# adds each with
#
#   add_fuzz_target(<program> <name>)
#
# and the target links <program>_core. With FUZZ=ON (clang; scripts/fuzz configures
# build-fuzz/) it is a libFuzzer binary <program>_<name>_fuzz, listed in fuzz-targets.txt for
# scripts/fuzz; in every other build it is linked with a replayer that runs it over its seed
# corpus as the test <program>_<name>_seeds, so regression seeds are checked by ./setup test.

add_library(fuzz_support INTERFACE)
target_include_directories(fuzz_support INTERFACE "${PROJECT_SOURCE_DIR}/testing")
if(FUZZ)
  add_custom_target(fuzz)
else()
  add_library(fuzz_replay STATIC "${PROJECT_SOURCE_DIR}/testing/fuzz/replay.cc")
endif()

function(add_fuzz_target program name)
  set(id ${program}_${name})
  set(source "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.cc")
  set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name}")
  set(dictionary "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.dict")
  if(NOT IS_DIRECTORY "${corpus}")
    message(FATAL_ERROR "${id}: no seed corpus ${corpus}")
  endif()
  if(NOT EXISTS "${dictionary}")
    set(dictionary "")
  endif()
  if(FUZZ)
    add_executable(${id}_fuzz "${source}")
    target_link_libraries(${id}_fuzz PRIVATE ${program}_core fuzz_support)
    target_link_options(${id}_fuzz PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz ${id}_fuzz)
    # One line per target for scripts/fuzz: name, binary, seed corpus, dictionary.
    set_property(GLOBAL APPEND PROPERTY FUZZ_TARGET_LINES
                 "${id}\t$<TARGET_FILE:${id}_fuzz>\t${corpus}\t${dictionary}\n")
  else()
    add_executable(${id}_seeds "${source}")
    target_link_libraries(${id}_seeds PRIVATE ${program}_core fuzz_support fuzz_replay)
    add_test(NAME ${id}_seeds COMMAND ${id}_seeds "${corpus}")
  endif()
endfunction()

# Writes the list of targets; called once, after every program has added its own.
function(write_fuzz_target_list)
  if(FUZZ)
    get_property(lines GLOBAL PROPERTY FUZZ_TARGET_LINES)
    string(JOIN "" content ${lines})
    file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/fuzz-targets.txt" CONTENT "${content}")
  endif()
endfunction()
