# The effect tests use the test effect of the script tests.
target_sources(effects_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/script/ProbeEffect.cpp)
target_include_directories(effects_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/script ${CMAKE_SOURCE_DIR}/tests/gpu)
