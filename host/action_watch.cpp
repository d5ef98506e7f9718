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
#include "host/change_record.h"
#include "host/data_checks.h"
#include "host/host_environment.h"
#include "host/registry_names.h"
#include "host/script_values.h"
#include "host/value_follow.h"

namespace {

// The file-system redirector as the script's calls leave it, followed as the
// plug-in switches it: the current state, on at the start, and the one state
// the plug-in saves, which a successful Disable overwrites with the current
// one and a successful Revert restores ("on" before any Disable).
struct RedirectionModel {
  bool off = false;
  std::string offAt;  // the call that left redirection off
  const ActionShape* offBy = nullptr;
  std::string restoredFrom;  // for a Revert that left it off: the Disable that saved "off"
  bool revertCalledSinceOff = false;
  bool savedOff = false;
  std::string savedAt;  // the Disable that saved it; "" before any
  // A Disable call, successful or not, since the start or the last Revert.
  bool disableCalled = false;
  std::string lastRevertAt;
};

// One watch per process, as the plug-in keeps one saved redirection state per
// process.
struct WatchState {
  WatchOptions options;
  bool underWow64 = false;
  int warnings = 0;
  bool finished = false;
  bool actionRunning = false;  // between the journal's records of a call
  RedirectionModel redirection;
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
  // A misspelt constant of the Duvex table is nil, as any missing field.
  const char* nilHint = lua_isnil(L, index) ? " (a misspelt constant such as Duvex.KEY_64 is nil: "
                                              "pass Duvex.KEY64 or Duvex.KEY32)"
                                            : "";
  Warn(L, shape, "RegistryView is " + DescribeValue(L, index) + "; the key is " + KeyVerb(shape) +
                     " in the " + ViewName(ViewFlagOfArgument(L, index)) + nilHint);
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
  // The host defines no REG_QWORD: a script that uses it undefined passes nil.
  const char* nilHint = lua_isnil(L, index) ? " (an undefined constant is nil, as REG_QWORD is "
                                              "unless the script defines it: local REG_QWORD = 11)"
                                            : "";
  Warn(L, shape,
       "Type is " + DescribeValue(L, index) + "; the value is written as " + TypeName(written) +
           nilHint);
}

// Duvex:Action(...) passes the table first, which shifts every argument: one
// warning says so instead of one for each argument out of place.
// When the shifted arguments make the plug-in raise, no key is opened.
void WarnColonCall(lua_State* L, const ActionShape& shape, int given) {
  std::string text = std::string("called with a colon (Duvex:") + shape.name +
                     "), which passes the Duvex table as ";
  if (KeyVerb(shape) == nullptr) {
    text += "an argument; it is ignored";
  } else if (PluginRaises(L, shape, given)) {
    text += "MainKey and moves every argument one place on; the plug-in raises an argument "
            "error for them before it opens any key";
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
    WarnColonCall(L, shape, given);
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

// A Disable while redirection is off saves "off": the Revert that pairs with
// it cannot turn redirection back on.
std::string SecondDisableText(const RedirectionModel& model) {
  if (RedirectionOf(*model.offBy) == RedirectionSwitch::kRevert) {
    return "redirection is still off: the RevertFsRedirection at " + model.offAt +
           " restored the off state that the DisableFsRedirection at " + model.restoredFrom +
           " saved; this Disable saves off again, so no RevertFsRedirection can turn "
           "redirection back on";
  }
  return "redirection is still off from the DisableFsRedirection at " + model.offAt +
         ", which no RevertFsRedirection undid; the state it saved is overwritten, so the pair "
         "can no longer restore redirection";
}

void FollowDisable(lua_State* L, const ActionShape& shape) {
  RedirectionModel& model = state.redirection;
  if (model.off) Warn(L, shape, SecondDisableText(model));
  model.savedOff = model.off;
  model.savedAt = CallPosition(L);
  model.off = true;
  model.offAt = CallPosition(L);
  model.offBy = &shape;
  model.revertCalledSinceOff = false;
}

void FollowRevert(lua_State* L, const ActionShape& shape) {
  RedirectionModel& model = state.redirection;
  model.off = model.savedOff;
  if (!model.off) return;
  model.offAt = CallPosition(L);
  model.offBy = &shape;
  model.restoredFrom = model.savedAt;
  model.revertCalledSinceOff = false;
}

// A Revert with no Disable before it since the last Revert, or since the
// start, restores whatever the plug-in saved last.
void WarnUnpairedRevert(lua_State* L, const ActionShape& shape, bool succeeded) {
  const RedirectionModel& model = state.redirection;
  const std::string since = model.lastRevertAt.empty()
                                ? "the start of the run"
                                : "the RevertFsRedirection at " + model.lastRevertAt;
  std::string text = "no DisableFsRedirection was called since " + since;
  if (succeeded) {
    const std::string savedBy =
        model.savedAt.empty() ? "the state at the start"
                              : "the state the DisableFsRedirection at " + model.savedAt + " saved";
    text += std::string("; it restored redirection ") + (model.savedOff ? "off" : "on") + ", " +
            savedBy;
  }
  Warn(L, shape, text + "; call RevertFsRedirection once after each DisableFsRedirection");
}

// Every call counts for pairing; only a successful one switches.
void FollowRedirection(lua_State* L, const ActionShape& shape, int resultIndex) {
  if (RedirectionOf(shape) == RedirectionSwitch::kNone) return;
  RedirectionModel& model = state.redirection;
  const bool succeeded = Succeeded(L, resultIndex);
  if (RedirectionOf(shape) == RedirectionSwitch::kDisable) {
    model.disableCalled = true;
    if (succeeded) FollowDisable(L, shape);
    return;
  }
  if (!model.disableCalled) WarnUnpairedRevert(L, shape, succeeded);
  model.disableCalled = false;
  model.lastRevertAt = CallPosition(L);
  model.revertCalledSinceOff = true;
  if (succeeded) FollowRevert(L, shape);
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
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  const std::string subKey = ControlsInHex(std::string(text, length));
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
  // A change whose state before cannot be read is not made: it could not be undone.
  if (Recording() && !RecordBeforeCall(L, shape, given, CallPosition(L))) return lua_error(L);
  lua_pushvalue(L, lua_upvalueindex(kOriginalAction));
  for (int index = 1; index <= given; ++index) lua_pushvalue(L, index);
  state.actionRunning = true;
  const int status = lua_pcall(L, given, 1, 0);
  if (Recording()) RecordAfterCall();
  state.actionRunning = false;
  if (status == 0 && NotingAttempts()) {
    const int code = HostLastError(L);
    NoteAttempt(L, shape, given, CallPosition(L), code, MessageOf(L, code));
  }
  if (state.options.trace) TraceCall(L, shape, given, status);
  if (status != 0) return lua_error(L);  // the plug-in's own error value
  if (state.options.check) {
    FollowRedirection(L, shape, given + 1);
    CheckStoredData(L, shape, given + 1);
    FollowValues(L, shape, given + 1);
    FollowViews(L, shape, given, CallPosition(L), HostLastError(L));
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
  if (!options.check && !options.trace && !options.record && !options.attempts) return;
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

bool ActionRunning() { return state.actionRunning; }

namespace {

// True for the sequence that led there: a Disable no successful Revert
// followed, or a Revert that restored the "off" a second Disable saved.
std::string StillOffText(const RedirectionModel& model) {
  const std::string text = "redirection is still off at the end of the run; ";
  if (RedirectionOf(*model.offBy) == RedirectionSwitch::kRevert) {
    return text +
           "this RevertFsRedirection restored the off state that the DisableFsRedirection at " +
           model.restoredFrom +
           " saved while redirection was already off; call DisableFsRedirection again only "
           "after a RevertFsRedirection";
  }
  if (model.revertCalledSinceOff) {
    return text + "the RevertFsRedirection at " + model.lastRevertAt + " failed";
  }
  return text + "no RevertFsRedirection followed";
}

}  // namespace

int FinishWatching() {
  if (state.finished) return state.warnings;
  state.finished = true;
  const RedirectionModel& model = state.redirection;
  if (state.options.check && model.off) {
    ++state.warnings;
    Report(model.offAt, *model.offBy, StillOffText(model));
  }
  if (state.options.check) {
    for (const ViewWarning& warning : ViewMismatchWarnings()) {
      ++state.warnings;
      Report(warning.position, *warning.shape, warning.text);
    }
  }
  return state.warnings;
}
