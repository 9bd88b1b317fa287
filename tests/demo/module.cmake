# The demo tests run the asset generators and the demo tools.
add_dependencies(demo_tests demosynth demoart demomake)
