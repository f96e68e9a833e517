# Desktop integration and the Debian package (cpack -G DEB, see scripts/package).
install(FILES packaging/example.quorvane.ReriVistrel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/example.quorvane.ReriVistrel.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME reri-vistrel)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvane <support@quorvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live network connection monitor")
set(CPACK_PACKAGE_DESCRIPTION
    "Lists every TCP connection and TCP and UDP endpoint of the computer, live, with the owning process, host name and country; monitor rules, connection logs, reports and protocol counters. Includes the console program reri-vistrel-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.quorvane.example/")
# The libraries the programs link (Qt, libcurl, TinyXML, the C++ runtime) come from
# dpkg-shlibdeps; Qt's platform and multimedia plugins ship with those libraries. The SVG
# plugins (icons, flags) are loaded, not linked, so their package is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, xdg-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)

# The headless service, disabled until the administrator enables it, and its empty rules.
install(FILES packaging/systemd/reri-vistrel.service DESTINATION lib/systemd/system)
install(FILES packaging/systemd/Monitor.xml DESTINATION /etc/reri-vistrel)
