# SPDX-License-Identifier: Apache-2.0
# The window on a simulated reader: the fixture of the workflow tests.
if(TARGET quellmark_app AND TARGET quellmark_test_sim_fixture AND TARGET quellmark_test_dialog_driver)
    add_library(quellmark_test_workflow_fixture STATIC "${CMAKE_CURRENT_LIST_DIR}/workflow_fixture.cpp")
    quellmark_target(quellmark_test_workflow_fixture)
    target_link_libraries(quellmark_test_workflow_fixture PUBLIC
        quellmark_app quellmark_test_sim_fixture quellmark_test_dialog_driver
        quellmark_test_side_files GTest::gtest)
endif()
