# Every JUCE module the product uses is compiled once, into lumvarella_juce,
# and shared by the core library, the plug-in, the tools and the tests.
find_package (JUCE CONFIG REQUIRED)
find_package (PkgConfig REQUIRED)

# Debian strips JUCE's bundled codecs and zlib, so the system ones are linked.
set (system_codecs libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)

if (WIN32)
    # The Windows builds of scripts/windows.sh deps, linked statically in the
    # order pkg-config gives; zlib by its archive, since its .pc names the DLL.
    pkg_check_modules (LUMVARELLA_SYSTEM_CODECS REQUIRED ${system_codecs} libcurl)
    add_library (lumvarella_windows_libraries INTERFACE)
    target_include_directories (lumvarella_windows_libraries INTERFACE ${LUMVARELLA_SYSTEM_CODECS_STATIC_INCLUDE_DIRS})
    target_link_libraries (lumvarella_windows_libraries INTERFACE ${LUMVARELLA_SYSTEM_CODECS_STATIC_LDFLAGS} -l:libz.a)
    target_compile_definitions (lumvarella_windows_libraries INTERFACE CURL_STATICLIB FLAC__NO_DLL)
    set (system_libraries lumvarella_windows_libraries)
else()
    find_package (CURL REQUIRED)
    pkg_check_modules (LUMVARELLA_SYSTEM_CODECS REQUIRED IMPORTED_TARGET ${system_codecs} zlib)
    set (system_libraries PkgConfig::LUMVARELLA_SYSTEM_CODECS CURL::libcurl)
endif()

add_library (lumvarella_juce STATIC)

target_link_libraries (lumvarella_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_cryptography
    PUBLIC
        juce::juce_recommended_config_flags
        ${system_libraries})

target_compile_definitions (lumvarella_juce
    PUBLIC
        JUCE_USE_CURL=1
        JUCE_WEB_BROWSER=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_PLUGINHOST_VST3=1      # the tests load the built plug-in as a host would
        JUCE_PLUGINHOST_LV2=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# Re-export the modules' include paths and definitions without their sources,
# so nothing that links this library compiles JUCE again.
target_include_directories (lumvarella_juce
    INTERFACE $<TARGET_PROPERTY:lumvarella_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions (lumvarella_juce
    INTERFACE $<TARGET_PROPERTY:lumvarella_juce,COMPILE_DEFINITIONS>)
