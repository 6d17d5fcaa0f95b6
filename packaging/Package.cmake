# `make package` (the CMake target "package"): a Debian package of everything
# `cmake --install` installs, under /usr, named
# velmoro-view_<version>_<arch>.deb. Its dependencies are computed by
# dpkg-shlibdeps from the libraries the executables link.
set(CPACK_GENERATOR DEB)
# cpack installs what the build made and builds nothing itself (the
# Makefile's install and package targets build first), so the package test
# packs the tested build and stays quick.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_PACKAGE_NAME velmoro-view)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmoro View")
set(CPACK_PACKAGE_CONTACT "Velmoro View developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture catalog that keeps pictures in one file")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmoro View keeps pictures (JPEG, GIF, BMP, icons, Windows and enhanced metafiles) inside one catalog file, sorted into categories, and shows them as thumbnails, icons, a list or a details table, in a preview or a slide show. The velmoro command works on the same catalog from scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The dialogs are drawn in Liberation Sans (Arial's metrics, which their
# designed sizes need: see ui/dialogs/DialogFont.h), a font no library
# links, so it is added to the computed list by hand.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
# Qt's X11 window-system plugin comes with libqt6gui6. The Wayland plugin,
# loaded at run time and so invisible to dpkg-shlibdeps, lets the window run
# without XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
