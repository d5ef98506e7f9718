-- The read-me's example: an installer that writes the settings of a 64-bit
-- application where 64-bit programs look for them, and checks each step.
-- test lock: hklm_my_application
harness.remove_key(HKEY_LOCAL_MACHINE, "Software\\My Application")

-- example:begin
local key = "Software\\My Application"
local view = Duvex.KEY64
if os.getenv("PROCESSOR_ARCHITEW6432") == nil then
  view = Duvex.KEY32            -- 32-bit Windows: one view, the 32-bit one
end
if Duvex.RegistryCreateKey(HKEY_LOCAL_MACHINE, key, view) ~= 0
   or Duvex.RegistrySetValue(HKEY_LOCAL_MACHINE, key, "Build", "1042",
                             REG_DWORD, view) ~= 0 then
  error(tostring(_tblErrorMessages[Application.GetLastError()]))
end
-- A REG_DWORD reads as a number: 1042.
local build = Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, key, "Build", false, view)
if Application.GetLastError() ~= 0 then
  build = nil                   -- could not be read
end
-- example:end

harness.expect("the view chosen", view, harness.on_64bit_windows and Duvex.KEY64 or Duvex.KEY32)
harness.expect("the build reads back as a number", build, 1042)
harness.expect("the 32-bit view has the key only on 32-bit Windows",
    Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, key, Duvex.KEY32), not harness.on_64bit_windows)
harness.remove_key(HKEY_LOCAL_MACHINE, key)
