# Install rules beyond the programs and tools, and the Debian package.
# The programs go to bin/ and the interpreter and stand-ins to libexec/kavro/
# by their own directories' rules; this adds what makes the tool usable and
# self-explaining once installed: man pages, the example news, a demo command
# and the licence.

set(KAVRO_DEMO_DATADIR ${CMAKE_INSTALL_DATADIR}/kavro/demo)

# The demo finds the installed files relative to itself, so that one script
# serves the package (/usr) and any other prefix, DESTDIR staging included.
file(RELATIVE_PATH KAVRO_BIN_TO_LIBEXEC ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/kavro)
file(RELATIVE_PATH KAVRO_BIN_TO_DEMO ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${KAVRO_DEMO_DATADIR})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kavro-demo @ONLY CONTENT [=[
#!/bin/sh
# kavro-demo: runs kavrodos on the installed example news in a new folder,
# with the shipped interpreter and tool stand-ins in the board tools' place.
set -eu

usage() {
  echo "usage: kavro-demo [-V] [FOLDER]" >&2
  echo "Makes FOLDER (default: kavro-demo, in the current folder) from the example" >&2
  echo "news and runs kavrodos there; -V shows the tools' own output." >&2
  exit "$1"
}

switch=
folder=
for argument in "$@"; do
  case $argument in
    -V | -v) switch=-V ;;
    -h | --help) usage 0 ;;
    -*) usage 2 ;;
    *) [ -z "$folder" ] || usage 2; folder=$argument ;;
  esac
done
folder=${folder:-kavro-demo}

bindir=$(dirname "$(readlink -f "$0")")
libexec=$bindir/@KAVRO_BIN_TO_LIBEXEC@
example=$bindir/@KAVRO_BIN_TO_DEMO@

# Never reuse a folder: the run rewrites KAVRO.* and the operator may keep
# real news there.
if [ -e "$folder" ]; then
  echo "kavro-demo: $folder exists already; remove it or name a new folder" >&2
  exit 1
fi
mkdir -p -- "$folder"
cp -- "$example"/* "$folder"/
for name in ANS2MEC.EXE ANS2MECP.EXE; do cp -- "$libexec/ans2mec" "$folder/$name"; done
for name in MECCA.EXE MECCAP.EXE; do cp -- "$libexec/mecca" "$folder/$name"; done

cd -- "$folder"
COMSPEC=$libexec/kavrocmd
export COMSPEC
status=0
"$bindir/kavrodos" $switch || status=$?
echo
echo "kavro-demo: kavrodos ended with exit status $status in $(pwd)"
exit "$status"
]=])
install(PROGRAMS ${CMAKE_BINARY_DIR}/kavro-demo DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/demo/ DESTINATION ${KAVRO_DEMO_DATADIR})

# Man pages are shipped compressed, as man-db and Debian expect them.
set(KAVRO_MAN_PAGES kavrodos.1 kavroos2.1 kavro-demo.1 kavro-check.1 kavro-init.1 kavro-view.1 kavro-edit.1)
set(KAVRO_COMPRESSED_MAN_PAGES)
foreach(page ${KAVRO_MAN_PAGES})
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${CMAKE_SOURCE_DIR}/man/${page} ${compressed}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
    COMMENT "Compressing man page ${page}"
    VERBATIM)
  list(APPEND KAVRO_COMPRESSED_MAN_PAGES ${compressed})
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
add_custom_target(kavro_man_pages ALL DEPENDS ${KAVRO_COMPRESSED_MAN_PAGES})
install(FILES ${KAVRO_COMPRESSED_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
# Debian wants a changelog beside the copyright; a fixed date keeps it reproducible.
set(KAVRO_DEBIAN_RELEASE 1)
set(KAVRO_MAINTAINER "The KAVRO developers <kavro@example.org>")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY CONTENT [=[
kavro (@PROJECT_VERSION@-@KAVRO_DEBIAN_RELEASE@) unstable; urgency=medium

  * Package built from the project's own CMake rules.

 -- @KAVRO_MAINTAINER@  Sun, 20 Dec 2026 12:00:00 +0000
]=])
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${CMAKE_BINARY_DIR}/changelog.Debian
          ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian
  VERBATIM)
add_custom_target(kavro_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/guide.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(KAVRO_TESTS)
  # Installs into a scratch prefix and runs the installed demo there.
  add_test(NAME installed_demo
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/package-test --staged ${CMAKE_BINARY_DIR})
  set_tests_properties(installed_demo PROPERTIES TIMEOUT 300)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavro)
set(CPACK_PACKAGE_VENDOR "The KAVRO developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "news bulletin generator for a bulletin-board system")
# Control files want the long description in short lines.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "KAVRO turns the operator's plain-text news source, NEWS.TXT, into a"
       "framed, coloured ANSI bulletin and drives the board's converter and"
       "compiler to make the board's display file from it."
       ""
       "The package holds the two programs, kavrodos and kavroos2, a small"
       "command interpreter and stand-ins for the board's two tools, a news"
       "checker, kavro-check, a folder set-up, kavro-init, that puts the"
       "stand-ins or wrappers for the board's own tools in place, a viewer,"
       "kavro-view, that shows the bulletin as a caller's terminal does, as"
       "text or as a PNG picture, an editor's side of the news, kavro-edit,"
       "that edits or adds to it in a UTF-8 editor and installs only what"
       "checks, and a demo, kavro-demo, that runs on the bundled example news.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KAVRO_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KAVRO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/demo/")
include(CPack)
