/*
 * Turns one action call into a comparable pair of text and error code. RunForOutcome plants a
 * known code, stores the call's result in a Lua global, then reads the code and describes the
 * result by its type.
 */
#include "tests/support/script_outcome.h"

#include <cstdio>

#include "tests/support/plugin_session.h"

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  const std::string& result = outcome.result;
  // ScriptText puts the length first, so it survives the cut: a 500-byte string becomes 512
  // characters, shown as the first 60 and the last 40.
  if (result.size() <= 120) return out << result << ", code " << outcome.code;
  return out << result.substr(0, 60) << "..." << result.substr(result.size() - 40) << ", code "
             << outcome.code;
}

std::string ScriptNumber(double value) {
  char text[40];
  // Seventeen significant digits tell any two different doubles apart.
  std::snprintf(text, sizeof text, "number %.17g", value);
  return text;
}

std::string ScriptText(const std::string& text) {
  return "string(" + std::to_string(text.size()) + ") " + text;
}

void PlantStaleCode(PluginSession& session) {
  session.Run("Application.SetLastError(" + std::to_string(kStaleCode) + ")");
}

Outcome RunForOutcome(PluginSession& session, const std::string& call, TextForm textForm) {
  PlantStaleCode(session);
  session.Run("result = " + call);
  // The code is read before the result is examined, since that runs further chunks in the same
  // state.
  const int code = session.LastError();
  const std::string type = session.Type("result");
  if (type == "number") return {ScriptNumber(session.Number("result")), code};
  if (type == "boolean") {
    return {session.Boolean("result") ? "boolean true" : "boolean false", code};
  }
  if (type == "string") return {textForm(session.String("result")), code};
  return {type, code};
}

std::string LuaLiteral(const std::string& text) {
  std::string literal = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      literal += static_cast<char>(c);
    } else {
      char escape[5];
      // Lua reads up to three digits after the backslash, so all three are written: byte 1
      // followed by "2" gives \0012, which cannot be taken for \12.
      std::snprintf(escape, sizeof escape, "\\%03u", c);
      literal += escape;
    }
  }
  return literal + "\"";
}
