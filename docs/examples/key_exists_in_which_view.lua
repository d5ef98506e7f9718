-- Tells the 64-bit and the 32-bit build of an application apart by the view
-- its key is in: here only the 64-bit build is installed. On 32-bit Windows
-- both views are one registry, so both find the key.
-- test lock: hklm_my_application
harness.remove_key(HKEY_LOCAL_MACHINE, "Software\\My Application")
harness.make_key(HKEY_LOCAL_MACHINE, "Software\\My Application", { Duvex.KEY64 })

-- example:begin
-- Which builds of the application are installed?
local has64 = Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE,
    "Software\\My Application", Duvex.KEY64)
local has32 = Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE,
    "Software\\My Application", Duvex.KEY32)
-- example:end

harness.expect("the 64-bit build is found", has64, true)
harness.expect("the 32-bit build is not (on 64-bit Windows)", has32, not harness.on_64bit_windows)
harness.remove_key(HKEY_LOCAL_MACHINE, "Software\\My Application")
