# The Debian package (cpack -G DEB in the build folder): the two programs built here, stripped,
# the hardened unit, /etc/kestrel/agent.ini as a configuration file, and the maintainer scripts
# that make the user kestrel and /var/lib/kestrel. CPack packs what this build already made, so
# the package costs seconds, not a second build as a debian/ source package would.

# The package holds only what it installs; cpack must not wait for the tests and benchmarks.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(pkg ${PROJECT_SOURCE_DIR}/packaging)
set(KESTREL_DEB_MAINTAINER "Kestrel developers <kestrel@example.org>")
set(KESTREL_DEB_VERSION "${PROJECT_VERSION}-1")

install(TARGETS RemoteAction kestrelctl RUNTIME DESTINATION bin)
# Debian 12 keeps units of packages in /lib/systemd/system (lintian insists).
install(FILES ${PROJECT_SOURCE_DIR}/systemd/remote-action.service
        DESTINATION /lib/systemd/system)
install(FILES ${pkg}/agent.ini DESTINATION /etc/kestrel
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)

# The changelog and copyright every Debian package carries, compressed reproducibly.
set(docs ${PROJECT_BINARY_DIR}/packaging)
configure_file(${pkg}/changelog ${docs}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${docs}/changelog.Debian.gz
    COMMAND gzip -9nc ${docs}/changelog.Debian > ${docs}/changelog.Debian.gz
    DEPENDS ${docs}/changelog.Debian VERBATIM)
add_custom_target(kestrel_package_docs ALL DEPENDS ${docs}/changelog.Debian.gz)
install(FILES ${docs}/changelog.Debian.gz ${pkg}/copyright
        DESTINATION share/doc/remote-action)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME remote-action)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KESTREL_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "restaurant print agent for kitchen tickets and invoices")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "RemoteAction polls the restaurant database for the print requests of the\n"
    "waiters' devices and prints Persian kitchen tickets, invoices and messages\n"
    "on CUPS queues, network and USB receipt printers or into folders. It runs\n"
    "as the systemd service remote-action; kestrelctl sets up the database and\n"
    "checks an installation (kestrelctl doctor).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded as plugins or run, so dpkg-shlibdeps cannot see them: the SQL drivers, the faces the
# tickets are drawn with (Titr, DejaVu Sans, Noto Sans Arabic), adduser for the user.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "adduser, libqt6sql6-sqlite, libqt6sql6-psql, fonts-farsiweb, fonts-dejavu-core, fonts-noto-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-odbc, tdsodbc, postgresql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${pkg}/conffiles ${pkg}/postinst ${pkg}/prerm ${pkg}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
