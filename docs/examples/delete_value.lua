-- Deletes one value; a second deletion reports 1602, a missing key 1603.
-- test lock: hkcu_my_application
harness.remove_key(HKEY_CURRENT_USER, "Software\\My Application")
harness.make_key(HKEY_CURRENT_USER, "Software\\My Application", { Duvex.KEY64 })
harness.set_value(HKEY_CURRENT_USER, "Software\\My Application", "LastRun", "2024-05-01",
                  REG_SZ, Duvex.KEY64)
local function delete_last_run()
-- example:begin
if Duvex.RegistryDeleteValue(HKEY_CURRENT_USER, "Software\\My Application",
    "LastRun", Duvex.KEY64) ~= 0 then
  local code = Application.GetLastError()   -- 1602: no such value, 1603: no such key
end
-- example:end
end

delete_last_run()
harness.expect_code("the value was deleted", 0)
harness.expect("the value is gone", Duvex.RegistryGetValueType(HKEY_CURRENT_USER,
    "Software\\My Application", "LastRun", Duvex.KEY64), nil)
delete_last_run()
harness.expect_code("no such value", 1602)
harness.remove_key(HKEY_CURRENT_USER, "Software\\My Application")
delete_last_run()
harness.expect_code("no such key", 1603)
