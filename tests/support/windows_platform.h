#pragma once

// Which Windows the test program runs on, as the platform itself answers
// (IsWow64Process): true for this 32-bit process on 64-bit Windows, under
// WOW64, with two registry views and a file-system redirector; false on
// 32-bit Windows, which has neither.
bool RunsUnderWow64();

// Whether the Windows is Wine's: its ntdll exports wine_get_version.
bool RunsUnderWine();
