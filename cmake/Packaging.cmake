# Installing and packaging.
#
# One layout for every prefix: the program's folder lib/consulta-precos holds the program, the
# termlink library it finds beside itself ($ORIGIN) and the two tools; bin/ links to them; the
# desktop entry and the icons go where desktops look. `cmake --install build --prefix DIR` makes
# a folder the shop's user owns, with the product file written beside the program.
#
# The Debian package (cpack -G DEB from the normal build) installs to /usr. /usr/lib is not the
# shop's to write, so the package adds bin/../lib/consulta-precos/DBProdutos.xml as a symbolic
# link to /var/lib/consulta-precos/DBProdutos.xml (the save follows the link) and ships that
# folder, group-writable by the server's system user consulta-precos (made by cmake/debian/
# postinst), which the shop's desktop user joins (README). The package also ships the server's
# systemd unit (not enabled) and an autostart entry for the desktop session to copy. Removing
# the package stops a running server first (prerm) and leaves the folder only when the shop's
# product file is in it (postrm).

set(CP_PROGRAM_DIR lib/consulta-precos)
set(CP_DATA_DIR /var/lib/consulta-precos)
set(CP_STAGING ${CMAKE_BINARY_DIR}/install-staging)

install(TARGETS consulta-precos consulta-precos-server termlink termsim catalogue-tool
        RUNTIME DESTINATION ${CP_PROGRAM_DIR}
        LIBRARY DESTINATION ${CP_PROGRAM_DIR})

# Links made once here and installed as links, so they are in the install manifest.
file(MAKE_DIRECTORY ${CP_STAGING}/bin ${CP_STAGING}/data)
foreach(program consulta-precos consulta-precos-server termsim catalogue-tool)
    file(CREATE_LINK ../${CP_PROGRAM_DIR}/${program} ${CP_STAGING}/bin/${program} SYMBOLIC)
    install(FILES ${CP_STAGING}/bin/${program} DESTINATION bin)
endforeach()

foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/pictures/icon${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME consulta-precos.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/pictures/icon.svg
        DESTINATION share/icons/hicolor/scalable/apps RENAME consulta-precos.svg)

# The desktop entry names the program and the icon by name where the prefix is on the
# desktop's search paths, and by full path from any other prefix. The prefix is known only at
# install time (cmake --install --prefix), so the entry is written then.
install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" OR CMAKE_INSTALL_PREFIX STREQUAL \"/usr/local\")
        set(EXEC consulta-precos)
        set(ICON consulta-precos)
    else()
        set(EXEC \"\${CMAKE_INSTALL_PREFIX}/bin/consulta-precos\")
        set(ICON \"\${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/scalable/apps/consulta-precos.svg\")
    endif()
    configure_file(\"${PROJECT_SOURCE_DIR}/resources/consulta-precos.desktop.in\"
                   \"${CP_STAGING}/desktop/consulta-precos.desktop\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\" TYPE FILE
         FILES \"${CP_STAGING}/desktop/consulta-precos.desktop\")
    # The start with the session, for the shop's user to copy into ~/.config/autostart/: not
    # in the system's autostart folder, which would start it for every user.
    configure_file(\"${PROJECT_SOURCE_DIR}/resources/consulta-precos-autostart.desktop.in\"
                   \"${CP_STAGING}/desktop/autostart/consulta-precos.desktop\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/consulta-precos/autostart\" TYPE FILE
         FILES \"${CP_STAGING}/desktop/autostart/consulta-precos.desktop\")
")

# The package's own part: the product file's link and its data folder.
file(CREATE_LINK ${CP_DATA_DIR}/DBProdutos.xml ${CP_STAGING}/data/DBProdutos.xml SYMBOLIC)
install(FILES ${CP_STAGING}/data/DBProdutos.xml DESTINATION ${CP_PROGRAM_DIR}
        COMPONENT package_data EXCLUDE_FROM_ALL)
install(DIRECTORY DESTINATION ${CP_DATA_DIR} COMPONENT package_data EXCLUDE_FROM_ALL)
# The server's unit names /usr/bin and the data folder, so it belongs to the package alone.
install(FILES ${PROJECT_SOURCE_DIR}/resources/consulta-precos-server.service DESTINATION /lib/systemd/system
        COMPONENT package_data EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/resources/consulta-precos.sysusers DESTINATION /usr/lib/sysusers.d
        RENAME consulta-precos.conf COMPONENT package_data EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME consulta-precos)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "price-lookup server for barcode price-checker terminals")
set(CPACK_PACKAGE_DESCRIPTION "Answers the price-checker terminals of a shop's network with each scanned
 product's description and price, from a product table the operator maintains in one window;
 or, with no window and no display, as a system service (consulta-precos-server).")
set(CPACK_PACKAGE_CONTACT "Consulta Precos <consulta-precos@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)  # the prefix of the staged install under CPACK_SET_DESTDIR
# DESTDIR staging, so the data folder's absolute path lands inside the package.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};package_data;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries (Qt 6 Widgets and what it needs) come from dpkg-shlibdeps; what no ELF file
# names is added by hand: Qt's platform plugins and the window's font (Tahoma's metrics).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# The server's user is made by systemd-sysusers, or by adduser without systemd.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wine, systemd | adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "locales, fonts-dejavu-core")
# Our own maintainer scripts: postinst makes the server's user and shares the data folder with
# its group, prerm stops a running server before its program goes, postrm takes what the
# program leaves beside the product file (its lock, an interrupted save's temporaries). They
# replace CPack's, whose ldconfig call a library in a folder of its own does not need.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
    ${PROJECT_SOURCE_DIR}/cmake/debian/prerm
    ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
include(CPack)
