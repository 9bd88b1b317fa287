/* Preloaded into the sanitized tests: libraries opened at run time (SDL opens X11,
 * Wayland, D-Bus and the sound systems) stay loaded until the process ends. A
 * library unloaded before the exit takes its globals with it, so LeakSanitizer would
 * report what they still point at as leaked, from a stack it can no longer name. */
int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
