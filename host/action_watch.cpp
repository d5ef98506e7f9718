#include "host/action_watch.h"

#include <windows.h>

#include <string>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "actions/registry/key_rules.h"
#include "actions/registry/number_rules.h"
#include "actions/registry/value_codec.h"
#include "host/action_shapes.h"
#include "host/call_checks.h"
#include "host/data_checks.h"
#include "host/host_environment.h"
#include "host/registry_names.h"
#include "host/script_values.h"
#include "host/value_follow.h"

namespace {

// One watch per process, as the plug-in keeps one saved redirection state per
// process.
struct WatchState {
  WatchOptions options;
  bool underWow64 = false;
  int warnings = 0;
  // A Disable succeeded and no Revert has succeeded since: the plug-in's saved
  // state is the one a Revert would restore.
  bool redirectionOff = false;
  std::string disabledAt;
  const ActionShape* disabledBy = nullptr;
};
WatchState state;

// The upvalues of every wrapper.
constexpr int kOriginalAction = 1;
constexpr int kShape = 2;
constexpr int kDuvexTable = 3;

// The subkey text shown in a trace line's key.
constexpr size_t kShownSubKeyLength = 60;

bool RunsUnderWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// The script line that called the action running in the wrapper.
std::string CallPosition(lua_State* L) {
  lua_Debug frame;
  if (!FindCallingLine(L, 1, frame)) return "?";
  return std::string(frame.short_src) + ":" + std::to_string(frame.currentline);
}

void Report(const std::string& position, const ActionShape& shape, const std::string& text) {
  std::fprintf(state.options.report, "%s: %s: %s\n", position.c_str(), shape.name, text.c_str());
  std::fflush(state.options.report);
}

void Warn(lua_State* L, const ActionShape& shape, const std::string& text) {
  ++state.warnings;
  Report(CallPosition(L), shape, text);
}

// MainKey and RegistryView as the plug-in reads them: lua_tonumber, then its rules.
HKEY RootKeyOfArgument(lua_State* L, int index) {
  return RootKeyFromMainKeyNumber(lua_tonumber(L, index));
}

REGSAM ViewFlagOfArgument(lua_State* L, int index) {
  return ViewFlagFromRegistryViewNumber(lua_tonumber(L, index));
}

bool IsNumber(lua_State* L, int index) { return lua_type(L, index) == LUA_TNUMBER; }

std::string KeyPlace(const ActionShape& shape, lua_State* L, int mainKeyIndex) {
  return std::string("the key is ") + KeyVerb(shape) + " under " +
         RootKeyName(RootKeyOfArgument(L, mainKeyIndex));
}

// ---- Checks, made before the call ----

// Whether the plug-in's own checks will raise for this call: too few
// arguments, or a string or boolean argument of another type.
bool PluginRaises(lua_State* L, const ActionShape& shape, int given) {
  if (given < shape.parameterCount) return true;
  for (int index = 1; index <= shape.parameterCount; ++index) {
    switch (ParameterType(shape.parameters[index - 1])) {
      case ArgumentType::kString:
        if (!lua_isstring(L, index)) return true;
        break;
      case ArgumentType::kBoolean:
        if (!lua_isboolean(L, index)) return true;
        break;
      case ArgumentType::kNumber:
        break;
    }
  }
  return false;
}

void CheckMainKey(lua_State* L, const ActionShape& shape, int index) {
  const double number = lua_tonumber(L, index);
  // The range comes first: only a number in it may be cast to an integer.
  const bool hostConstant = IsNumber(L, index) && number >= kLowestMainKey &&
                            number <= kHighestMainKey && number == static_cast<int32_t>(number);
  if (hostConstant) return;
  std::string text = "MainKey is " + DescribeValue(L, index);
  const char* handleOf = IsNumber(L, index) ? RootKeyOfHandleValue(number) : nullptr;
  if (handleOf != nullptr) {
    text += std::string(", the Win32 handle value of ") + handleOf + " (pass the host's " + handleOf + ")";
  }
  Warn(L, shape, text + "; " + KeyPlace(shape, L, index));
}

void CheckRegistryView(lua_State* L, const ActionShape& shape, int index) {
  const double number = lua_tonumber(L, index);
  if (IsNumber(L, index) && (number == KEY64 || number == KEY32)) return;
  Warn(L, shape, "RegistryView is " + DescribeValue(L, index) + "; the key is " + KeyVerb(shape) +
                     " in the " + ViewName(ViewFlagOfArgument(L, index)));
}

// A Type that is not a whole number (a numeric string included, as for
// MainKey and RegistryView), or that the plug-in writes as another type (nil,
// REG_NONE, 5: REG_SZ).
void CheckType(lua_State* L, const ActionShape& shape, int index) {
  const double number = lua_tonumber(L, index);
  const int32_t requested = IntegerFromNumber(number);
  const uint32_t written = TypeWrittenFor(requested);
  if (IsNumber(L, index) && number == requested && written == static_cast<uint32_t>(requested)) {
    return;
  }
  Warn(L, shape,
       "Type is " + DescribeValue(L, index) + "; the value is written as " + TypeName(written));
}

// Duvex:Action(...) passes the table first, which shifts every argument: one
// warning says so instead of one for each argument out of place.
void WarnColonCall(lua_State* L, const ActionShape& shape) {
  std::string text = std::string("called with a colon (Duvex:") + shape.name +
                     "), which passes the Duvex table as ";
  if (KeyVerb(shape) == nullptr) {
    text += "an argument; it is ignored";
  } else {
    text += "MainKey and moves every argument one place on; " + KeyPlace(shape, L, 1);
  }
  Warn(L, shape, text + "; call Duvex." + shape.name);
}

void WarnSurplus(lua_State* L, const ActionShape& shape, int given) {
  const std::string count = std::to_string(given) + " given";
  if (shape.parameterCount == 0) {
    Warn(L, shape, "takes no arguments, " + count + "; they are ignored");
  } else if (NamesKeyWithoutView(shape)) {
    Warn(L, shape, "takes no RegistryView, only MainKey and SubKey, " + count +
                       "; the rest are ignored and the key is opened in the process's own view, "
                       "the 32-bit one");
  } else {
    Warn(L, shape, "takes " + std::to_string(shape.parameterCount) + " arguments, " + count +
                       "; the rest are ignored");
  }
}

void CheckArguments(lua_State* L, const ActionShape& shape, int given) {
  if (given >= 1 && lua_rawequal(L, 1, lua_upvalueindex(kDuvexTable))) {
    WarnColonCall(L, shape);
    return;
  }
  // The plug-in's own error then tells the script what is wrong.
  if (PluginRaises(L, shape, given)) return;
  for (int index = 1; index <= shape.parameterCount; ++index) {
    switch (shape.parameters[index - 1]) {
      case Parameter::kMainKey: CheckMainKey(L, shape, index); break;
      case Parameter::kRegistryView: CheckRegistryView(L, shape, index); break;
      case Parameter::kType: CheckType(L, shape, index); break;
      default: break;
    }
  }
  for (const std::string& warning : NameAndRightsWarnings(L, shape)) Warn(L, shape, warning);
  if (given > shape.parameterCount) WarnSurplus(L, shape, given);
}

// ---- After the call ----

// The number result of every action that returns one: 0 for success.
bool Succeeded(lua_State* L, int resultIndex) {
  return IsNumber(L, resultIndex) && lua_tonumber(L, resultIndex) == 0;
}

// The plug-in keeps one saved state: a second successful Disable before a
// Revert overwrites the state the first one saved.
void FollowRedirection(lua_State* L, const ActionShape& shape, int resultIndex) {
  if (RedirectionOf(shape) == RedirectionSwitch::kNone || !Succeeded(L, resultIndex)) return;
  if (RedirectionOf(shape) == RedirectionSwitch::kRevert) {
    state.redirectionOff = false;
    return;
  }
  if (state.redirectionOff) {
    Warn(L, shape, "redirection is still off from the DisableFsRedirection at " +
                       state.disabledAt +
                       ", which no RevertFsRedirection undid; the state it saved is overwritten, "
                       "so the pair can no longer restore redirection");
  }
  state.redirectionOff = true;
  state.disabledAt = CallPosition(L);
  state.disabledBy = &shape;
}

// Data that a successful write stored otherwise than the script wrote it, or
// that a read cannot return. Data and Type are read as the plug-in reads them.
void CheckStoredData(lua_State* L, const ActionShape& shape, int resultIndex) {
  const int dataIndex = ParameterIndex(shape, Parameter::kData);
  if (dataIndex == 0 || !Succeeded(L, resultIndex)) return;
  const int32_t type = IntegerFromNumber(lua_tonumber(L, ParameterIndex(shape, Parameter::kType)));
  lua_pushvalue(L, dataIndex);  // a number becomes text in the copy only
  const DataArgument data{IsNumber(L, dataIndex), lua_tonumber(L, dataIndex), lua_tostring(L, -1)};
  const std::string warning = StoredDataWarning(data, type, DescribeValue(L, dataIndex));
  lua_pop(L, 1);
  if (!warning.empty()) Warn(L, shape, warning);
}

// Reads and writes of one value across calls (host/value_follow.h).
void FollowValues(lua_State* L, const ActionShape& shape, int resultIndex) {
  if (KeyVerb(shape) == nullptr) return;
  const std::string position = CallPosition(L);
  for (const std::string& warning :
       FollowValueCall(L, shape, resultIndex, position, state.underWow64)) {
    Warn(L, shape, warning);
  }
}

std::string ViewLabel(lua_State* L, const ActionShape& shape) {
  if (!state.underWow64) return "32-bit Windows: one registry, both views are the same";
  if (NamesKeyWithoutView(shape)) return "32-bit view, the process's own: opened without a view flag";
  return ViewName(ViewFlagOfArgument(L, shape.parameterCount));
}

// " HKEY_LOCAL_MACHINE\Software\Acme [64-bit view]" for the actions that name
// a key, after a call the plug-in ran.
std::string KeyLabel(lua_State* L, const ActionShape& shape) {
  if (KeyVerb(shape) == nullptr) return "";
  lua_pushvalue(L, 2);  // a number sub key becomes text in the copy only
  const std::string subKey = lua_tostring(L, -1);
  lua_pop(L, 1);
  std::string label = std::string(" ") + RootKeyName(RootKeyOfArgument(L, 1));
  if (!subKey.empty()) label += "\\" + Shortened(subKey, kShownSubKeyLength);
  return label + " [" + ViewLabel(L, shape) + "]";
}

std::string ResultText(lua_State* L, int index) {
  if (lua_istable(L, index)) {
    return "a table of " + std::to_string(lua_objlen(L, index)) + " names";
  }
  return DescribeValue(L, index);
}

// The host's message for a code, read without metamethods.
std::string MessageOf(lua_State* L, int code) {
  lua_pushstring(L, "_tblErrorMessages");
  lua_rawget(L, LUA_GLOBALSINDEX);
  std::string message = "(no message)";
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, code);
    if (lua_isstring(L, -1)) message = lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return message;
}

