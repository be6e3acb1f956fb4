# Install rules: the libraries with their public headers, a CMake package
# (find_package(QelKorvane) gives QelKorvane::XDK, QelKorvane::Platform,
# QelKorvane::Contract and QelKorvane::Service), a pkg-config file (qelkorvane), the tools, the
# reference service and SoundTap with its stand-in.
include(CMakePackageConfigHelpers)

set(QEL_INCLUDE_ROOT ${CMAKE_INSTALL_INCLUDEDIR}/qelkorvane)
set(QEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QelKorvane)

# --- headers: the platform's under qelkorvane/qelplat, each subsystem's
# public headers in a folder of its own below qelkorvane/ ---
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/qelplat
        DESTINATION ${QEL_INCLUDE_ROOT} COMPONENT Development
        FILES_MATCHING PATTERN "*.h")
# The contract (COM interfaces and the names both sides use) under
# qelkorvane/qelcontract; namespace/QelNamespaceContract.h forwards there.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/contract/include/qelcontract
        DESTINATION ${QEL_INCLUDE_ROOT} COMPONENT Development
        FILES_MATCHING PATTERN "*.h")
foreach(sub ${QEL_XDK_SUBSYSTEMS})
  set(headers)
  # Only the folder's own headers: internal/ is the library's alone.
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/xdk/${sub}/*.h)
  # Every subsystem folder is on the include path, a still empty one too.
  install(DIRECTORY DESTINATION ${QEL_INCLUDE_ROOT}/${sub} COMPONENT Development)
  if(headers)
    install(FILES ${headers} DESTINATION ${QEL_INCLUDE_ROOT}/${sub} COMPONENT Development)
  endif()
endforeach()

# --- libraries and the package ---
set(qel_exported qelplatform qelcontract Qel_korvane_XDK_123)
if(TARGET qelservice)
  list(APPEND qel_exported qelservice)
endif()
install(TARGETS ${qel_exported} EXPORT QelKorvaneTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
        INCLUDES DESTINATION ${QEL_INCLUDE_ROOT})
install(EXPORT QelKorvaneTargets NAMESPACE QelKorvane:: DESTINATION ${QEL_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QelKorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QelKorvaneConfig.cmake INSTALL_DESTINATION ${QEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QelKorvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QelKorvaneConfig.cmake ${PROJECT_BINARY_DIR}/QelKorvaneConfigVersion.cmake
        DESTINATION ${QEL_CMAKE_DIR} COMPONENT Development)

set(QEL_PC_CFLAGS "-I\${includedir}/qelkorvane")
foreach(sub ${QEL_XDK_SUBSYSTEMS})
  string(APPEND QEL_PC_CFLAGS " -I\${includedir}/qelkorvane/${sub}")
endforeach()
# Relocatable: the prefix is found from the file's own place, so that an
# install moved (or made with cmake --install --prefix) still names itself.
file(RELATIVE_PATH QEL_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" QEL_PC_TO_PREFIX "${QEL_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/qelkorvane.pc.in ${PROJECT_BINARY_DIR}/qelkorvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qelkorvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Development)

# --- programs, plug-ins and the loadable pieces ---
foreach(tool qel qel-service qel-reg soundtap-record)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  endif()
endforeach()
if(TARGET SoundTap)
  # The recorder finds the filter in lib/ beside bin/.
  install(TARGETS SoundTap soundtap_standin
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_SKIP)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/soundtap/include/soundtap
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development FILES_MATCHING PATTERN "*.h")
endif()
