# The Windows build's tests run under Wine: every test program goes through wine_run.sh, which
# keeps a Wine prefix of its own in the build tree and finds the Qt and MinGW DLLs through
# WINEPATH. The Qt prefix is the first of KESTRIUM_WINDOWS_PREFIXES.
list(GET KESTRIUM_WINDOWS_PREFIXES 0 kestrium_qt_prefix)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
    OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(gcc_runtime_dir ${libgcc} DIRECTORY)

# Wine sees the host's / as drive Z:.
set(wine_path "")
foreach(dir ${kestrium_qt_prefix}/bin ${gcc_runtime_dir} /usr/x86_64-w64-mingw32/lib)
    string(REPLACE "/" "\\" dir "Z:${dir}")
    list(APPEND wine_path "${dir}")
endforeach()
list(JOIN wine_path ";" WINE_PATH)
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
set(KESTRIUM_WINE_RUN ${CMAKE_BINARY_DIR}/wine_run.sh)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine_run.sh.in ${KESTRIUM_WINE_RUN} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRIUM_WINE_RUN})

# The test programs find Qt's plug-ins (offscreen, svg) through a qt.conf beside them.
foreach(dir ${CMAKE_BINARY_DIR}/tests ${CMAKE_BINARY_DIR}/tests/windows)
    file(WRITE ${dir}/qt.conf "[Paths]\nPrefix=Z:${kestrium_qt_prefix}\n")
endforeach()
