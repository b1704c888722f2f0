# The platform SDK for offline hosts, when the build is given one. Its library
# sources are built here from the given folder (nothing of it is copied into
# the project), and host/ is compiled against its headers instead of the
# stand-in in host/platform/.
set (LUMVARELLA_AAX_SDK_PATH "" CACHE PATH "An AAX SDK; when set, the host bridge is built against it")

if (LUMVARELLA_AAX_SDK_PATH)
    get_filename_component (aax_sdk "${LUMVARELLA_AAX_SDK_PATH}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")

    if (NOT EXISTS "${aax_sdk}/Interfaces/AAX.h")
        message (FATAL_ERROR "LUMVARELLA_AAX_SDK_PATH: no AAX SDK in ${aax_sdk}")
    endif()

    # The SDK's base types admit only MSVC on 64-bit Windows; MinGW builds a
    # patched copy in the build folder, never the given one.
    if (WIN32)
        get_filename_component (default_patch "${aax_sdk}/../aax-sdk-mingw.patch" ABSOLUTE)
        set (LUMVARELLA_AAX_SDK_MINGW_PATCH "${default_patch}" CACHE FILEPATH "The patch that admits MinGW to the AAX SDK")
        set (patched_sdk "${CMAKE_BINARY_DIR}/aax-sdk")
        set (patched_stamp "${patched_sdk}/.patched-from")

        if (NOT EXISTS "${patched_stamp}" OR "${aax_sdk}" IS_NEWER_THAN "${patched_stamp}")
            file (REMOVE_RECURSE "${patched_sdk}")
            file (COPY "${aax_sdk}/" DESTINATION "${patched_sdk}" NO_SOURCE_PERMISSIONS)
            execute_process (COMMAND patch -p1 --forward --quiet -i "${LUMVARELLA_AAX_SDK_MINGW_PATCH}"
                             WORKING_DIRECTORY "${patched_sdk}" RESULT_VARIABLE patch_failed)

            if (patch_failed)
                message (FATAL_ERROR "The AAX SDK copy in ${patched_sdk} does not take ${LUMVARELLA_AAX_SDK_MINGW_PATCH}")
            endif()

            file (WRITE "${patched_stamp}" "${aax_sdk}\n")
        endif()

        set (aax_sdk "${patched_sdk}")
    endif()

    set (LUMVARELLA_AAX_SDK_DIR "${aax_sdk}")   # the SDK the build compiles against

    # What the host processor and the effect-parameters base need of the library.
    set (aax_sdk_sources
        AAX_CHostProcessor AAX_IHostProcessor AAX_VController AAX_VHostProcessorDelegate AAX_VPageTable
        AAX_CACFUnknown AAX_CUIDs
        AAX_CEffectParameters AAX_IEffectParameters AAX_CParameterManager AAX_CPacketDispatcher
        AAX_CChunkDataParser AAX_CString AAX_CMutex AAX_CHostServices AAX_VHostServices
        AAX_VAutomationDelegate AAX_VTransport)
    list (TRANSFORM aax_sdk_sources PREPEND "${aax_sdk}/Libs/AAXLibrary/source/")
    list (TRANSFORM aax_sdk_sources APPEND ".cpp")

    add_library (lumvarella_aax_sdk STATIC ${aax_sdk_sources})
    target_include_directories (lumvarella_aax_sdk SYSTEM PUBLIC "${aax_sdk}/Interfaces" "${aax_sdk}/Interfaces/ACF")
    target_compile_options (lumvarella_aax_sdk PUBLIC -Wno-multichar -Wno-unknown-pragmas PRIVATE -w)
    target_compile_definitions (lumvarella_aax_sdk PUBLIC LUMVARELLA_WITH_AAX_SDK=1)

    # The SDK's smart pointer reaches an interface through a cast to a class the
    # object is not of (its way of hiding AddRef and Release), which the
    # undefined-behaviour sanitizer's vptr check reports inside the SDK's own
    # sources; everything else of the sanitizers stays on for it.
    if (LUMVARELLA_SANITIZER STREQUAL "address" OR LUMVARELLA_SANITIZER STREQUAL "fuzzer")
        target_compile_options (lumvarella_aax_sdk PRIVATE -fno-sanitize=vptr)
    endif()
endif()
