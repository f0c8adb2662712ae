# SPDX-License-Identifier: Apache-2.0
# Warnings and sanitizers for every target of ours, through one interface library.
add_library(quellmark_build_flags INTERFACE)
target_compile_options(quellmark_build_flags INTERFACE -Wall -Wextra)
if(QUELLMARK_WERROR)
    target_compile_options(quellmark_build_flags INTERFACE -Werror)
endif()
target_include_directories(quellmark_build_flags INTERFACE ${PROJECT_SOURCE_DIR})

if(QUELLMARK_SANITIZE)
    set(_quellmark_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_compile_options(quellmark_build_flags INTERFACE ${_quellmark_san})
    target_link_options(quellmark_build_flags INTERFACE ${_quellmark_san})
endif()

# The fuzz build instruments every library of ours, so that libFuzzer's coverage and the
# sanitizers reach all the code a target runs; only the fuzz targets link libFuzzer itself.
if(QUELLMARK_FUZZ)
    set(_quellmark_fuzz_compile -fsanitize=fuzzer-no-link,address,undefined
        -fno-sanitize-recover=undefined -g -O1)
    target_compile_options(quellmark_build_flags INTERFACE ${_quellmark_fuzz_compile})
    target_link_options(quellmark_build_flags INTERFACE -fsanitize=address,undefined)
endif()

# Use on every library, executable and test of the project.
function(quellmark_target target)
    target_link_libraries(${target} PRIVATE quellmark_build_flags)
endfunction()
