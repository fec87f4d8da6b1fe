# Build rules shared by the three programs. Each program is one static library holding all
# of its code (<name>_core), linked by its entry (the one file named main.cc) and by its
# test binary (<name>_tests: every *_test.cc beside the sources plus everything in tests/).

function(add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCE_DIRS" ${ARGN})
  set(sources)
  set(tests)
  set(entry)
  foreach(dir IN LISTS ARG_SOURCE_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cc")
    foreach(file IN LISTS found)
      get_filename_component(base "${file}" NAME)
      if(base STREQUAL "main.cc")
        list(APPEND entry "${file}")
      elseif(base MATCHES "_test\\.cc$")
        list(APPEND tests "${file}")
      else()
        list(APPEND sources "${file}")
      endif()
    endforeach()
  endforeach()
  file(GLOB_RECURSE e2e CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cc")
  list(APPEND tests ${e2e})

  list(LENGTH entry entries)
  if(NOT entries EQUAL 1)
    message(FATAL_ERROR "${name}: expected exactly one main.cc, found: ${entry}")
  endif()

  add_library(${name}_core STATIC ${sources})
  foreach(dir IN LISTS ARG_SOURCE_DIRS)
    target_include_directories(${name}_core PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
  endforeach()
  target_link_libraries(${name}_core PUBLIC Threads::Threads)

  add_executable(${name} ${entry})
  target_link_libraries(${name} PRIVATE ${name}_core)

  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name}_core e2e GTest::gtest_main GTest::gmock)
    target_include_directories(${name}_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    string(TOUPPER "${name}" upper)
    target_compile_definitions(${name}_tests PRIVATE
      ${upper}_BINARY="$<TARGET_FILE:${name}>"
      TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    add_dependencies(${name}_tests ${name})
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 ENVIRONMENT "${TEST_ENVIRONMENT}")
  endif()
endfunction()
