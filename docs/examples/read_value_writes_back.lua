-- What RegistryGetValue returns writes the same data back with the same type
-- for the data the documents name: text, hexadecimal text with its trailing
-- space, bar lists without empty strings with their trailing bar, DWORD
-- numbers (-1 read as 4294967295 included) and QWORD numbers up to 2^53. The
-- copy creates the key in the 32-bit view, where it is missing on 64-bit
-- Windows; on 32-bit Windows both views are one registry.
-- test lock: hklm_my_application
local REG_QWORD = 11
local key = "Software\\My Application"
harness.remove_key(HKEY_LOCAL_MACHINE, key)
harness.make_key(HKEY_LOCAL_MACHINE, key, { Duvex.KEY64 })
local originals = {
  { "Title", "My Application", REG_SZ, "My Application" },
  { "InstallDir", "%ProgramFiles%\\My Application", REG_EXPAND_SZ,
    "%ProgramFiles%\\My Application" },
  { "Flags", "-1", REG_DWORD, 4294967295 },
  { "InstalledBytes", "9007199254740992", REG_QWORD, 2 ^ 53 },
  { "Signature", "4d 5a 90 00", REG_BINARY, "4D 5A 90 00 " },
  { "Languages", "en||de|", REG_MULTI_SZ, "en|de|" },
}
for _, original in ipairs(originals) do
  harness.set_value(HKEY_LOCAL_MACHINE, key, original[1], original[2], original[3], Duvex.KEY64)
end
harness.expect("the 32-bit view has the key only on 32-bit Windows",
    Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, key, Duvex.KEY32), not harness.on_64bit_windows)

-- example:begin
-- Copies a value from the 64-bit view to the 32-bit view, creating the key
-- there when it is missing. The copy is exact for the data whose text
-- writes the same data back (see Value formats): not for REG_NONE, a
-- REG_QWORD above 2^53 or a REG_MULTI_SZ list with empty strings.
local function CopyTo32BitView(mainKey, subKey, name)
  local valueType = Duvex.RegistryGetValueType(mainKey, subKey, name, Duvex.KEY64)
  if valueType == nil then return false end
  -- AutoExpand false: a REG_EXPAND_SZ value is copied as it is stored.
  local data = Duvex.RegistryGetValue(mainKey, subKey, name, false, Duvex.KEY64)
  if Application.GetLastError() ~= 0 then return false end
  if Duvex.RegistryCreateKey(mainKey, subKey, Duvex.KEY32) ~= 0 then return false end
  return Duvex.RegistrySetValue(mainKey, subKey, name, data, valueType, Duvex.KEY32) == 0
end
-- example:end

for _, original in ipairs(originals) do
  local name, value_type, read_back = original[1], original[3], original[4]
  harness.expect(name .. " copied", CopyTo32BitView(HKEY_LOCAL_MACHINE, key, name), true)
  for _, view in ipairs({ Duvex.KEY64, Duvex.KEY32 }) do
    harness.expect(name .. " in view " .. view,
        Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, key, name, false, view), read_back)
    harness.expect(name .. " has its type in view " .. view,
        Duvex.RegistryGetValueType(HKEY_LOCAL_MACHINE, key, name, view), value_type)
  end
end
harness.expect("a missing value is not copied",
    CopyTo32BitView(HKEY_LOCAL_MACHINE, key, "Missing"), false)
harness.remove_key(HKEY_LOCAL_MACHINE, key)
