# The sample demo: its pictures and music are generated at build time (demoart,
# demosynth), then demomake packs it into bin/sample-demo with
# bin/sample-music.ogg beside it.
include(${CMAKE_CURRENT_LIST_DIR}/../DemoProject.cmake)

set(sample_generated ${CMAKE_BINARY_DIR}/demo/sample)
# The pictures demoart paints (demoart --list).
set(sample_pictures sky.png title.png plasma.png bars.png credits.png checker.dds grid.dds)
list(TRANSFORM sample_pictures PREPEND ${sample_generated}/art/)
add_custom_command(OUTPUT ${sample_pictures}
  COMMAND demoart ${sample_generated}/art
  DEPENDS demoart
  COMMENT "Painting the sample demo's pictures"
  VERBATIM)
add_custom_command(OUTPUT ${sample_generated}/sample-music.ogg
  COMMAND demosynth ${sample_generated}/sample-music.ogg
  DEPENDS demosynth
  COMMENT "Synthesizing the sample demo's music"
  VERBATIM)
add_custom_target(sample-demo-assets ALL DEPENDS ${sample_pictures} ${sample_generated}/sample-music.ogg)

moonquarry_demo(sample-demo
  PROJECT ${CMAKE_CURRENT_LIST_DIR}
  MUSIC ${sample_generated}/sample-music.ogg
  EXTRA_DIRS ${sample_generated}/art
  DEPENDS sample-demo-assets ${sample_pictures} ${sample_generated}/sample-music.ogg)
