# Imported targets of the installed station libraries:
#   Station::LUMO4    spectrometer library (C interface, <LUMO4.h>)
#   Station::Velunta  test-sequencing framework (<framework/...>)
#   Station::Kivo     value tree and rlist text (<Kivo-Values/...>)
#   Station::Wirrel   UART devices (<uart/...>)
#   Station::Rovanta  station-status keys and codes (<status/...>)
# The prefix is found from this file's place, so an installed tree can move.
get_filename_component(_station_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

# _station_import(<name> <file> <needs C++20> [<imported dependencies>...])
function(_station_import name file cxx20)
  if(TARGET Station::${name})
    return()
  endif()
  set(location "${_station_prefix}/lib/${file}")
  if(NOT EXISTS "${location}")
    set(Station_FOUND FALSE PARENT_SCOPE)
    set(Station_NOT_FOUND_MESSAGE "missing ${location}" PARENT_SCOPE)
    return()
  endif()
  add_library(Station::${name} SHARED IMPORTED)
  set_target_properties(Station::${name} PROPERTIES
    IMPORTED_LOCATION "${location}"
    IMPORTED_SONAME "${file}"
    INTERFACE_INCLUDE_DIRECTORIES "${_station_prefix}/include"
    INTERFACE_LINK_LIBRARIES "${ARGN}")
  if(cxx20)
    set_target_properties(Station::${name} PROPERTIES INTERFACE_COMPILE_FEATURES cxx_std_20)
  endif()
endfunction()

set(Station_FOUND TRUE)
_station_import(SystemLog libSystemLog.so TRUE)
_station_import(Foundation libStationFoundation.so TRUE Station::SystemLog)
_station_import(LUMO4 libLUMO4.so FALSE)
_station_import(Velunta libVelunta.so TRUE Station::Foundation)
_station_import(Kivo libKivo.so TRUE)
_station_import(Wirrel libWirrel.so TRUE)
_station_import(Rovanta libRovanta.so TRUE)
unset(_station_prefix)
