# cp_add_fuzzer(NAME SOURCES file... LIBS target... [SEEDS folder...]): a libFuzzer target in
# build/fuzz/. Only with CP_FUZZ=ON and clang.
# Its seed corpus is read where it lies: the folder fuzz/corpus/NAME beside the calling
# CMakeLists.txt, for inputs of the target's own, and the SEEDS folders (paths from the top
# folder), the tests' own fixtures rather than copies of them. build/fuzz/NAME.seeds lists them,
# one a line, for ./dev fuzz.
function(cp_add_fuzzer name)
    if(NOT CP_FUZZ)
        return()
    endif()
    cmake_parse_arguments(F "" "" "SOURCES;LIBS;SEEDS" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    set(seeds "")
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
        list(APPEND seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
    endif()
    foreach(folder IN LISTS F_SEEDS)
        if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
            message(FATAL_ERROR "cp_add_fuzzer(${name}): no seed folder ${folder}")
        endif()
        list(APPEND seeds ${PROJECT_SOURCE_DIR}/${folder})
    endforeach()
    list(JOIN seeds "\n" lines)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.seeds "${lines}\n")
endfunction()
