// The action catalogue through irPlg_GetPluginActionXML, as a host asks for
// it: the size rule at the catalogue's own length, the text byte for byte
// against resources/catalogue.xml, the platform's resource calls failing,
// and copies of the module whose catalogue resource was removed or replaced.
// This program carries a decoy catalogue resource of its own under the same
// id, which the plug-in must not find.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/import_patch.h"
#include "tests/support/plugin_exports.h"
#include "tests/support/plugin_session.h"

namespace {

constexpr int32_t kCatalogueLength = 26047;
constexpr WORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

std::string CatalogueSource() {
  std::ifstream file(DUVEX_CATALOGUE_SOURCE, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The whole text the export hands out to memory of ample size.
std::string ExportedText(StringQuery query) {
  std::string memory(30000, 'x');
  int32_t size = static_cast<int32_t>(memory.size());
  const int32_t length = query(&memory[0], &size);
  if (length < 0) return "(answered -1)";
  return memory.substr(0, static_cast<size_t>(length));
}

class Catalogue : public ::testing::Test {
 protected:
  PluginSession session;
  StringQuery query = Export<StringQuery>(session.module(), "irPlg_GetPluginActionXML");
};

TEST_F(Catalogue, SizeZeroAsksForTheLength) {
  ASSERT_NE(query, nullptr);
  int32_t size = 0;
  EXPECT_EQ(query(nullptr, &size), -1);
  EXPECT_EQ(size, kCatalogueLength);
}

TEST_F(Catalogue, IsTheResourceFileByteForByte) {
  ASSERT_NE(query, nullptr);
  const std::string source = CatalogueSource();
  ASSERT_EQ(source.size(), static_cast<size_t>(kCatalogueLength)) << DUVEX_CATALOGUE_SOURCE;
  const std::string text = ExportedText(query);
  EXPECT_TRUE(text == source) << "the exported text differs from " << DUVEX_CATALOGUE_SOURCE;
  EXPECT_EQ(text.find('\0'), std::string::npos);
  const std::string end = "</ActionTemplates>";
  EXPECT_EQ(text.compare(text.size() - end.size(), end.size(), end), 0);
}

TEST_F(Catalogue, ChecksTheHostsPointersAndKeepsToTheSizeAtAGuardPage) {
  ASSERT_NE(query, nullptr);
  const std::string source = CatalogueSource();
  CheckNullHostPointers(query, source);
  CheckSizeRuleAtAGuardPage(query, source);
}

TEST_F(Catalogue, FollowsTheSizeRuleAroundItsLength) {
  ASSERT_NE(query, nullptr);
  const std::string source = CatalogueSource();
  CheckSizeRuleForEverySize(query, source);
  for (int32_t size : {26046, 26047, 26048, 26499, 26500, 26501, 100000}) {
    SCOPED_TRACE("size " + std::to_string(size));
    CheckSizeRule(query, source, size);
  }
}

TEST_F(Catalogue, RepeatedCallsHandOutTheSameText) {
  ASSERT_NE(query, nullptr);
  const std::string first = ExportedText(query);
  for (int call = 2; call <= 4; ++call) {
    EXPECT_TRUE(ExportedText(query) == first) << "call " << call;
  }
  int32_t size = 0;
  query(nullptr, &size);
  EXPECT_TRUE(ExportedText(query) == first) << "after a call that was too small";
}

// ---- The platform's resource calls failing, through stand-ins in the
// plug-in's import table. Each leaves the staging empty; the decoy in this
// program is what a lookup without the plug-in's own module would find.

struct ResourcePlatform {
  bool failOwnModule = false;      // GetModuleHandleExA
  bool failLoad = false;           // LoadResource
  bool failLock = false;           // LockResource
  int lookupsWithoutModule = 0;    // FindResourceA with a null module
  int locksOfNothing = 0;          // LockResource with a null handle
};
ResourcePlatform resourcePlatform;

// As documented, a failing call leaves the module variable null.
BOOL WINAPI StandInModuleHandle(DWORD flags, LPCSTR name, HMODULE* module) {
  if (!resourcePlatform.failOwnModule) return GetModuleHandleExA(flags, name, module);
  *module = nullptr;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return FALSE;
}

HRSRC WINAPI StandInFind(HMODULE module, LPCSTR name, LPCSTR type) {
  if (module == nullptr) ++resourcePlatform.lookupsWithoutModule;
  return FindResourceA(module, name, type);
}

HGLOBAL WINAPI StandInLoad(HMODULE module, HRSRC resource) {
  if (!resourcePlatform.failLoad) return LoadResource(module, resource);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

LPVOID WINAPI StandInLock(HGLOBAL loaded) {
  if (loaded == nullptr) ++resourcePlatform.locksOfNothing;
  return resourcePlatform.failLock ? nullptr : LockResource(loaded);
}

const struct {
  const char* name;
  void (*arrange)(ResourcePlatform& platform);
} kResourceFailures[] = {
    {"GetModuleHandleExA fails", [](ResourcePlatform& p) { p.failOwnModule = true; }},
    {"LoadResource answers null", [](ResourcePlatform& p) { p.failLoad = true; }},
    {"LockResource answers null", [](ResourcePlatform& p) { p.failLock = true; }},
};

TEST_F(Catalogue, AResourceCallThatFailsHandsOutTheEmptyText) {
  ASSERT_NE(query, nullptr);
  const HMODULE plugin = session.module();
  const ImportPatch moduleHandle(plugin, "kernel32.dll", "GetModuleHandleExA",
                                 AsImportAddress(StandInModuleHandle));
  const ImportPatch find(plugin, "kernel32.dll", "FindResourceA", AsImportAddress(StandInFind));
  const ImportPatch load(plugin, "kernel32.dll", "LoadResource", AsImportAddress(StandInLoad));
  const ImportPatch lock(plugin, "kernel32.dll", "LockResource", AsImportAddress(StandInLock));
  const std::string source = CatalogueSource();
  for (const auto& failure : kResourceFailures) {
    SCOPED_TRACE(failure.name);
    resourcePlatform = ResourcePlatform();
    failure.arrange(resourcePlatform);
    CheckSizeRuleForEverySize(query, "");
    EXPECT_EQ(resourcePlatform.lookupsWithoutModule, 0) << "looked up in the host's program";
    EXPECT_EQ(resourcePlatform.locksOfNothing, 0) << "locked a resource that did not load";
    resourcePlatform = ResourcePlatform();
    EXPECT_TRUE(ExportedText(query) == source) << "the next call stages the catalogue again";
  }
}

// ---- Copies of the module with the catalogue resource removed or replaced.

class ModuleCopy {
 public:
  explicit ModuleCopy(const std::string& name) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    path_ = std::string(temp) + "duvex-" + name + "-" + std::to_string(GetCurrentProcessId()) +
            ".lmd";
    copied_ = CopyFileA(PluginSession::BesideTests("Duvex.lmd").c_str(), path_.c_str(), FALSE);
  }
  ~ModuleCopy() {
    if (module_ != nullptr) FreeLibrary(module_);
    DeleteFileA(path_.c_str());
  }

  // Replaces the catalogue, or with null data removes every resource (the
  // catalogue among them); true on success.
  bool SetCatalogue(const std::string* data) {
    HANDLE update = copied_ ? BeginUpdateResourceA(path_.c_str(), data == nullptr) : nullptr;
    if (update == nullptr) return false;
    const bool updated =
        data == nullptr ||
        UpdateResourceA(update, "TEXTFILE", MAKEINTRESOURCEA(2000), kUsEnglish,
                        const_cast<char*>(data->data()), static_cast<DWORD>(data->size()));
    return EndUpdateResourceA(update, !updated) && updated;
  }

  HMODULE Load() { return module_ = LoadLibraryA(path_.c_str()); }

 private:
  std::string path_;
  bool copied_ = false;
  HMODULE module_ = nullptr;
};

struct ReplacedCatalogue {
  const char* name;
  bool removed;
  std::string resource;
  std::string handedOut;
};

const ReplacedCatalogue kReplacedCatalogues[] = {
    {"no resources at all", true, "", ""},
    {"three bytes", false, "abc", "abc"},
    {"26499 bytes, the largest that fits", false, std::string(26499, 'x'), std::string(26499, 'x')},
    {"26500 bytes, one too many", false, std::string(26500, 'x'), ""},
    {"30000 bytes", false, std::string(30000, 'x'), ""},
};

TEST(CatalogueOfAModuleCopy, IsTheResourceIfItFitsAndEmptyOtherwise) {
  for (const ReplacedCatalogue& replaced : kReplacedCatalogues) {
    SCOPED_TRACE(replaced.name);
    ModuleCopy copy("catalogue");
    ASSERT_TRUE(copy.SetCatalogue(replaced.removed ? nullptr : &replaced.resource));
    HMODULE module = copy.Load();
    ASSERT_NE(module, nullptr);
    StringQuery query = Export<StringQuery>(module, "irPlg_GetPluginActionXML");
    ASSERT_NE(query, nullptr);
    CheckSizeRuleForEverySize(query, replaced.handedOut);
    CheckSizeRule(query, replaced.handedOut, 30000);
  }
}

}  // namespace
