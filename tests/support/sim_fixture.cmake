# SPDX-License-Identifier: Apache-2.0
# The simulated reader on a pseudo-terminal, for protocol and workflow tests.
if(TARGET quellmark_sim)
    add_library(quellmark_test_sim_fixture STATIC "${CMAKE_CURRENT_LIST_DIR}/sim_fixture.cpp")
    quellmark_target(quellmark_test_sim_fixture)
    target_link_libraries(quellmark_test_sim_fixture PUBLIC quellmark_sim quellmark_protocol GTest::gtest)
endif()
