# Installation and the Debian package.
#
# The programs live together in a private folder that is laid out exactly
# like build/bin (libexec/kilvra), because the relay opens the dictation
# bundle from beside its own executable. The PATH gets symbolic links to the
# three programs the host starts; the relay follows its link through
# /proc/self/exe, so it still finds the bundle. The worker is only ever
# started by the relay and gets no link.

# Debian wants a package's documents under its own name, not the project's.
set(CMAKE_INSTALL_DOCDIR "share/doc/kilvra-desktop-helpers" CACHE PATH "Documentation folder")
include(GNUInstallDirs)

set(KILVRA_INSTALL_PROGRAM_DIR "${CMAKE_INSTALL_LIBEXECDIR}/kilvra")
set(kilvra_bundle_dir "${KILVRA_INSTALL_PROGRAM_DIR}/Kilvra Dictation.app/Contents")

install(TARGETS window-control speech-output dictation-relay kilvra-input-method
  RUNTIME DESTINATION "${KILVRA_INSTALL_PROGRAM_DIR}")
install(TARGETS kilvra-dictation-worker RUNTIME DESTINATION "${kilvra_bundle_dir}/MacOS")
install(FILES dictation-worker/Info.plist DESTINATION "${kilvra_bundle_dir}")
install(FILES "dictation-worker/Kilvra Dictation.entitlements" DESTINATION "${kilvra_bundle_dir}/Resources")

