-- Runs one piece of work where System32 is the real system folder: with
-- redirection switched off and back on on 64-bit Windows, even when the work
-- raises an error; as it is on 32-bit Windows, which redirects nothing. The
-- system folder's hosts file is read.
-- example:begin
-- Runs work() where System32 names the real system folder and returns
-- its result. On 64-bit Windows redirection is switched off for the work
-- and back on afterwards, even when work() raises an error; 32-bit Windows
-- has no redirector, and work() runs as it is.
local function WithRedirectionOff(work)
  if os.getenv("PROCESSOR_ARCHITEW6432") == nil then
    return work()
  end
  if Duvex.DisableFsRedirection() ~= 0 then
    error(_tblErrorMessages[Application.GetLastError()], 2)
  end
  local ok, result = pcall(work)
  if Duvex.RevertFsRedirection() ~= 0 then
    -- Redirection stays off for this thread: report it, whatever the work did.
    error(_tblErrorMessages[Application.GetLastError()], 2)
  end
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

local machine_of, kernel32, x86 = harness.machine_of, harness.KERNEL32, harness.X86
local real_system = harness.on_64bit_windows and harness.X64 or x86

harness.expect("the hosts file was read", type(hosts), "string")
harness.expect("the work sees the real system folder", WithRedirectionOff(function()
  return machine_of(kernel32)
end), real_system)
harness.expect("redirection is back on after the work", machine_of(kernel32), x86)
local ok, message = pcall(WithRedirectionOff, function() error("work failed", 0) end)
harness.expect("an error of the work reaches the caller", ok, false)
harness.expect("the error is the work's own", message, "work failed")
harness.expect("redirection is back on after the error", machine_of(kernel32), x86)
