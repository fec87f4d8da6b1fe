# Build rules shared by the three programs. Each program is one static library holding all
# of its code (<name>_core), linked by its entry (the one file named main.cc) and by its
# test binary (<name>_tests: every *_test.cc beside the sources plus everything in tests/).

# Sorts the .cc files below `dir` into the caller's `entry` (main.cc), `tests` (*_test.cc) and
# `sources` (the rest).
macro(_collect_sources dir)
  file(GLOB_RECURSE _found CONFIGURE_DEPENDS "${dir}/*.cc")
  foreach(_file IN LISTS _found)
    get_filename_component(_base "${_file}" NAME)
    if(_base STREQUAL "main.cc")
      list(APPEND entry "${_file}")
    elseif(_base MATCHES "_test\\.cc$")
      list(APPEND tests "${_file}")
    else()
      list(APPEND sources "${_file}")
    endif()
  endforeach()
endmacro()

# The program's entry and its test binary over <name>_core, from the caller's `entry` and
# `tests` (to which everything in tests/ is added).
macro(_add_entry_and_tests name)
  list(LENGTH entry _entries)
  if(NOT _entries EQUAL 1)
    message(FATAL_ERROR "${name}: expected exactly one main.cc, found: ${entry}")
  endif()
  add_executable(${name} ${entry})
  target_link_libraries(${name} PRIVATE ${name}_core)

  file(GLOB_RECURSE _e2e CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cc")
  list(APPEND tests ${_e2e})
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name}_core e2e GTest::gtest_main GTest::gmock)
    target_include_directories(${name}_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    string(TOUPPER "${name}" _upper)
    target_compile_definitions(${name}_tests PRIVATE
      ${_upper}_BINARY="$<TARGET_FILE:${name}>"
      TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    add_dependencies(${name}_tests ${name})
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 ENVIRONMENT "${TEST_ENVIRONMENT}")
  endif()
endmacro()

function(add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCE_DIRS" ${ARGN})
  set(sources)
  set(tests)
  set(entry)
  foreach(dir IN LISTS ARG_SOURCE_DIRS)
    _collect_sources("${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
  endforeach()

  add_library(${name}_core STATIC ${sources})
  foreach(dir IN LISTS ARG_SOURCE_DIRS)
    target_include_directories(${name}_core PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
  endforeach()
  target_link_libraries(${name}_core PUBLIC Threads::Threads)

  _add_entry_and_tests(${name})
endfunction()

# The same for a program built in layers: each folder under ROOT is one static library
# <name>_<folder> that sees the headers of its own folder and of the layers it names, and of
# nothing above them, so an include against the order fails to compile. Includes are written
# from ROOT ("fs/file.h"); each folder's include path is a directory of the build that holds
# only a link to that folder. A layer is written `folder` or `folder=below,below`, lowest
# first; what a layer below sees, the layers above it see too. <name>_core links them all (the
# entry, the tests, fuzz targets and benchmarks link it), and <name>_LAYERS is set in the
# caller's scope to the list of layer targets.
#
#   add_layered_program(<name> ROOT <dir> LAYERS <layer>...)
function(add_layered_program name)
  cmake_parse_arguments(ARG "" "ROOT" "LAYERS" ${ARGN})
  set(root "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_ROOT}")
  set(tests)
  set(entry)
  set(targets)
  foreach(layer IN LISTS ARG_LAYERS)
    string(REPLACE "=" ";" parts "${layer}")
    list(POP_FRONT parts folder)
    set(below)
    if(parts)
      string(REPLACE "," ";" below "${parts}")
      list(TRANSFORM below PREPEND "${name}_")
    endif()
    set(sources)
    _collect_sources("${root}/${folder}")
    set(include "${CMAKE_CURRENT_BINARY_DIR}/layers/${folder}")
    file(MAKE_DIRECTORY "${include}")
    file(CREATE_LINK "${root}/${folder}" "${include}/${folder}" SYMBOLIC)
    set(target ${name}_${folder})
    if(sources)
      add_library(${target} STATIC ${sources})
      target_include_directories(${target} PUBLIC "${include}")
      target_link_libraries(${target} PUBLIC ${below} Threads::Threads)
    else()
      add_library(${target} INTERFACE)
      target_include_directories(${target} INTERFACE "${include}")
      target_link_libraries(${target} INTERFACE ${below} Threads::Threads)
    endif()
    list(APPEND targets ${target})
  endforeach()
  set(${name}_LAYERS ${targets} PARENT_SCOPE)

  add_library(${name}_core INTERFACE)
  target_link_libraries(${name}_core INTERFACE ${targets})

  _add_entry_and_tests(${name})
endfunction()
