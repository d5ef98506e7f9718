-- Before installing, the key to be created does not exist yet, so its own
-- rights cannot be tested: the test asks whether its parent key, which
-- exists, lets the script create keys below it. The tests run with
-- administrative rights.
-- example:begin
-- May this script create the machine-wide settings (administrative rights)?
-- Before installing the key does not exist: test the key it is created in.
local canCreate = Duvex.RegistryGetAccess(HKEY_LOCAL_MACHINE, "Software",
    Duvex.ACCESS_WRITE, Duvex.KEY64)
local settingsRoot = HKEY_LOCAL_MACHINE
if not canCreate then
  settingsRoot = HKEY_CURRENT_USER   -- fall back on the per-user settings
end
-- example:end

harness.expect("the test platform lets the script write below Software", canCreate, true)
harness.expect("the settings go machine-wide", settingsRoot, HKEY_LOCAL_MACHINE)
harness.expect("a key that does not exist has no rights at all",
    Duvex.RegistryGetAccess(HKEY_LOCAL_MACHINE, "Software\\Duvex Example Not Installed",
                            Duvex.ACCESS_WRITE, Duvex.KEY64), false)
