# `make package`: Debian packages of the installation, one per component,
# each depending only on what it needs, so that installing the program pulls
# in neither GStreamer nor OBS Studio:
# - tidewave: the host, the add-ons, their data, the desktop files and the
#   add-on SDK;
# - gstreamer1.0-tidewave: the GStreamer plugin (needs tidewave's add-ons);
# - obs-tidewave: the OBS Studio module (needs tidewave's add-ons).
# Named <package>_<version>_<arch>.deb. dpkg-shlibdeps works out the
# libraries each depends on, so `apt install ./tidewave_*.deb` pulls them in.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tidewave)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music visualiser: the Tidewave filters live, captured or rendered")
set(CPACK_PACKAGE_CONTACT "Tidewave developers <tidewave@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The platform library ships in the program's package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/platform)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENTS_ALL program)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tidewave)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "Eight visual-effect add-ons (twelve filters: spectrum scopes, a waveform, a slide show, a torus, voxel \
flights, a flip-book) and tidewave, which shows them live over what the desktop plays, plays music files, \
and renders them to pictures and videos.")
# Videos are encoded by the ffmpeg program; the window needs a sound server.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "ffmpeg, pulseaudio | pipewire-pulse")
if(TW_HAVE_GSTREAMER)
  list(APPEND CPACK_COMPONENTS_ALL gstreamer)
  set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-tidewave)
  set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SECTION video)
  set(CPACK_COMPONENT_GSTREAMER_DEPENDS program)
  set(CPACK_COMPONENT_GSTREAMER_DESCRIPTION
      "The Tidewave filters as GStreamer visualiser elements (tidewave-fft-scope, ...) and a show element, \
tidewave-show.")
endif()
if(TW_HAVE_OBS)
  list(APPEND CPACK_COMPONENTS_ALL obs)
  set(CPACK_DEBIAN_OBS_PACKAGE_NAME obs-tidewave)
  set(CPACK_DEBIAN_OBS_PACKAGE_SECTION video)
  set(CPACK_COMPONENT_OBS_DEPENDS program)
  set(CPACK_DEBIAN_OBS_PACKAGE_RECOMMENDS obs-studio)
  set(CPACK_COMPONENT_OBS_DESCRIPTION
      "The OBS Studio source \"Tidewave visualiser\": any Tidewave filter, or a show of them, drawn from \
any of OBS's sounds.")
endif()
include(CPack)
