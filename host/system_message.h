#pragma once
// The system's own text for a Win32 error code, for messages that give a
// code a script author or an engineer has to look up otherwise.
#include <string>

// "The specified module could not be found." for 126, on one line, without
// the line end the system puts after it; "" when the system has no text.
std::string SystemMessage(unsigned long code);