# On KDE Plasma's Wayland session KWin grants fake input and window capture
# to the executable a desktop entry names by its real path. The path is the
# one installed to, known only at install time (cpack installs under /usr
# whatever prefix the build was configured with).
# The same for the project's input method, which the user may choose as
# KWin's (KWin and System Settings find it by X-KDE-Wayland-VirtualKeyboard);
# it serves only the window-control beside it.
install(CODE "
  set(KILVRA_WINDOW_CONTROL_PATH \"\${CMAKE_INSTALL_PREFIX}/${KILVRA_INSTALL_PROGRAM_DIR}/window-control\")
  configure_file(\"${CMAKE_SOURCE_DIR}/window-control/kde/kilvra-window-control.desktop.in\"
    \"${CMAKE_BINARY_DIR}/install-entry/kilvra-window-control.desktop\" @ONLY)
  set(KILVRA_INPUT_METHOD_PATH \"\${CMAKE_INSTALL_PREFIX}/${KILVRA_INSTALL_PROGRAM_DIR}/kilvra-input-method\")
  configure_file(\"${CMAKE_SOURCE_DIR}/window-control/kde/kilvra-input-method.desktop.in\"
    \"${CMAKE_BINARY_DIR}/install-entry/kilvra-input-method.desktop\" @ONLY)
")
install(FILES "${CMAKE_BINARY_DIR}/install-entry/kilvra-window-control.desktop"
  "${CMAKE_BINARY_DIR}/install-entry/kilvra-input-method.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

# Relative links keep working under any prefix and inside the package.
file(RELATIVE_PATH kilvra_link_target "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBEXECDIR}/kilvra")
foreach(program window-control speech-output dictation-relay)
  set(link "${CMAKE_BINARY_DIR}/install-links/${program}")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/install-links")
  file(CREATE_LINK "${kilvra_link_target}/${program}" "${link}" SYMBOLIC)
  install(FILES "${link}" DESTINATION "${CMAKE_INSTALL_BINDIR}")
endforeach()

# Manual pages, compressed as Debian requires (man reads them either way).
set(kilvra_manual_pages window-control speech-output dictation-relay kilvra-dictation-worker kilvra-input-method)
set(kilvra_compressed_pages)
foreach(page ${kilvra_manual_pages})
  set(source "${CMAKE_SOURCE_DIR}/man/${page}.1")
  set(compressed "${CMAKE_BINARY_DIR}/man/${page}.1.gz")
  add_custom_command(
    OUTPUT "${compressed}"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${CMAKE_BINARY_DIR}/man/${page}.1"
    COMMAND gzip -9nf "${CMAKE_BINARY_DIR}/man/${page}.1"
    DEPENDS "${source}"
    VERBATIM)
  list(APPEND kilvra_compressed_pages "${compressed}")
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${kilvra_compressed_pages})
install(FILES ${kilvra_compressed_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES README.md docs/protocol.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kilvra-desktop-helpers)
# The package is built for the Debian release it is built on, and its
# version says which: 1.0.0~deb12, 1.0.0~deb13.
file(STRINGS /etc/os-release kilvra_os_version_id REGEX "^VERSION_ID=")
string(REGEX REPLACE "^VERSION_ID=\"?([0-9]+).*" "\\1" kilvra_debian_release "${kilvra_os_version_id}")
if(kilvra_debian_release MATCHES "^[0-9]+$")
  set(CPACK_PACKAGE_VERSION "1.0.0~deb${kilvra_debian_release}")
else()
  set(CPACK_PACKAGE_VERSION 1.0.0)
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop helpers of the Kilvra chat application")
set(CPACK_PACKAGE_DESCRIPTION
    "Four small programs that the Kilvra desktop chat application starts as child processes and talks to with one JSON object per line: window-control lists, captures and drives the windows of other applications on X11 (and XWayland), on GNOME's and KDE Plasma's Wayland sessions and on sway 1.7 or later, native Wayland windows included; speech-output speaks replies aloud or renders them to PCM; dictation-relay and kilvra-dictation-worker transcribe speech on the device.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kilvra developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Linked libraries come from dpkg-shlibdeps; what is opened at run time is
# named here: the espeak-ng voices, the flite voices (dlopen'ed from
# libflite1) and the English recognition model.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "espeak-ng-data, libflite1, pocketsphinx-en-us")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
# window-control's lock state on sway is a running swaylock.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "swaylock")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/package/postinst;${CMAKE_BINARY_DIR}/package/prerm;${CMAKE_BINARY_DIR}/package/triggers")
include(CPack)

# The GNOME Shell extension window-control talks to on GNOME's Wayland
# session, in its two forms (share/kilvra/gnome-shell/43 for GNOME 43 and 44,
# /45 for GNOME 45 to 49; see window-control/gnome/CMakeLists.txt). GNOME
# loads extension.js from the folder named by the UUID, as a script up to 44
# and as an ES module from 45, and no file is both: the package's postinst
# points share/gnome-shell/extensions/window-control@kilvra at the form the
# installed shell loads, and a dpkg trigger on gnome-shell's executable makes
# that choice again when GNOME Shell is installed or upgraded later (a
# release upgrade from GNOME 44 to 45 included). The prerm takes the link
# away. Each form's allowed-executables names the installed window-control
# (the real file, not the link in bin/, since the extension reads
# /proc/PID/exe), written at install time so it follows the prefix given then.
set(kilvra_extension_variants_dir "${CMAKE_INSTALL_DATADIR}/kilvra/gnome-shell")
set(kilvra_extension_sources "${CMAKE_SOURCE_DIR}/window-control/gnome/extension")
foreach(variant 43 45)
  install(FILES
    "${CMAKE_BINARY_DIR}/share/kilvra/gnome-shell/${variant}/metadata.json"
    "${CMAKE_BINARY_DIR}/share/kilvra/gnome-shell/${variant}/extension.js"
    "${CMAKE_BINARY_DIR}/share/kilvra/gnome-shell/${variant}/service.js"
    "${CMAKE_BINARY_DIR}/share/kilvra/gnome-shell/${variant}/desktop.js"
    "${CMAKE_BINARY_DIR}/share/kilvra/gnome-shell/${variant}/consent.js"
    "${CMAKE_BINARY_DIR}/share/kilvra/gnome-shell/${variant}/org.kilvra.WindowControl1.xml"
    DESTINATION "${kilvra_extension_variants_dir}/${variant}")
  install(CODE "
    set(kilvra_prefix \"\${CMAKE_INSTALL_PREFIX}\")
    file(WRITE \"\$ENV{DESTDIR}\${kilvra_prefix}/${kilvra_extension_variants_dir}/${variant}/allowed-executables\"
      \"\${kilvra_prefix}/${KILVRA_INSTALL_PROGRAM_DIR}/window-control\\n\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${kilvra_prefix}/${kilvra_extension_variants_dir}/${variant}/allowed-executables\")
  ")
endforeach()
install(PROGRAMS window-control/gnome/select-extension.sh
  DESTINATION "${KILVRA_INSTALL_PROGRAM_DIR}" RENAME select-gnome-extension)
# The folder the link goes in belongs to the package too, so dpkg removes it
# with the package when nothing else is in it.
install(DIRECTORY DESTINATION "${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions")

# The maintainer scripts, with the paths the package installs to.
set(kilvra_package_prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT kilvra_package_prefix)
  set(kilvra_package_prefix /usr)
endif()
set(KILVRA_SELECT_GNOME_EXTENSION "${kilvra_package_prefix}/${KILVRA_INSTALL_PROGRAM_DIR}/select-gnome-extension")
set(KILVRA_GNOME_EXTENSION_VARIANTS "${kilvra_package_prefix}/${kilvra_extension_variants_dir}")
set(KILVRA_GNOME_EXTENSION_LINK "${kilvra_package_prefix}/${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions/window-control@kilvra")
foreach(script postinst prerm triggers)
  configure_file("${CMAKE_SOURCE_DIR}/cmake/package/${script}.in" "${CMAKE_BINARY_DIR}/package/${script}" @ONLY)
endforeach()
