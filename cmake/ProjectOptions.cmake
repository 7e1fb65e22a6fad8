# Shared warnings and the test helper used by every target.

add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wcast-qual -Wformat=2 -Wundef -Wno-missing-field-initializers)
if(VT_WERROR)
  target_compile_options(project_warnings INTERFACE -Werror)
endif()

# Thread sanitizer for the stress tests of shared state (not together with VT_SANITIZE).
option(VT_TSAN "Build with the thread sanitizer" OFF)
if(VT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(VT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Root of the shared fixtures (real PST archives and friends).
get_filename_component(VT_SHARED_FIXTURES "${CMAKE_SOURCE_DIR}/../shared/fixtures" ABSOLUTE)
# Worktrees sit one level deeper (wt/<name>) than the main checkout.
if(NOT EXISTS "${VT_SHARED_FIXTURES}" AND EXISTS "${CMAKE_SOURCE_DIR}/../../shared/fixtures")
  get_filename_component(VT_SHARED_FIXTURES "${CMAKE_SOURCE_DIR}/../../shared/fixtures" ABSOLUTE)
endif()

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

# vt_add_library(<target> [LIBS <public libs>...] [PRIVATE_LIBS ...])
# One static library per folder: every src/*.cpp (recursively), public
# headers in include/.
function(vt_add_library target)
  cmake_parse_arguments(L "" "" "LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(NOT sources)
    # Nothing built yet: an interface target keeps the dependency graph whole.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${L_LIBS} ${L_PRIVATE_LIBS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${L_LIBS} PRIVATE ${L_PRIVATE_LIBS} project_warnings)
endfunction()

# vt_add_folder_tests(<prefix> LIBS ...)
# Every *_test.cpp of the calling folder becomes one unit-test executable;
# *_gui_test.cpp files one executable labelled gui (run under Xvfb), and
# *_tools_test.cpp files one labelled tools (they run external programs).
function(vt_add_folder_tests prefix)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB gui CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_gui_test.cpp)
  file(GLOB tools CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_tools_test.cpp)
  set(unit ${all})
  if(gui)
    list(REMOVE_ITEM unit ${gui})
  endif()
  if(tools)
    list(REMOVE_ITEM unit ${tools})
  endif()
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_helpers.cpp)
  if(unit)
    add_project_test(${prefix}_tests SOURCES ${unit} ${helpers} LIBS ${F_LIBS} LABELS unit)
  endif()
  if(gui)
    add_project_test(${prefix}_gui_tests SOURCES ${gui} ${helpers} LIBS ${F_LIBS} LABELS gui)
  endif()
  if(tools)
    add_project_test(${prefix}_tools_tests SOURCES ${tools} ${helpers} LIBS ${F_LIBS} LABELS tools)
  endif()
endfunction()
