# The Debian package (make deb: cpack -G DEB in the build folder gives tovanel_1.0.0_amd64.deb).
# Its files are a component of their own, which only CPack installs: cmake --install and
# scripts/user-install keep the layout of a copy in a folder the user owns.
#
# The three programs sit together in /usr/lib/tovanel (Tovanel starts Nubrick from its own
# folder), beside the marker that makes each user's database go to their data folder, with links
# in /usr/bin; the menu entry, the icon, the systemd user units, the changelog, the copyright file
# and the manual pages in their Debian places. No autostart entry: starting at login is each
# user's choice (README).
set(TOVANEL_DEB_MAINTAINER "The Tovanel developers <tovanel@example.org>"
    CACHE STRING "Maintainer field and changelog signature of the Debian package")
set(deb_files ${CMAKE_BINARY_DIR}/deb)
set(deb_sources ${CMAKE_SOURCE_DIR}/tovanel/assets)

macro(deb_install)
    install(${ARGN} COMPONENT deb EXCLUDE_FROM_ALL)
endmacro()

deb_install(TARGETS Tovanel Nubrick tovanel-run RUNTIME DESTINATION lib/tovanel)
file(WRITE ${deb_files}/tovanel-installed "")
deb_install(FILES ${deb_files}/tovanel-installed DESTINATION lib/tovanel)
file(MAKE_DIRECTORY ${deb_files}/bin)
foreach(program Tovanel tovanel-run)
    file(CREATE_LINK ../lib/tovanel/${program} ${deb_files}/bin/${program} SYMBOLIC)
    deb_install(FILES ${deb_files}/bin/${program} DESTINATION bin)
endforeach()

deb_install(FILES ${deb_sources}/tovanel.desktop DESTINATION share/applications)
deb_install(FILES ${deb_sources}/tovanel.png DESTINATION share/icons/hicolor/32x32/apps)
# The service runs the package's tovanel-run by its full path.
file(READ ${deb_sources}/tovanel-run.service service)
string(REGEX REPLACE "\nExecStart=[^\n]*" "\nExecStart=/usr/bin/tovanel-run" service "${service}")
file(WRITE ${deb_files}/tovanel-run.service "${service}")
deb_install(FILES ${deb_files}/tovanel-run.service ${deb_sources}/tovanel-run.timer
            DESTINATION lib/systemd/user)

# Debian's documentation: the changelog and the manual pages compressed as Debian asks
# (gzip -9n: no name or time in the header, so the same text gives the same bytes).
configure_file(${deb_sources}/debian/changelog ${deb_files}/changelog @ONLY)
set(deb_compressed)
foreach(text ${deb_files}/changelog ${deb_sources}/debian/Tovanel.1
        ${deb_sources}/debian/tovanel-run.1)
    get_filename_component(name ${text} NAME)
    add_custom_command(OUTPUT ${deb_files}/${name}.gz
                       COMMAND gzip -9n -c ${text} > ${deb_files}/${name}.gz
                       DEPENDS ${text} VERBATIM)
    list(APPEND deb_compressed ${deb_files}/${name}.gz)
endforeach()
add_custom_target(deb_documents ALL DEPENDS ${deb_compressed})
deb_install(FILES ${deb_files}/changelog.gz ${deb_sources}/debian/copyright
            DESTINATION share/doc/tovanel)
deb_install(FILES ${deb_files}/Tovanel.1.gz ${deb_files}/tovanel-run.1.gz
            DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovanel)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL deb)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOVANEL_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "folder backup with a Japanese interface
Tovanel keeps a list of backup pairs (a folder and the folder that receives
its copy) and copies them by hand or on a schedule, from the notification
area: only files that are missing or older in the copy are written, and
nothing is ever deleted. Its windows are in Japanese.
.
tovanel-run runs the same backups without a window, for a systemd timer.")
# The libraries the programs link, as dpkg-shlibdeps finds them; a desktop font for Japanese.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
