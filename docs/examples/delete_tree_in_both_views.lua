-- Uninstalls the settings from both views. A view without the key is
-- skipped, so every failure that remains is a real one (1603 would also mean
-- access denied).
-- test lock: hklm_my_application
local key = "Software\\My Application"
harness.remove_key(HKEY_LOCAL_MACHINE, key)
harness.make_key(HKEY_LOCAL_MACHINE, key .. "\\Settings", { Duvex.KEY64 })
harness.set_value(HKEY_LOCAL_MACHINE, key .. "\\Settings", "Mode", "full", REG_SZ, Duvex.KEY64)

-- example:begin
-- Uninstall: remove the settings of both builds of the application.
for _, view in ipairs({ Duvex.KEY64, Duvex.KEY32 }) do
  if Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, "Software\\My Application", view)
     and Duvex.RegistryDeleteTree(HKEY_LOCAL_MACHINE, "Software\\My Application", view) ~= 0 then
    error("Cannot remove the settings: " ..
          tostring(_tblErrorMessages[Application.GetLastError()]))
  end
end
-- example:end

for _, view in ipairs({ Duvex.KEY64, Duvex.KEY32 }) do
  harness.expect("the tree is gone from view " .. view,
                 Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, key, view), false)
end
