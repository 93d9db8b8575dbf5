# The Exec value of the application's desktop entry, for executable paths
# that need quoting and escaping, worked out by hand from the desktop entry
# rules (the same table as the autostart entry's), and the Exec line of
# the entry the build wrote (ENTRY, for PROGRAM). Run with cmake -P.
include(${CMAKE_CURRENT_LIST_DIR}/../../App/DesktopExec.cmake)

function(expect program exec)
  velmoria_desktop_exec("${program}" value)
  if(NOT value STREQUAL exec)
    message(SEND_ERROR "for [${program}]: got [${value}], want [${exec}]")
  endif()
endfunction()

expect("/usr/bin/velmoria-remote" "/usr/bin/velmoria-remote")
expect("/opt/My Apps/velmoria" "\"/opt/My Apps/velmoria\"")
expect("/opt/100%/velmoria" "/opt/100%%/velmoria")
expect("/opt/a%b c/velmoria" "\"/opt/a%%b c/velmoria\"")
expect("/home/a$b/velmoria" "\"/home/a\\\\$b/velmoria\"")
expect("/home/a\${b}/velmoria" "\"/home/a\\\\\${b}/velmoria\"")
expect("/opt/back\\slash" "\"/opt/back\\\\\\\\slash\"")
expect("/opt/\"q\"" "\"/opt/\\\\\"q\\\\\"\"")
expect("/opt/tick`" "\"/opt/tick\\\\`\"")
expect("/opt/it's" "\"/opt/it's\"")
expect("/opt/a&b|c<d>e~f*g?h#i(j)" "\"/opt/a&b|c<d>e~f*g?h#i(j)\"")
expect("/opt/tab\there" "\"/opt/tab\\there\"")
expect("/opt/line\nbreak" "\"/opt/line\\nbreak\"")
expect("/opt/plain=equals,comma+plus" "/opt/plain=equals,comma+plus")
expect("" "\"\"")

# The entry the build writes starts the built program, with the link.
if(DEFINED ENTRY)
  velmoria_desktop_exec("${PROGRAM}" exec)
  file(STRINGS "${ENTRY}" lines REGEX "^Exec=")
  if(NOT lines STREQUAL "Exec=${exec} %u")
    message(SEND_ERROR "${ENTRY}: got [${lines}], want [Exec=${exec} %u]")
  endif()
endif()
