# cmake -DTEMPLATE=index.html.in -DICON=icon.svg -DOUTPUT=index.html -P MakePage.cmake
# Writes the page with the icon in it as a data address.
file(READ ${ICON} icon)
string(REGEX REPLACE "<\\?xml[^>]*\\?>" "" icon "${icon}")
string(REGEX REPLACE "<!--[^>]*-->" "" icon "${icon}")
string(REGEX REPLACE "[\r\n]+ *" " " icon "${icon}")
string(STRIP "${icon}" icon)
# The characters a data address must escape, '%' first.
string(REPLACE "%" "%25" icon "${icon}")
string(REPLACE "#" "%23" icon "${icon}")
string(REPLACE "\"" "'" icon "${icon}")
string(REPLACE "<" "%3C" icon "${icon}")
string(REPLACE ">" "%3E" icon "${icon}")
set(QUILLMOR_ICON "${icon}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
