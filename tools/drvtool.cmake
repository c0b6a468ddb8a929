# The intro's sound driver file, written into the pack.
kiv_add_tool(drvtool ${CMAKE_CURRENT_LIST_DIR}/drvtool.cpp)
add_custom_command(
  OUTPUT ${KIV_PACK_DIR}/SBLASTER.000
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KIV_PACK_DIR}
  COMMAND drvtool ${KIV_PACK_DIR}/SBLASTER.000
  DEPENDS drvtool
  COMMENT "Writing the sound driver SBLASTER.000")
add_custom_target(sound_driver ALL DEPENDS ${KIV_PACK_DIR}/SBLASTER.000)
