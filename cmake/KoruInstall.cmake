# Installs headers, libraries, the plug-in module, the tools and a CMake package
# so that applications can find_package(KoruFBX).
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/fbx/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fbx
        FILES_MATCHING PATTERN "*.h")

set(_koru_export_targets koru koruDB koruUtil koruAnimation fbx)
foreach(t IN LISTS _koru_export_targets)
  if(NOT TARGET ${t})
    list(REMOVE_ITEM _koru_export_targets ${t})
  endif()
endforeach()
install(TARGETS ${_koru_export_targets} koru_warnings EXPORT KoruFBXTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT KoruFBXTargets NAMESPACE KoruFBX:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KoruFBX)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KoruFBXConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KoruFBXConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KoruFBX)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KoruFBXConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KoruFBXConfig.cmake ${PROJECT_BINARY_DIR}/KoruFBXConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/KoruFBX)
