# Helpers shared by every folder of the project: compiler settings, the
# deliverable (plug-in) target, kernel libraries and test programs.

set(SE_PLUGIN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/plugins)
set(SE_EXPORTS_DIR ${CMAKE_CURRENT_LIST_DIR}/exports)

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
# with no prefix, collected in <build>/plugins. VARIANT A exports "main";
# VARIANT B and C export "getModuleProperties" and "makeModule".
# TEST_FIXTURE puts a deliberately odd library for the tests into
# <build>/test_plugins instead; NO_ENTRY leaves out the framework's entry
# source, for fixtures that bring their own.
function(se_add_deliverable name)
  cmake_parse_arguments(D "TEST_FIXTURE;NO_ENTRY" "VARIANT" "SOURCES;LIBS" ${ARGN})
  if(NOT D_VARIANT MATCHES "^(A|B|C)$")
    message(FATAL_ERROR "se_add_deliverable(${name}): VARIANT must be A, B or C")
  endif()
  add_library(${name} MODULE ${D_SOURCES})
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
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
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
