# Checks that the README's table of deliverables names exactly the
# deliverables of the build's list, each with its folder.
#
#   cmake -DREADME=<README.md> -DLIST_FILE=<cmake/Deliverables.cmake> -P check_readme_table.cmake
cmake_minimum_required(VERSION 3.21)
include(${LIST_FILE})

set(expected "")
foreach(entry ${SE_DELIVERABLE_LIST})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 folder)
  list(APPEND expected "${name}=${folder}")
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
  math(EXPR last_index "${n} - 2")
  list(GET cells ${last_index} last)
  string(REGEX MATCHALL "`[a-z0-9_]+`" names "${first}")
  string(REGEX REPLACE "^[ `]*([^ `]*[^/ `])/?[ `]*$" "\\1" folder "${last}")
  foreach(quoted ${names})
    string(REPLACE "`" "" name "${quoted}")
    list(APPEND found "${name}=${folder}")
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
