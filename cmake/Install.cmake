# What `cmake --install` puts under the prefix:
#   lib/      the shared libraries (no version symlinks: a library reports its own file name) and
#             the plug-in bundle DisplayPortTests.bundle/
#   include/  the libraries' public headers, each in its folder ("Kivo-Values/Kivo.h"); the C
#             header LUMO4.h also at the top, since it stands alone (<LUMO4.h>)
#   lib/pkgconfig/  a pkg-config file of each public library (libLUMO4, libVelunta, libKivo,
#             libWirrel, libRovanta)
#   lib/cmake/Station/  the CMake package Station with imported targets (Station::LUMO4, ...)
#   bin/      the host programs; share/station/ the simulated station's instrument table and
#             the simulated USB devices file
# Installed binaries find their libraries relative to themselves.

set(STATION_INSTALLED_LIBS SystemLog Foundation Velunta Kivo Wirrel Rovanta LUMO4
                           LumoUsbSimShared)
set_target_properties(${STATION_INSTALLED_LIBS} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${STATION_INSTALLED_LIBS} LIBRARY DESTINATION lib)

# The headers of one folder, installed under include/<name>/.
function(station_install_headers folder name)
  file(GLOB headers ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  install(FILES ${headers} DESTINATION include/${name})
endfunction()
station_install_headers(platform/foundation foundation)
station_install_headers(platform/brackwell brackwell)
station_install_headers(platform/aardvark aardvark)
station_install_headers(framework framework)
station_install_headers(Frameworks/Kivo/Kivo-Values Kivo-Values)
station_install_headers(uart uart)
station_install_headers(status status)
install(FILES ${PROJECT_SOURCE_DIR}/spectro/capi/LUMO4.h DESTINATION include)
install(FILES ${PROJECT_SOURCE_DIR}/spectro/capi/LUMO4.h DESTINATION include/capi)

# station_install_pkgconfig(<pc name> <description> <link flags...>)
function(station_install_pkgconfig name description)
  set(PC_NAME ${name})
  set(PC_DESCRIPTION ${description})
  list(JOIN ARGN " " PC_LIBS)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/library.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION lib/pkgconfig)
endfunction()
station_install_pkgconfig(libLUMO4 "Spectrometer library with a C interface" -lLUMO4)
# The framework's headers use the values and errors of libStationFoundation.
station_install_pkgconfig(libVelunta "Test-sequencing framework" -lVelunta -lStationFoundation
                          -lSystemLog)
station_install_pkgconfig(libKivo "Value tree and rlist text" -lKivo)
station_install_pkgconfig(libWirrel "UART devices: discovery, raw ports, traffic logs" -lWirrel)
station_install_pkgconfig(libRovanta "Station-status keys, result strings and status codes"
                          -lRovanta)

include(CMakePackageConfigHelpers)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/StationConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/StationConfig.cmake
              ${PROJECT_BINARY_DIR}/package/StationConfigVersion.cmake
        DESTINATION lib/cmake/Station)

set(bundle lib/DisplayPortTests.bundle/Contents)
set_target_properties(DisplayPortTests PROPERTIES INSTALL_RPATH "$ORIGIN/../../..")
install(TARGETS DisplayPortTests LIBRARY DESTINATION ${bundle}/MacOS)
install(FILES ${DISPLAYPORT_BUNDLE}/Contents/Info.plist DESTINATION ${bundle})
install(FILES ${DISPLAYPORT_BUNDLE}/Contents/Resources/TestConfig.plist DESTINATION ${bundle}/Resources)

set_target_properties(velunta-host PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
install(TARGETS velunta-host RUNTIME DESTINATION bin)
install(FILES hosts/velunta/TesterConfig_sim.csv DESTINATION share/station)
set_target_properties(lumo-station PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
install(TARGETS lumo-station RUNTIME DESTINATION bin)
install(FILES hosts/lumo-station/station-devices.ini DESTINATION share/station)
