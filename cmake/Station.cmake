# Project-wide build helpers.

if(STATION_SANITIZE AND STATION_TSAN)
  message(FATAL_ERROR "STATION_SANITIZE and STATION_TSAN cannot be combined")
endif()
if(STATION_FUZZ AND (STATION_SANITIZE OR STATION_TSAN))
  message(FATAL_ERROR "STATION_FUZZ brings its own sanitizers; turn the others off")
endif()
if(STATION_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "STATION_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
endif()
add_compile_options(-Wall -Wextra)

# The build tree holds the installed libraries, the plug-in bundle and the host programs where the
# install puts them (lib/, bin/), so each is built with the run path it is installed with, relative
# to $ORIGIN (cmake/Install.cmake): CMake would otherwise pad a build run path with empty entries,
# to rewrite it in place at install, and the loader reads an empty entry as the working folder.
set(STATION_LIBDIR ${PROJECT_BINARY_DIR}/lib)
set(STATION_BINDIR ${PROJECT_BINARY_DIR}/bin)
if(STATION_WERROR)
  add_compile_options(-Werror)
endif()
if(STATION_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(STATION_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # CTest runs every test, and so every program a test starts, with the suppressions of the
  # system libraries (their locking is not seen, being not instrumented), unless the caller's
  # TSAN_OPTIONS name suppressions of their own.
  set(suppressions ${PROJECT_SOURCE_DIR}/cmake/tsan-suppressions.txt)
  file(WRITE ${PROJECT_BINARY_DIR}/TsanTestEnvironment.cmake
       "if(NOT \"\$ENV{TSAN_OPTIONS}\" MATCHES \"suppressions=\")\n"
       "  set(ENV{TSAN_OPTIONS} \"\$ENV{TSAN_OPTIONS}:suppressions=${suppressions}\")\n"
       "endif()\n")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
               ${PROJECT_BINARY_DIR}/TsanTestEnvironment.cmake)
endif()
if(STATION_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # clang links the sanitizer runtime into executables only: shared libraries leave its symbols
  # to them, whatever --no-undefined their targets ask for (the last -z option wins).
  set(CMAKE_CXX_CREATE_SHARED_LIBRARY "${CMAKE_CXX_CREATE_SHARED_LIBRARY} -Wl,-z,undefs")
  set(CMAKE_C_CREATE_SHARED_LIBRARY "${CMAKE_C_CREATE_SHARED_LIBRARY} -Wl,-z,undefs")
endif()

# station_shared_from_core(<shared> <core> [WHOLE <static targets...>]): a shared library made of
# the whole static core library. A core that is a union of static components names them under
# WHOLE: each is taken whole, in the order given (so a component nothing references is kept, and
# a start-up object listed last runs its initialisation after the others').
function(station_shared_from_core shared core)
  cmake_parse_arguments(S "" "" "WHOLE" ${ARGN})
  set_target_properties(${core} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # The shared library's code all comes from the core; CMake still wants one source of its own.
  set(stub ${CMAKE_CURRENT_BINARY_DIR}/${shared}_shared.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// ${shared} is built from ${core}.\n")
  endif()
  add_library(${shared} SHARED ${stub})
  target_link_libraries(${shared} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${core}>")
  if(S_WHOLE)
    # Each archive once, whole, ahead of the plain dependencies, which then add only the
    # components' outside libraries (a feature on the targets themselves would take them whole
    # wherever CMake repeats them).
    set(archives)
    foreach(lib IN LISTS S_WHOLE)
      list(APPEND archives $<TARGET_FILE:${lib}>)
    endforeach()
    target_link_libraries(${shared} PRIVATE -Wl,--whole-archive ${archives} -Wl,--no-whole-archive
                          ${S_WHOLE})
  endif()
  target_link_options(${shared} PRIVATE -Wl,--no-undefined)
endfunction()

# station_add_gtest(<name> SOURCES <files...> LIBS <targets...>): a GoogleTest executable whose
# tests CTest runs one by one (so they run in parallel). Its sources are compiled in batches
# unless STATION_UNITY_TESTS is OFF.
function(station_add_gtest name)
  if(NOT BUILD_TESTING)
    message(FATAL_ERROR "${name}: add the tests folder under if(BUILD_TESTING)")
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(STATION_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} StationTestSupport GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

# station_check_exports(<shared> <expected-file>): a test that the dynamic symbols the library
# defines are exactly the demangled names listed in <expected-file> (one per line).
function(station_check_exports shared expected)
  add_test(NAME ${shared}.exports
           COMMAND ${PROJECT_SOURCE_DIR}/cmake/check_exports.sh $<TARGET_FILE:${shared}> ${expected})
endfunction()

# station_public_headers(<target> <include root> <headers...>): the headers a program using the
# target includes, named from the include root as programs include them ("uart/UARTMgr.h").
# cmake/Install.cmake installs them under include/, and Station.install links a program that
# refers to every function they declare against the library's pkg-config file.
function(station_public_headers target root)
  set_property(TARGET ${target} PROPERTY STATION_HEADER_ROOT ${root})
  set_property(TARGET ${target} APPEND PROPERTY STATION_PUBLIC_HEADERS ${ARGN})
endfunction()

# station_list_binaries(<file>): writes the file of every executable, shared library and module
# the tree builds, one a line (at generate time, when their names are known).
function(station_list_binaries file)
  set(files)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        list(APPEND files "$<TARGET_FILE:${target}>")
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
  endwhile()
  list(JOIN files "\n" lines)
  file(GENERATE OUTPUT ${file} CONTENT "${lines}\n")
endfunction()
