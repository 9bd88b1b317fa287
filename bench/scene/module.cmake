# The loading benchmark reads the sample demo's scenes as the build makes them.
if(TARGET scene_bench)
  add_dependencies(scene_bench sample-scenes)
endif()
