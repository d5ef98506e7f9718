#pragma once
#include <windows.h>

// Commands of the HTML Help viewer's entry point.
inline constexpr UINT kDisplayTopic = 0;  // data 0: the file's default topic
inline constexpr UINT kHelpContext = 15;  // data: a context number of the topic map

// Opens the help file in the HTML Help viewer. The viewer is bound at the
// first request and kept for the life of the process; when binding fails,
// this and every later request shows nothing.
void ShowInHelpViewer(HWND owner, const char* helpFile, UINT command, DWORD_PTR data);
