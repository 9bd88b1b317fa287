# The demo tests run the asset generators and the demo tools, and read the libraries
# the player and the packed sample demo need (sample-demo is defined later, with the
# demos).
add_dependencies(demo_tests demosynth demoart demomake moonquarry sample-demo)
