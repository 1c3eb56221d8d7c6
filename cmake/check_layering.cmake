# Fails when TARGET_LIBS (a target's link libraries) names one of FORBIDDEN.
cmake_minimum_required(VERSION 3.25)
foreach(lib IN LISTS FORBIDDEN)
  if(lib IN_LIST TARGET_LIBS)
    message(FATAL_ERROR "layering broken: links ${lib} (${TARGET_LIBS})")
  endif()
endforeach()
message(STATUS "layering kept: ${TARGET_LIBS}")
