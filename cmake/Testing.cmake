# cp_add_test(NAME SOURCES file... LIBS target... [QT])
# One test executable per unit, registered with CTest. Locale and the Qt platform are pinned
# so results never depend on the machine running them. The web terminals' port is off unless a
# test opens it on a port of its own: parallel tests would all want the default one. So is the
# web console's in the Qt tests; a GoogleTest property takes one value, so the tests that start a
# program turn the console off in the program's environment.
include(GoogleTest)
function(cp_add_test name)
    cmake_parse_arguments(T "QT" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(T_QT)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LANG=C.UTF-8;TERMLINK_WEB_PORT=0;CONSULTA_CONSOLE_PORT=0"
            TIMEOUT 300)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
        gtest_discover_tests(${name}
            # One value per property: gtest_discover_tests splits a list of them into words of
            # their own. LC_ALL alone pins the locale; it wins over LANG for every category.
            PROPERTIES ENVIRONMENT "LC_ALL=C.UTF-8" ENVIRONMENT_MODIFICATION "TERMLINK_WEB_PORT=set:0" TIMEOUT 300
            DISCOVERY_TIMEOUT 60)
    endif()
endfunction()
