-- Queries reflection and switches it back on only when the query succeeded
-- and found it off: false with a code other than 0 is a failed query.
-- test lock: hklm_example_clsid
local class_key = "Software\\Classes\\CLSID\\{00000000-1111-2222-3333-444444444444}"
harness.remove_key(HKEY_LOCAL_MACHINE, class_key)
harness.make_key(HKEY_LOCAL_MACHINE, class_key, { Duvex.KEY32 })

-- example:begin
local key = "Software\\Classes\\CLSID\\{00000000-1111-2222-3333-444444444444}"
local reflected = Duvex.RegistryQueryReflectionKey(HKEY_LOCAL_MACHINE, key)
if not reflected and Application.GetLastError() == 0 then
  -- reflection is off for this key: switch it back on
  Duvex.RegistryEnableReflectionKey(HKEY_LOCAL_MACHINE, key)
end
-- example:end

local code = Duvex.RegistryQueryReflectionKey(HKEY_LOCAL_MACHINE, class_key) and 0
             or Application.GetLastError()
local documented = { [0] = true, [12045] = true, [12048] = true }
harness.expect("a documented code", documented[code], true)
harness.remove_key(HKEY_LOCAL_MACHINE, class_key)
harness.expect("a missing key gives false", Duvex.RegistryQueryReflectionKey(HKEY_LOCAL_MACHINE,
    class_key), false)
harness.expect_code("a missing key", 1603)
