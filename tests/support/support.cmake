# What every test folder shares, as one library: the fake host (for
# white-box tests of the framework and of modules linked into a test), the
# variant-C pair made as a host makes it, small variant-B/C test modules,
# the deliverable loader for tests through our host, and the WAV builder.
# Every test program links it; fuzzers and benchmarks that build WAV files
# do too.
add_library(se_test_support INTERFACE)
target_include_directories(se_test_support INTERFACE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(se_test_support INTERFACE se_interface)
