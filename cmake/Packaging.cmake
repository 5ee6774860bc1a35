# The Debian package: `cpack -G DEB` in a build tree (or the `package` target) installs what the
# install rules beside the targets name into a staging folder and packs it. A musician gets:
#   /usr/lib/plexa-studio/PlexaStudio          the app
#   /usr/lib/plexa-studio/engine/engine_host   its engine, where the app looks for it first
#   /usr/lib/plexa-studio/engine/data/         the engine's pinned data files, beside it
#   /usr/bin/plexa-studio                      a link to the app, the desktop entry's program
#   /usr/share/applications, icons/hicolor, metainfo
# Only a Release tree makes the programs the package is meant for: the engine of any other build
# looks for its data in the source tree.

# Folders below the install prefix.
set(PLEXA_INSTALL_APP_DIR lib/plexa-studio)
set(PLEXA_INSTALL_ENGINE_DIR ${PLEXA_INSTALL_APP_DIR}/engine)
# The desktop entry, the icons and the AppStream file share the application's id.
set(PLEXA_APP_ID com.corvane.PlexaStudio)
set(PLEXA_HOMEPAGE https://corvane.com/plexa-studio)
# cpack (and the install) build nothing themselves: the package test packs the programs it
# depends on without building the rest of a tree. The `package` target still builds everything.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The package settings are read once the whole tree is configured (the support address is the
# app's setting).
function(plexa_package_settings)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME plexa-studio)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR Corvane)
  set(CPACK_PACKAGE_CONTACT "Corvane Team <${PLEXA_SUPPORT_EMAIL}>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "librarian for Korg DUDERU and NAUTILUS workstation sets")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Plexa Studio imports the sets you own (.PCG with its .KSC, .KMP and .KSF files),\n"
      "browses their Programs and Combinations, composes the Set Lists of one new\n"
      "combined set and exports a folder the keyboard loads.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PLEXA_HOMEPAGE})
  # The libraries both programs link come from dpkg-shlibdeps. Qt loads its platform plugins
  # at run time, out of its sight; the font, the completion sound and the desktop helpers are
  # files and programs the app uses when present.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-inter, sound-theme-freedesktop, xdg-utils")
  include(CPack)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL plexa_package_settings)
