# What an installed copy consists of, and the Debian package made of it with
# CPack (tools/package.sh builds it). Included from the top-level list file
# after the hx_pagebot target exists.
include(GNUInstallDirs)

# Debian allows no "_" in a package name, so the package is called
# hx-pagebot; the program, its files and the package file keep hx_pagebot.
set(HX_DEB_PACKAGE_NAME hx-pagebot)
option(HX_DEBIAN_PACKAGE "Lay the documentation out as the Debian package needs it" OFF)
if(HX_DEBIAN_PACKAGE)
  set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${HX_DEB_PACKAGE_NAME})
endif()

set(hx_packaging ${PROJECT_SOURCE_DIR}/packaging)

# gzip -n: no name or time stamp in the header, so the same text always
# gives the same file. Done at configure time so that every build type and
# every install (tools/run.sh builds only the program) finds the result.
function(hx_gzip_file source target)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND gzip -9nc INPUT_FILE ${source} OUTPUT_FILE ${target}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${source} failed: ${result}")
  endif()
endfunction()

install(TARGETS hx_pagebot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package) also drops the compiler's version notes.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/hx_pagebot\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
# The desktop entry also marks an installed copy: the program keeps its files
# in the per-user data folder when it finds it beside its bin folder.
install(FILES ${hx_packaging}/hx_pagebot.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 64 128 256)
  install(FILES src/ui/icons/hx_pagebot-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME hx_pagebot.png)
endforeach()
install(FILES src/ui/icons/hx_pagebot.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${hx_packaging}/org.example.hx_pagebot.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

hx_gzip_file(${hx_packaging}/hx_pagebot.1 ${PROJECT_BINARY_DIR}/hx_pagebot.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/hx_pagebot.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${hx_packaging}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(HX_DEBIAN_PACKAGE)
  # The package's own change log names the version it was made for.
  file(STRINGS ${hx_packaging}/changelog hx_changelog_head LIMIT_COUNT 1)
  if(NOT hx_changelog_head MATCHES "^${HX_DEB_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog must begin with the entry for ${PROJECT_VERSION}: "
                        "${hx_changelog_head}")
  endif()
  hx_gzip_file(${hx_packaging}/changelog ${PROJECT_BINARY_DIR}/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "hx_pagebot developers")
set(CPACK_PACKAGE_CONTACT "hx_pagebot developers <hx_pagebot@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watches a web page and scrolls its new text through a window title")
# Debian shows the long description as it stands: lines below 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "hx_pagebot fetches one web page every few minutes, reduces it to plain\n"
       "text and compares it with the text it read the last time. New text is\n"
       "appended to a daily update log, raises an alert box when it contains one\n"
       "of the user's alert words, and then scrolls through the title bar of\n"
       "whichever window has the focus, so it can be read while working in\n"
       "another program.\n"
       "\n"
       "The title ticker needs an X11 session. The user interface is in Japanese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_NAME ${HX_DEB_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/hx_pagebot/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows are in Japanese, Qt's own texts too; Qt's X11 and Wayland
# platform plugins are loaded at run time, so shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic, qt6-translations-l10n, qt6-qpa-plugins, qt6-wayland")
find_program(HX_DPKG dpkg)
if(HX_DPKG)
  execute_process(COMMAND ${HX_DPKG} --print-architecture OUTPUT_VARIABLE hx_deb_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${hx_deb_arch})
  set(CPACK_DEBIAN_FILE_NAME "${PROJECT_NAME}_${PROJECT_VERSION}_${hx_deb_arch}.deb")
endif()
include(CPack)
