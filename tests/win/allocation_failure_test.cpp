// Every action, the version and help exports and the registration, run again
// and again with one allocation failing, in the manner of a sweep of
// allocation failures: for each case and k = 1, 2, ... the k-th allocation
// of one source fails (once, or from then on), until a run in which the k-th
// was never asked for. The sources are the plug-in's heap (its msvcrt
// malloc, calloc and growing realloc) and the Lua state's allocator (growth
// only). After each run, with the failure disarmed, the call must have
// answered as without the failure or raised "not enough memory", and
// nothing may be left behind: no plug-in block, handle or library, no Lua
// object, no change when the plug-in's own memory failed.
//
// Each case runs in a child process of its own, so that a case that ends the
// process fails alone, with its name and k on standard error (printed and
// flushed before every run). DUVEX_SWEEP_PRELOAD names a library the child
// loads before the plug-in (libgcc_s_dw2-1.dll for the run of the sweep in a
// process where MinGW's shared unwinder is already present).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "actions/action_list.h"
#include "tests/fixtures/test_viewer.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/library_calls.h"
#include "tests/support/plugin_exports.h"
#include "tests/support/plugin_session.h"
#include "tests/support/test_registry.h"

namespace {

// ---- The cases come from the one list of the actions.
bool TakesView(const ActionEntry& action) {
  const Parameter* end = action.parameters + action.parameterCount;
  return std::find(action.parameters, end, Parameter::kRegistryView) != end;
}

// ---- Names longer than the 15 characters a short string keeps in place.
const char kKeyName[] = "a key whose name is long";
const char kValueName[] = "a value whose name is long";
const char kNewKeyPath[] = "a new key with a long name\\and one more below it";
const char kDoomedKey[] = "a key that is to be deleted";
const char kDoomedTree[] = "a tree that is to be deleted";
const char kWrittenValue[] = "a value that is to be written";
const char kDoomedValue[] = "a value that is to be deleted";
constexpr int kListedNames = 5;
// A code no call reports, planted before each run, so that a code left
// unreported is told from the call's own.
constexpr int kEarlierCode = 4242;

std::string Listed(const char* kind, int index) {
  return std::string("listed ") + kind + " number " + std::to_string(index) + " of five";
}

// ---- The keys and values each action is given, below the test root.
std::string CaseKey(const TestRoot& root, const std::string& below = "") {
  return root.Path(below.empty() ? kKeyName : std::string(kKeyName) + "\\" + below);
}

std::string Literal(const std::string& text) {
  std::string literal = "'";
  for (char c : text) literal += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return literal + "'";
}

// The key the action names, by what it does.
std::string SubKeyOf(const ActionEntry& action, const TestRoot& root) {
  switch (action.effect) {
    case ActionEffect::kCreatesKeyPath: return CaseKey(root, kNewKeyPath);
    case ActionEffect::kDeletesKey: return CaseKey(root, kDoomedKey);
    case ActionEffect::kDeletesTree: return CaseKey(root, kDoomedTree);
    default: return CaseKey(root);
  }
}

std::string ValueNameOf(const ActionEntry& action) {
  switch (action.effect) {
    case ActionEffect::kWritesValue: return kWrittenValue;
    case ActionEffect::kDeletesValue: return kDoomedValue;
    default: return kValueName;
  }
}

// A chunk that returns the action and its arguments.
std::string ActionCall(const ActionEntry& action, View view, const TestRoot& root) {
  std::string chunk = std::string("return Duvex.") + action.name;
  for (int i = 0; i < action.parameterCount; ++i) {
    chunk += ", ";
    switch (action.parameters[i]) {
      case Parameter::kMainKey: chunk += "HKEY_LOCAL_MACHINE"; break;
      case Parameter::kSubKey: chunk += Literal(SubKeyOf(action, root)); break;
      case Parameter::kValue: chunk += Literal(ValueNameOf(action)); break;
      case Parameter::kData: chunk += "'the data written with a long name'"; break;
      case Parameter::kAutoExpand: chunk += "false"; break;
      case Parameter::kRights: chunk += "Duvex.ACCESS_ALL"; break;
      case Parameter::kType: chunk += "REG_SZ"; break;
      case Parameter::kRegistryView: chunk += std::to_string(static_cast<int>(view)); break;
    }
  }
  return chunk;
}

// The Lua state's allocator: counts the bytes in use, and fails the k-th
// growth request (once, or from then on) while armed. Shrinking never fails.
class LuaHeap {
 public:
  static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize) {
    return static_cast<LuaHeap*>(self)->Reallocate(block, oldSize, newSize);
  }
  void FailRequest(size_t request, AllocationFailure failure) {
    armed_ = true;
    failingRequest_ = request;
    failure_ = failure;
    requests_ = 0;
  }
  void Disarm() { armed_ = false; }
  bool failureReached() const { return requests_ >= failingRequest_; }

