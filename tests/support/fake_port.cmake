# SPDX-License-Identifier: Apache-2.0
# FakeSerialPort: a scripted SerialPort for protocol and workflow tests.
add_library(quellmark_test_fake_port STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_serial_port.cpp)
quellmark_target(quellmark_test_fake_port)
target_link_libraries(quellmark_test_fake_port PUBLIC quellmark_protocol)
target_include_directories(quellmark_test_fake_port PUBLIC ${PROJECT_SOURCE_DIR})
