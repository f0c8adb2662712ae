# SPDX-License-Identifier: Apache-2.0
# An Xvfb display of the test's own, for the real-display tests.
add_library(quellmark_test_xvfb STATIC "${CMAKE_CURRENT_LIST_DIR}/xvfb_display.cpp")
quellmark_target(quellmark_test_xvfb)
set_target_properties(quellmark_test_xvfb PROPERTIES AUTOMOC OFF)
target_include_directories(quellmark_test_xvfb PUBLIC ${PROJECT_SOURCE_DIR})
