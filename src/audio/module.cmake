# Our FMOD module. It carries its own copy of the mixer and is built into lib/, not
# beside the player: the player uses FMOD only when the module is placed next to it.
add_library(fmod_module SHARED
  ${CMAKE_SOURCE_DIR}/src/audio/fmod/Fmod.cpp
  ${CMAKE_SOURCE_DIR}/src/audio/AudioEngine.cpp
  ${CMAKE_SOURCE_DIR}/src/audio/AudioOutput.cpp
  ${CMAKE_SOURCE_DIR}/src/audio/MemoryDecoder.cpp
  ${CMAKE_SOURCE_DIR}/src/audio/SoundSource.cpp
  ${CMAKE_SOURCE_DIR}/src/audio/WavSource.cpp
  ${CMAKE_SOURCE_DIR}/src/audio/FlacSource.cpp
  ${CMAKE_SOURCE_DIR}/src/audio/OggSource.cpp
  ${CMAKE_SOURCE_DIR}/src/audio/Mp3Source.cpp
  ${CMAKE_SOURCE_DIR}/src/audio/StereoDownmix.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/RuntimeLibraries.cpp)
set_target_properties(fmod_module PROPERTIES
  OUTPUT_NAME fmod-3.75
  PREFIX lib
  SUFFIX .so
  NO_SONAME ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
target_include_directories(fmod_module PRIVATE ${CMAKE_SOURCE_DIR}/src)
# Bind the module's own copies of the mixer to itself, even where the program that
# loads it exports symbols of the same names. Under clang's sanitizers the module
# takes their runtime from the program, so its symbols stay undefined there.
target_link_options(fmod_module PRIVATE -Wl,-Bsymbolic $<$<NOT:$<BOOL:${MOONQUARRY_SANITIZE}>>:-Wl,--no-undefined>)
target_link_libraries(fmod_module PRIVATE sdl2 music_decoders_shared Threads::Threads ${CMAKE_DL_LIBS})
