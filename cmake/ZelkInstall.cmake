# The portable program folder that `cmake --install` and scripts/package make:
#
#   ZELK_Drelo7_Pem4Tool, radar_simulator, ...   the programs, side by side
#   lib/libzelk_imaging.so                      the image helper library, found through $ORIGIN/lib
#   Image/                                      the presence pictures the tool loads
#   README.txt, the .desktop file and its icon
#
# The tool keeps appConfig.xml and Log/ beside itself, so the folder works wherever it is unpacked
# as long as it is writable. The build tree keeps its own build RPATH; only the installed files get
# $ORIGIN, so nothing installed refers back to the build.

# Every program of the folder, side by side. zelk-radar, the command-line companion, is installed
# beside the tool as soon as a target of that name exists; the rules below skip names this build
# does not have.
set(ZELK_PORTABLE_PROGRAMS ZELK_Drelo7_Pem4Tool radar_simulator zelk-radar)
set(ZELK_PORTABLE_LIBRARIES zelk_imaging)

# A clear default instead of /usr/local: the folder is meant to be copied, not merged into a prefix.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${CMAKE_BINARY_DIR}/portable CACHE PATH "Where cmake --install puts the program folder" FORCE)
endif()

add_custom_target(zelk_portable)
foreach(program IN LISTS ZELK_PORTABLE_PROGRAMS)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/lib")
    install(TARGETS ${program} RUNTIME DESTINATION .)
    add_dependencies(zelk_portable ${program})
  endif()
endforeach()
foreach(library IN LISTS ZELK_PORTABLE_LIBRARIES)
  if(TARGET ${library})
    set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${library} LIBRARY DESTINATION lib)
    add_dependencies(zelk_portable ${library})
  endif()
endforeach()

# Image/ is installed by resources/, beside the rule that copies it into the build's bin/.
install(FILES ${PROJECT_SOURCE_DIR}/resources/images/AppIcon.png
  DESTINATION . RENAME zelk-drelo7-pem4-tool.png)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/README.txt @ONLY)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/packaging/README.txt
  ${PROJECT_SOURCE_DIR}/packaging/zelk-drelo7-pem4-tool.desktop
  DESTINATION .)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/add-to-menu DESTINATION .)

# The same programs as a Debian package under /opt (cpack, scripts/package).
include(ZelkDebianPackage)
