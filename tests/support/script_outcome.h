#pragma once
// What one action call gave a script, as text that failure messages show,
// and the code it reported: the unit most action tests compare.
#include <ostream>
#include <string>

class PluginSession;

// The code a test plants before a call, so that the code read afterwards is
// the one the call reported (every action reports one or leaves it alone).
constexpr int kStaleCode = 999;
void PlantStaleCode(PluginSession& session);

// One call's result and the code it reported. Results read "number 42",
// "boolean true", "nil", "table", and strings as the test's text form gives
// them (by default "string(3) abc").
struct Outcome {
  std::string result;
  int code;
  bool operator==(const Outcome& other) const {
    return result == other.result && code == other.code;
  }
};
// Long results are shown by their length, start and end.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

std::string ScriptNumber(double value);                 // "number 42"
std::string ScriptText(const std::string& text);        // "string(3) abc"
using TextForm = std::string (*)(const std::string& text);

// Runs "result = <call>" after planting kStaleCode, and describes the global
// `result` and the code the call reported.
Outcome RunForOutcome(PluginSession& session, const std::string& call,
                      TextForm textForm = ScriptText);

// A Lua string literal holding `text` exactly, zero bytes included.
std::string LuaLiteral(const std::string& text);
