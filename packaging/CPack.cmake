# Debian package: `cpack -G DEB` in the build tree (included last, after every install rule).
set(CPACK_PACKAGE_NAME kelvarin)
set(CPACK_PACKAGE_VENDOR "The Kelvarin developers")
set(CPACK_PACKAGE_CONTACT "The Kelvarin developers <kelvarin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Control panel for pan-tilt-zoom cameras on a serial line")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A package lives under /usr whatever prefix the tree was configured with (its default,
# /usr/local, is for a hand-made install and no place for a package).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The system settings are the administrator's: dpkg keeps their edits on an upgrade or a
# reinstall, and asks (or follows --force-confold/--force-confdef) when both sides changed.
file(WRITE ${PROJECT_BINARY_DIR}/packaging/conffiles "${KELVARIN_SYSTEM_CONFIG_DIR}/kelvarin.conf\n")
# The post-install script says so when the system file still holds the shipped password.
file(STRINGS ${PROJECT_SOURCE_DIR}/config/kelvarin.conf shipped_line REGEX "^LoginPassword=")
string(REGEX REPLACE "^LoginPassword=\"?([^\"]*)\"?.*$" "\\1" KELVARIN_SHIPPED_HASH "${shipped_line}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/postinst.in ${PROJECT_BINARY_DIR}/packaging/postinst
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/conffiles
                                       ${PROJECT_BINARY_DIR}/packaging/postinst)
include(CPack)
