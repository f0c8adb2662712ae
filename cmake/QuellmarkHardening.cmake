# SPDX-License-Identifier: Apache-2.0
# Debian's hardening flags, as dpkg-buildflags gives them with every hardening feature on
# (fortified functions, the strong stack protector, format checks, read-only relocations bound
# at start), for the optimised builds: Release, and RelWithDebInfo, which the package is made
# from. Only the hardening flags are taken: the build type keeps its own optimisation and debug
# information, and the source path stays out of the flags. Executables are position independent.
option(QUELLMARK_HARDENING "Build Release and RelWithDebInfo with Debian's hardening flags" ON)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

if(NOT QUELLMARK_HARDENING OR QUELLMARK_SANITIZE OR QUELLMARK_FUZZ)
    return()
endif()

find_program(QUELLMARK_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT QUELLMARK_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags not found: install dpkg-dev (scripts/install-deps.sh), "
                        "or configure with -DQUELLMARK_HARDENING=OFF")
endif()

function(_quellmark_buildflags variable out)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${QUELLMARK_DPKG_BUILDFLAGS} --get ${variable}
        OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(_flags UNIX_COMMAND "${_flags}")
    list(FILTER _flags EXCLUDE REGEX "^-O|^-g|^-ffile-prefix-map=|^-fdebug-prefix-map=")
    set(${out} ${_flags} PARENT_SCOPE)
endfunction()

_quellmark_buildflags(CPPFLAGS _quellmark_cppflags)
_quellmark_buildflags(CXXFLAGS _quellmark_cxxflags)
_quellmark_buildflags(LDFLAGS _quellmark_ldflags)
set(_quellmark_optimised "$<CONFIG:Release,RelWithDebInfo>")
add_compile_options("$<${_quellmark_optimised}:${_quellmark_cppflags};${_quellmark_cxxflags}>")
add_link_options("$<${_quellmark_optimised}:${_quellmark_ldflags}>")
message(STATUS "Hardening flags for Release and RelWithDebInfo: ${_quellmark_cppflags} "
               "${_quellmark_cxxflags} ${_quellmark_ldflags}")
