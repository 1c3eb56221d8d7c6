# What `cmake --install` puts under the prefix:
#   lib/      the shared libraries, each as Linux delivers them: lib<Name>.so.<version> with its
#             SONAME link lib<Name>.so.<major> and the development link lib<Name>.so; the
#             modules loaded by file name unversioned: the USB simulator libLumoUsbSim.so and the
#             plug-in bundle DisplayPortTests.bundle/
#   include/  the libraries' public headers as their CMakeLists list them, each in its folder
#             ("Kivo-Values/Kivo.h"); the C header LUMO4.h also at the top (<LUMO4.h>)
#   lib/pkgconfig/  a pkg-config file of each public library (libLUMO4, libVelunta, libKivo,
#             libWirrel, libRovanta)
#   lib/cmake/Station/  the CMake package Station with imported targets (Station::LUMO4, ...)
#   bin/      the host programs; share/station/ the simulated station's instrument table and
#             the simulated USB devices file; share/doc/station/ the programs' manuals and the
#             devices file's format, which they point to; share/man/man1/ the manuals as pages
#   lib/udev/rules.d/  the udev rule that lets users other than root open the spectrometers
# The build tree puts the same binaries in lib/ and bin/ (cmake/Station.cmake): each is built
# with its installed run path, which names only folders relative to $ORIGIN.

# station_install_layout(<run path> <targets...>): built with the run path they are installed with.
function(station_install_layout runpath)
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "${runpath}" BUILD_WITH_INSTALL_RPATH ON)
endfunction()

set(STATION_VERSIONED_LIBS SystemLog Foundation Velunta Kivo Wirrel Rovanta LUMO4)
set_target_properties(${STATION_VERSIONED_LIBS} PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
# The host layer loads the simulator by its file name, beside libLUMO4.so.
set(STATION_INSTALLED_LIBS ${STATION_VERSIONED_LIBS} LumoUsbSimShared)
set_target_properties(${STATION_INSTALLED_LIBS} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${STATION_LIBDIR})
station_install_layout("$ORIGIN" ${STATION_INSTALLED_LIBS})
install(TARGETS ${STATION_INSTALLED_LIBS} LIBRARY DESTINATION lib)

# The public headers (station_public_headers) of the libraries of each pkg-config file, each
# under include/ in its folder; cmake/check_install.sh reads the list written here.
set(STATION_PC_TARGETS_libLUMO4 LUMO4)
set(STATION_PC_TARGETS_libVelunta Velunta Foundation SystemLog AardvarkApi)
set(STATION_PC_TARGETS_libKivo Kivo)
set(STATION_PC_TARGETS_libWirrel Wirrel Brackwell)
set(STATION_PC_TARGETS_libRovanta Rovanta)
set(public_headers_list "")
foreach(pc libLUMO4 libVelunta libKivo libWirrel libRovanta)
  set(line ${pc})
  foreach(target IN LISTS STATION_PC_TARGETS_${pc})
    get_target_property(root ${target} STATION_HEADER_ROOT)
    get_target_property(headers ${target} STATION_PUBLIC_HEADERS)
    if(NOT root OR NOT headers)
      message(FATAL_ERROR "${target} lists no public headers (station_public_headers)")
    endif()
    foreach(header IN LISTS headers)
      get_filename_component(folder ${header} DIRECTORY)
      install(FILES ${root}/${header} DESTINATION include/${folder})
      string(APPEND line " ${header}")
    endforeach()
  endforeach()
  string(APPEND public_headers_list "${line}\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/package/public-headers.txt "${public_headers_list}")
# LUMO4.h includes only <stdint.h>, so it also stands at the top (<LUMO4.h>).
install(FILES ${PROJECT_SOURCE_DIR}/spectro/capi/LUMO4.h DESTINATION include)

# station_install_pkgconfig(<pc name> <description> CFLAGS <compile flags...> LIBS <link flags...>)
function(station_install_pkgconfig name description)
  cmake_parse_arguments(PC "" "" "CFLAGS;LIBS" ${ARGN})
  set(PC_NAME ${name})
  set(PC_DESCRIPTION ${description})
  list(PREPEND PC_CFLAGS "-I\${includedir}")
  list(JOIN PC_CFLAGS " " PC_CFLAGS)
  list(JOIN PC_LIBS " " PC_LIBS)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/library.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION lib/pkgconfig)
endfunction()
# The C++ libraries' headers are C++20 (requires-clauses, defaulted comparisons), the standard the
# libraries are built with, and compilers default to an older one: their Cflags name it, as
# StationConfig.cmake's cxx_std_20 does for their targets. LUMO4.h is C and gets no C++ flag.
set(station_cxx_cflags -std=c++20)
station_install_pkgconfig(libLUMO4 "Spectrometer library with a C interface" LIBS -lLUMO4)
# The framework's headers use the values and errors of libStationFoundation.
station_install_pkgconfig(libVelunta "Test-sequencing framework" CFLAGS ${station_cxx_cflags}
                          LIBS -lVelunta -lStationFoundation -lSystemLog)
station_install_pkgconfig(libKivo "Value tree and rlist text" CFLAGS ${station_cxx_cflags} LIBS -lKivo)
station_install_pkgconfig(libWirrel "UART devices: discovery, raw ports, traffic logs"
                          CFLAGS ${station_cxx_cflags} LIBS -lWirrel)
station_install_pkgconfig(libRovanta "Station-status keys, result strings and status codes"
                          CFLAGS ${station_cxx_cflags} LIBS -lRovanta)

include(CMakePackageConfigHelpers)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/StationConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/StationConfig.cmake.in
               ${PROJECT_BINARY_DIR}/package/StationConfig.cmake @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/StationConfig.cmake
              ${PROJECT_BINARY_DIR}/package/StationConfigVersion.cmake
        DESTINATION lib/cmake/Station)

