# Installation (cmake --install) and the Debian package (cpack -G DEB): the program, its desktop
# entry and its icons in the hicolor theme. Name and version come from the configuration file.
include(GNUInstallDirs)

file(READ ${PROJECT_SOURCE_DIR}/desktop/vantoro.conf.json VANTORO_CONF)
string(JSON VANTORO_PRODUCT_NAME GET "${VANTORO_CONF}" productName)
string(JSON VANTORO_VERSION GET "${VANTORO_CONF}" version)
string(TOLOWER "${VANTORO_PRODUCT_NAME}" VANTORO_PACKAGE_NAME)
set(VANTORO_EXECUTABLE $<TARGET_FILE_NAME:vantoro>)
set(VANTORO_ICON_NAME ${VANTORO_PACKAGE_NAME})

install(TARGETS vantoro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/vantoro.desktop.in ${PROJECT_BINARY_DIR}/packaging/vantoro.desktop.gen @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/${VANTORO_PACKAGE_NAME}.desktop
     INPUT ${PROJECT_BINARY_DIR}/packaging/vantoro.desktop.gen)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${VANTORO_PACKAGE_NAME}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The bundle icons that are plain PNG images, by the theme folder they belong in.
foreach(icon "32x32.png=32x32" "128x128.png=128x128" "128x128@2x.png=256x256")
  string(REPLACE "=" ";" icon "${icon}")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/desktop/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME ${VANTORO_ICON_NAME}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VANTORO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${VANTORO_VERSION})
set(CPACK_PACKAGE_VENDOR "you")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "you")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# The libraries come from dpkg-shlibdeps; the site's videos need these GStreamer plugins as well.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav, gstreamer1.0-gl")
include(CPack)
