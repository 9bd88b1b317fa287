/* A small module that the embedded-module tests load from their own memory. */
__attribute__((visibility("default"))) int moonquarryEmbeddedFixture(void) { return 4242; }
