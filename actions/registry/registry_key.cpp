#include "actions/registry/registry_key.h"

// SubKey is the Lua string in place: it stays on the stack, unchanged, until
// the action returns, and the work makes no Lua call that could collect it.
RegistryKey::RegistryKey(const KeyArguments& key)
    : root_(key.root), subKey_(key.subKey.text), viewFlag_(key.view.flag) {}

RegistryKey::~RegistryKey() {
  if (handle_ != nullptr) RegCloseKey(handle_);
}

LONG RegistryKey::Open(REGSAM access) {
  return Opened(RegOpenKeyExA(root_, subKey_, 0, InView(access), &handle_));
}

LONG RegistryKey::OpenRootKey(REGSAM access) {
  return Opened(RegOpenKeyExA(root_, nullptr, 0, InView(access), &handle_));
}

LONG RegistryKey::Create(REGSAM access) {
  return Opened(RegCreateKeyExA(root_, subKey_, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                InView(access), nullptr, &handle_, nullptr));
}

// A failed call leaves no handle to close, whatever it wrote into the place.
LONG RegistryKey::Opened(LONG status) {
  if (status != ERROR_SUCCESS) handle_ = nullptr;
  return status;
}
