# The intro's scroll text and logo patterns (data/packintro) as a generated header.
kiv_add_tool(introtext ${CMAKE_CURRENT_LIST_DIR}/introtext.cpp)
set(KIV_INTRO_DATA ${CMAKE_SOURCE_DIR}/data/packintro)
add_custom_command(
  OUTPUT ${KIV_GENERATED}/packintro_text.h
  COMMAND introtext ${KIV_INTRO_DATA}/scroll.txt ${KIV_INTRO_DATA}/logo.txt ${KIV_GENERATED}/packintro_text.h
  DEPENDS introtext ${KIV_INTRO_DATA}/scroll.txt ${KIV_INTRO_DATA}/logo.txt
  COMMENT "Writing the intro's scroll text and logo patterns"
  VERBATIM)
add_custom_target(packintro_text DEPENDS ${KIV_GENERATED}/packintro_text.h)
