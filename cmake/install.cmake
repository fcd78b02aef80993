# What `cmake --install` puts where. The programs look for some files beside themselves, so the
# layout keeps those folders together:
#   LIBDIR/libzr_api.so.*, LIBDIR/libgenSignalWave.so (loaded by plain name through the $ORIGIN
#     run path of libzr_api.so) and LIBDIR/CalFile/ (found beside the library)
#   LIBEXECDIR/zr-updater/updater with Settings.ini and data/Firmware/ beside it, and a symbolic
#     link BINDIR/updater to it (the updater finds its folder through /proc/self/exe, which
#     resolves the link)
#   BINDIR/zr-sim, INCLUDEDIR/zr_api.h, the CMake package and zr_api.pc, man pages, udev rules
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZR_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
  "Where the udev rules go; relative paths are below the install prefix")
set(ZR_UPDATER_DIR "${CMAKE_INSTALL_LIBEXECDIR}/zr-updater")

# A path from folder `from` to `to`, both relative to the prefix (absolute ones stay absolute).
function(zr_relative_path out from to)
  if(IS_ABSOLUTE "${to}")
    set(${out} "${to}" PARENT_SCOPE)
  else()
    file(RELATIVE_PATH path "/prefix/${from}" "/prefix/${to}")
    string(REGEX REPLACE "/$" "" path "${path}")
    if(path STREQUAL "")
      set(path ".")
    endif()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# ---- Control library, its header and the waveform library -------------------------------------

install(TARGETS zr_api EXPORT zr_apiTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${ZR_SOURCE_ROOT}/include/zr_api.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(TARGETS genSignalWave LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
# The sample limits file goes in only where there is none yet, so that installing again never
# replaces the file of the user's instrument.
# file(INSTALL) puts DESTDIR in front of the destination itself; the check has to add it.
install(CODE "
  set(cal_folder \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/CalFile\")
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_LIBDIR}\")
    set(cal_folder \"${CMAKE_INSTALL_LIBDIR}/CalFile\")
  endif()
  if(EXISTS \"\$ENV{DESTDIR}\${cal_folder}/132.ini\")
    message(STATUS \"Kept: \$ENV{DESTDIR}\${cal_folder}/132.ini\")
  else()
    file(INSTALL \"${ZR_SOURCE_ROOT}/packaging/CalFile/132.ini\" DESTINATION \"\${cal_folder}\")
  endif()
" COMPONENT runtime)

# ---- CMake package (find_package(zr_api) -> zr::zr_api) and pkg-config ------------------------

set(ZR_CMAKE_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/zr_api")
install(EXPORT zr_apiTargets NAMESPACE zr:: DESTINATION ${ZR_CMAKE_PACKAGE_DIR}
  COMPONENT development)
configure_package_config_file(${ZR_SOURCE_ROOT}/packaging/cmake/zr_apiConfig.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/zr_apiConfig.cmake
  INSTALL_DESTINATION ${ZR_CMAKE_PACKAGE_DIR})
# The interface keeps its calls across minor and patch versions.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/zr_apiConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/zr_apiConfig.cmake
  ${CMAKE_BINARY_DIR}/packaging/zr_apiConfigVersion.cmake
  DESTINATION ${ZR_CMAKE_PACKAGE_DIR} COMPONENT development)

# Relative to the .pc file's own folder, so that the installed tree can be moved or installed
# with `cmake --install --prefix` into a folder other than the configured one.
set(ZR_PC_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${ZR_PC_DIR}")
  set(ZR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  zr_relative_path(prefix_from_pc_dir "${ZR_PC_DIR}" "")
  set(ZR_PC_PREFIX "\${pcfiledir}/${prefix_from_pc_dir}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZR_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(ZR_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZR_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(ZR_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${ZR_SOURCE_ROOT}/packaging/pkgconfig/zr_api.pc.in
  ${CMAKE_BINARY_DIR}/packaging/zr_api.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/zr_api.pc DESTINATION ${ZR_PC_DIR}
  COMPONENT development)

# ---- Programs ----------------------------------------------------------------------------------

install(TARGETS zr-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

if(TARGET updater)
  install(TARGETS updater RUNTIME DESTINATION ${ZR_UPDATER_DIR} COMPONENT runtime)
  # The folder the updater scans for images; empty until the user puts images there.
  install(DIRECTORY DESTINATION ${ZR_UPDATER_DIR}/data/Firmware COMPONENT runtime)
  zr_relative_path(bin_to_updater "${CMAKE_INSTALL_BINDIR}" "${ZR_UPDATER_DIR}/updater")
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/updater\")
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
      set(link \"\$ENV{DESTDIR}${CMAKE_INSTALL_BINDIR}/updater\")
    endif()
    get_filename_component(link_dir \"\${link}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${link_dir}\")
    message(STATUS \"Installing: \${link} -> ${bin_to_updater}\")
    file(CREATE_LINK \"${bin_to_updater}\" \"\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
  " COMPONENT runtime)
endif()

# ---- Documentation and system files ------------------------------------------------------------

install(FILES ${ZR_SOURCE_ROOT}/packaging/man/zr-sim.1 ${ZR_SOURCE_ROOT}/packaging/man/updater.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
install(FILES ${ZR_SOURCE_ROOT}/packaging/udev/60-zr-instruments.rules
  DESTINATION ${ZR_UDEV_RULES_DIR} COMPONENT runtime)
