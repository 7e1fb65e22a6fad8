# Shared warnings and the test helper used by every target.

add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wcast-qual -Wformat=2 -Wundef -Wno-missing-field-initializers)
if(VT_WERROR)
  target_compile_options(project_warnings INTERFACE -Werror)
endif()

if(VT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Root of the shared fixtures (real PST archives and friends).
get_filename_component(VT_SHARED_FIXTURES "${CMAKE_SOURCE_DIR}/../shared/fixtures" ABSOLUTE)

# add_project_test(<name> SOURCES ... [LIBS ...] [LABELS unit|gui|tools ...])
# Builds one GoogleTest executable and registers each TEST with CTest.
# Tests labelled gui run under xvfb-run with a display of their own.
function(add_project_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vt_test_support GTest::gmock GTest::gtest_main project_warnings)
  target_compile_definitions(${name} PRIVATE
    VT_FIXTURES_DIR="${VT_SHARED_FIXTURES}"
    VT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if("gui" IN_LIST T_LABELS)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/xvfb-exec.sh")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
endfunction()
