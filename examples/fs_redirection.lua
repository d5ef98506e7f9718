-- Shows the WOW64 file-system redirector from a 32-bit script: the same path,
-- C:\Windows\System32\kernel32.dll, names the 32-bit library while the
-- redirector is on and the 64-bit one while Duvex has switched it off. On
-- 32-bit Windows there is no redirector: both actions report their failure,
-- and redirection stays as it was.

local path = os.getenv("SystemRoot") .. "\\System32\\kernel32.dll"

-- The machine a Windows executable is built for, from its PE header.
local function machine_of(file_name)
  local file = io.open(file_name, "rb")
  if not file then return "not found" end
  local header = file:read(4096) or ""
  file:close()
  local function word(at) return header:byte(at + 1) + 256 * header:byte(at + 2) end
  local pe = word(0x3C) + 65536 * word(0x3E)
  local machines = { [0x014C] = "32-bit (x86)", [0x8664] = "64-bit (x64)", [0xAA64] = "64-bit (ARM64)" }
  return machines[word(pe + 4)] or string.format("machine 0x%04X", word(pe + 4))
end

local function report(what, result)
  local code = Application.GetLastError()
  local message = code ~= 0 and (" (" .. tostring(_tblErrorMessages[code]) .. ")") or ""
  print(string.format("%-34s result %d, last error %d%s", what, result, code, message))
end

print(path)
print("  redirection on:  " .. machine_of(path))

local disabled = Duvex.DisableFsRedirection()
report("Duvex.DisableFsRedirection()", disabled)
if disabled == 0 then
  print("  redirection off: " .. machine_of(path))
else
  -- A failed Disable switched nothing: the path still names what it named.
  print("  redirection still on, Disable failed: " .. machine_of(path))
end

report("Duvex.RevertFsRedirection()", Duvex.RevertFsRedirection())
print("  redirection on:  " .. machine_of(path))
