# The AAX plug-in, built when the build has the SDK and JUCE's AAX wrapper
# compiles for the target (Windows). Its entry point is host/aax/, which
# compiles JUCE's unchanged wrapper; JUCE's own AAX translation unit is not
# part of it.
if (NOT (WIN32 AND LUMVARELLA_AAX_SDK_DIR))
    return()
endif()

# The rest of the SDK's library: registration, GUI, descriptors, exports.
file (GLOB aax_plugin_library_sources "${LUMVARELLA_AAX_SDK_DIR}/Libs/AAXLibrary/source/*.cpp")
get_target_property (aax_host_processor_sources lumvarella_aax_sdk SOURCES)
list (REMOVE_ITEM aax_plugin_library_sources ${aax_host_processor_sources})
list (APPEND aax_plugin_library_sources "${LUMVARELLA_AAX_SDK_DIR}/Interfaces/ACF/CACFClassFactory.cpp")

add_library (lumvarella_aax_plugin_library STATIC ${aax_plugin_library_sources})
target_link_libraries (lumvarella_aax_plugin_library PUBLIC lumvarella_aax_sdk)
target_compile_options (lumvarella_aax_plugin_library PRIVATE -w)

# Debian's copy of JUCE's setting check turns AAX off; upstream's copy is put
# ahead of it for this plug-in only. The wrapper includes that header by a
# relative path, so the folders it comes from are mirrored with links, and the
# one header links to upstream's copy.
set (LUMVARELLA_JUCE_UPSTREAM_SETTING_CHECK "${LUMVARELLA_AAX_SDK_PATH}/../juce-7.0.5-plugin-client/juce_CheckSettingMacros.h"
     CACHE FILEPATH "Upstream JUCE 7.0.5's juce_CheckSettingMacros.h")
get_filename_component (upstream_setting_check "${LUMVARELLA_JUCE_UPSTREAM_SETTING_CHECK}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")

if (NOT EXISTS "${upstream_setting_check}")
    message (FATAL_ERROR "The AAX plug-in needs upstream's juce_CheckSettingMacros.h: none at ${upstream_setting_check}")
endif()

set (client_mirror "${CMAKE_BINARY_DIR}/aax-juce-client")
set (juce_client "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
file (GLOB client_files RELATIVE "${juce_client}" "${juce_client}/juce_audio_plugin_client.h"
      "${juce_client}/AAX/*" "${juce_client}/utility/*")

foreach (file IN LISTS client_files)
    set (link "${client_mirror}/juce_audio_plugin_client/${file}")
    set (target "${juce_client}/${file}")

    if (file STREQUAL "utility/juce_CheckSettingMacros.h")
        set (target "${upstream_setting_check}")
    endif()

    get_filename_component (link_folder "${link}" DIRECTORY)
    file (MAKE_DIRECTORY "${link_folder}")
    file (CREATE_LINK "${target}" "${link}" SYMBOLIC)
endforeach()

add_library (Lumvarella_AAX MODULE "${CMAKE_SOURCE_DIR}/host/aax/AaxPluginEntry.cpp"
                                   "${CMAKE_SOURCE_DIR}/plugin/exports/AAX.def")
target_include_directories (Lumvarella_AAX BEFORE PRIVATE "${client_mirror}")
target_include_directories (Lumvarella_AAX PRIVATE $<TARGET_PROPERTY:Lumvarella,INCLUDE_DIRECTORIES>)
target_link_libraries (Lumvarella_AAX PRIVATE Lumvarella lumvarella_host lumvarella_aax_plugin_library)
_juce_add_plugin_definitions (Lumvarella_AAX PRIVATE AAX)

# SDK 2.9.0 no longer has three reserved stem formats that JUCE 7.0.5 lists;
# they become formats the wrapper does not list otherwise.
target_compile_definitions (Lumvarella_AAX PRIVATE
    JucePlugin_AAXDisableAudioSuite=1
    JucePlugin_AAXLibs_path=""
    AAX_eStemFormat_Reserved_1=AAX_eStemFormat_5_0_2
    AAX_eStemFormat_Reserved_2=AAX_eStemFormat_5_1_2
    AAX_eStemFormat_Reserved_3=AAX_eStemFormat_5_0_4)
target_compile_options (Lumvarella_AAX PRIVATE -Wno-multichar -Wno-unknown-pragmas)

# A host finds the plug-in as a bundle folder whose x64 binary is a DLL.
set_target_properties (Lumvarella_AAX PROPERTIES
    OUTPUT_NAME Lumvarella
    PREFIX ""
    SUFFIX ".aaxplugin"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/Lumvarella_artefacts/AAX/Lumvarella.aaxplugin/Contents/x64")
