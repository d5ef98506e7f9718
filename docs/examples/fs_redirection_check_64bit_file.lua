-- Looks for a file in the 64-bit system folder, with redirection off only
-- for the test. The test system has no such driver; 32-bit Windows has no
-- 64-bit system folder and so no 64-bit driver.
-- example:begin
-- Is the 64-bit driver installed in the real system folder?
local path = os.getenv("SystemRoot") .. "\\System32\\drivers\\mydriver.sys"
local found = false   -- 32-bit Windows: Disable gives 1, no 64-bit driver
if Duvex.DisableFsRedirection() == 0 then
  local file = io.open(path, "rb")
  if file then
    found = true
    file:close()
  end
  if Duvex.RevertFsRedirection() ~= 0 then
    error(_tblErrorMessages[Application.GetLastError()])
  end
end
-- example:end

harness.expect("no such driver on the test system", found, false)
if harness.on_64bit_windows then
  harness.expect_code("RevertFsRedirection succeeded", 0)
else
  harness.expect_code("DisableFsRedirection has nothing to switch off", 12042)
end
