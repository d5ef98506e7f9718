-- Creates a key and the missing keys along its path in the 64-bit view only.
-- test lock: hklm_my_application
harness.remove_key(HKEY_LOCAL_MACHINE, "Software\\My Application")

-- example:begin
-- Create the settings key of a 64-bit application.
local result = Duvex.RegistryCreateKey(HKEY_LOCAL_MACHINE,
    "Software\\My Application\\Settings", Duvex.KEY64)
if result ~= 0 then
  local code = Application.GetLastError()   -- 1600
  error("Cannot create the key: " .. tostring(_tblErrorMessages[code]))
end
-- example:end

harness.expect("the key is in the 64-bit view", Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE,
    "Software\\My Application\\Settings", Duvex.KEY64), true)
-- On 32-bit Windows both views are one registry.
harness.expect("the 32-bit view has the key only on 32-bit Windows",
    Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, "Software\\My Application", Duvex.KEY32),
    not harness.on_64bit_windows)
harness.remove_key(HKEY_LOCAL_MACHINE, "Software\\My Application")
