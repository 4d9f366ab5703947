# Compiler flags, sanitizers and ccache, in one place.

find_program(KORU_CCACHE ccache)
if(KORU_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${KORU_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KORU_CCACHE})
endif()

add_library(koru_warnings INTERFACE)
target_compile_options(koru_warnings INTERFACE -Wall -Wextra)
# g++ 12 reports -Wrestrict inside libstdc++'s own string concatenation at -O2
# (a known false positive in the compiler); it says nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(koru_warnings INTERFACE -Wno-restrict)
endif()
if(KORU_WERROR)
  target_compile_options(koru_warnings INTERFACE -Werror)
endif()

if(KORU_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(KORU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# koru_library(NAME <name> TYPE SHARED|STATIC|MODULE SOURCES ... [LIBS ...] [INCLUDE ...])
function(koru_library name type)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDE" ${ARGN})
  add_library(${name} ${type} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE koru_warnings)
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
  foreach(dir IN LISTS ARG_INCLUDE)
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${dir}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  endforeach()
endfunction()

# koru_executable(<name> SOURCES ... LIBS ...)
function(koru_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE koru_warnings ${ARG_LIBS})
endfunction()

# koru_glob_library(<name> <type> DIRS <dir>... [LIBS ...] [PRIVATE_LIBS ...] [INCLUDE <dir>...])
# Builds a library from every .cpp in the given folders, so that adding a source
# file needs no build edit. A layer with no sources yet becomes an interface
# library so that its dependents still configure.
function(koru_glob_library name type)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS;PRIVATE_LIBS;INCLUDE" ${ARGN})
  set(srcs)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB s CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  if(srcs)
    add_library(${name} ${type} ${srcs})
    target_link_libraries(${name} PRIVATE koru_warnings ${ARG_PRIVATE_LIBS})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    set(scope INTERFACE)
  endif()
  foreach(dir IN LISTS ARG_INCLUDE)
    target_include_directories(${name} ${scope} $<BUILD_INTERFACE:${dir}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  endforeach()
endfunction()

# koru_glob_tests(<dir> LIBS ...): one GoogleTest executable per test folder,
# named after the folder path (tests/fbx/io -> test_fbx_io).
function(koru_glob_tests dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" tname "test_${rel}")
  add_executable(${tname} ${srcs})
  target_link_libraries(${tname} PRIVATE koru_warnings ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${tname} PRIVATE
    KORU_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KORU_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus"
    KORU_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_target_properties(${tname} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  add_test(NAME ${tname} COMMAND ${tname} WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  set_tests_properties(${tname} PROPERTIES ENVIRONMENT "KORU_LIBRARY_PATH=${PROJECT_BINARY_DIR}/lib")
endfunction()
