# The plug-in itself is thin: the wrappers and the entry point, which brings the
# product's libraries (and with them the precompiled JUCE modules).
set (LUMVARELLA_LV2_URI "https://lumvarella.invalid/plugin")   # an identifier only; .invalid is never a real host

# The AAX plug-in is not one of JUCE's formats here: see cmake/AaxPlugin.cmake.
if (WIN32)
    set (plugin_formats VST3 Standalone)
else()
    set (plugin_formats VST3 LV2 Standalone)
endif()
juce_add_plugin (Lumvarella
    PRODUCT_NAME "Lumvarella"
    COMPANY_NAME "Lumvarella"
    PLUGIN_NAME "Lumvarella"
    DESCRIPTION "Turns recorded speech into another voice"
    VERSION "${PROJECT_VERSION}"
    PLUGIN_MANUFACTURER_CODE Lumv
    PLUGIN_CODE Lumv
    FORMATS ${plugin_formats}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    NEEDS_CURL TRUE
    NEEDS_WEB_BROWSER FALSE
    LV2URI "${LUMVARELLA_LV2_URI}"
    AAX_IDENTIFIER com.lumvarella.plugin
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Debian's JUCE ignores LV2URI, so the URI is also given directly.
target_compile_definitions (Lumvarella PUBLIC
    JucePlugin_LV2URI="${LUMVARELLA_LV2_URI}"
    JUCE_VST3_CAN_REPLACE_VST2=0)

target_link_libraries (Lumvarella PRIVATE lumvarella_plugin_entry)

# A plug-in binary exports its format's entry points and nothing else, so two
# plug-ins built on JUCE (or both formats of this one) in one host never bind
# to each other's copy of it.
if (CMAKE_SYSTEM_NAME STREQUAL "Linux")
    foreach (format VST3 LV2)
        set (export_map "${CMAKE_SOURCE_DIR}/plugin/exports/${format}.map")
        target_link_options (Lumvarella_${format} PRIVATE
            "LINKER:--version-script=${export_map}"
            "LINKER:--exclude-libs,ALL")
        set_property (TARGET Lumvarella_${format} APPEND PROPERTY LINK_DEPENDS "${export_map}")
    endforeach()
endif()

# The LV2 entry point is the project's own, in front of JUCE's.
if (TARGET Lumvarella_LV2)
    target_sources (Lumvarella_LV2 PRIVATE "${CMAKE_SOURCE_DIR}/plugin/Lv2Entry.cpp")
    target_compile_definitions (Lumvarella_LV2 PRIVATE lv2_descriptor=juceLv2Descriptor)

    # After JUCE's own step, which writes the metadata from the built plug-in.
    add_custom_command (TARGET Lumvarella_LV2 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=$<GENEX_EVAL:$<TARGET_PROPERTY:Lumvarella_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
                "-DLV2_URI=${LUMVARELLA_LV2_URI}" -P "${CMAKE_SOURCE_DIR}/cmake/MendLv2Metadata.cmake"
        VERBATIM)
endif()

include (AaxPlugin)
