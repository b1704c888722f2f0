# LUMVARELLA_SANITIZER=address  -> AddressSanitizer with UndefinedBehaviorSanitizer
# LUMVARELLA_SANITIZER=thread   -> ThreadSanitizer
set (LUMVARELLA_SANITIZER "" CACHE STRING "Sanitizer build: empty, address or thread")

if (LUMVARELLA_SANITIZER STREQUAL "address")
    set (sanitizer_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif (LUMVARELLA_SANITIZER STREQUAL "thread")
    set (sanitizer_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif (NOT LUMVARELLA_SANITIZER STREQUAL "")
    message (FATAL_ERROR "LUMVARELLA_SANITIZER must be empty, address or thread")
endif()

if (sanitizer_flags)
    add_compile_options (${sanitizer_flags})
    add_link_options (${sanitizer_flags})
endif()
