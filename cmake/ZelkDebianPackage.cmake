# The Debian package (cpack -G DEB, run by scripts/package): the install component "debian",
# which a plain `cmake --install` leaves out, so the portable folder stays as it is.
#
#   /opt/zelk-drelo7-pem4-tool/          the tool, radar_simulator, zelk-radar, lib/, Image/ and the
#                                        marker that makes the tool keep every user's files in
#                                        their XDG folders (it never writes here)
#   /usr/bin/ZELK_Drelo7_Pem4Tool, /usr/bin/zelk-radar          links into /opt
#   /usr/share/applications/, /usr/share/icons/hicolor/256x256/apps/   the menu entry and icon
#   /usr/share/doc/zelk-drelo7-pem4-tool/  README, protocol, copyright, changelog
#
# Depends comes from the binaries (dpkg-shlibdeps); the only names added by hand are what the
# tool loads at run time without linking it (ZELK_DEBIAN_RUNTIME_DEPENDS below).

set(ZELK_DEBIAN_PACKAGE zelk-drelo7-pem4-tool)
set(ZELK_DEBIAN_FOLDER opt/${ZELK_DEBIAN_PACKAGE})
set(ZELK_PACKAGE_MAINTAINER "ZELK Drelo7 Pem4 Tool developers <drelo7-tool@zelk.example>"
  CACHE STRING "The Debian package's Maintainer field")

# The programs and the image library, with the same $ORIGIN search path as in the portable folder.
foreach(program IN LISTS ZELK_PORTABLE_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${ZELK_DEBIAN_FOLDER} COMPONENT debian EXCLUDE_FROM_ALL)
  endif()
endforeach()
foreach(library IN LISTS ZELK_PORTABLE_LIBRARIES)
  if(TARGET ${library})
    install(TARGETS ${library} LIBRARY DESTINATION ${ZELK_DEBIAN_FOLDER}/lib COMPONENT debian EXCLUDE_FROM_ALL)
  endif()
endforeach()
install(FILES ${ZELK_PRESENCE_PICTURES} DESTINATION ${ZELK_DEBIAN_FOLDER}/Image COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/installed-system-wide
  DESTINATION ${ZELK_DEBIAN_FOLDER} COMPONENT debian EXCLUDE_FROM_ALL)

# The two programs a user starts by name. Links across top-level folders are absolute.
set(zelk_debian_links ${CMAKE_CURRENT_BINARY_DIR}/packaging/debian/usr-bin)
file(MAKE_DIRECTORY ${zelk_debian_links})
foreach(program ZELK_Drelo7_Pem4Tool zelk-radar)
  if(TARGET ${program})
    file(CREATE_LINK /${ZELK_DEBIAN_FOLDER}/${program} ${zelk_debian_links}/${program} SYMBOLIC)
    install(FILES ${zelk_debian_links}/${program} DESTINATION usr/bin COMPONENT debian EXCLUDE_FROM_ALL)
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/zelk-drelo7-pem4-tool.desktop
  DESTINATION usr/share/applications COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/resources/images/AppIcon.png
  DESTINATION usr/share/icons/hicolor/256x256/apps RENAME ${ZELK_DEBIAN_PACKAGE}.png
  COMPONENT debian EXCLUDE_FROM_ALL)

# Documentation. The changelog is made by every build (cmake/ZelkChangelog.cmake: dated by the
# commit built), so that a build packs as it is and two builds of one commit pack alike.
set(zelk_changelog ${CMAKE_CURRENT_BINARY_DIR}/packaging/debian/changelog.gz)
add_custom_target(zelk_debian_changelog ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
          -DTEMPLATE=${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in -DOUTPUT=${zelk_changelog}
          -DPROJECT_VERSION=${PROJECT_VERSION} "-DZELK_PACKAGE_MAINTAINER=${ZELK_PACKAGE_MAINTAINER}"
          -P ${PROJECT_SOURCE_DIR}/cmake/ZelkChangelog.cmake
  BYPRODUCTS ${zelk_changelog}
  VERBATIM)
add_dependencies(zelk_portable zelk_debian_changelog)
# The README as the package holds it: the screenshots and the contributors' pages are not in the
# package, so their pictures go and their links become plain text; the protocol and the tuning
# page lie beside the README there.
file(READ ${PROJECT_SOURCE_DIR}/README.md zelk_readme)
string(REGEX REPLACE "!\\[[^]\n]*\\]\\(docs/screenshots/[^)\n]*\\)\n\n" "" zelk_readme "${zelk_readme}")
string(REGEX REPLACE "\\[([^]\n]*)\\]\\(docs/screenshots/[^)\n]*\\)" "\\1" zelk_readme "${zelk_readme}")
string(REPLACE "](docs/device-protocol.md" "](device-protocol.md" zelk_readme "${zelk_readme}")
string(REPLACE "](docs/tuning.md" "](tuning.md" zelk_readme "${zelk_readme}")
string(REGEX REPLACE "\\[([^]\n]*)\\]\\(docs/[^)\n]*\\)" "\\1" zelk_readme "${zelk_readme}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/debian/README.md "${zelk_readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
set(zelk_doc usr/share/doc/${ZELK_DEBIAN_PACKAGE})
install(FILES
  ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
  ${zelk_changelog}
  ${PROJECT_SOURCE_DIR}/packaging/debian/README.Debian
  ${CMAKE_CURRENT_BINARY_DIR}/packaging/debian/README.md
  ${PROJECT_SOURCE_DIR}/docs/device-protocol.md
  ${PROJECT_SOURCE_DIR}/docs/tuning.md
  DESTINATION ${zelk_doc} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
  DESTINATION usr/share/lintian/overrides RENAME ${ZELK_DEBIAN_PACKAGE} COMPONENT debian EXCLUDE_FROM_ALL)

# What the tool loads without linking it, so dpkg-shlibdeps cannot see it:
# - qt6-qpa-plugins: the xcb platform plugin; without it Qt cannot open a window at all
#   (libqt6gui6 only recommends it);
# - a CJK font: every caption of the window is Chinese, in both languages.
set(ZELK_DEBIAN_RUNTIME_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZELK_DEBIAN_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZELK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "demonstration and tuning tool for the Drelo7 presence radar")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL debian)
set(CPACK_DEBIAN_DEBIAN_PACKAGE_NAME ${ZELK_DEBIAN_PACKAGE})
set(CPACK_DEBIAN_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /${ZELK_DEBIAN_FOLDER}/lib)
set(CPACK_DEBIAN_PACKAGE_DEPENDS ${ZELK_DEBIAN_RUNTIME_DEPENDS})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description; CPack puts the summary above it and indents every line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A desktop tool for the Drelo7 millimetre-wave human-presence radar on the Pem4
module, attached through a serial port: connect, watch whether nobody, a moving
or a motionless person is there and how far away, as a picture, a number and a
chart; every byte and report of a run is recorded; the detection parameters are
read, written and restored in a second window.
.
Includes zelk-radar, the module from the command line, and radar_simulator, a
simulated module on a virtual serial port.")
include(CPack)
