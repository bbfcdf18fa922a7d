include(CMakePackageConfigHelpers)

set(MORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Morvane)

install(TARGETS morvane EXPORT MorvaneTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/morvane/morvane.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/morvane)
install(EXPORT MorvaneTargets NAMESPACE morvane:: DESTINATION ${MORVANE_CMAKE_DIR})

configure_package_config_file(cmake/MorvaneConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/MorvaneConfig.cmake
                              INSTALL_DESTINATION ${MORVANE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/MorvaneConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/MorvaneConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/MorvaneConfigVersion.cmake
        DESTINATION ${MORVANE_CMAKE_DIR})

# The .pc file finds the prefix from where it lies (pkg-config's ${pcfiledir}), so an install
# with `cmake --install --prefix P`, or one moved elsewhere, points at itself. Directories given
# as absolute paths stay as they are.
set(MORVANE_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${MORVANE_PC_DIR}")
  set(MORVANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up /prefix/${MORVANE_PC_DIR} /prefix)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(MORVANE_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(MORVANE_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(MORVANE_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(cmake/morvane.pc.in ${CMAKE_CURRENT_BINARY_DIR}/morvane.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/morvane.pc DESTINATION ${MORVANE_PC_DIR})
