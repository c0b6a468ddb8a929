# Pictures: BinaryText files in data/art become ScreenImage tables at build time.
add_library(kiv_binart STATIC ${CMAKE_CURRENT_LIST_DIR}/binart.cpp)
target_include_directories(kiv_binart PUBLIC ${CMAKE_SOURCE_DIR})

kiv_add_tool(artconv ${CMAKE_CURRENT_LIST_DIR}/artconv.cpp LIBS kiv_binart)

# Readable diffs of pictures: git config diff.kivart.textconv <build>/tools/artdump
add_executable(artdump ${CMAKE_CURRENT_LIST_DIR}/artdump.cpp ${CMAKE_SOURCE_DIR}/pc/cp437.cpp)
target_link_libraries(artdump PRIVATE kiv_binart)

# kiv_add_art(TARGET HEADER NAMESPACE PICTURE...)
# A static library TARGET holding one `NAMESPACE::STEM` ScreenImage per picture, declared in
# ${KIV_GENERATED}/HEADER. Editing a picture rebuilds it.
function(kiv_add_art target header namespace)
  set(pictures ${ARGN})
  if(NOT pictures)
    message(FATAL_ERROR "kiv_add_art(${target}): no pictures given")
  endif()
  get_filename_component(stem ${header} NAME_WE)
  set(out_h ${KIV_GENERATED}/${header})
  set(out_cpp ${KIV_GENERATED}/${stem}.cpp)
  add_custom_command(
    OUTPUT ${out_h} ${out_cpp}
    COMMAND artconv --namespace ${namespace} --header ${out_h} --source ${out_cpp} ${pictures}
    DEPENDS artconv ${pictures}
    COMMENT "Converting the pictures of ${target}"
    VERBATIM)
  add_library(${target} STATIC ${out_cpp} ${out_h})
  target_include_directories(${target} PUBLIC ${KIV_GENERATED})
  target_link_libraries(${target} PUBLIC kiv_pc)
endfunction()
