# suite_add_tests(<name> LABEL <label> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable whose cases are registered with CTest under the component's label.
# In the ThreadSanitizer tree (SUITE_TSAN) only the labels in SUITE_TSAN_LABELS are built and registered.
function(suite_add_tests name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  set(left_out "")
  if(SUITE_TSAN AND NOT ARG_LABEL IN_LIST SUITE_TSAN_LABELS)
    set(left_out EXCLUDE_FROM_ALL)
  endif()
  add_executable(${name} ${left_out} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(left_out)
    return()
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL}
    DISCOVERY_TIMEOUT 60)
endfunction()

# suite_add_benchmark(<name> SOURCES <files...> LIBS <targets...>): built by ./test, never run as a test.
function(suite_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
