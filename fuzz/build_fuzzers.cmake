# Builds the libFuzzer executables of the clang build in BUILD_DIR. The number of parallel jobs
# is read when the build runs, not when it is configured: the environment variable JOBS, as the
# scripts read it, or the core count when it is unset or empty. (Ninja passes no job server to
# the inner build, so without this it would run at the machine's full width.)
cmake_minimum_required(VERSION 3.25)
set(jobs "$ENV{JOBS}")
if(jobs STREQUAL "")
  execute_process(COMMAND nproc OUTPUT_VARIABLE jobs OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE nproc_result ERROR_QUIET)
  if(NOT nproc_result EQUAL 0)
    cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
elseif(NOT jobs MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "JOBS must be a positive whole number of parallel jobs, not \"${jobs}\"")
endif()
message(STATUS "building the fuzz targets with ${jobs} parallel jobs")
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target station_fuzzers -j ${jobs}
                RESULT_VARIABLE build_result)
if(NOT build_result EQUAL 0)
  message(FATAL_ERROR "the clang build of the fuzz targets failed (${build_result})")
endif()
