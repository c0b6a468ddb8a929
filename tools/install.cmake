# What `cmake --install` puts where: the four programs and the launcher, the pack's data, the
# manual pages, the menu entries with their icons, the AppStream metadata and the README.
# Included from the top CMakeLists.txt once every target is known.
if(EMSCRIPTEN OR NOT TARGET joinapp OR NOT TARGET netapp OR NOT TARGET flames OR NOT TARGET torkiv_exe)
  return()
endif()

install(TARGETS joinapp netapp RUNTIME DESTINATION ${KIV_INSTALL_BIN})
install(PROGRAMS $<TARGET_FILE:flames> DESTINATION ${KIV_INSTALL_BIN} RENAME flames)
# The intro carries its picture after its code: it is installed as built, never stripped.
install(PROGRAMS ${KIV_PACK_DIR}/TORKIV.EXE DESTINATION ${KIV_INSTALL_BIN} RENAME torkiv)
configure_file(${CMAKE_SOURCE_DIR}/tools/kiv16.in ${CMAKE_BINARY_DIR}/kiv16 @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/kiv16 DESTINATION ${KIV_INSTALL_BIN})

install(FILES ${KIV_PACK_DIR}/KiV-APP.MOD ${KIV_PACK_DIR}/vur.mod ${KIV_PACK_DIR}/TORKIV.000
  ${KIV_PACK_DIR}/SBLASTER.000 ${CMAKE_SOURCE_DIR}/data/FILE_ID.DIZ
  DESTINATION ${KIV_INSTALL_DATA})
# netapp starts the fire demo by its DOS name; in the data folder that name leads to the program.
file(RELATIVE_PATH kiv_flames_link ${CMAKE_INSTALL_PREFIX}/${KIV_INSTALL_DATA}
  ${CMAKE_INSTALL_PREFIX}/${KIV_INSTALL_BIN}/flames)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KIV_INSTALL_DATA}/flames.exe\")
  file(REMOVE \"\${link}\")
  file(CREATE_LINK \"${kiv_flames_link}\" \"\${link}\" SYMBOLIC)
  message(STATUS \"Installing: \${link} -> ${kiv_flames_link}\")")

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kiv16)

# The manual pages: each page's own text in docs/man/ with the README's options, key scripts,
# environment and exit codes, so that the two cannot drift.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(KIV_MANPAGES)
foreach(page joinapp netapp torkiv flames kiv16)
  set(out ${CMAKE_BINARY_DIR}/man/${page}.6)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/manpage.py ${CMAKE_SOURCE_DIR}/docs/man/${page}.6.txt
            ${CMAKE_SOURCE_DIR}/README.md ${PROJECT_VERSION} ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/manpage.py ${CMAKE_SOURCE_DIR}/docs/man/${page}.6.txt
            ${CMAKE_SOURCE_DIR}/README.md
    COMMENT "Making the manual page ${page}(6)")
  list(APPEND KIV_MANPAGES ${out})
endforeach()
add_custom_target(kiv_manpages ALL DEPENDS ${KIV_MANPAGES})
install(FILES ${KIV_MANPAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# Menu entries, icons and AppStream metadata (data/desktop/).
foreach(program joinapp netapp torkiv flames)
  install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/kiv16-${program}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/io.github.kiv16.pack.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/kiv16.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/icons/${size}/kiv16.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
