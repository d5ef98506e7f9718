-- A REG_EXPAND_SZ value that names a 64-bit location is read raw: expanded
-- in this 32-bit host, %ProgramFiles% would become the 32-bit program folder.
-- 32-bit Windows has one program folder, which both ways give.
-- test lock: hklm_my_application
local test_key = "Software\\My Application"
harness.remove_key(HKEY_LOCAL_MACHINE, test_key)
harness.make_key(HKEY_LOCAL_MACHINE, test_key, { Duvex.KEY64 })
harness.set_value(HKEY_LOCAL_MACHINE, test_key, "InstallDir", "%ProgramFiles%\\My Application",
                  REG_EXPAND_SZ, Duvex.KEY64)

-- example:begin
local key = "Software\\My Application"
local folder
-- nil when it cannot be read: Application.GetLastError() is 1603 (no key) or 1608 (no value)
local valueType = Duvex.RegistryGetValueType(HKEY_LOCAL_MACHINE, key, "InstallDir", Duvex.KEY64)
if valueType == REG_EXPAND_SZ then
  -- A 64-bit program's folder: AutoExpand true would expand %ProgramFiles% as
  -- this 32-bit host sees it, "C:\Program Files (x86)". Read it raw and expand
  -- it as a 64-bit program does.
  folder = Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, key, "InstallDir", false, Duvex.KEY64)
  folder = folder:gsub("%%ProgramFiles%%", function()
    return os.getenv("ProgramW6432") or os.getenv("ProgramFiles")
  end)
end
-- example:end

harness.expect("the type is REG_EXPAND_SZ", valueType, REG_EXPAND_SZ)
harness.expect("the folder is the 64-bit one", folder, "C:\\Program Files\\My Application")
harness.remove_key(HKEY_LOCAL_MACHINE, key)
