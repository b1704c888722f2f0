# Each folder of the product is a static library named lumvarella_<folder>
# that links only the folders it may use, so the dependencies run one way:
#   editor -> engine -> host -> service -> storage, with style beside editor.
#
# A library's include root holds nothing but a link to its own folder, so a
# source sees the headers of its own folder and of the libraries it links, and
# an #include of any other folder fails to compile.
function (lumvarella_add_include_root target folder)
    set (root "${CMAKE_BINARY_DIR}/include-roots/${folder}")
    file (MAKE_DIRECTORY "${root}")
    file (CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${folder}" SYMBOLIC)
    target_include_directories (${target} PUBLIC "${root}")
endfunction()

function (lumvarella_add_folder_library folder)
    cmake_parse_arguments (PARSE_ARGV 1 arg "" "" "SOURCES;USES")

    set (target "lumvarella_${folder}")
    add_library (${target} STATIC ${arg_SOURCES})
    lumvarella_add_include_root (${target} ${folder})
    target_link_libraries (${target}
        PUBLIC ${arg_USES} lumvarella_juce
        PRIVATE juce::juce_recommended_warning_flags)
endfunction()
