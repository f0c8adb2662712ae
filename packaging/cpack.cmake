# SPDX-License-Identifier: Apache-2.0
# A Debian package of the installed tree: `cpack -G DEB` in the build folder (scripts/package.sh).
# Its dependencies are what dpkg-shlibdeps finds the programs linked against.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quellmark)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Quellmark developers")
set(CPACK_PACKAGE_CONTACT "Quellmark developers <developers@quellmark.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quellmark.example/")
# The SQL drivers are plugins, loaded at run time, which dpkg-shlibdeps cannot see: SQLite
# holds every station's receipts, PostgreSQL only the shared records.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
# The Kai face the Chinese labels are drawn in, and Noto CJK for what it lacks.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-arphic-ukai, fonts-noto-cjk, qt6-translations-l10n, libqt6sql6-psql")
# First line: the synopsis; CPack indents the rest and marks its empty lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "set up and tune UHF RFID readers over a serial line
Quellmark connects to one UHF RFID reader at a time on a serial port,
identifies it, reads and writes its parameters with the frequency plan of
its region, shows the tags it reports with their Wiegand card numbers,
has it match itself to its surroundings and updates its firmware.

The package holds the window (quellmark), a command-line tool
(quellmark-cli) and a simulated reader on a pseudo-terminal
(quellmark-sim). Serial devices belong to the group dialout: users must
join it to reach a reader.")
include(CPack)
