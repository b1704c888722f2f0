# What `cmake --install` and the Debian package put where, under the prefix
# (/usr for the package): the plug-in formats in the folders hosts search,
# the programs in bin/, the Standalone's desktop entry and icon, the licences.
# Linux only; the Windows installer is made by scripts/windows.sh package.
if (NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT LUMVARELLA_BUILD_PLUGIN)
    return()
endif()

foreach (format VST3 LV2)
    string (TOLOWER "${format}" folder)
    install (DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Lumvarella_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
             DESTINATION "lib/${folder}"
             USE_SOURCE_PERMISSIONS)
endforeach()

# The Standalone is named apart from the command-line tool: the two would
# otherwise differ only in case.
install (PROGRAMS "$<TARGET_FILE:Lumvarella_Standalone>" DESTINATION bin RENAME lumvarella-standalone)
install (TARGETS lumvarella lumvarella-standin RUNTIME DESTINATION bin)

install (FILES resources/lumvarella.desktop DESTINATION share/applications)
install (FILES resources/images/lumvarella-icon.png DESTINATION share/icons/hicolor/256x256/apps RENAME lumvarella.png)
install (FILES LICENSE README.md resources/fonts/OFL.txt DESTINATION share/doc/lumvarella)

# Installed binaries are stripped; what the linker left of their symbols is
# kept beside the build, in <build>/debug/, and named by a .gnu_debuglink.
install (CODE "set (LUMVARELLA_BINARY_DIR \"${CMAKE_BINARY_DIR}\")")
install (CODE [[
    set (debug_dir "${LUMVARELLA_BINARY_DIR}/debug")
    file (MAKE_DIRECTORY "${debug_dir}")
    set (root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    file (GLOB_RECURSE binaries "${root}/bin/*" "${root}/lib/vst3/*.so" "${root}/lib/lv2/*.so")

    foreach (binary ${binaries})
        get_filename_component (name "${binary}" NAME)
        execute_process (COMMAND objcopy --only-keep-debug "${binary}" "${debug_dir}/${name}.debug"
                         COMMAND_ERROR_IS_FATAL ANY)
        execute_process (COMMAND objcopy --strip-unneeded "--add-gnu-debuglink=${debug_dir}/${name}.debug" "${binary}"
                         COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
]])

# The Debian package: scripts/package.sh runs CPack in the build folder.
set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME lumvarella)
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGE_VENDOR "Lumvarella")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "Voice conversion plug-in (VST3, LV2, Standalone) and its command-line tool")
set (CPACK_PACKAGE_DESCRIPTION
     "Turns recorded speech into another voice through a voice-conversion service. Holds the VST3 and LV2 plug-ins, the Standalone, the command-line tool lumvarella and the local stand-in service lumvarella-standin.")
set (CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_MAINTAINER "Lumvarella")
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include (CPack)
