#include <windows.h>

#include "actions/actions.h"
#include "actions/results.h"
#include "actions/runtime_library.h"
#include "binding/error_codes.h"

namespace {

using DisableFunction = BOOL(WINAPI*)(PVOID* oldValue);
using RevertFunction = BOOL(WINAPI*)(PVOID oldValue);

// What the platform needs to undo the last Disable. One slot for the whole
// process: Disable calls do not nest, and every Revert hands back the value
// saved last, on whichever thread it was saved.
PVOID SavedFsRedirectionValue = nullptr;

// The code of one redirection switch: the kernel32 entry point is looked up
// at every call, as platforms without WOW64 lack it.
template <typename Function, typename Call>
int SwitchRedirection(RuntimeFunction entryPoint, int failureCode, Call call) {
  RuntimeLibrary kernel(kKernelLibrary);
  const Function function = kernel.Find<Function>(entryPoint);
  if (function == nullptr) return ERR_FS_REDIRECTION_NOT_SUPPORTED;
  return call(function) ? 0 : failureCode;
}

}  // namespace

int DisableFsRedirection(lua_State* L) {
  const int code = SwitchRedirection<DisableFunction>(
      RuntimeFunction::kWow64DisableWow64FsRedirection, ERR_FS_REDIRECTION_DISABLE_FAILED,
      [](DisableFunction disable) { return disable(&SavedFsRedirectionValue); });
  return FinishAction(L, NumberResult{code});
}

int RevertFsRedirection(lua_State* L) {
  const int code = SwitchRedirection<RevertFunction>(
      RuntimeFunction::kWow64RevertWow64FsRedirection, ERR_FS_REDIRECTION_REVERT_FAILED,
      [](RevertFunction revert) { return revert(SavedFsRedirectionValue); });
  return FinishAction(L, NumberResult{code});
}