 private:
  void* Reallocate(void* block, size_t oldSize, size_t newSize) {
    if (newSize == 0) {
      std::free(block);
      return nullptr;
    }
    if (newSize > oldSize && Refused()) return nullptr;
    return std::realloc(block, newSize);
  }
  bool Refused() {
    if (!armed_) return false;
    ++requests_;
    if (requests_ < failingRequest_) return false;
    return requests_ == failingRequest_ || failure_ == AllocationFailure::kFromThenOn;
  }

  bool armed_ = false;
  size_t failingRequest_ = 0;
  AllocationFailure failure_ = AllocationFailure::kOnce;
  size_t requests_ = 0;
};

enum class Source { kPluginHeap, kLuaAllocator };
const char* SourceName(Source source) {
  return source == Source::kPluginHeap ? "plug-in heap" : "Lua allocator";
}
const char* FailureName(AllocationFailure failure) {
  return failure == AllocationFailure::kOnce ? "fails once" : "fails from then on";
}

// The value of the next handle the process is given; a handle left open moves it.
uintptr_t NextHandleValue() {
  HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const uintptr_t value = reinterpret_cast<uintptr_t>(probe);
  CloseHandle(probe);
  return value;
}

// Whether the calling thread's file-system redirection is off: the system
// folder's kernel32.dll is then the 64-bit one.
bool RedirectionIsOff() {
  char folder[MAX_PATH];
  GetSystemDirectoryA(folder, MAX_PATH);
  HANDLE file = CreateFileA((std::string(folder) + "\\kernel32.dll").c_str(), GENERIC_READ,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  unsigned char header[4096] = {};
  DWORD read = 0;
  ReadFile(file, header, sizeof header, &read, nullptr);
  CloseHandle(file);
  const LONG peOffset = *reinterpret_cast<const LONG*>(header + 0x3C);
  if (peOffset < 0 || peOffset + 6 > static_cast<LONG>(read)) return false;
  return *reinterpret_cast<const WORD*>(header + peOffset + 4) == IMAGE_FILE_MACHINE_AMD64;
}

// What a run left: the answer as text, whether it raised and with what,
// whether its change landed, and the last error.
struct Outcome {
  bool raised = false;
  std::string answer;  // the values returned, or the error message
  bool landed = false;
  int code = 0;
};

struct Usage {
  uintptr_t nextHandle;
  size_t blocks;
  size_t bytes;
  size_t librariesHeld;
  bool operator==(const Usage& other) const {
    return nextHandle == other.nextHandle && blocks == other.blocks && bytes == other.bytes &&
           librariesHeld == other.librariesHeld;
  }
};

std::string Describe(const Usage& usage) {
  char text[160];
  std::snprintf(text, sizeof text, "next handle 0x%lx, %lu blocks of %lu bytes, %lu libraries",
                static_cast<unsigned long>(usage.nextHandle), static_cast<unsigned long>(usage.blocks),
                static_cast<unsigned long>(usage.bytes),
                static_cast<unsigned long>(usage.librariesHeld));
  return text;
}

void Say(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fflush(stderr);
}

// One value as text, a table as its sorted entries; nothing here allocates
// in the Lua state.
std::string DescribeValue(lua_State* L, int index) {
  if (index < 0) index = lua_gettop(L) + index + 1;
  switch (lua_type(L, index)) {
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER: {
      char number[32];
      std::snprintf(number, sizeof number, "%.17g", lua_tonumber(L, index));
      return number;
    }
    case LUA_TSTRING: {
      size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      return "\"" + std::string(text, length) + "\"";
    }
    case LUA_TTABLE: {
      std::vector<std::string> entries;
      lua_pushnil(L);
      while (lua_next(L, index) != 0) {
        entries.push_back(DescribeValue(L, lua_gettop(L) - 1) + "=" +
                          DescribeValue(L, lua_gettop(L)));
        lua_pop(L, 1);
      }
      std::sort(entries.begin(), entries.end());
      std::string text = "{";
      for (const std::string& entry : entries) text += entry + ",";
      return text + "}";
    }
    default: return lua_typename(L, lua_type(L, index));
  }
}

// ---- The cases.

enum class CaseKind { kAction, kVersionExport, kHelpExport, kRegistration };

struct SweepCase {
  std::string name;
  CaseKind kind;
  const ActionEntry* action;  // for kAction
  View view;
  // The platform lacks RegDeleteTreeA (XP x64): the tree deletion takes the
  // plug-in's own walk, whose path of open keys grows on the heap.
  bool withoutDeleteTree = false;
};

// Deeper than the walk's first block of open keys holds, so that the block
// grows twice.
constexpr int kWalkedTreeLevels = 17;

std::string CaseName(const ActionEntry& action, bool withView, View view) {
  return std::string(action.name) + (withView ? std::string("_") + ViewName(view) : "");
}

std::vector<SweepCase> AllCases() {
  std::vector<SweepCase> cases;
  for (const ActionEntry& action : kActionList) {
    if (TakesView(action)) {
      for (View view : kBothViews) cases.push_back({CaseName(action, true, view), CaseKind::kAction, &action, view});
      if (action.effect == ActionEffect::kDeletesTree) {
        for (View view : kBothViews) {
          cases.push_back({CaseName(action, true, view) + "_without_RegDeleteTreeA",
                           CaseKind::kAction, &action, view, true});
        }
      }
    } else {
      // The process's own view, in which the actions without a view open the key.
      cases.push_back({CaseName(action, false, View::k32), CaseKind::kAction, &action, View::k32});
    }
  }
  cases.push_back({"irPlg_GetPluginVersion", CaseKind::kVersionExport, nullptr, View::k64});
  cases.push_back({"irPlg_ShowHelpForPlugin", CaseKind::kHelpExport, nullptr, View::k64});
  cases.push_back({"irPlg_ShowHelpForAction", CaseKind::kHelpExport, nullptr, View::k64});
  cases.push_back({"irPlg_Action_RegisterActions", CaseKind::kRegistration, nullptr, View::k64});
  return cases;
}

// The first run of a case in a sweep: the warm-up, without failure.
struct Baseline {
  Outcome outcome;
  size_t luaBytes;
};

// ---- A case of one action (or the registration) in a plug-in session
// whose Lua state runs on the sweep's allocator.
class ActionSweep {
 public:
  explicit ActionSweep(const SweepCase& sweepCase)
      : case_(sweepCase), root_("allocation_failure"),
        session_(&LuaHeap::Allocate, &luaHeap_), heap_(session_.module()),
        libraries_(session_.module()) {
    if (case_.withoutDeleteTree) libraries_.HideFunction("RegDeleteTreeA");
  }

  // Runs the sweep and returns the first fault, "" when there is none.
  std::string Run() {
    const Baseline baseline = WarmUp();
    Say("allocation sweep: %s answered %s with the code %d\n", case_.name.c_str(),
        baseline.outcome.answer.c_str(), baseline.outcome.code);
    std::string fault = CheckWarmUp(baseline.outcome);
    for (Source source : {Source::kPluginHeap, Source::kLuaAllocator}) {
      for (AllocationFailure failure : {AllocationFailure::kOnce, AllocationFailure::kFromThenOn}) {
        for (size_t k = 1; fault.empty(); ++k) {
          Say("allocation sweep: %s, %s %s, k = %lu\n", case_.name.c_str(), SourceName(source),
              FailureName(failure), static_cast<unsigned long>(k));
          bool reached = false;
          fault = RunOnce(baseline, source, failure, k, false, reached);
          if (!reached) break;
        }
      }
    }
    if (fault.empty()) {
      Say("allocation sweep: %s, plug-in heap failing from its first allocation, on a new thread\n",
          case_.name.c_str());
      bool reached = false;
      fault = RunOnce(baseline, Source::kPluginHeap, AllocationFailure::kFromThenOn, 1, true, reached);
    }
    return fault;
  }

 private:
  lua_State* L() const { return session_.L(); }

  std::string Key(const std::string& below = "") const { return CaseKey(root_, below); }

  std::string CallChunk() const {
    return case_.kind == CaseKind::kRegistration ? "" : ActionCall(*case_.action, case_.view, root_);
  }

  // The state every run starts from, made with the test's own registry
  // calls and, for the redirection, the plug-in's actions, before the
  // failure is armed; the earlier code planted last.
  void SetUp() {
    CreateKey(HKEY_LOCAL_MACHINE, Key(), case_.view);
    WriteRawValue(HKEY_LOCAL_MACHINE, Key(), kValueName, REG_SZ, Bytes("the value's text"), case_.view);
    for (int i = 1; i <= kListedNames; ++i) {
      CreateKey(HKEY_LOCAL_MACHINE, Key(Listed("sub key", i)), case_.view);
      WriteRawValue(HKEY_LOCAL_MACHINE, Key(), Listed("value", i), REG_DWORD, Bytes("\1\0\0\0", 4),
                    case_.view);
    }
    if (case_.kind == CaseKind::kAction) SetUpForEffect();
    lua_settop(L(), 0);
    session_.Run("Application.SetLastError(" + std::to_string(kEarlierCode) + ")");
  }

  void SetUpForEffect() {
    switch (case_.action->effect) {
      case ActionEffect::kCreatesKeyPath:
        DeleteTreeInView(HKEY_LOCAL_MACHINE, Key("a new key with a long name"), case_.view);
        break;
      case ActionEffect::kDeletesKey: CreateKey(HKEY_LOCAL_MACHINE, Key(kDoomedKey), case_.view); break;
      case ActionEffect::kDeletesTree: {
        std::string path = std::string(kDoomedTree) + "\\with a key below it";
        const int levels = case_.withoutDeleteTree ? kWalkedTreeLevels : 1;
        for (int level = 1; level < levels; ++level) path += "\\level " + std::to_string(level);
        CreateKey(HKEY_LOCAL_MACHINE, Key(path), case_.view);
        break;
      }
      case ActionEffect::kWritesValue: DeleteValue(kWrittenValue); break;
      case ActionEffect::kDeletesValue:
        WriteRawValue(HKEY_LOCAL_MACHINE, Key(), kDoomedValue, REG_SZ, Bytes("doomed"), case_.view);
        break;
      case ActionEffect::kDisablesRedirection:
        if (RedirectionIsOff()) session_.Run("Duvex.RevertFsRedirection()");
        break;
      case ActionEffect::kRevertsRedirection:
        if (!RedirectionIsOff()) session_.Run("Duvex.DisableFsRedirection()");
        break;
      default: break;
    }
    redirectionOffBefore_ = RedirectionIsOff();
  }

  static std::vector<unsigned char> Bytes(const char* text, size_t length = 0) {
    if (length == 0) length = std::strlen(text) + 1;
    return std::vector<unsigned char>(text, text + length);
  }

  void DeleteValue(const char* name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Key().c_str(), 0, KEY_SET_VALUE | ViewFlag(case_.view),
                      &key) == ERROR_SUCCESS) {
      RegDeleteValueA(key, name);
      RegCloseKey(key);
    }
  }

  // Whether the action's change is there, read by the test's own calls on
  // the thread that made the call.
  bool Landed() const {
    if (case_.kind == CaseKind::kRegistration) return false;
    switch (case_.action->effect) {
      case ActionEffect::kCreatesKeyPath: return KeyExists(HKEY_LOCAL_MACHINE, Key(kNewKeyPath), case_.view);
      case ActionEffect::kDeletesKey: return !KeyExists(HKEY_LOCAL_MACHINE, Key(kDoomedKey), case_.view);
      case ActionEffect::kDeletesTree: return !KeyExists(HKEY_LOCAL_MACHINE, Key(kDoomedTree), case_.view);
      case ActionEffect::kWritesValue:
        return ReadRawValue(HKEY_LOCAL_MACHINE, Key(), kWrittenValue, case_.view).found;
      case ActionEffect::kDeletesValue:
        return !ReadRawValue(HKEY_LOCAL_MACHINE, Key(), kDoomedValue, case_.view).found;
      case ActionEffect::kDisablesRedirection: return !redirectionOffBefore_ && RedirectionIsOff();
      case ActionEffect::kRevertsRedirection: return redirectionOffBefore_ && !RedirectionIsOff();
      default: return false;
    }
  }

  // Puts the function and its arguments on the stack; answers their count.
  int PrepareCall() {
    if (case_.kind == CaseKind::kRegistration) {
      lua_pushcfunction(L(), reinterpret_cast<lua_CFunction>(
                                 GetProcAddress(session_.module(), "irPlg_Action_RegisterActions")));
      return 0;
    }
    const std::string chunk = CallChunk();
    if (luaL_loadbuffer(L(), chunk.data(), chunk.size(), "=sweep") != 0 ||
        lua_pcall(L(), 0, LUA_MULTRET, 0) != 0) {
      Say("allocation sweep: the call of %s cannot be prepared: %s\n", case_.name.c_str(),
          lua_tostring(L(), -1));
      std::exit(2);
    }
    return lua_gettop(L()) - 1;
  }

  struct CallOnThread {
    ActionSweep* sweep;
    int arguments;
    Outcome outcome;
  };

  // The call itself, the failure armed only around it; the landing and the
  // redirection's undoing on the same thread.
  Outcome Call(int arguments) {
    Outcome outcome;
    const int status = lua_pcall(L(), arguments, LUA_MULTRET, 0);
    heap_.Disarm();
    luaHeap_.Disarm();
    outcome.raised = status != 0;
    if (outcome.raised) {
      outcome.answer = DescribeValue(L(), -1);
    } else if (case_.kind == CaseKind::kRegistration) {
      lua_getglobal(L(), "Duvex");
      outcome.answer = DescribeValue(L(), -1);
    } else {
      for (int i = 1; i <= lua_gettop(L()); ++i) outcome.answer += DescribeValue(L(), i) + " ";
    }
    lua_settop(L(), 0);
    outcome.landed = Landed();
    outcome.code = session_.LastError();
    if (case_.kind == CaseKind::kAction &&
        case_.action->effect == ActionEffect::kDisablesRedirection && RedirectionIsOff()) {
      session_.Run("Duvex.RevertFsRedirection()");
    }
    return outcome;
  }

  static DWORD WINAPI CallOnNewThread(void* parameter) {
    auto* call = static_cast<CallOnThread*>(parameter);
    call->outcome = call->sweep->Call(call->arguments);
    return 0;
  }

  size_t LuaBytes() {
    lua_settop(L(), 0);
    lua_gc(L(), LUA_GCCOLLECT, 0);
    lua_gc(L(), LUA_GCCOLLECT, 0);
    return static_cast<size_t>(lua_gc(L(), LUA_GCCOUNT, 0)) * 1024 + lua_gc(L(), LUA_GCCOUNTB, 0);
  }

  Usage Measure() const {
    return {NextHandleValue(), heap_.outstandingBlocks(), heap_.outstandingBytes(),
            libraries_.held().size()};
  }

  Baseline WarmUp() {
    Say("allocation sweep: %s, warm-up run\n", case_.name.c_str());
    SetUp();
    const int arguments = PrepareCall();
    Baseline baseline;
    baseline.outcome = Call(arguments);
    SetUp();
    baseline.luaBytes = LuaBytes();
    return baseline;
  }

  std::string CheckWarmUp(const Outcome& outcome) const {
    if (outcome.raised) return "the warm-up run raised: " + outcome.answer;
    return "";
  }

  std::string RunOnce(const Baseline& baseline, Source source, AllocationFailure failure, size_t k,
                      bool onNewThread, bool& reached) {
    SetUp();
    const int arguments = PrepareCall();
    const Usage before = Measure();
    if (source == Source::kPluginHeap) heap_.FailRequest(k, failure);
    else luaHeap_.FailRequest(k, failure);
    Outcome outcome;
    if (onNewThread) {
      CallOnThread call{this, arguments, {}};
      HANDLE thread = CreateThread(nullptr, 0, CallOnNewThread, &call, 0, nullptr);
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
      outcome = call.outcome;
    } else {
      outcome = Call(arguments);
    }
    reached = source == Source::kPluginHeap ? heap_.failureReached() : luaHeap_.failureReached();
    const Usage after = Measure();
    std::string fault = Judge(baseline.outcome, outcome, source);
    if (fault.empty() && !(after == before)) {
      fault = "left behind: before " + Describe(before) + ", after " + Describe(after);
    }
    SetUp();
    const size_t luaBytes = LuaBytes();
    if (fault.empty() && luaBytes != baseline.luaBytes) {
      fault = "the Lua state holds " + std::to_string(luaBytes) + " bytes, " +
              std::to_string(baseline.luaBytes) + " after the warm-up";
    }
    if (fault.empty()) return "";
    return case_.name + ", " + SourceName(source) + " " + FailureName(failure) + ", k = " +
           std::to_string(k) + (onNewThread ? " on a new thread" : "") + ": " + fault;
  }

  // The codes a call may leave when it reported none: the earlier code, or
  // 0 once it cleared the last error.
  std::set<int> EarlierCodes() const {
    std::set<int> codes{kEarlierCode};
    if (case_.kind == CaseKind::kAction && case_.action->clearsLastErrorFirst) codes.insert(0);
    if (case_.kind == CaseKind::kRegistration) codes.insert(0);
    return codes;
  }

  std::string Judge(const Outcome& normal, const Outcome& outcome, Source source) const {
    const std::set<int> earlier = EarlierCodes();
    if (outcome.raised) {
      if (outcome.answer != "\"not enough memory\"") return "raised " + outcome.answer;
      if (source == Source::kPluginHeap && outcome.landed) {
        return "raised, but the change landed";
      }
      if (case_.kind != CaseKind::kRegistration && earlier.count(outcome.code) == 0 &&
          !(source == Source::kLuaAllocator && outcome.code == normal.code)) {
        return "raised with the code " + std::to_string(outcome.code);
      }
      return "";
    }
    if (outcome.answer != normal.answer) {
      return "answered " + outcome.answer + "instead of " + normal.answer;
    }
    if (outcome.landed != normal.landed) {
      return outcome.landed ? "the change landed, unlike without the failure"
                            : "the change did not land, though the answer says it did";
    }
    const bool codeFits = outcome.code == normal.code ||
                          (source == Source::kLuaAllocator && earlier.count(outcome.code) != 0);
    if (case_.kind != CaseKind::kRegistration && !codeFits) {
      return "answered with the code " + std::to_string(outcome.code) + " instead of " +
             std::to_string(normal.code);
    }
    return "";
  }

  const SweepCase& case_;
  TestRoot root_;
  LuaHeap luaHeap_;
  PluginSession session_;
  AllocationCounter heap_;
  LibraryCalls libraries_;
  bool redirectionOffBefore_ = false;
};

