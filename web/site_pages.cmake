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

# The listing: the archive's name, size and date, then the description's lines beside it.
file(GLOB files RELATIVE ${PACK} ${PACK}/*)
set(total 0)
foreach(f ${files})
  file(SIZE ${PACK}/${f} size)
  math(EXPR total "${total} + ${size}")
endforeach()
file(READ ${PACK}/FILE_ID.DIZ diz)
string(REPLACE "\r" "" diz "${diz}")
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
    string(APPEND listing " <b>KIVPK16.ZIP </b> ${spaces}${total} ${date}  ${line}\n")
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
