# kestrium_add_generated_resources(target prefix qrc entries [DEPENDS file...]): writes the .qrc
# `qrc` holding `entries` (its <file> lines) under `prefix` and compiles it into target's resources.
# rcc runs here rather than by AUTORCC, so that it waits for the files the build makes first; the
# .qrc is rewritten only when it changes, so that an edit of one file rebuilds only what stands on
# it.
function(kestrium_add_generated_resources target prefix qrc entries)
    cmake_parse_arguments(PARSE_ARGV 4 arg "" "" "DEPENDS")
    file(WRITE ${qrc}.in "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n"
        "    <qresource prefix=\"${prefix}\">\n${entries}    </qresource>\n</RCC>\n")
    configure_file(${qrc}.in ${qrc} COPYONLY)
    set_property(SOURCE ${qrc} PROPERTY SKIP_AUTORCC ON)
    if(arg_DEPENDS)
        set_property(SOURCE ${qrc} APPEND PROPERTY OBJECT_DEPENDS ${arg_DEPENDS})
    endif()
    qt5_add_resources(compiled ${qrc})
    target_sources(${target} PRIVATE ${compiled})
endfunction()
