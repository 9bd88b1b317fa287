/* A stand-in for the settings dialog's module that shows nothing and answers "Exit":
   a player that loaded it from beside itself would end without showing its dialog. */
__attribute__((visibility("default"))) int moonquarrySettingsWindow(int interfaceVersion, void* controls)
{
    (void)interfaceVersion;
    (void)controls;
    return 2;
}
