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

configure_file(cmake/morvane.pc.in ${CMAKE_CURRENT_BINARY_DIR}/morvane.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/morvane.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
