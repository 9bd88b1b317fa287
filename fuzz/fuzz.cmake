# Fuzz targets: every fuzz/*.cpp is one libFuzzer program, fuzz_<name>, linked with
# the core library (and scenetool's dump, which the scene targets drive). The
# build is instrumented for them by MOONQUARRY_FUZZ in the top-level list file; they
# run from fuzz/run over the corpus folders fuzz/corpus/<name>.
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
add_library(fuzz_scenetool STATIC ${CMAKE_SOURCE_DIR}/tools/scenetool/SceneDump.cpp)
target_link_libraries(fuzz_scenetool PUBLIC moonquarry_core)
foreach(source ${FUZZ_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_executable(fuzz_${name} ${source})
  target_link_libraries(fuzz_${name} PRIVATE fuzz_scenetool moonquarry_core)
  target_compile_definitions(fuzz_${name} PRIVATE MOONQUARRY_FUZZ_DATA_DIR="${CMAKE_SOURCE_DIR}/fuzz/data")
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endforeach()
