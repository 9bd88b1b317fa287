# The projector benchmark draws the sample demo's projector scene with its pictures,
# as the build makes them.
if(TARGET projectors_bench)
  add_dependencies(projectors_bench sample-scenes sample-demo-assets)
endif()
