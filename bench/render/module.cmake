# The posing benchmark reads the sample demo's scenes as the build makes them.
if(TARGET render_bench)
  add_dependencies(render_bench sample-scenes)
endif()
