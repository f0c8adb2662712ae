# SPDX-License-Identifier: Apache-2.0
# Side files for tests: the test area.ini (texts that name their numbers, regions of the
# delivered file) and the paths of the delivered files. Link quellmark_test_side_files.
add_library(quellmark_test_side_file_texts STATIC
    "${CMAKE_CURRENT_LIST_DIR}/test_side_file_texts.cpp")
quellmark_target(quellmark_test_side_file_texts)
set_target_properties(quellmark_test_side_file_texts PROPERTIES AUTOMOC OFF)
target_include_directories(quellmark_test_side_file_texts PUBLIC ${PROJECT_SOURCE_DIR})

add_executable(quellmark_make_test_area_ini "${CMAKE_CURRENT_LIST_DIR}/make_test_area_ini.cpp")
quellmark_target(quellmark_make_test_area_ini)
set_target_properties(quellmark_make_test_area_ini PROPERTIES AUTOMOC OFF)
target_link_libraries(quellmark_make_test_area_ini PRIVATE quellmark_test_side_file_texts
                                                           quellmark_data)

set(_test_area_ini "${PROJECT_BINARY_DIR}/test_side_files/area.ini")
add_custom_command(
    OUTPUT "${_test_area_ini}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/test_side_files"
    COMMAND quellmark_make_test_area_ini "${PROJECT_SOURCE_DIR}/resources/area_ini.txt"
            "${_test_area_ini}"
    DEPENDS quellmark_make_test_area_ini "${PROJECT_SOURCE_DIR}/resources/area_ini.txt"
    COMMENT "Making the test area.ini"
    VERBATIM)
add_custom_target(quellmark_test_area_ini DEPENDS "${_test_area_ini}")

add_library(quellmark_test_side_files STATIC "${CMAKE_CURRENT_LIST_DIR}/test_side_files.cpp")
quellmark_target(quellmark_test_side_files)
set_target_properties(quellmark_test_side_files PROPERTIES AUTOMOC OFF)
target_link_libraries(quellmark_test_side_files PUBLIC quellmark_test_side_file_texts)
target_compile_definitions(quellmark_test_side_files PRIVATE
    QUELLMARK_TEST_AREA_INI="${_test_area_ini}"
    QUELLMARK_DELIVERED_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(quellmark_test_side_files quellmark_test_area_ini)
if(TARGET quellmark_side_files)
    add_dependencies(quellmark_test_side_files quellmark_side_files)
endif()
