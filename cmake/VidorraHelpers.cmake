# Small helpers shared by every CMakeLists.txt of the tree.

set(VIDORRA_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(vidorra_add_optional_subdirectory dir)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
        add_subdirectory(${dir})
    endif()
endfunction()

# The compile options of a test program's own code. The code under test keeps
# the sanitizers (its libraries are built with them, and the program links
# their run-time); the test code itself compiles at twice the speed without
# their instrumentation and at -O0: a test program spends its time waiting
# for the code under test. QtTest's source and build folder macros differ
# from folder to folder and would keep one precompiled header from serving
# every test program; the tests do not look up test data through them.
function(vidorra_test_compile_options target)
    if(VIDORRA_SANITIZE)
        get_target_property(options ${target} COMPILE_OPTIONS)
        list(REMOVE_ITEM options -fsanitize=address,undefined -fno-sanitize-recover=undefined)
        set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${options})
    endif()
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0> -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
    # Lets ccache see which precompiled header a file was built with.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -fpch-preprocess)
    endif()
endfunction()

# vidorra_unity_build(target sources...): the target's files are compiled a
# few at a time, as one. Loading the precompiled header (or parsing the same
# headers) is most of a file's compile time, and a batch loads it once.
function(vidorra_unity_build target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # GCC takes the files of a batch for headers and warns of every type in an
    # anonymous namespace that a class uses, which each file's own types are.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    # Xlib's macros (None, Status, CursorShape...) would reach the files
    # compiled after one that includes it.
    foreach(source IN LISTS ARGN)
        if(source MATCHES "\\.cpp$")
            file(STRINGS ${source} xlib REGEX "#include <X11/")
            if(xlib)
                set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endif()
    endforeach()
endfunction()

# vidorra_mocs_without_pch(target...): AUTOMOC compiles the moc code of a
# target's headers in a file of its own. The targets' classes with signals
# are in their .cpp files (which include their moc code), so that file is
# empty, and loading the precompiled header was all of its compile time
# (two to three seconds for the test programs' one).
function(vidorra_mocs_without_pch)
    foreach(target ${ARGN})
        get_target_property(dir ${target} BINARY_DIR)
        set_source_files_properties(${dir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endforeach()
endfunction()

# vidorra_recorder_pch([WIDGETS] target...): the targets (programs and
# libraries on Qt built with the recorder's options) share the precompiled
# header of the recorder's libraries: parsing Qt was most of their files'
# compile time. A header is used only with the Qt modules' macros it was
# built with: WIDGETS takes the one built for Qt's widgets alone, for the
# targets without Qt's network and multimedia modules.
function(vidorra_recorder_pch)
    cmake_parse_arguments(P "WIDGETS" "" "" ${ARGN})
    set(holder vidorra_pch)
    if(P_WIDGETS)
        set(holder vidorra_pch_widgets)
    endif()
    if(TARGET ${holder})
        foreach(target ${P_UNPARSED_ARGUMENTS})
            target_precompile_headers(${target} REUSE_FROM ${holder})
        endforeach()
    endif()
endfunction()

# The test files spend most of their compile time parsing GoogleTest and Qt.
# Every test program of a kind uses the one precompiled header of a small
# program made for it: "Qt" for the programs on the recorder's test support
# (GoogleTest, QtTest and the Qt classes most tests use), "Common" for the
# others (GoogleTest and the standard library).
function(vidorra_test_pch_holder kind out)
    set(holder vidorra_test_pch_${kind})
    if(NOT TARGET ${holder})
        set(source ${CMAKE_BINARY_DIR}/${holder}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
        add_executable(${holder} ${source})
        target_link_libraries(${holder} PRIVATE GTest::gtest GTest::gmock)
        if(kind STREQUAL "Qt")
            target_link_libraries(${holder} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Multimedia Qt6::Test)
        endif()
        target_precompile_headers(${holder} PRIVATE ${VIDORRA_CMAKE_DIR}/pch/Test${kind}.h)
        vidorra_test_compile_options(${holder})
        vidorra_mocs_without_pch(${holder})
    endif()
    set(${out} ${holder} PARENT_SCOPE)
endfunction()

# vidorra_add_gtest(TARGET name SOURCES ... LIBS ... [SERIAL] [LABELS ...])
# One test program; its cases are discovered by CTest. SERIAL gives each case
# a desktop of its own while it runs (input injection, focus, sound server).
function(vidorra_add_gtest)
    cmake_parse_arguments(T "SERIAL" "TARGET" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT T_SOURCES)
        return()
    endif()
    add_executable(${T_TARGET} ${T_SOURCES})
    target_link_libraries(${T_TARGET} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    if("vidorra_testsupport" IN_LIST T_LIBS OR "addinkit_testing" IN_LIST T_LIBS)
        vidorra_test_pch_holder(Qt holder)
        target_precompile_headers(${T_TARGET} REUSE_FROM ${holder})
    elseif("Qt6::Test" IN_LIST T_LIBS)
        # Qt's modules of its own: a header of its own, as position
        # independent code like Qt's.
        target_precompile_headers(${T_TARGET} PRIVATE ${VIDORRA_CMAKE_DIR}/pch/TestCommon.h)
    else()
        vidorra_test_pch_holder(Common holder)
        target_precompile_headers(${T_TARGET} REUSE_FROM ${holder})
    endif()
    vidorra_test_compile_options(${T_TARGET})
    vidorra_mocs_without_pch(${T_TARGET})
    vidorra_unity_build(${T_TARGET} ${T_SOURCES})
    set(props TIMEOUT 300)
    if(T_SERIAL)
        # Each "serial" test needs a desktop to itself: test.sh starts a few
        # beside the one the others share, CTest hands each test a free one
        # (the resource "desktops") and scripts/on-desktop runs it there.
        list(APPEND props RESOURCE_GROUPS desktops:1)
        list(APPEND T_LABELS serial)
        set_property(TARGET ${T_TARGET} PROPERTY CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/on-desktop)
    endif()
    if(T_LABELS)
        list(APPEND props LABELS "${T_LABELS}")
    endif()
    # NO_PRETTY_VALUES: a parameter's own name ends the test's name. With
    # pretty values, a named parameter left GoogleTest's "  # GetParam() = ..."
    # comment in the name, and CTest, which reads a name up to its first space
    # back from its file of test times, never learned how long those tests take.
    gtest_discover_tests(${T_TARGET}
        NO_PRETTY_VALUES
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${props})
endfunction()

# vidorra_run_alone(TESTS name...)
# Serial tests that load the recorder to its limits within fixed times: CTest
# starts each only when no other serial test runs on another desktop (the
# others, run by a second CTest, go on). Names are CTest's ("Suite.Case") of
# programs added in the same directory; CTest ignores a name no program lists.
function(vidorra_run_alone)
    cmake_parse_arguments(T "" "" "TESTS" ${ARGN})
    if(NOT VIDORRA_BUILD_TESTS OR NOT T_TESTS)
        return()
    endif()
    string(MD5 key "${T_TESTS}")
    set(file ${CMAKE_CURRENT_BINARY_DIR}/run_alone_${key}.cmake)
    list(JOIN T_TESTS " " names)
    file(CONFIGURE OUTPUT ${file} CONTENT "set_tests_properties(${names} PROPERTIES RUN_SERIAL ON)\n")
    # Read after the lists of discovered tests that the directory added before.
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# vidorra_sort_by_file_name(list_variable): sorts the paths by file name.
function(vidorra_sort_by_file_name var)
    set(keyed)
    foreach(path ${${var}})
        get_filename_component(name ${path} NAME)
        list(APPEND keyed "${name}|${path}")
    endforeach()
    list(SORT keyed)
    list(TRANSFORM keyed REPLACE "^[^|]*[|]" "")
    set(${var} ${keyed} PARENT_SCOPE)
endfunction()

# vidorra_add_test_directory(PREFIX name DIR dir... LIBS ...)
# Builds the tests of one or more directories: files ending in "Test.cpp" form
# one program, files ending in "SerialTest.cpp" a second one whose cases each
# have a desktop to themselves; each directory's support/ goes into both.
function(vidorra_add_test_directory)
    cmake_parse_arguments(T "" "PREFIX" "DIR;LIBS" ${ARGN})
    if(NOT VIDORRA_BUILD_TESTS)
        return()
    endif()
    set(all)
    set(serial)
    set(support)
    foreach(dir ${T_DIR})
        if(IS_DIRECTORY ${dir})
            file(GLOB found CONFIGURE_DEPENDS ${dir}/*Test.cpp)
            list(APPEND all ${found})
            file(GLOB found CONFIGURE_DEPENDS ${dir}/*SerialTest.cpp)
            list(APPEND serial ${found})
            file(GLOB found CONFIGURE_DEPENDS ${dir}/support/*.cpp ${dir}/support/*.h)
            list(APPEND support ${found})
        endif()
    endforeach()
    # The files of several directories in the order of their names, as one
    # directory's are: the program's unity batches do not depend on the folders.
    vidorra_sort_by_file_name(all)
    vidorra_sort_by_file_name(serial)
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
