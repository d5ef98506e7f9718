#pragma once
// Running a loaded chunk the way a script author wants to read its failure.
struct lua_State;

// Calls the function below its `argumentCount` arguments with a traceback
// handler, as lua_pcall does with `resultCount`; the handler is gone again
// afterwards. Returns lua_pcall's status.
int CallWithTraceback(lua_State* L, int argumentCount, int resultCount);

// For a failed status, prints the message on top of the stack to standard
// error (after "program: " unless `program` is null) and pops it. True for
// status 0.
bool ReportStatus(lua_State* L, int status, const char* program);
