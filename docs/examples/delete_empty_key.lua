-- Deletes a key without sub keys; a key with sub keys stays and gives 1601,
-- as a missing key does: the key's existence tells the two apart.
-- test lock: hkcu_my_application
harness.remove_key(HKEY_CURRENT_USER, "Software\\My Application")
harness.make_key(HKEY_CURRENT_USER, "Software\\My Application\\Cache", { Duvex.KEY32 })

-- example:begin
-- Remove an empty key left behind in the 32-bit view.
local key = "Software\\My Application\\Cache"
local leftOver = false
if Duvex.RegistryDeleteKey(HKEY_CURRENT_USER, key, Duvex.KEY32) ~= 0 then
  -- 1601 also for a missing key: only a key that still exists is left over
  -- (it has sub keys, or deleting it was denied).
  leftOver = Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, key, Duvex.KEY32)
end
-- example:end

harness.expect_code("the empty key was deleted", 0)
harness.expect("nothing is left over", leftOver, false)
harness.expect("the key is gone", Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER,
    "Software\\My Application\\Cache", Duvex.KEY32), false)
harness.make_key(HKEY_CURRENT_USER, "Software\\My Application\\Cache\\Part", { Duvex.KEY32 })
harness.expect("a key with sub keys is not deleted", Duvex.RegistryDeleteKey(HKEY_CURRENT_USER,
    "Software\\My Application\\Cache", Duvex.KEY32), 1)
harness.expect_code("a key with sub keys gives 1601", 1601)
harness.expect("a key with sub keys is left over",
    Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, key, Duvex.KEY32), true)
harness.remove_key(HKEY_CURRENT_USER, "Software\\My Application")
harness.expect("a missing key is not deleted",
    Duvex.RegistryDeleteKey(HKEY_CURRENT_USER, key, Duvex.KEY32), 1)
harness.expect_code("a missing key gives 1601 too", 1601)
harness.expect("a missing key is not left over",
    Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, key, Duvex.KEY32), false)
harness.remove_key(HKEY_CURRENT_USER, "Software\\My Application")
