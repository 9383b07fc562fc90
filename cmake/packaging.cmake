# What `make install` and `make package` put on a system: the program, its
# ORDERKIT link, the simulated modem and host as orderkit-modemsim, the
# manual pages (compressed, as Debian wants them), the users' README, a changelog,
# the copyright file and the sample files; and the Debian package around it.
include(GNUInstallDirs)

# The same contact signs packaging/changelog and packaging/copyright.
set(ORDERKIT_MAINTAINER "ORDERKIT developers <orderkit@example.org>"
  CACHE STRING "Maintainer field of the Debian package")

# Full RELRO for the installed programs (the toolchain already gives PIE and relro).
target_link_options(orderkit PRIVATE -Wl,-z,now)
target_link_options(modemsim PRIVATE -Wl,-z,now)

# Files made in the build tree: gzip -9n keeps them byte-identical between builds.
set(pkg_out ${CMAKE_BINARY_DIR}/package-files)
function(orderkit_gzip source name)
  add_custom_command(OUTPUT ${pkg_out}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_out}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${pkg_out}/${name}
    COMMAND gzip -9nf ${pkg_out}/${name}
    DEPENDS ${source} VERBATIM)
  set_property(GLOBAL APPEND PROPERTY orderkit_gzipped ${pkg_out}/${name}.gz)
endfunction()
orderkit_gzip(${CMAKE_SOURCE_DIR}/docs/orderkit.1 orderkit.1)
orderkit_gzip(${CMAKE_SOURCE_DIR}/docs/orderkit-modemsim.1 orderkit-modemsim.1)
orderkit_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog changelog)
get_property(pkg_gzipped GLOBAL PROPERTY orderkit_gzipped)
add_custom_command(OUTPUT ${pkg_out}/ORDERKIT.1.gz
  COMMAND ${CMAKE_COMMAND} -E create_symlink orderkit.1.gz ${pkg_out}/ORDERKIT.1.gz
  DEPENDS ${pkg_out}/orderkit.1.gz VERBATIM)
add_custom_target(package_files ALL DEPENDS ${pkg_gzipped} ${pkg_out}/ORDERKIT.1.gz)

set(pkg_bin \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR})
install(TARGETS orderkit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "
  execute_process(COMMAND ${CMAKE_COMMAND} -E create_symlink orderkit \"\$ENV{DESTDIR}${pkg_bin}/ORDERKIT\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${pkg_bin}/ORDERKIT)")
# The build tree calls the simulator modemsim; installed, it carries the
# program's name. Installed as a target so that a stripped install strips it.
install(TARGETS modemsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "
  file(RENAME \"\$ENV{DESTDIR}${pkg_bin}/modemsim\" \"\$ENV{DESTDIR}${pkg_bin}/orderkit-modemsim\")
  list(REMOVE_ITEM CMAKE_INSTALL_MANIFEST_FILES ${pkg_bin}/modemsim)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${pkg_bin}/orderkit-modemsim)")
install(FILES ${pkg_out}/ORDERKIT.1.gz ${pkg_out}/orderkit-modemsim.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# orderkit(1) names the folder of the examples, which is where this install
# puts them: /usr/share/doc/orderkit in the package, another one under
# `make install PREFIX=...`. So the page is written when it is installed.
set(pkg_man \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1)
install(CODE "
  file(READ \"${CMAKE_SOURCE_DIR}/docs/orderkit.1\" page)
  string(REPLACE /usr/share/doc/orderkit \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\"
    page \"\${page}\")
  file(WRITE \"\$ENV{DESTDIR}${pkg_man}/orderkit.1\" \"\${page}\")
  execute_process(COMMAND gzip -9nf \"\$ENV{DESTDIR}${pkg_man}/orderkit.1\"
    COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD \"\$ENV{DESTDIR}${pkg_man}/orderkit.1.gz\"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  message(STATUS \"Installing: \$ENV{DESTDIR}${pkg_man}/orderkit.1.gz\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${pkg_man}/orderkit.1.gz)")
# The README for users (running, settings, ports, printing, troubleshooting);
# the one at the top of the tree is the developers'.
install(FILES packaging/README.md packaging/copyright ${pkg_out}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES demo/TELVANE.INI demo/SLIDE.INF demo/ordprint.ctl
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orderkit)
set(CPACK_PACKAGE_CONTACT "${ORDERKIT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode ordering client with modem upload and printing")
# Lines of at most 79 columns: CPack puts them into the control file as they are.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "ORDERKIT takes a customer's order for a software product in a full-screen\n"
  "form on the terminal, finds a Hayes-compatible modem on one of the serial\n"
  "ports COM1 to COM4, dials the vendor's ordering host, logs in and uploads\n"
  "the order with ZMODEM, showing the modem lights, the progress and a slide\n"
  "show meanwhile. When no modem or no call works, it prints the order form\n"
  "from a template to a printer or a file, to be faxed or mailed.\n"
  "\n"
  "The package also holds orderkit-modemsim, a simulated modem and ordering\n"
  "host on a pseudo-terminal, and sample settings, so that an order can be\n"
  "placed without a modem; orderkit(1) shows how.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The simulated host receives uploads with rz. The TLS network ports load
# OpenSSL when one is used: without it everything else works, and a TLS
# port is absent with a reason naming the package; so it is recommended
# (installed by default), not a dependency.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "lrzsz, ${ORDERKIT_TLS_PACKAGE}")
# A printer port set to spool: prints with lp.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS cups-client)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Directories 0755 whatever the umask of the one who builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

if(ORDERKIT_TESTS)
  orderkit_tests(package package platform)
endif()
