# Writes a header of named text ids from the default language file.
#   cmake -DRC=<English.rc> -DOUT=<TextIds.h> -P TextIds.cmake
# Entries are numbered by their order from 100; the trailing "// n" comment of each entry
# must agree with that count, so a reordered or hand-renumbered file stops the build.
# A text name used in code but missing from the file is then an undeclared identifier.
file(STRINGS ${RC} lines ENCODING UTF-8)
set(number 100)
set(body "")
set(seen "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^(IDS_[A-Z0-9_]+)[ \t]+\"")
    continue()
  endif()
  set(name ${CMAKE_MATCH_1})
  if(line MATCHES "//[ \t]*([0-9]+)[ \t]*$" AND NOT CMAKE_MATCH_1 EQUAL number)
    message(FATAL_ERROR "${RC}: ${name} is entry ${number} but says ${CMAKE_MATCH_1}")
  endif()
  if(";${seen};" MATCHES ";${name};")
    message(FATAL_ERROR "${RC}: ${name} appears twice")
  endif()
  list(APPEND seen ${name})
  string(APPEND body "inline constexpr int ${name} = ${number};\n")
  math(EXPR number "${number} + 1")
endforeach()
math(EXPR last "${number} - 1")
set(text "// Generated from Language/English.rc by cmake/TextIds.cmake; do not edit.\n#pragma once\n\n${body}\n// The number of the file's last entry.\ninline constexpr int kLastTextIdInFile = ${last};\n")
# Rewritten only when it changes, so an edit to a text does not rebuild every user.
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
