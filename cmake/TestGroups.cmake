# Test programs grouped by the label of their tests, so that a build tree builds only what its stage
# runs: `velmor_core_tests` and `velmor_threads_tests` are the programs of the tests labelled "core"
# and "threads" (the sanitizer builds' stages of make test-sanitizers).
set_property(GLOBAL PROPERTY VELMOR_TEST_LABELS core threads)

# velmor_discover_tests(<target> <label>): its GoogleTest cases as ctest tests with that label.
function(velmor_discover_tests target label)
  gtest_discover_tests(${target} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
  set_property(GLOBAL APPEND PROPERTY VELMOR_TEST_PROGRAMS_${label} ${target})
endfunction()

# Called once every test program is known (the end of the top-level CMakeLists.txt). The programs
# the process tests start are built with them.
function(velmor_test_groups)
  get_property(labels GLOBAL PROPERTY VELMOR_TEST_LABELS)
  foreach(label IN LISTS labels)
    get_property(programs GLOBAL PROPERTY VELMOR_TEST_PROGRAMS_${label})
    add_custom_target(velmor_${label}_tests)
    foreach(program IN LISTS programs ITEMS velmor_engine velmor_scanner vst3_test_plugins velmor_fake_engine
                    velmor_fake_scanner)
      if(TARGET ${program})
        add_dependencies(velmor_${label}_tests ${program})
      endif()
    endforeach()
  endforeach()
endfunction()

# velmor_test_paths(<target> [PUBLIC] VELMOR_<NAME>=<path>...): the paths of this build tree a test
# program uses (its programs, bundles and folders), as the C string macros VELMOR_<NAME>. On the
# compile line a tree's own path would make every source of the program new to the compiler cache
# in each fresh clone; so the values go into one source file CMake writes for the target (the only
# file compiled again), and every source is given tests/support/TestPaths.h, whose macros name them.
# PUBLIC: the programs linking the target (a test support library) get the macros too.
set(VELMOR_TEST_PATHS_HEADER ${PROJECT_SOURCE_DIR}/tests/support/TestPaths.h)
function(velmor_test_paths target)
  set(scope PRIVATE)
  set(items ${ARGN})
  if(items AND "${ARGV1}" STREQUAL "PUBLIC")
    set(scope PUBLIC)
    list(REMOVE_AT items 0)
  endif()
  set(body "// Written by CMake: where ${target} finds the files of its build tree (tests/support/TestPaths.h).\n")
  string(APPEND body "namespace velmor_test_paths {\n")
  foreach(item IN LISTS items)
    if(NOT item MATCHES "^VELMOR_([A-Z0-9_]+)=\"?([^\"]*)\"?$")
      message(FATAL_ERROR "velmor_test_paths(${target}): not VELMOR_<NAME>=<path>: ${item}")
    endif()
    string(APPEND body "[[gnu::weak]] extern const char* const ${CMAKE_MATCH_1} = \"${CMAKE_MATCH_2}\";\n")
  endforeach()
  string(APPEND body "}  // namespace velmor_test_paths\n")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_test_paths.cpp)
  file(GENERATE OUTPUT ${source} CONTENT "${body}")
  target_sources(${target} PRIVATE ${source})
  target_compile_options(${target} ${scope} -include ${VELMOR_TEST_PATHS_HEADER})
endfunction()
