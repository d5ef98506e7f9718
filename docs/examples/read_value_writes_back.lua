-- What RegistryGetValue returns writes the same data back with the same type:
-- hexadecimal text with its trailing space, bar lists with their trailing bar,
-- and DWORD numbers, -1 read as 4294967295 included.
-- test lock: hklm_my_application
local key = "Software\\My Application"
harness.remove_key(HKEY_LOCAL_MACHINE, key)
harness.make_key(HKEY_LOCAL_MACHINE, key, { Duvex.KEY64, Duvex.KEY32 })
local originals = {
  { "Flags", "-1", REG_DWORD, 4294967295 },
  { "Signature", "4d 5a 90 00", REG_BINARY, "4D 5A 90 00 " },
  { "Languages", "en||de|", REG_MULTI_SZ, "en|de|" },
}
for _, original in ipairs(originals) do
  harness.set_value(HKEY_LOCAL_MACHINE, key, original[1], original[2], original[3], Duvex.KEY64)
end

-- example:begin
-- Copies a value from the 64-bit view to the 32-bit view unchanged.
local function CopyTo32BitView(mainKey, subKey, name, valueType)
  local data = Duvex.RegistryGetValue(mainKey, subKey, name, false, Duvex.KEY64)
  if Application.GetLastError() ~= 0 then return false end
  return Duvex.RegistrySetValue(mainKey, subKey, name, data, valueType, Duvex.KEY32) == 0
end
-- example:end

for _, original in ipairs(originals) do
  local name, value_type, read_back = original[1], original[3], original[4]
  harness.expect(name .. " copied", CopyTo32BitView(HKEY_LOCAL_MACHINE, key, name, value_type), true)
  for _, view in ipairs({ Duvex.KEY64, Duvex.KEY32 }) do
    harness.expect(name .. " in view " .. view,
        Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, key, name, false, view), read_back)
  end
end
harness.remove_key(HKEY_LOCAL_MACHINE, key)