// ---- The version and help exports, each run in a freshly loaded plug-in,
// whose help viewer is bound at its first help call: the viewer is the
// stand-in control, answered for the system folder's and the registered
// control by the library recorder.
const HWND kOwner = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
const char kVersionFallback[] = "0.0.0.0 (unknown)";

class ExportSweep {
 public:
  explicit ExportSweep(const SweepCase& sweepCase)
      : case_(sweepCase), viewer_(LoadLibraryA(PluginSession::BesideTests("test_viewer.ocx").c_str())) {}
  ~ExportSweep() { FreeLibrary(viewer_); }

  std::string Run() {
    if (viewer_ == nullptr) return "test_viewer.ocx does not load";
    Say("allocation sweep: %s, warm-up run\n", case_.name.c_str());
    const Outcome normal = RunOnce(0, AllocationFailure::kOnce, false, nullptr);
    Say("allocation sweep: %s answered %s\n", case_.name.c_str(), normal.answer.c_str());
    std::string fault;
    for (AllocationFailure failure : {AllocationFailure::kOnce, AllocationFailure::kFromThenOn}) {
      for (size_t k = 1; fault.empty(); ++k) {
        Say("allocation sweep: %s, plug-in heap %s, k = %lu\n", case_.name.c_str(),
            FailureName(failure), static_cast<unsigned long>(k));
        bool reached = false;
        fault = Judge(normal, RunOnce(k, failure, false, &reached), failure, k, "");
        if (!reached) break;
      }
    }
    if (fault.empty()) {
      Say("allocation sweep: %s, plug-in heap failing from its first allocation, on a new thread\n",
          case_.name.c_str());
      fault = Judge(normal, RunOnce(1, AllocationFailure::kFromThenOn, true, nullptr),
                    AllocationFailure::kFromThenOn, 1, " on a new thread");
    }
    return fault;
  }