set(bundle lib/DisplayPortTests.bundle/Contents)
station_install_layout("$ORIGIN/../../.." DisplayPortTests)
install(TARGETS DisplayPortTests LIBRARY DESTINATION ${bundle}/MacOS)
install(FILES ${DISPLAYPORT_BUNDLE}/Contents/Info.plist DESTINATION ${bundle})
install(FILES ${DISPLAYPORT_BUNDLE}/Contents/Resources/TestConfig.plist DESTINATION ${bundle}/Resources)

set_target_properties(velunta-host lumo-station PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${STATION_BINDIR})
station_install_layout("$ORIGIN/../lib" velunta-host lumo-station)
install(TARGETS velunta-host lumo-station RUNTIME DESTINATION bin)
install(FILES hosts/velunta/TesterConfig_sim.csv hosts/lumo-station/station-devices.ini
        DESTINATION share/station)
install(FILES docs/velunta-host.md docs/lumo-station.md docs/devices-file.md DESTINATION share/doc/station)
# The manuals as manual pages, made from the same markdown at build time.
find_program(STATION_LOWDOWN lowdown)
if(STATION_LOWDOWN)
  set(pages)
  foreach(program velunta-host lumo-station)
    set(page ${PROJECT_BINARY_DIR}/man/man1/${program}.1)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${PROJECT_SOURCE_DIR}/cmake/make_manual_page.sh ${STATION_LOWDOWN}
              ${PROJECT_SOURCE_DIR}/docs/${program}.md 1 ${PROJECT_VERSION} ${page}
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/${program}.md ${PROJECT_SOURCE_DIR}/cmake/make_manual_page.sh
      COMMENT "Manual page ${program}.1 from docs/${program}.md"
      VERBATIM)
    list(APPEND pages ${page})
  endforeach()
  add_custom_target(manual_pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION share/man/man1)
else()
  message(WARNING "lowdown was not found: the manual pages velunta-host.1 and lumo-station.1 are neither "
                  "built nor installed (scripts/setup.sh installs it; on Debian: apt-get install lowdown)")
endif()
# Where distributions keep the rules of installed packages (read by udev under the prefix /usr).
install(FILES platform/usb/60-lumo-usb.rules DESTINATION lib/udev/rules.d)
