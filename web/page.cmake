# Writes the page OUT from the page PAGE, with the key of the codes KEY and the version VERSION
# put in (cmake -DPAGE=... -DKEY=... -DVERSION=... -DOUT=... -P page.cmake).
file(READ ${KEY} TESSARIX_KEY)
set(TESSARIX_VERSION ${VERSION})
configure_file(${PAGE} ${OUT} @ONLY)
