# cmake -DSITE= -DPACK= -DSOURCE= -DPROGRAMS= -P site_pages.cmake: the program pages and the
# index, the pack listed as a BBS file area lists an upload, FILE_ID.DIZ as its description.
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
set(title_joinapp "JOINAPP - the application form")
set(title_netapp "NETAPP - the net application")
set(title_torkiv "TORKIV - the pack intro")
set(title_flames "FLAMES - the fire demo")
function(html_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

foreach(program ${PROGRAMS})
  set(title "${title_${program}}")
  configure_file(${SOURCE}/program.html.in ${SITE}/${program}.html @ONLY)
endforeach()

# The listing: the archive's name, size and date, then the description's lines beside it. The
# archive is real: the native pack zipped, as it was uploaded, for whoever wants it on Linux.
file(GLOB files RELATIVE ${PACK} ${PACK}/*)
list(SORT files)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${SITE}/KIVPK16.ZIP --format=zip -- ${files}
  WORKING_DIRECTORY ${PACK} RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "Cannot make ${SITE}/KIVPK16.ZIP")
endif()
file(SIZE ${SITE}/KIVPK16.ZIP total)
file(READ ${PACK}/FILE_ID.DIZ diz)
string(REPLACE "\r" "" diz "${diz}")
# The description is in code page 437, the page in UTF-8: the block and line characters a
# description's logo is drawn with, in their Unicode forms.
foreach(pair "176;░" "177;▒" "178;▓" "196;─" "219;█" "220;▄" "221;▌" "222;▐" "223;▀" "249;∙"
        "250;·" "254;■")
  list(GET pair 0 code)
  list(GET pair 1 glyph)
  string(ASCII ${code} byte)
  string(REPLACE "${byte}" "${glyph}" diz "${diz}")
endforeach()
string(REGEX REPLACE "\n+$" "" diz "${diz}")
string(REPLACE "\n" ";" lines "${diz}")
string(TIMESTAMP date "%m-%d-%y" UTC)
set(listing "")
set(first TRUE)
foreach(line ${lines})
  html_escape("${line}" line)
  if(first)
    string(LENGTH "${total}" digits)
    math(EXPR pad "8 - ${digits}")
    string(REPEAT " " ${pad} spaces)
    string(APPEND listing " <a href=\"KIVPK16.ZIP\" download><b>KIVPK16.ZIP</b></a>  ${spaces}${total} ${date}  ${line}\n")
    set(first FALSE)
  else()
    string(APPEND listing "                                 ${line}\n")
  endif()
endforeach()
set(runs "")
foreach(program ${PROGRAMS})
  string(TOUPPER "${program}" upper)
  string(APPEND runs "  <a href=\"${program}.html\">[ RUN ${upper} ]</a>  ${title_${program}}\n")
endforeach()
file(WRITE ${SITE}/index.html "<!DOCTYPE html>
<html lang=\"en\">
<head><meta charset=\"utf-8\"><title>KiV Pack 16</title><link rel=\"stylesheet\" href=\"kiv.css\"></head>
<body>
<pre class=\"listing\">
 File Area: KiV releases
 Filename       Size   Date      Description
 ============ ======== ========  ============================================
${listing}
${runs}</pre>
</body>
</html>
")