std::string Outcome(lua_State* L, const ActionShape& shape, int resultIndex, int status) {
  if (status != 0) {
    return " raised: " + (lua_isstring(L, resultIndex) ? std::string(lua_tostring(L, resultIndex))
                                                        : DescribeValue(L, resultIndex));
  }
  const int code = HostLastError(L);
  std::string text = KeyLabel(L, shape) + " -> " + ResultText(L, resultIndex) + "; code " +
                     std::to_string(code);
  return code == 0 ? text : text + ": " + MessageOf(L, code);
}

void TraceCall(lua_State* L, const ActionShape& shape, int given, int status) {
  std::string arguments;
  for (int index = 1; index <= given; ++index) {
    if (index > 1) arguments += ", ";
    arguments += DescribeValue(L, index);
  }
  std::fprintf(state.options.report, "%s: %s(%s)%s\n", CallPosition(L).c_str(), shape.name,
               arguments.c_str(), Outcome(L, shape, given + 1, status).c_str());
  std::fflush(state.options.report);
}

// Stands in for one action: checks, calls the plug-in's function with the
// same arguments, traces, and returns its result or raises its error. No
// object with a destructor is alive where an error may be raised.
int WatchedAction(lua_State* L) {
  const auto& shape = *static_cast<const ActionShape*>(lua_touserdata(L, lua_upvalueindex(kShape)));
  const int given = lua_gettop(L);
  if (state.options.check) CheckArguments(L, shape, given);
  luaL_checkstack(L, given + 1, "too many arguments");
  lua_pushvalue(L, lua_upvalueindex(kOriginalAction));
  for (int index = 1; index <= given; ++index) lua_pushvalue(L, index);
  const int status = lua_pcall(L, given, 1, 0);
  if (state.options.trace) TraceCall(L, shape, given, status);
  if (status != 0) return lua_error(L);  // the plug-in's own error value
  if (state.options.check) {
    FollowRedirection(L, shape, given + 1);
    CheckStoredData(L, shape, given + 1);
    FollowValues(L, shape, given + 1);
  }
  return 1;
}

}  // namespace

void WatchActions(lua_State* L, const WatchOptions& options) {
  // A new watch: no saved redirection or warning count of an earlier one carries over.
  state = WatchState{};
  state.options = options;
  state.underWow64 = RunsUnderWow64();
  ForgetValueReads();
  if (!options.check && !options.trace) return;
  const int table = lua_gettop(L);
  for (const ActionShape& shape : kActionList) {
    lua_getfield(L, table, shape.name);
    if (!lua_isfunction(L, -1)) {
      lua_pop(L, 1);
      continue;
    }
    lua_pushlightuserdata(L, const_cast<ActionShape*>(&shape));
    lua_pushvalue(L, table);
    lua_pushcclosure(L, WatchedAction, 3);
    lua_setfield(L, table, shape.name);
  }
}

int FinishWatching() {
  if (state.options.check && state.redirectionOff) {
    ++state.warnings;
    Report(state.disabledAt, *state.disabledBy,
           "redirection is still off at the end of the run; no RevertFsRedirection followed");
  }
  return state.warnings;
}
