-- Tells 64-bit Windows from 32-bit Windows inside the 32-bit host. The test
-- platform is 64-bit, so the registry views differ and the 64-bit system
-- folder is reachable with redirection off.
-- example:begin
-- A 32-bit process on 64-bit Windows finds the machine's architecture
-- in PROCESSOR_ARCHITEW6432 ("AMD64" or "ARM64"); 32-bit Windows does
-- not set it.
local is64BitWindows = os.getenv("PROCESSOR_ARCHITEW6432") ~= nil
-- example:end

harness.expect("the test platform is 64-bit Windows", is64BitWindows, true)
harness.expect("the host runs as a 32-bit process", os.getenv("PROCESSOR_ARCHITECTURE"), "x86")
harness.expect("DisableFsRedirection agrees", Duvex.DisableFsRedirection(), 0)
harness.expect("RevertFsRedirection agrees", Duvex.RevertFsRedirection(), 0)
