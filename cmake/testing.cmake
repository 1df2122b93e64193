# Test helpers shared by every program's tests/ directory.

# add_e2e_cases(<prefix> <program target> <directory>)
# Registers one CTest test per `*.case` file in <directory>; each runs the
# end-to-end runner against the built <program target>.
function(add_e2e_cases prefix program dir)
  file(GLOB case_files CONFIGURE_DEPENDS ${dir}/*.case)
  foreach(case_file ${case_files})
    get_filename_component(stem ${case_file} NAME_WE)
    add_test(NAME ${prefix}.${stem}
             COMMAND e2e_runner --bin ${TOOLCHAIN_BIN_DIR} --program ${program} ${case_file})
    set_tests_properties(${prefix}.${stem} PROPERTIES LABELS e2e TIMEOUT 300)
  endforeach()
endfunction()

# add_unit_tests(<target> <sources...> LIBS <libraries...>)
# Builds one GoogleTest executable and registers each of its tests.
function(add_unit_tests target)
  cmake_parse_arguments(UT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${UT_SOURCES} ${UT_UNPARSED_ARGUMENTS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${UT_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${target} TEST_PREFIX "${target}." DISCOVERY_TIMEOUT 120
                       PROPERTIES LABELS unit)
endfunction()
