# Helpers shared by every folder of the project: compiler settings, the
# deliverable (plug-in) target, kernel libraries and test programs.

set(SE_PLUGIN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/plugins)

include(${CMAKE_CURRENT_LIST_DIR}/Deliverables.cmake)

# SE_DELIVERABLE_NAMES: the names of the list, in its order.
set(SE_DELIVERABLE_NAMES "")
foreach(entry ${SE_DELIVERABLE_LIST})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(APPEND SE_DELIVERABLE_NAMES ${name})
endforeach()

# The folder and kind of a listed deliverable, or empty strings.
function(se_deliverable_entry name folder_out kind_out)
  set(${folder_out} "" PARENT_SCOPE)
  set(${kind_out} "" PARENT_SCOPE)
  foreach(entry ${SE_DELIVERABLE_LIST})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 n)
    if(n STREQUAL name)
      list(GET parts 1 folder)
      list(GET parts 2 kind)
      set(${folder_out} ${folder} PARENT_SCOPE)
      set(${kind_out} ${kind} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# The folders of the listed deliverables, each once, in the list's order.
function(se_deliverable_folders out)
  set(folders "")
  foreach(name ${SE_DELIVERABLE_NAMES})
    se_deliverable_entry(${name} folder kind)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# The listed deliverables whose folder is the current source folder.
function(se_deliverables_here out)
  set(names "")
  foreach(name ${SE_DELIVERABLE_NAMES})
    se_deliverable_entry(${name} folder kind)
    if("${PROJECT_SOURCE_DIR}/${folder}" STREQUAL "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND names ${name})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The folder name a deliverable's tests and benchmarks go by: the last
# part of its folder (multi_choice for both routers).
function(se_deliverable_subjects out)
  set(subjects "")
  se_deliverable_folders(folders)
  foreach(folder ${folders})
    get_filename_component(subject ${folder} NAME)
    list(APPEND subjects ${subject})
  endforeach()
  set(${out} ${subjects} PARENT_SCOPE)
endfunction()

# Adds the named subfolders of the current folder. A subfolder with a
# CMakeLists.txt that is not named stops the configure, so that a new
# folder is never left out without notice.
function(se_add_named_subdirectories)
  foreach(dir ${ARGN})
    add_subdirectory(${dir})
  endforeach()
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(entry ${entries})
    get_filename_component(dir ${entry} NAME)
    if(IS_DIRECTORY ${entry} AND EXISTS ${entry}/CMakeLists.txt AND NOT dir IN_LIST ARGN)
      message(FATAL_ERROR "${entry} has a CMakeLists.txt but is not named in ${CMAKE_CURRENT_LIST_FILE}")
    endif()
  endforeach()
endfunction()

# Compiles a target's sources as part of a deliverable of the given kind
# (A, B, C1 or C2): the framework's headers check the module against it.
function(se_compile_as_kind target kind)
  if(NOT kind MATCHES "^(A|B|C1|C2)$")
    message(FATAL_ERROR "${target}: the kind must be A, B, C1 or C2, not '${kind}'")
  endif()
  target_compile_definitions(${target} PRIVATE SE_DELIVERABLE_KIND=SE_KIND_${kind})
endfunction()

# For white-box tests and fuzzers that compile a listed deliverable's own
# sources: its kind from the list.
function(se_compile_as_deliverable target name)
  se_deliverable_entry(${name} folder kind)
  if(NOT kind)
    message(FATAL_ERROR "${target}: '${name}' is not in the list of deliverables (cmake/Deliverables.cmake)")
  endif()
  se_compile_as_kind(${target} ${kind})
endfunction()
set(SE_EXPORTS_DIR ${CMAKE_CURRENT_LIST_DIR}/exports)
set(SE_PROJECT_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(SE_32BIT ON)
else()
  set(SE_32BIT OFF)
endif()

# Settings every target of ours gets: C++17, warnings on, and the same
# floating-point code generation on every target (SSE2, no contraction
# into fused multiply-adds), so that all targets compute the same bits.
function(se_target_defaults target)
  target_compile_features(${target} PRIVATE cxx_std_17)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off)
  if(WIN32)
    # What ships is reproducible: no build folder in the objects and no
    # link time in the PE header, so that two builds of one commit in
    # different folders at different times are byte-identical.
    target_compile_options(${target} PRIVATE -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                                             -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
  endif()
  if(SE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(SE_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()

# Code that runs while a module has switched the calling thread to
# truncating conversions must be compiled so that the compiler does not
# fold or move arithmetic as if the rounding mode were fixed.
function(se_rounding_math target)
  target_compile_options(${target} PRIVATE -frounding-math)
endfunction()

# A static library of code that has no host boundary (DSP kernels, file
# readers), linked into a deliverable and into white-box tests.
function(se_add_kernel target)
  cmake_parse_arguments(K "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${target} STATIC ${K_SOURCES})
  se_target_defaults(${target})
  target_include_directories(${target} PUBLIC ${K_INCLUDES})
  if(K_LIBS)
    target_link_libraries(${target} PUBLIC ${K_LIBS})
  endif()
endfunction()

# One deliverable: a shared library named exactly after the deliverable,
# with no prefix, collected in <build>/plugins. Its kind comes from the
# list of deliverables: variant A exports "main", variants B and C
# "getModuleProperties" and "makeModule". TEST_FIXTURE puts a deliberately
# odd library for the tests into <build>/test_plugins instead and takes
# its kind from VARIANT (A, B, C1 or C2); NO_ENTRY leaves out the
# framework's entry source, for fixtures that bring their own.
function(se_add_deliverable name)
  cmake_parse_arguments(D "TEST_FIXTURE;NO_ENTRY" "VARIANT" "SOURCES;LIBS" ${ARGN})
  if(D_TEST_FIXTURE)
    set(kind ${D_VARIANT})
  else()
    se_deliverable_entry(${name} folder kind)
    if(NOT kind)
      message(FATAL_ERROR "se_add_deliverable(${name}): not in the list of deliverables (cmake/Deliverables.cmake)")
    endif()
    if(D_VARIANT)
      message(FATAL_ERROR "se_add_deliverable(${name}): the kind is stated in cmake/Deliverables.cmake only")
    endif()
  endif()
  string(SUBSTRING "${kind}" 0 1 D_VARIANT)
  add_library(${name} MODULE ${D_SOURCES})
  se_compile_as_kind(${name} "${kind}")
  se_target_defaults(${name})
  target_link_libraries(${name} PRIVATE se_sdk ${D_LIBS})
  if(D_NO_ENTRY)
  elseif(D_VARIANT STREQUAL "A")
    target_sources(${name} PRIVATE ${SE_ENTRY_VARIANT_A})
  elseif(DEFINED SE_ENTRY_VARIANT_BC)
    target_sources(${name} PRIVATE ${SE_ENTRY_VARIANT_BC})
  endif()
  if(WIN32)
    target_sources(${name} PRIVATE ${SE_LIBRARY_ENTRY_WIN32})
    if(NOT D_TEST_FIXTURE)
      se_add_version_resource(${name} DLL)
    endif()
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${SE_PLUGIN_OUTPUT_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${SE_PLUGIN_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    if(D_VARIANT STREQUAL "A")
      target_sources(${name} PRIVATE ${SE_EXPORTS_DIR}/variant_a.def)
    else()
      target_sources(${name} PRIVATE ${SE_EXPORTS_DIR}/variant_bc.def)
    endif()
    # No "lib" prefix and no import library: nothing links against a plug-in.
    set_target_properties(${name} PROPERTIES IMPORT_PREFIX "" IMPORT_SUFFIX ".dll.a")
  else()
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  if(D_TEST_FIXTURE)
    set_target_properties(${name} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_plugins
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_plugins)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY SE_DELIVERABLES ${name})
  set_property(GLOBAL APPEND PROPERTY SE_DELIVERABLE_VARIANTS "${name}:${D_VARIANT}")
endfunction()

# One GoogleTest program, registered as a single test entry (under wine a
# start costs seconds, so cases are not registered one by one). Tests run
# in the build folder, where deliverables are found as plugins/<name>.
function(se_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(NOT SE_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  se_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} se_test_support GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE SE_PLUGIN_DIR="plugins" SE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# Benchmarks, native only.
function(se_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(NOT SE_BENCH)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  se_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE SE_PLUGIN_DIR="${SE_PLUGIN_OUTPUT_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  if(B_DEPENDS)
    add_dependencies(${name} ${B_DEPENDS})
  endif()
  set_property(GLOBAL APPEND PROPERTY SE_BENCHMARKS ${name})
endfunction()

# A timing program of our own (no Google Benchmark): built with the
# benchmarks, and also where only SE_TIMING is set (the 32-bit Windows
# build, for which there is no Google Benchmark). Deliverables are found
# as plugins/<name>, so it runs in the build folder.
function(se_add_timing_program name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(NOT SE_BENCH AND NOT SE_TIMING)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  se_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  target_compile_definitions(${name} PRIVATE SE_PLUGIN_DIR="plugins")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  if(B_DEPENDS)
    add_dependencies(${name} ${B_DEPENDS})
  endif()
  set_property(GLOBAL APPEND PROPERTY SE_BENCHMARKS ${name})
endfunction()

# What the README's table of deliverables says a deliverable does (its last
# column), in `out`; empty when the table has no row for it.
function(se_readme_description name out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/README.md rows REGEX "^[|].*`${name}`")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
  set(text "")
  foreach(row ${rows})
    string(REGEX REPLACE "^.*[|] *([^|]*[^| ]) *[|] *$" "\\1" text "${row}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A Windows version resource for a DLL or program (KIND DLL or APP): the
# project's version, its product name and a description of the file.
set(SE_PRODUCT_NAME "SE modules")
function(se_add_version_resource target kind)
  set(SE_RC_NAME ${target})
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(output_name)
    set(SE_RC_NAME ${output_name})
  endif()
  if(kind STREQUAL "DLL")
    set(SE_RC_FILE ${SE_RC_NAME}.dll)
    set(SE_RC_TYPE VFT_DLL)
    se_readme_description(${target} what)
    set(SE_RC_DESCRIPTION "${SE_RC_NAME} module: ${what}")
  else()
    set(SE_RC_FILE ${SE_RC_NAME}.exe)
    set(SE_RC_TYPE VFT_APP)
    set(SE_RC_DESCRIPTION "${ARGV2}")
  endif()
  string(REPLACE "\"" "\"\"" SE_RC_DESCRIPTION "${SE_RC_DESCRIPTION}")
  set(rc ${CMAKE_BINARY_DIR}/version_resources/${target}.rc)
  configure_file(${SE_PROJECT_CMAKE_DIR}/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
