# The Debian package: cpack -G DEB in the build folder. Its dependencies are what
# dpkg-shlibdeps finds the installed executable linked against, not a hand-made list.
set(CPACK_PACKAGE_NAME vimora)
set(CPACK_PACKAGE_VENDOR "The Vimora team")
set(CPACK_PACKAGE_CONTACT "The Vimora team <vimora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "single-window image viewer with slide shows")
set(CPACK_PACKAGE_DESCRIPTION
    "Vimora File Displayer shows an image scaled to its window, with or without its proportions,\nruns slide shows from plain-text slide files, saves the shown image in the formats its codec\nlibrary writes and exports it as an RLE-compressed BMP file.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY vimora)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The fonts the window system draws its texts with are found through fontconfig at run time,
# so no library dependency names them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
include(CPack)
