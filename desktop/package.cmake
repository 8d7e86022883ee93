# The Debian package: cpack -G DEB in the build folder. Its dependencies are what
# dpkg-shlibdeps finds the installed executable linked against, not a hand-made list.
set(CPACK_PACKAGE_NAME vimora)
set(CPACK_PACKAGE_VENDOR "The Vimora team")
set(CPACK_PACKAGE_CONTACT "${VIMORA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "single-window image viewer with slide shows")
# Debian wraps nothing: each line of the long description stays within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Vimora File Displayer shows an image scaled to its window, with or without\nits proportions, runs slide shows from plain-text slide files, saves the\nshown image in the formats its codec library writes and exports it as an\nRLE-compressed BMP file.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY vimora)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The codec loads the libraries of rarer formats when it first meets such a file, so the
# executable does not name them: their packages are those that hold the files built against.
get_property(loaded GLOBAL PROPERTY VIMORA_LOADED_LIBRARIES)
set(loaded_packages)
foreach(file IN LISTS loaded)
  execute_process(COMMAND dpkg-query -S "${file}" OUTPUT_VARIABLE owner ERROR_QUIET)
  if(owner MATCHES "^([^:,]+)")
    list(APPEND loaded_packages "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES loaded_packages)
list(JOIN loaded_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The fonts the window system draws its texts with are found through fontconfig at run time,
# so no library dependency names them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
include(CPack)
