# The site (in an Emscripten build): a page per program over its _page build, the pack's files
# for each program's virtual disk, and the index as a BBS would list the pack.
# The files on the page's disk: the pack's data as they travelled, and of its programs the fire
# demo, which netapp starts (its WebAssembly, which carries its mark). The other executables
# would only weigh the download: each page is its program.
set(kiv_site_pack ${CMAKE_BINARY_DIR}/site-pack)
set(kiv_site_files FILE_ID.DIZ KiV-APP.MOD vur.mod SBLASTER.000 TORKIV.000)
set(kiv_site_copy "")
foreach(f ${kiv_site_files})
  list(APPEND kiv_site_copy COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KIV_PACK_DIR}/${f} ${kiv_site_pack}/${f})
endforeach()
add_custom_target(web_site_pack
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${kiv_site_pack}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kiv_site_pack}
  ${kiv_site_copy}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE_DIR:flames>/flames.exe.wasm ${kiv_site_pack}/flames.exe
  COMMENT "Gathering the files of the pages' disk")
add_dependencies(web_site_pack pack flames)

set(kiv_site_programs "")
foreach(program joinapp netapp)
  if(NOT TARGET ${program})
    continue()
  endif()
  get_target_property(sources ${program} SOURCES)
  get_target_property(folder ${program} SOURCE_DIR)
  get_target_property(libraries ${program} LINK_LIBRARIES)
  add_executable(${program}_page ${folder}/main.cpp)
  target_link_libraries(${program}_page PRIVATE ${libraries})
  add_dependencies(${program}_page web_site_pack)
  # The pack's files are on the program's disk from the start, as they travelled together.
  target_link_options(${program}_page PRIVATE -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 -sENVIRONMENT=web
    -sFORCE_FILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=FS "SHELL:--preload-file ${kiv_site_pack}@/pack")
  set_target_properties(${program}_page PROPERTIES OUTPUT_NAME ${program} RUNTIME_OUTPUT_DIRECTORY ${KIV_WEB_SITE})
  list(APPEND kiv_site_programs ${program})
endforeach()

string(REPLACE ";" "," kiv_site_list "${kiv_site_programs}")
add_custom_target(web_site ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KIV_WEB_SITE}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/page.js ${CMAKE_CURRENT_SOURCE_DIR}/kiv.css ${KIV_WEB_SITE}
  COMMAND ${CMAKE_COMMAND} -DSITE=${KIV_WEB_SITE} -DPACK=${kiv_site_pack} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}
    "-DPROGRAMS=${kiv_site_list}" -P ${CMAKE_CURRENT_SOURCE_DIR}/site_pages.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/page.js ${CMAKE_CURRENT_SOURCE_DIR}/kiv.css
    ${CMAKE_CURRENT_SOURCE_DIR}/program.html.in ${CMAKE_CURRENT_SOURCE_DIR}/site_pages.cmake
  COMMENT "Writing the site in ${KIV_WEB_SITE}")
add_dependencies(web_site web_site_pack)
