-- Lists the uninstall entries of 64-bit programs and reads each one's title;
-- the test adds an entry of its own first.
-- test lock: hklm_uninstall_my_application
local entry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\My Application"
harness.remove_key(HKEY_LOCAL_MACHINE, entry)
harness.make_key(HKEY_LOCAL_MACHINE, entry, { Duvex.KEY64 })
harness.set_value(HKEY_LOCAL_MACHINE, entry, "DisplayName", "My Application (64-bit)", REG_SZ,
                  Duvex.KEY64)

-- example:begin
-- Titles of the uninstall entries of 64-bit programs.
local uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
local titles = {}
local names = Duvex.RegistryGetKeyNames(HKEY_LOCAL_MACHINE, uninstall, Duvex.KEY64)
for _, name in ipairs(names or {}) do
  local title = Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, uninstall .. "\\" .. name,
      "DisplayName", true, Duvex.KEY64)
  if Application.GetLastError() == 0 then   -- entries without a title give 1608
    titles[#titles + 1] = title
  end
end
-- example:end

local listed = false
for _, title in ipairs(titles) do listed = listed or title == "My Application (64-bit)" end
harness.expect("the entry of the 64-bit view is listed", listed, true)
harness.remove_key(HKEY_LOCAL_MACHINE, entry)