 private:
  // Freed last, once the patches of its import table are put back.
  struct LoadedModule {
    explicit LoadedModule(const std::string& path) : module(LoadLibraryA(path.c_str())) {}
    ~LoadedModule() { FreeLibrary(module); }
    HMODULE module;
  };
  struct Plugin {
    explicit Plugin(const std::string& path) : loaded(path), heap(module), libraries(module) {}
    LoadedModule loaded;
    HMODULE module = loaded.module;
    AllocationCounter heap;
    LibraryCalls libraries;
  };

  struct ExportCall {
    const SweepCase* sweepCase;
    HMODULE module;
    Outcome outcome;
  };

  static DWORD WINAPI CallExport(void* parameter) {
    auto* call = static_cast<ExportCall*>(parameter);
    if (call->sweepCase->kind == CaseKind::kVersionExport) {
      char memory[64] = {};
      int32_t size = sizeof memory - 1;
      const int32_t length = Export<StringQuery>(call->module, "irPlg_GetPluginVersion")(memory, &size);
      call->outcome.answer = std::string(memory) + " length " + std::to_string(length);
    } else if (call->sweepCase->name == "irPlg_ShowHelpForPlugin") {
      using PluginHelp = bool(__cdecl*)(const char* folder, HWND owner);
      const bool shown = Export<PluginHelp>(call->module, "irPlg_ShowHelpForPlugin")("C:\\Help", kOwner);
      call->outcome.answer = shown ? "true" : "false";
    } else {
      using ActionHelp = bool(__cdecl*)(const char* action, const char* folder, HWND owner);
      const bool shown = Export<ActionHelp>(call->module, "irPlg_ShowHelpForAction")(
          "Duvex.RegistryGetValueNames", "C:\\Help folder with a long name", kOwner);
      call->outcome.answer = shown ? "true" : "false";
    }
    return 0;
  }

