-- Tells 64-bit Windows from 32-bit Windows inside the 32-bit host; the
-- file-system actions agree: only 64-bit Windows has a redirector to switch.
-- example:begin
-- A 32-bit process on 64-bit Windows finds the machine's architecture
-- in PROCESSOR_ARCHITEW6432 ("AMD64" or "ARM64"); 32-bit Windows does
-- not set it.
local is64BitWindows = os.getenv("PROCESSOR_ARCHITEW6432") ~= nil
-- example:end

harness.expect("the kind of Windows the test runs on", is64BitWindows, harness.on_64bit_windows)
harness.expect("the host runs as a 32-bit process", os.getenv("PROCESSOR_ARCHITECTURE"), "x86")
local switched = harness.on_64bit_windows and 0 or 1
harness.expect("DisableFsRedirection agrees", Duvex.DisableFsRedirection(), switched)
harness.expect("RevertFsRedirection agrees", Duvex.RevertFsRedirection(), switched)
