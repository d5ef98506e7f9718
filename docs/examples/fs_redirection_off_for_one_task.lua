-- Switches redirection off for one piece of work and back on, even when the
-- work raises an error. The 64-bit system folder's hosts file is read.
-- example:begin
-- Runs work() with redirection off and switches it back on,
-- even when work() raises an error.
local function WithRedirectionOff(work)
  if Duvex.DisableFsRedirection() ~= 0 then
    return nil, _tblErrorMessages[Application.GetLastError()]
  end
  local ok, result = pcall(work)
  Duvex.RevertFsRedirection()
  if not ok then error(result, 0) end
  return result
end

local hosts = WithRedirectionOff(function()
  local file = io.open(os.getenv("SystemRoot") .. "\\System32\\drivers\\etc\\hosts", "r")
  if not file then return nil end
  local text = file:read("*a")
  file:close()
  return text
end)
-- example:end

harness.expect("the hosts file was read with redirection off", type(hosts), "string")
harness.expect_code("redirection switched back on", 0)
local ok, message = pcall(WithRedirectionOff, function() error("work failed", 0) end)
harness.expect("an error of the work reaches the caller", ok, false)
harness.expect("the error is the work's own", message, "work failed")
harness.expect_code("redirection switched back on after the error", 0)
