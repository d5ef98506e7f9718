-- Deletes one value; a second deletion reports 1602, a missing key 1603.
-- test lock: hkcu_my_application
harness.remove_key(HKEY_CURRENT_USER, "Software\\My Application")
harness.make_key(HKEY_CURRENT_USER, "Software\\My Application", { Duvex.KEY64 })
harness.set_value(HKEY_CURRENT_USER, "Software\\My Application", "LastRun", "2024-05-01",
                  REG_SZ, Duvex.KEY64)
local function delete_last_run()
-- example:begin
local code = 0
if Duvex.RegistryDeleteValue(HKEY_CURRENT_USER, "Software\\My Application",
    "LastRun", Duvex.KEY64) ~= 0 then
  code = Application.GetLastError()   -- 1602: no such value, 1603: no such key
end
-- example:end
return code
end

harness.expect("the deletion gives no code", delete_last_run(), 0)
harness.expect_code("the value was deleted", 0)
harness.expect("the value is gone", Duvex.RegistryGetValueType(HKEY_CURRENT_USER,
    "Software\\My Application", "LastRun", Duvex.KEY64), nil)
harness.expect("no such value", delete_last_run(), 1602)
harness.expect_code("no such value", 1602)
harness.remove_key(HKEY_CURRENT_USER, "Software\\My Application")
harness.expect("no such key", delete_last_run(), 1603)
harness.expect_code("no such key", 1603)
