# Installing and the Debian packages. Two packages, so that a build server or a headless
# machine gets the command-line tools without Qt or its web engine:
#   wyn-tools  wyn-update and wyn-publish, with their manual pages (no Qt at all);
#   wyn        the desktop launcher, its manual page, desktop entry and icon; depends on
#              wyn-tools and on a font for the window's Chinese texts.
# Both carry a copyright file, a changelog and commented example Update.cfg and Launcher.cfg.
include(GNUInstallDirs)

if(WYN_WINDOW)
  install(TARGETS wyn RUNTIME DESTINATION games COMPONENT launcher)
endif()
install(TARGETS wyn-update wyn-publish RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

set(WYN_MAN_PAGES wyn.1 wyn-update.1 wyn-publish.1)
foreach(page IN LISTS WYN_MAN_PAGES)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/man/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page} VERBATIM)
  list(APPEND WYN_MAN_PAGES_GZ ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(man-pages ALL DEPENDS ${WYN_MAN_PAGES_GZ} ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
# What is installed beside each program is made with it: a build of the programs alone (the
# demo's) installs whole.
if(WYN_WINDOW)
  add_dependencies(wyn man-pages)
endif()
add_dependencies(wyn-update man-pages)
add_dependencies(wyn-publish man-pages)

# The packages made: wyn-tools always; wyn with the window.
set(WYN_PACKAGE_COMPONENTS tools)
set(WYN_PACKAGE_NAMES wyn-tools)
if(WYN_WINDOW)
  list(APPEND WYN_PACKAGE_COMPONENTS launcher)
  list(APPEND WYN_PACKAGE_NAMES wyn)
  install(FILES ${CMAKE_BINARY_DIR}/man/wyn.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT launcher)
  install(FILES packaging/wyn.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT launcher)
  install(FILES resources/icon129.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME wyn.png
          COMPONENT launcher)
  install(FILES resources/icon130.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/16x16/apps RENAME wyn.png
          COMPONENT launcher)
endif()
install(FILES ${CMAKE_BINARY_DIR}/man/wyn-update.1.gz ${CMAKE_BINARY_DIR}/man/wyn-publish.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
foreach(component package IN ZIP_LISTS WYN_PACKAGE_COMPONENTS WYN_PACKAGE_NAMES)
  install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  install(FILES packaging/examples/Update.cfg packaging/examples/Launcher.cfg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}/examples COMPONENT ${component})
  install(PROGRAMS packaging/examples/sync-rsync.sh
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}/examples COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wyn)
set(CPACK_PACKAGE_VENDOR "wyn")
set(CPACK_PACKAGE_CONTACT "wyn maintainers <maintainers@wyn-publisher.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${WYN_PACKAGE_COMPONENTS})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The launcher is a game's program (in /usr/games, as Debian keeps them); the tools are utilities.
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_SECTION games)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(CPACK_DEBIAN_LAUNCHER_PACKAGE_NAME wyn)
# Each description's first line is its package's synopsis.
set(CPACK_COMPONENT_LAUNCHER_DESCRIPTION "auto-update launcher of an online game client
wyn is started in a game's installation folder. It settles the player's login,
picks the fastest update server, fetches every new or changed file of the game,
shows the publisher's pages and starts the game.")
# The window's Chinese texts need a font with those characters.
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_DEPENDS "wyn-tools (= ${PROJECT_VERSION}), fonts-wqy-microhei")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME wyn-tools)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "game client updates without a window, and their publishing
wyn-update updates a game installation from its update server on a machine
without a desktop; wyn-publish builds what the update servers serve from a
release of the game client.")
include(CPack)
