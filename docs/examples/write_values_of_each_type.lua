-- Writes one value of each type from text and reads each one back in the
-- form RegistryGetValue gives.
-- test lock: hklm_my_application
harness.remove_key(HKEY_LOCAL_MACHINE, "Software\\My Application")

-- example:begin
local REG_QWORD = 11   -- the one type constant the host does not define
local key = "Software\\My Application"
Duvex.RegistryCreateKey(HKEY_LOCAL_MACHINE, key, Duvex.KEY64)
-- Stored as written: a 64-bit program expands it to C:\Program Files\My Application.
Duvex.RegistrySetValue(HKEY_LOCAL_MACHINE, key, "InstallDir",
    "%ProgramFiles%\\My Application", REG_EXPAND_SZ, Duvex.KEY64)
Duvex.RegistrySetValue(HKEY_LOCAL_MACHINE, key, "Build", "1042", REG_DWORD, Duvex.KEY64)
Duvex.RegistrySetValue(HKEY_LOCAL_MACHINE, key, "InstalledBytes", "9007199254740993",
    REG_QWORD, Duvex.KEY64)
Duvex.RegistrySetValue(HKEY_LOCAL_MACHINE, key, "Languages", "en|de|fr",
    REG_MULTI_SZ, Duvex.KEY64)
if Duvex.RegistrySetValue(HKEY_LOCAL_MACHINE, key, "Signature", "4D 5A 90 00",
    REG_BINARY, Duvex.KEY64) ~= 0 then
  error(tostring(_tblErrorMessages[Application.GetLastError()]))
end
-- example:end

local function read(name)
  return Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, key, name, false, Duvex.KEY64)
end
local function type_of(name)
  return Duvex.RegistryGetValueType(HKEY_LOCAL_MACHINE, key, name, Duvex.KEY64)
end
local claims = {
  { "InstallDir", REG_EXPAND_SZ, "%ProgramFiles%\\My Application" },
  { "Build", REG_DWORD, 1042 },
  -- 2^53 + 1 is stored exactly; a Lua number holds it as 2^53.
  { "InstalledBytes", REG_QWORD, 2 ^ 53 },
  { "Languages", REG_MULTI_SZ, "en|de|fr|" },
  { "Signature", REG_BINARY, "4D 5A 90 00 " },
}
for _, claim in ipairs(claims) do
  local name, value_type, data = claim[1], claim[2], claim[3]
  harness.expect(name .. " has its type", type_of(name), value_type)
  harness.expect(name .. " reads back", read(name), data)
end
harness.expect("the 32-bit view has them only on 32-bit Windows",
    Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, key, Duvex.KEY32), not harness.on_64bit_windows)
harness.remove_key(HKEY_LOCAL_MACHINE, key)
