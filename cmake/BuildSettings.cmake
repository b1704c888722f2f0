# Service addresses and the credential key are build settings. The defaults
# point at the local service (standin/) on its default loopback ports; an
# environment variable of the same name overrides each address at run time.
set (LUMVARELLA_API_BASE_URL "http://127.0.0.1:8470/api"
     CACHE STRING "Base address of the service API (ends in /api)")
set (LUMVARELLA_STORAGE_BASE_URL "http://127.0.0.1:8471/storage/"
     CACHE STRING "Base address of the converted-audio storage (ends in /storage/)")
set (LUMVARELLA_UPDATE_MANIFEST_URL "http://127.0.0.1:8470/plugins/version.txt"
     CACHE STRING "Address of the published-version manifest")
set (LUMVARELLA_DOWNLOAD_PAGE_URL "http://127.0.0.1:8470/plugin/"
     CACHE STRING "Address of the download page offered with a new version")
set (LUMVARELLA_CREDENTIAL_KEY "lumvarella_remembered_sign_in_secret"
     CACHE STRING "Blowfish key of the stored credentials: 36 lower-case letters or underscores")

string (LENGTH "${LUMVARELLA_CREDENTIAL_KEY}" key_length)
if (NOT key_length EQUAL 36 OR NOT LUMVARELLA_CREDENTIAL_KEY MATCHES "^[a-z_]+$")
    message (FATAL_ERROR "LUMVARELLA_CREDENTIAL_KEY must be 36 lower-case letters or underscores")
endif()

configure_file ("${CMAKE_CURRENT_LIST_DIR}/LumvarellaBuildSettings.h.in"
                "${CMAKE_BINARY_DIR}/generated/LumvarellaBuildSettings.h" @ONLY)

# Only the folders that read a build setting link this.
add_library (lumvarella_build_settings INTERFACE)
target_include_directories (lumvarella_build_settings INTERFACE "${CMAKE_BINARY_DIR}/generated")
