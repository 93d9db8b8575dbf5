# velmoria_desktop_exec(<program> <out>): the Exec value of a desktop entry
# that starts <program> with no arguments. An argument holding a reserved
# character goes in double quotes, inside which ", `, $ and \ take a
# backslash; a literal % is written %%; then, as the value is a string,
# every backslash is escaped once more and newlines, tabs and carriage
# returns are written \n, \t and \r. The program's own AutostartEntry
# follows the same rules.
function(velmoria_desktop_exec program out)
  set(value "${program}")
  string(REGEX MATCH "[ \t\n\"'\\\\><~|&;$*?#()`]" reserved "${value}")
  if(value STREQUAL "" OR NOT reserved STREQUAL "")
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "`" "\\`" value "${value}")
    string(REPLACE "$" "\\$" value "${value}")
    set(value "\"${value}\"")
  endif()
  string(REPLACE "%" "%%" value "${value}")
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
