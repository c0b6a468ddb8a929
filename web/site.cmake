# The site (in an Emscripten build): a page per program over its _page build, the pack's files
# for each program's virtual disk, and the index as a BBS would list the pack.
# The files on a page's disk: the pack's data as they travelled, and of its executables those a
# program opens: the fire demo, which netapp starts (its WebAssembly, which carries its mark),
# and TORKIV.EXE, whose trailer holds the intro's picture (the intro's WebAssembly with the
# trailer, as the native file is the linked intro with it). Other executables would only weigh
# the download: each page is its program.
set(kiv_site_pack ${CMAKE_BINARY_DIR}/site-pack)
set(kiv_site_files FILE_ID.DIZ KiV-APP.MOD vur.mod SBLASTER.000 TORKIV.000)
set(kiv_site_copy "")
foreach(f ${kiv_site_files})
  list(APPEND kiv_site_copy COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KIV_PACK_DIR}/${f} ${kiv_site_pack}/data/${f})
endforeach()
add_custom_target(web_site_pack
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${kiv_site_pack}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kiv_site_pack}/data
  ${kiv_site_copy}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE_DIR:flames>/flames.exe.wasm ${kiv_site_pack}/flames.exe
  COMMAND sh -c "cat \"$1\" \"$2\" > \"$3\"" sh $<TARGET_FILE_DIR:packintro>/packintro.wasm
    ${KIV_GENERATED}/TORKIV.PIC ${kiv_site_pack}/TORKIV.EXE
  COMMENT "Gathering the files of the pages' disks"
  VERBATIM)
add_dependencies(web_site_pack pack flames packintro torkiv_picture)

# program:page name:the executables on its disk
set(kiv_site_pages joinapp:joinapp: netapp:netapp:flames.exe packintro:torkiv:TORKIV.EXE flames:flames:)
set(kiv_site_programs "")
foreach(entry ${kiv_site_pages})
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 page)
  list(LENGTH entry parts)
  set(executable "")
  if(parts GREATER 2)
    list(GET entry 2 executable)
  endif()
  if(NOT TARGET ${program})
    continue()
  endif()
  get_target_property(folder ${program} SOURCE_DIR)
  get_target_property(libraries ${program} LINK_LIBRARIES)
  add_executable(${program}_page ${folder}/main.cpp)
  target_link_libraries(${program}_page PRIVATE ${libraries})
  add_dependencies(${program}_page web_site_pack)
  set(disk "SHELL:--preload-file ${kiv_site_pack}/data@/pack")
  if(executable)
    list(APPEND disk "SHELL:--preload-file ${kiv_site_pack}/${executable}@/pack/${executable}")
  endif()
  # The libraries never wait for a frame themselves, so nothing of theirs is ever on the stack
  # when the program yields to the page: they are left as they are, smaller and faster. (The
  # fire demo plays no music.)
  set(remove "\"png_*\", \"deflate*\"")
  if(NOT program STREQUAL flames)
    string(APPEND remove ", \"OpenMPT::*\", \"openmpt::*\", \"mpt::*\"")
  endif()
  set(remove_list ${CMAKE_CURRENT_BINARY_DIR}/${program}_page-asyncify-remove.txt)
  # Rewritten only when it changes, so that only then the page links again.
  file(WRITE ${remove_list}.new "[${remove}]\n")
  configure_file(${remove_list}.new ${remove_list} COPYONLY)
  set_property(TARGET ${program}_page APPEND PROPERTY LINK_DEPENDS ${remove_list})
  target_link_options(${program}_page PRIVATE -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 -sENVIRONMENT=web
    -sASYNCIFY_REMOVE=@${remove_list}
    -sFORCE_FILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=FS ${disk})
  set_target_properties(${program}_page PROPERTIES OUTPUT_NAME ${page} RUNTIME_OUTPUT_DIRECTORY ${KIV_WEB_SITE})
  list(APPEND kiv_site_programs ${page})
endforeach()

# The index lists the pack as it travels natively: the build the tools came from holds it.
set(kiv_listed_pack ${KIV_PACK_DIR})
if(KIV_HOST_TOOLS AND EXISTS ${KIV_HOST_TOOLS}/pack/FILE_ID.DIZ)
  get_filename_component(kiv_listed_pack ${KIV_HOST_TOOLS}/pack ABSOLUTE BASE_DIR ${CMAKE_BINARY_DIR})
endif()
string(REPLACE ";" "," kiv_site_list "${kiv_site_programs}")
add_custom_target(web_site ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KIV_WEB_SITE}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/page.js ${CMAKE_CURRENT_SOURCE_DIR}/kiv.css ${KIV_WEB_SITE}
  COMMAND ${CMAKE_COMMAND} -DSITE=${KIV_WEB_SITE} -DPACK=${kiv_listed_pack} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}
    "-DPROGRAMS=${kiv_site_list}" -P ${CMAKE_CURRENT_SOURCE_DIR}/site_pages.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/page.js ${CMAKE_CURRENT_SOURCE_DIR}/kiv.css
    ${CMAKE_CURRENT_SOURCE_DIR}/program.html.in ${CMAKE_CURRENT_SOURCE_DIR}/site_pages.cmake
  COMMENT "Writing the site in ${KIV_WEB_SITE}")
add_dependencies(web_site web_site_pack)
