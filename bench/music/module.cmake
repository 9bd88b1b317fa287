# The benchmark encodes its music with the music tests' encoder.
target_sources(music_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/music/AudioFixtures.cpp)
target_include_directories(music_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/music)
