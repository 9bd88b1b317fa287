# The live-loop benchmark plays the sample project with the pictures and music the
# build makes, imports the walking figure with scenetool, and starts the packed sample demo.
if(TARGET live_bench)
  add_dependencies(live_bench sample-demo sample-demo-assets scenetool)
endif()
