# Run as a script after JUCE's LV2 helper has written the bundle's metadata:
#   cmake -DBUNDLE=<path to Lumvarella.lv2> -DLV2_URI=<the plug-in's URI> -P MendLv2Metadata.cmake
#
# JUCE 7.0.5 writes a few statements that lv2_validate rejects and an author
# with empty addresses (read as the bundle's own dsp.ttl). Each is mended here
# by an exact replacement; a replacement that no longer finds its text stops
# the build, so a different JUCE is noticed rather than shipped unmended.

function (replace_exactly file_text from to)
    string (FIND "${${file_text}}" "${from}" at)

    if (at EQUAL -1)
        message (FATAL_ERROR "JUCE no longer writes \"${from}\"; look at the LV2 metadata again")
    endif()

    string (REPLACE "${from}" "${to}" mended "${${file_text}}")
    set (${file_text} "${mended}" PARENT_SCOPE)
endfunction()

# The author is the company by name; it has no public address to give.
# doap:maintainer and doap:release belong to a doap:Project.
file (READ "${BUNDLE}/dsp.ttl" dsp)
replace_exactly (dsp "\ta lv2:Plugin ;\n\tdoap:name" "\ta lv2:Plugin , doap:Project ;\n\tdoap:name")
replace_exactly (dsp "\t\tfoaf:homepage <> ;\n" "")
replace_exactly (dsp "\t\tfoaf:mbox <> ;\n" "")
file (WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

# noUserResize is a feature and opts:interface extension data: each only in its own list.
file (READ "${BUNDLE}/ui.ttl" ui)
replace_exactly (ui "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\topts:interface ,\n\t\tui:resize ;")
replace_exactly (ui "\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;" "\t\tui:noUserResize ,\n\t\topts:options ;")
file (WRITE "${BUNDLE}/ui.ttl" "${ui}")

# The Default preset names its program through a property of the plug-in's own, declared here.
file (READ "${BUNDLE}/manifest.ttl" manifest)
replace_exactly (manifest "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
                 "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n\n<${LV2_URI}:Program>\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n\trdfs:range xsd:int .\n")
file (WRITE "${BUNDLE}/manifest.ttl" "${manifest}")
