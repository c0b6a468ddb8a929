# Songs of ours (data/music/*.song) compiled into the pack's ProTracker modules.
# Its stages live in songc/: parse, expand, synthesise, layout; songc.cpp runs them in turn.
add_library(songc_lib STATIC ${CMAKE_CURRENT_LIST_DIR}/songc.cpp ${CMAKE_CURRENT_LIST_DIR}/songc/song.cpp
  ${CMAKE_CURRENT_LIST_DIR}/songc/words.cpp ${CMAKE_CURRENT_LIST_DIR}/songc/parse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/songc/expand.cpp ${CMAKE_CURRENT_LIST_DIR}/songc/synthesise.cpp
  ${CMAKE_CURRENT_LIST_DIR}/songc/layout.cpp)
target_include_directories(songc_lib PUBLIC ${CMAKE_SOURCE_DIR})
kiv_add_tool(songc ${CMAKE_CURRENT_LIST_DIR}/songc_main.cpp LIBS songc_lib)

set(KIV_MUSIC_DIR ${CMAKE_SOURCE_DIR}/data/music)
set(KIV_MUSIC_MODULES)
# song source, module name in the pack
foreach(pair "kiv-app.song;KiV-APP.MOD" "vur.song;vur.mod" "torkiv.song;TORKIV.000")
  list(GET pair 0 song)
  list(GET pair 1 module)
  add_custom_command(
    OUTPUT ${KIV_PACK_DIR}/${module}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KIV_PACK_DIR}
    COMMAND songc ${KIV_MUSIC_DIR}/${song} ${KIV_PACK_DIR}/${module}
    DEPENDS songc ${KIV_MUSIC_DIR}/${song}
    COMMENT "Compiling ${song} into ${module}")
  list(APPEND KIV_MUSIC_MODULES ${KIV_PACK_DIR}/${module})
endforeach()
add_custom_target(music_modules ALL DEPENDS ${KIV_MUSIC_MODULES})
