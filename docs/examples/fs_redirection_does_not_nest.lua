-- Two Disables before two Reverts: the second Disable saves the state "off",
-- so both Reverts restore "off" and redirection stays off for the thread.
-- The machine type in kernel32.dll's header shows which folder a path reaches.
-- 32-bit Windows has no redirector: there every call gives 1 and changes
-- nothing.
-- test shows a mistake: the nested Disable that --check warns about
local function machine_of(file_name)
  local file = assert(io.open(file_name, "rb"))
  local header = file:read(4096)
  file:close()
  local function word(at) return header:byte(at + 1) + 256 * header:byte(at + 2) end
  local pe = word(0x3C) + 65536 * word(0x3E)
  return word(pe + 4)
end
local kernel32 = os.getenv("SystemRoot") .. "\\System32\\kernel32.dll"
local x86, x64 = 0x014C, 0x8664
harness.expect("redirection is on at the start", machine_of(kernel32), x86)

-- example:begin
-- Wrong: nested pairs. The second Disable saves "off" over the saved "on".
Duvex.DisableFsRedirection()
Duvex.DisableFsRedirection()
Duvex.RevertFsRedirection()      -- restores "off"
Duvex.RevertFsRedirection()      -- restores "off" again: redirection stays off
-- example:end

harness.expect("redirection stays off after two Reverts", machine_of(kernel32),
               harness.on_64bit_windows and x64 or x86)
