# What `cmake --install` lays out, so that the plug-in and orvex-host work outside the build tree:
#   <bindir>/orvex-host
#   <libdir>/liborvex.so.<version>: the plug-in a host loads (soname liborvex.so.<major>)
#   <libdir>/orvex/: the platform stand-ins the plug-in and orvex-host link, versioned under names
#     of the project's own (liborvex-<folder>.so.<major>), so that no library another project put
#     in a host's process first stands in for one of them, and the capture library the plug-in maps
#     at run time by its system name (libJasker.so). A private folder, found through $ORIGIN run
#     paths.
#   <includedir>/orvex/: the clients' header and the four-character-code helper it includes
#   <libdir>/pkgconfig/orvex.pc and <libdir>/cmake/Orvex/: for clients' builds
#   <datadir>/orvex/: product profiles, the demo scenarios, tuning trees and the bundle's resources
include(CMakePackageConfigHelpers)

file(RELATIVE_PATH orvex_plugin_to_private /${CMAKE_INSTALL_LIBDIR} /${ORVEX_INSTALL_PRIVATE_LIBDIR})
file(RELATIVE_PATH orvex_bin_to_private /${CMAKE_INSTALL_BINDIR} /${ORVEX_INSTALL_PRIVATE_LIBDIR})

set(orvex_platform_targets fennick dispatch platform_log notify galdur tellix harvold corvail mirelon services jasker)

# An installed file is built with the run path it is installed with, and the build tree's folders
# of the platform libraries beside it, each relative to itself: CMake's edit of a run path at
# install time pads the built one with empty entries, which the loader takes for the working
# folder, so that a library there would be loaded.
function(orvex_run_path target installed)
  get_target_property(from ${target} BINARY_DIR)
  set(paths "${installed}")
  foreach(library ${orvex_platform_targets})
    get_target_property(to ${library} BINARY_DIR)
    file(RELATIVE_PATH relative ${from} ${to})
    if(relative STREQUAL "")
      continue()
    endif()
    list(APPEND paths "$ORIGIN/${relative}")
  endforeach()
  list(JOIN paths ":" run_path)
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${run_path}")
endfunction()

foreach(library ${orvex_platform_targets})
  orvex_run_path(${library} "$ORIGIN")
endforeach()
install(TARGETS ${orvex_platform_targets} LIBRARY DESTINATION ${ORVEX_INSTALL_PRIVATE_LIBDIR})

orvex_run_path(orvex "$ORIGIN/${orvex_plugin_to_private}")
install(TARGETS orvex LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

orvex_run_path(orvex-host "$ORIGIN/${orvex_bin_to_private}")
install(TARGETS orvex-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The clients' header, with what it includes beside it (found relative to the header itself).
install(TARGETS orvex_public_headers EXPORT OrvexTargets)
install(FILES ${PROJECT_SOURCE_DIR}/include/orvex/OrvexPlugInProperties.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvex)
install(FILES ${PROJECT_SOURCE_DIR}/platform/corvail/FourCC.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvex/corvail)
set_target_properties(orvex_public_headers PROPERTIES EXPORT_NAME headers)
install(EXPORT OrvexTargets NAMESPACE Orvex:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvex)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OrvexConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/OrvexConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvex
  PATH_VARS CMAKE_INSTALL_LIBDIR ORVEX_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrvexConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/OrvexConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/OrvexConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvex)
# Relocatable: the prefix is found from the file's own folder, wherever the install put it.
file(RELATIVE_PATH orvex_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" orvex_pc_to_prefix "${orvex_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/orvex.pc.in ${CMAKE_CURRENT_BINARY_DIR}/orvex.pc.configured @ONLY)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/orvex.pc INPUT ${CMAKE_CURRENT_BINARY_DIR}/orvex.pc.configured)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/orvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# What orvex-host plays and the plug-in reads, under <datadir>/orvex.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/products/ DESTINATION ${ORVEX_INSTALL_DATADIR}/products
  FILES_MATCHING PATTERN "*.json" PATTERN "tunings" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/products/tunings/ DESTINATION ${ORVEX_INSTALL_DATADIR}/tunings)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/scenarios/ DESTINATION ${ORVEX_INSTALL_DATADIR}/scenarios
  FILES_MATCHING PATTERN "*.json" PATTERN "e2e" EXCLUDE)
# Of the end-to-end scenarios, the families' accessory runs the README names; the rest are the
# tests' own.
install(FILES ${PROJECT_SOURCE_DIR}/scenarios/e2e/family_bluetooth.json ${PROJECT_SOURCE_DIR}/scenarios/e2e/tablet_accessories.json
  ${PROJECT_SOURCE_DIR}/scenarios/e2e/phone_accessories.json DESTINATION ${ORVEX_INSTALL_DATADIR}/scenarios/e2e)
install(FILES ${PROJECT_SOURCE_DIR}/resources/Localizable.strings DESTINATION ${ORVEX_INSTALL_DATADIR}/Resources)
