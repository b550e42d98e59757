# cmake -DLIBRARY=path -P ExportedSymbols.cmake: fails unless the library defines exactly the
# calls of link/termlink.h for others to bind to, so nothing of its insides (not even a template
# of the C++ library it instantiates) becomes part of what programs may link against.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected GetTabConectados Inet_NtoA bGetTermInfo bReceiveBarcode bSendDisplayMsg bSendProdNotFound bSendProdPrice
    bTerminate dll_version tc_startserver vInitialize)
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "libtermlink.so exports ${names}\nexpected ${expected}")
endif()
