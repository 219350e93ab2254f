# Checks that the README's table of deliverables names exactly the
# deliverables of the build's list.
#
#   cmake -DREADME=<README.md> -DLIST_FILE=<cmake/Deliverables.cmake> -P check_readme_table.cmake
cmake_minimum_required(VERSION 3.21)
include(${LIST_FILE})

set(expected "")
foreach(entry ${SE_DELIVERABLE_LIST})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(APPEND expected "${name}")
endforeach()
list(SORT expected)

file(READ ${README} text)
# Semicolons would split CMake lists; they mean nothing here.
string(REPLACE ";" "," text "${text}")
string(FIND "${text}" "\n| Deliverable |" start)
if(start LESS 0)
  message(FATAL_ERROR "${README} has no table headed \"| Deliverable |\"")
endif()
string(SUBSTRING "${text}" ${start} -1 text)
string(FIND "${text}" "\n\n" stop)
string(SUBSTRING "${text}" 0 ${stop} table)
string(REGEX MATCHALL "\n[|][^\n]*" rows "${table}")

set(found "")
foreach(row ${rows})
  string(REPLACE "|" ";" cells "${row}")
  list(LENGTH cells n)
  if(n LESS 3)
    continue()
  endif()
  list(GET cells 1 first)
  string(REGEX MATCHALL "`[a-z0-9_]+`" names "${first}")
  foreach(quoted ${names})
    string(REPLACE "`" "" name "${quoted}")
    list(APPEND found "${name}")
  endforeach()
endforeach()
list(SORT found)

if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " e "${expected}")
  string(REPLACE ";" "\n  " f "${found}")
  message(FATAL_ERROR "The README's table of deliverables does not follow cmake/Deliverables.cmake.\n"
                      "Listed:\n  ${e}\nIn the README:\n  ${f}")
endif()
message(STATUS "README table: ${found}")
