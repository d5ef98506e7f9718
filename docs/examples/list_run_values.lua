-- Lists the programs 64-bit Windows starts at log-on with their commands;
-- the test adds one entry of its own first and removes it after.
-- test lock: hklm_run_my_application
local run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run"
local had_run_key = Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, run_key, Duvex.KEY64)
harness.make_key(HKEY_LOCAL_MACHINE, run_key, { Duvex.KEY64 })
harness.set_value(HKEY_LOCAL_MACHINE, run_key, "My Application",
                  "\"C:\\Program Files\\My Application\\tray.exe\"", REG_SZ, Duvex.KEY64)

-- example:begin
-- Programs that 64-bit Windows starts at log-on, with their commands.
local run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run"
local commands = {}
local names = Duvex.RegistryGetValueNames(HKEY_LOCAL_MACHINE, run, Duvex.KEY64)
for _, name in ipairs(names or {}) do
  local command = Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, run, name, false, Duvex.KEY64)
  if Application.GetLastError() == 0 then
    commands[name] = command
  end
end
-- example:end

harness.expect("the entry of the 64-bit view is listed", commands["My Application"],
               "\"C:\\Program Files\\My Application\\tray.exe\"")
harness.expect("the entry was removed", Duvex.RegistryDeleteValue(HKEY_LOCAL_MACHINE, run_key,
    "My Application", Duvex.KEY64), 0)
if not had_run_key then harness.remove_key(HKEY_LOCAL_MACHINE, run_key) end
