# The validator's sources, shared by modhost on Linux and by the validating
# modhost.exe on Windows; each platform adds its own process layer.
set(MODHOST_VALIDATE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../cli_args.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_validate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checks_buffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checks_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checks_gui.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checks_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checks_status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checks_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/child.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/documented.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/findings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fp_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interpose.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/samples.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scenario.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/threads.cpp)
if(WIN32)
  list(APPEND MODHOST_VALIDATE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_win32.cpp)
else()
  list(APPEND MODHOST_VALIDATE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_posix.cpp)
endif()
