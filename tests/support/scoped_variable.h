#pragma once
#include <windows.h>

#include <string>

// Sets an environment variable of the test process for the object's
// lifetime and removes it afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const std::wstring& name, const std::wstring& value) : name_(name) {
    SetEnvironmentVariableW(name_.c_str(), value.c_str());
  }
  ScopedVariable(const std::string& name, const std::string& value)
      : ScopedVariable(Widened(name), Widened(value)) {}
  ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Names and values of the tests' own are ASCII or in the ANSI code page.
  static std::wstring Widened(const std::string& ansi) {
    const int count = static_cast<int>(ansi.size());
    std::wstring wide(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, ansi.data(), count,
                                                              nullptr, 0)),
                      L'\0');
    if (!wide.empty()) {
      MultiByteToWideChar(CP_ACP, 0, ansi.data(), count, &wide[0], static_cast<int>(wide.size()));
    }
    return wide;
  }

  std::wstring name_;
};
