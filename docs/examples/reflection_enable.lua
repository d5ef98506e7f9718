-- Switches reflection back on for a class key of the 32-bit view; the code
-- tells a refusal (12047) from a missing key or function.
-- test lock: hklm_example_clsid
local class_key = "Software\\Classes\\CLSID\\{00000000-1111-2222-3333-444444444444}"
harness.remove_key(HKEY_LOCAL_MACHINE, class_key)
harness.make_key(HKEY_LOCAL_MACHINE, class_key, { Duvex.KEY32 })

-- example:begin
local key = "Software\\Classes\\CLSID\\{00000000-1111-2222-3333-444444444444}"
local code = 0
if Duvex.RegistryEnableReflectionKey(HKEY_LOCAL_MACHINE, key) ~= 0 then
  code = Application.GetLastError()   -- 1603, 12045 or 12047
end
-- example:end

local documented = { [0] = true, [12045] = true, [12047] = true }
harness.expect("a documented code", documented[Application.GetLastError()], true)
harness.expect("the result and the code agree", code, Application.GetLastError())
harness.remove_key(HKEY_LOCAL_MACHINE, class_key)
harness.expect("a missing key gives 1", Duvex.RegistryEnableReflectionKey(HKEY_LOCAL_MACHINE,
    class_key), 1)
harness.expect_code("a missing key", 1603)
