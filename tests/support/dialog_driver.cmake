# SPDX-License-Identifier: Apache-2.0
# The dialog driver: answers the window's dialogs from a script and records them.
if(TARGET quellmark_app)
    add_library(quellmark_test_dialog_driver STATIC
        "${CMAKE_CURRENT_LIST_DIR}/dialog_driver.h"
        "${CMAKE_CURRENT_LIST_DIR}/dialog_driver.cpp")
    quellmark_target(quellmark_test_dialog_driver)
    target_link_libraries(quellmark_test_dialog_driver PUBLIC quellmark_app)
endif()
