// Message boxes: always written to standard error; also shown with SDL when a
// display exists and boxes are allowed (not headless, MOONQUARRY_NO_MESSAGE_BOX unset).
#pragma once

#include "platform/Win32Types.h"

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);

// Headless runs and tests turn the graphical box off.
void setMessageBoxesShown(bool shown);
