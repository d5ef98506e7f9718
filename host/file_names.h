#pragma once
// The file names the bench is given: a Windows device name (NUL, CON, AUX,
// PRN, COM1-COM9, LPT1-LPT9) names the device in every folder and with any
// extension, so `nul.lua` would read nothing and a report written to
// `con.txt` would go to the console. Every file argument goes through here.
#include <string>

// The device a path's file name names ("NUL" for "C:\\work\\Nul.tar.gz"), or
// "" for a file.
std::string DeviceNameOf(const std::string& path);

// For a device name, writes why the bench refuses it to standard error and
// returns true; the caller then ends with status 1.
bool RefuseDeviceName(const char* program, const std::string& path);
