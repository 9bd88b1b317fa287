/* The settings dialog's window module as bytes of the player, so that a packed demo
   copied on its own still shows its dialog. MODULE_FILE is the stripped module. */
    .section .rodata.moonquarry_settings_window, "a"
    .balign 64
    .globl moonquarrySettingsWindowModule
    .hidden moonquarrySettingsWindowModule
moonquarrySettingsWindowModule:
    .incbin MODULE_FILE
    .globl moonquarrySettingsWindowModuleEnd
    .hidden moonquarrySettingsWindowModuleEnd
moonquarrySettingsWindowModuleEnd:

    .section .note.GNU-stack, "", @progbits
