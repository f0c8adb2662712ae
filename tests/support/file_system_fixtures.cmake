# SPDX-License-Identifier: Apache-2.0
# Places where files misbehave: a small tmpfs that can be filled or made read-only, and a way
# to run a step as an unprivileged user.
add_library(quellmark_test_file_system STATIC "${CMAKE_CURRENT_LIST_DIR}/file_system_fixtures.cpp")
quellmark_target(quellmark_test_file_system)
target_include_directories(quellmark_test_file_system PUBLIC ${PROJECT_SOURCE_DIR})
