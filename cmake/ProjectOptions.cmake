# Compiler settings shared by every target of the project: link `project_options` to get them.
add_library(project_options INTERFACE)
target_include_directories(project_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(project_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(WARNINGS_AS_ERRORS)
  target_compile_options(project_options INTERFACE -Werror)
endif()
target_link_libraries(project_options INTERFACE Threads::Threads)
if(CHECK_PRECONDITIONS)
  target_compile_definitions(project_options INTERFACE FOUNDATION_CHECKS=1)
endif()

if(SANITIZE STREQUAL "address")
  target_compile_options(project_options INTERFACE -fsanitize=address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 17)
    # Clang before 17 cannot assemble coroutines built with the function-type check of
    # -fsanitize=undefined ("Cannot represent a difference across sections", LLVM issue 49689).
    target_compile_options(project_options INTERFACE -fno-sanitize=function)
  endif()
elseif(SANITIZE STREQUAL "thread")
  target_compile_options(project_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=thread)
endif()

# Adds a component library made of every .cpp beside its CMakeLists.txt.
#   add_component(NAME <target> DEPENDS <targets...>)
function(add_component)
  cmake_parse_arguments(ARG "" "NAME" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${ARG_NAME} STATIC ${sources})
  target_link_libraries(${ARG_NAME} PUBLIC project_options ${ARG_DEPENDS})
endfunction()

# The read-only fixtures beside the source tree; a git worktree one folder deeper finds them one
# level further up.
set(SHARED_DIR "${PROJECT_SOURCE_DIR}/../shared")
if(NOT EXISTS "${SHARED_DIR}" AND EXISTS "${PROJECT_SOURCE_DIR}/../../shared")
  set(SHARED_DIR "${PROJECT_SOURCE_DIR}/../../shared")
endif()

# Adds a GoogleTest program made of every .cpp beside the calling CMakeLists.txt and registers
# its tests with CTest. LABELS are attached to every test (e.g. "tsan" for the thread-sanitizer run),
# and so are the further test PROPERTIES given as name-value pairs.
#   add_test_suite(NAME <target> DEPENDS <targets...> [LABELS <labels...>] [PROPERTIES <name> <value>...])
function(add_test_suite)
  cmake_parse_arguments(ARG "" "NAME" "DEPENDS;LABELS;PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${ARG_NAME} ${sources})
  target_link_libraries(${ARG_NAME} PRIVATE project_options ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${ARG_NAME} PRIVATE
    PROJECT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SHARED_DIR="${SHARED_DIR}"
    BUILD_DIR="${PROJECT_BINARY_DIR}")
  set(properties ${ARG_PROPERTIES})
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(properties)
    gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  else()
    gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60)
  endif()
  if("tsan" IN_LIST ARG_LABELS)
    add_dependencies(tsan-tests ${ARG_NAME})
  endif()
endfunction()

# The suites that the ThreadSanitizer run builds and runs (those labelled "tsan").
add_custom_target(tsan-tests)

# Adds every direct subfolder of the calling folder that has a CMakeLists.txt.
function(add_subfolders)
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${entry} AND EXISTS ${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()

# Fuzz targets. In the fuzz preset (clang) each is a libFuzzer program, every library is
# instrumented for coverage, and scripts/fuzz.sh runs every target listed in
# <build>/fuzz-targets.txt, which fuzz/CMakeLists.txt writes from the targets added here. In the
# other presets each target is linked with the replay main of fuzz/ReplayMain.cpp (the object
# library FuzzReplayMain) and its seed corpus is replayed as the CTest test FuzzReplay.<target>.
#   add_fuzz_target(NAME <target> SOURCES <files...> DEPENDS <targets...> CORPUS <seed folder>)
if(BUILD_FUZZERS)
  target_compile_options(project_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
function(add_fuzz_target)
  cmake_parse_arguments(ARG "" "NAME;CORPUS" "SOURCES;DEPENDS" ${ARGN})
  get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE project_options ${ARG_DEPENDS})
  if(BUILD_FUZZERS)
    target_compile_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY FUZZ_TARGET_LINES "${ARG_NAME}\t$<TARGET_FILE:${ARG_NAME}>\t${corpus}")
  else()
    target_link_libraries(${ARG_NAME} PRIVATE FuzzReplayMain)
    add_test(NAME FuzzReplay.${ARG_NAME} COMMAND ${ARG_NAME} ${corpus})
  endif()
endfunction()
