# The sample demo: its pictures and music are generated at build time (demoart,
# demosynth), then demomake compiles and packs it into bin/sample-demo with
# bin/sample-music.ogg beside it.
include(${CMAKE_CURRENT_LIST_DIR}/../DemoProject.cmake)

set(sample_generated ${CMAKE_BINARY_DIR}/demo/sample)
# The pictures demoart paints (demoart --list).
set(sample_pictures sky.png title.png plasma.png bars.png credits.png checker.dds grid.dds spot.png slide.png glow.png)
list(TRANSFORM sample_pictures PREPEND ${sample_generated}/art/)
add_custom_command(OUTPUT ${sample_pictures}
  COMMAND demoart ${sample_generated}/art
  DEPENDS demoart
  COMMENT "Painting the sample demo's pictures"
  VERBATIM)
# The music lasts as long as the timeline: 60 bars of 2 seconds.
add_custom_command(OUTPUT ${sample_generated}/sample-music.ogg
  COMMAND demosynth ${sample_generated}/sample-music.ogg --bars 60
  DEPENDS demosynth ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Synthesizing the sample demo's music"
  VERBATIM)
# The scenes (scenes.bin, scene and geometry files) from their text, for the
# benchmarks that load them; demomake compiles the same text into the demo.
set(sample_scenes ${sample_generated}/scenes)
add_custom_command(OUTPUT ${sample_scenes}/scenes.bin
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${sample_scenes}
  COMMAND scenetool build ${CMAKE_CURRENT_LIST_DIR}/scenes/scenes.txt -o ${sample_scenes}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${sample_scenes}/scenes.txt ${sample_scenes}/textures.txt
  DEPENDS scenetool ${CMAKE_CURRENT_LIST_DIR}/scenes/scenes.txt
  COMMENT "Building the sample demo's scenes"
  VERBATIM)
add_custom_target(sample-scenes DEPENDS ${sample_scenes}/scenes.bin)
add_custom_target(sample-demo-assets ALL DEPENDS ${sample_pictures} ${sample_generated}/sample-music.ogg)

moonquarry_demo(sample-demo
  PROJECT ${CMAKE_CURRENT_LIST_DIR}
  MUSIC ${sample_generated}/sample-music.ogg
  EXTRA_DIRS ${sample_generated}/art
  DEPENDS sample-demo-assets ${sample_pictures} ${sample_generated}/sample-music.ogg)
