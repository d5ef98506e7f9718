-- Two Disables before two Reverts: the second Disable saves the state "off",
-- so both Reverts restore "off" and redirection stays off for the thread.
-- The machine type in kernel32.dll's header shows which folder a path reaches.
-- 32-bit Windows has no redirector: there every call gives 1 and changes
-- nothing.
-- test shows a mistake: the nested Disable that --check warns about
local machine_of, kernel32 = harness.machine_of, harness.KERNEL32
local x86, x64 = harness.X86, harness.X64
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
