# Renders a module through every sound output to WAV files, for listening and for sox.
add_executable(modrender ${CMAKE_CURRENT_LIST_DIR}/modrender.cpp ${CMAKE_SOURCE_DIR}/host/wav.cpp
  ${CMAKE_SOURCE_DIR}/host/output_file.cpp)
target_include_directories(modrender PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(modrender PRIVATE kiv_player)
