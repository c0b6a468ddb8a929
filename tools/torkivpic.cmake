# The intro's picture and colour table, made from the text sources in data/packintro into the
# 64768-byte trailer that is appended to TORKIV.EXE, with a preview at three times the size.
kiv_add_tool(torkivpic ${CMAKE_CURRENT_LIST_DIR}/torkivpic.cpp LIBS PNG::PNG)

set(KIV_TORKIV_PALETTE ${CMAKE_SOURCE_DIR}/data/packintro/torkiv.pal)
set(KIV_TORKIV_PIXELS ${CMAKE_SOURCE_DIR}/data/packintro/torkiv.pix)
add_custom_command(
  OUTPUT ${KIV_GENERATED}/TORKIV.PIC ${KIV_GENERATED}/TORKIV_PIC.png
  COMMAND torkivpic --palette ${KIV_TORKIV_PALETTE} --picture ${KIV_TORKIV_PIXELS}
    --out ${KIV_GENERATED}/TORKIV.PIC --png ${KIV_GENERATED}/TORKIV_PIC.png --scale 3
  DEPENDS torkivpic ${KIV_TORKIV_PALETTE} ${KIV_TORKIV_PIXELS}
  COMMENT "Making the intro's picture trailer TORKIV.PIC"
  VERBATIM)
add_custom_target(torkiv_picture ALL DEPENDS ${KIV_GENERATED}/TORKIV.PIC)
