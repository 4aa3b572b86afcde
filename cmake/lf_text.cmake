# kestrium_lf_copy(in out): writes in's text to out with each CR LF made LF, rewriting out only
# when that changes it. Text embedded in the program goes through this, so that its bytes do
# not depend on the line ends a checkout gave the source (Git for Windows writes CR LF).
function(kestrium_lf_copy in out)
    file(READ ${in} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    if(EXISTS ${out})
        file(READ ${out} old)
        if(old STREQUAL text)
            return()
        endif()
    endif()
    file(WRITE ${out} "${text}")
endfunction()