  // One call in a fresh plug-in, the k-th request failing (none for 0).
  Outcome RunOnce(size_t k, AllocationFailure failure, bool onNewThread, bool* reached) {
    Outcome outcome;
    {
      Plugin plugin(PluginSession::BesideTests("Duvex.lmd"));
      plugin.libraries.AnswerLoadOf("hhctrl.ocx", viewer_);
      Export<ViewerClearFunction>(viewer_, "TestViewer_Clear")();
      ExportCall call{&case_, plugin.module, {}};
      const uintptr_t handleBefore = NextHandleValue();
      if (k != 0) plugin.heap.FailRequest(k, failure);
      if (onNewThread) {
        HANDLE thread = CreateThread(nullptr, 0, CallExport, &call, 0, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
      } else {
        CallExport(&call);
      }
      plugin.heap.Disarm();
      if (reached != nullptr) *reached = plugin.heap.failureReached();
      outcome = call.outcome;
      const int requests = Export<ViewerRequestCountFunction>(viewer_, "TestViewer_RequestCount")();
      outcome.answer += " shown " + std::to_string(requests);
      const uintptr_t handleAfter = NextHandleValue();
      usage_ = {handleAfter == handleBefore ? 0 : handleAfter, plugin.heap.outstandingBlocks(),
                plugin.heap.outstandingBytes(), plugin.libraries.held().size()};
    }
    return outcome;
  }

  // A fresh plug-in keeps no block; the bound viewer is the one library it
  // keeps, and only when it showed the page.
  std::string Judge(const Outcome& normal, const Outcome& outcome, AllocationFailure failure,
                    size_t k, const char* where) const {
    std::string fault;
    const std::string fallback = case_.kind == CaseKind::kVersionExport
                                     ? std::string(kVersionFallback) + " length 17 shown 0"
                                     : "true shown 0";
    if (outcome.answer != normal.answer && outcome.answer != fallback) {
      fault = "answered " + outcome.answer + " instead of " + normal.answer + " or " + fallback;
    } else if (usage_.blocks != 0 || usage_.bytes != 0) {
      fault = "left " + std::to_string(usage_.blocks) + " blocks of the plug-in's heap";
    } else if (usage_.nextHandle != 0) {
      fault = "left a handle open";
    } else if (usage_.librariesHeld > (outcome.answer == normal.answer ? 1u : 0u)) {
      fault = "left " + std::to_string(usage_.librariesHeld) + " libraries loaded";
    }
    if (fault.empty()) return "";
    return case_.name + ", plug-in heap " + FailureName(failure) + ", k = " + std::to_string(k) +
           where + ": " + fault;
  }

  const SweepCase& case_;
  HMODULE viewer_;
  Usage usage_{};
};

// ---- The sweep of each case, in a child process of its own.

void PreloadAsAsked() {
  const char* library = std::getenv("DUVEX_SWEEP_PRELOAD");
  if (library == nullptr || *library == '\0') return;
  if (LoadLibraryA(library) == nullptr) {
    Say("allocation sweep: %s does not load (error %lu)\n", library, GetLastError());
    std::exit(2);
  }
  Say("allocation sweep: %s loaded before the plug-in\n", library);
}

[[noreturn]] void SweepAndExit(const SweepCase& sweepCase) {
  PreloadAsAsked();
  std::string fault;
  if (sweepCase.kind == CaseKind::kVersionExport || sweepCase.kind == CaseKind::kHelpExport) {
    fault = ExportSweep(sweepCase).Run();
  } else {
    fault = ActionSweep(sweepCase).Run();
  }
  if (!fault.empty()) {
    Say("allocation sweep FAILED: %s\n", fault.c_str());
    std::exit(1);
  }
  Say("allocation sweep: %s passed\n", sweepCase.name.c_str());
  std::exit(0);
}

const std::vector<SweepCase>& Cases() {
  static const std::vector<SweepCase> cases = AllCases();
  return cases;
}

class AllocationSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(AllocationSweep, EveryFailureRaisesOrAnswersAndLeavesNothingBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SweepCase& sweepCase = Cases()[GetParam()];
  // One case in the program's own process, every run shown: the process
  // ends with the case's status.
  if (std::getenv("DUVEX_SWEEP_IN_PROCESS") != nullptr) SweepAndExit(sweepCase);
  EXPECT_EXIT(SweepAndExit(sweepCase), ::testing::ExitedWithCode(0), "passed")
      << "the sweep of " << sweepCase.name << " (its last line names the run that failed)";
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocationSweep, ::testing::Range<size_t>(0, AllCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return Cases()[info.param].name;
                         });

// ---- A host whose Application raises when the plug-in looks up
// SetLastError: the error of every action reaches the script as raised, and
// the plug-in's heap holds what it held before the call.
const char kRaisingApplication[] =
    "local host = Application\n"
    "Application = setmetatable({}, {__index = function(_, name)\n"
    "  if name == 'SetLastError' then error('the host refuses SetLastError', 0) end\n"
    "  return host[name]\n"
    "end})\n";

TEST(RaisingHost, EveryActionsErrorReachesTheScriptAndNothingIsLeftBehind) {
  TestRoot root("allocation_failure");
  PluginSession session;
  AllocationCounter heap(session.module());
  for (View view : kBothViews) {
    for (int i = 1; i <= kListedNames; ++i) {
      CreateKey(HKEY_LOCAL_MACHINE, CaseKey(root, Listed("sub key", i)), view);
      WriteRawValue(HKEY_LOCAL_MACHINE, CaseKey(root), Listed("value", i), REG_DWORD,
                    {1, 0, 0, 0}, view);
    }
  }
  session.Run(kRaisingApplication);
  for (const ActionEntry& action : kActionList) {
    SCOPED_TRACE(action.name);
    const size_t blocks = heap.outstandingBlocks();
    const size_t bytes = heap.outstandingBytes();
    session.Run("outcome = {pcall((function() " + ActionCall(action, View::k64, root) + " end)())}");
    EXPECT_FALSE(session.Boolean("outcome[1]"));
    EXPECT_EQ(session.String("tostring(outcome[2])"), "the host refuses SetLastError");
    EXPECT_EQ(heap.outstandingBlocks(), blocks) << "blocks of the plug-in's heap left";
    EXPECT_EQ(heap.outstandingBytes(), bytes) << "bytes of the plug-in's heap left";
  }
}

}  // namespace
