# The effect tests need every registered effect kind, and the test effect of the
# script tests.
set_target_properties(effects_tests PROPERTIES MOONQUARRY_ALL_EFFECTS ON)
target_sources(effects_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/script/ProbeEffect.cpp)
target_include_directories(effects_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/script ${CMAKE_SOURCE_DIR}/tests/gpu)
