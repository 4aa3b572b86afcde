# kestrium_missing(out "VAR|what it is (package)" ...): sets out to a comma-separated list of the
# "what" of every VAR that a find_* call left unset, or that points at a path that does not exist,
# and to the empty text when nothing is missing.
function(kestrium_missing out)
    set(missing)
    foreach(entry IN LISTS ARGN)
        string(FIND "${entry}" "|" bar)
        string(SUBSTRING "${entry}" 0 ${bar} var)
        math(EXPR bar "${bar} + 1")
        string(SUBSTRING "${entry}" ${bar} -1 what)
        if(NOT ${var} OR NOT EXISTS "${${var}}")
            list(APPEND missing "${what}")
        endif()
    endforeach()
    list(JOIN missing ", " missing)
    set(${out} "${missing}" PARENT_SCOPE)
endfunction()
