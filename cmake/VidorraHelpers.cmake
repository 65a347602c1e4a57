# Small helpers shared by every CMakeLists.txt of the tree.

set(VIDORRA_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(vidorra_add_optional_subdirectory dir)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
        add_subdirectory(${dir})
    endif()
endfunction()

# vidorra_add_gtest(TARGET name SOURCES ... LIBS ... [SERIAL] [LABELS ...])
# One test program; its cases are discovered by CTest. SERIAL keeps the cases
# from running beside other tests (input injection, focus, sound server).
function(vidorra_add_gtest)
    cmake_parse_arguments(T "SERIAL" "TARGET" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT T_SOURCES)
        return()
    endif()
    add_executable(${T_TARGET} ${T_SOURCES})
    target_link_libraries(${T_TARGET} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    # The test files spend most of their compile time parsing GoogleTest and
    # Qt; each test program parses them once. Programs on the recorder's test
    # support have Qt's modules, the others only GoogleTest.
    if("vidorra_testsupport" IN_LIST T_LIBS OR "addinkit_testing" IN_LIST T_LIBS)
        target_precompile_headers(${T_TARGET} PRIVATE ${VIDORRA_CMAKE_DIR}/pch/TestQt.h)
    else()
        target_precompile_headers(${T_TARGET} PRIVATE ${VIDORRA_CMAKE_DIR}/pch/TestCommon.h)
    endif()
    # A test program spends its time waiting for the code under test, which
    # keeps its optimisation; its own code compiles at twice the speed without.
    target_compile_options(${T_TARGET} PRIVATE $<$<CONFIG:Debug>:-O0>)
    # Lets ccache see which precompiled header a file was built with.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${T_TARGET} PRIVATE -fpch-preprocess)
    endif()
    set(props TIMEOUT 300)
    if(T_SERIAL)
        # test.sh runs the "serial" tests one after another on a desktop of
        # their own, beside the others.
        list(APPEND props RUN_SERIAL TRUE)
        list(APPEND T_LABELS serial)
    endif()
    if(T_LABELS)
        list(APPEND props LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${T_TARGET}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${props})
endfunction()

# vidorra_add_test_directory(PREFIX name DIR dir LIBS ...)
# Builds the tests of a directory: files ending in "Test.cpp" form one program,
# files ending in "SerialTest.cpp" a second one whose cases run alone.
function(vidorra_add_test_directory)
    cmake_parse_arguments(T "" "PREFIX;DIR" "LIBS" ${ARGN})
    if(NOT VIDORRA_BUILD_TESTS OR NOT IS_DIRECTORY ${T_DIR})
        return()
    endif()
    file(GLOB all CONFIGURE_DEPENDS ${T_DIR}/*Test.cpp)
    file(GLOB serial CONFIGURE_DEPENDS ${T_DIR}/*SerialTest.cpp)
    file(GLOB support CONFIGURE_DEPENDS ${T_DIR}/support/*.cpp ${T_DIR}/support/*.h)
    set(parallel ${all})
    if(serial)
        list(REMOVE_ITEM parallel ${serial})
    endif()
    if(parallel)
        vidorra_add_gtest(TARGET ${T_PREFIX}_tests SOURCES ${parallel} ${support} LIBS ${T_LIBS})
    endif()
    if(serial)
        vidorra_add_gtest(TARGET ${T_PREFIX}_serial_tests SOURCES ${serial} ${support} LIBS ${T_LIBS} SERIAL)
    endif()
endfunction()
