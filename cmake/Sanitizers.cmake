# LUMVARELLA_SANITIZER=address  -> AddressSanitizer with UndefinedBehaviorSanitizer
# LUMVARELLA_SANITIZER=thread   -> ThreadSanitizer
# LUMVARELLA_SANITIZER=fuzzer   -> instrumented for libFuzzer (clang), with AddressSanitizer
#                                  and UndefinedBehaviorSanitizer; builds the fuzz targets
set (LUMVARELLA_SANITIZER "" CACHE STRING "Sanitizer build: empty, address, thread or fuzzer")

if (LUMVARELLA_SANITIZER STREQUAL "address")
    set (sanitizer_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif (LUMVARELLA_SANITIZER STREQUAL "thread")
    set (sanitizer_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif (LUMVARELLA_SANITIZER STREQUAL "fuzzer")
    if (NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message (FATAL_ERROR "The fuzz targets need clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
    endif()
    set (sanitizer_flags -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif (NOT LUMVARELLA_SANITIZER STREQUAL "")
    message (FATAL_ERROR "LUMVARELLA_SANITIZER must be empty, address, thread or fuzzer")
endif()

if (sanitizer_flags)
    add_compile_options (${sanitizer_flags})
    add_link_options (${sanitizer_flags})
endif()
