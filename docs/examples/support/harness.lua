-- What the example scripts of the documentation share around the part they
-- show: each runs whole in the stand-in host, makes the keys its example
-- needs, checks what the example claims and removes the keys again.
local harness = {}

-- Which Windows the test runs on, set by the test that loads these checks
-- (tests/examples.cmake): true in the 64-bit prefix, false in the 32-bit
-- one. It comes from the test, not from the platform, so that an example
-- that tells the two apart is checked against an answer of its own.
harness.on_64bit_windows = nil

local function show(value)
  if type(value) == "string" then return string.format("%q", value) end
  return tostring(value)
end

-- Fails the example with the claim it names, the value found and the value claimed.
function harness.expect(claim, actual, expected)
  if actual ~= expected then
    error(string.format("%s: got %s, expected %s", claim, show(actual), show(expected)), 2)
  end
end

-- The host's last error, checked like any other claim.
function harness.expect_code(claim, expected)
  harness.expect(claim .. " (last error)", Application.GetLastError(), expected)
end

-- Removes a key and everything below it in both views, whether it is there
-- or not, so that a run left over from a failed one starts clean.
function harness.remove_key(main_key, sub_key)
  for _, view in ipairs({ Duvex.KEY64, Duvex.KEY32 }) do
    Duvex.RegistryDeleteTree(main_key, sub_key, view)
  end
  for _, view in ipairs({ Duvex.KEY64, Duvex.KEY32 }) do
    harness.expect("key removed: " .. sub_key, Duvex.RegistryDoesKeyExist(main_key, sub_key, view), false)
  end
end

-- Creates a key in the views given (both when none is given).
function harness.make_key(main_key, sub_key, views)
  for _, view in ipairs(views or { Duvex.KEY64, Duvex.KEY32 }) do
    harness.expect("key made: " .. sub_key, Duvex.RegistryCreateKey(main_key, sub_key, view), 0)
  end
end

function harness.set_value(main_key, sub_key, name, data, value_type, view)
  harness.expect("value written: " .. name,
                 Duvex.RegistrySetValue(main_key, sub_key, name, data, value_type, view), 0)
end

-- The machine a Windows executable is built for, from its PE header:
-- harness.X86 or harness.X64. The machine of harness.KERNEL32 shows which
-- folder a path into System32 reaches.
harness.X86, harness.X64 = 0x014C, 0x8664
harness.KERNEL32 = os.getenv("SystemRoot") .. "\\System32\\kernel32.dll"
function harness.machine_of(file_name)
  local file = assert(io.open(file_name, "rb"))
  local header = file:read(4096)
  file:close()
  local function word(at) return header:byte(at + 1) + 256 * header:byte(at + 2) end
  return word(word(0x3C) + 65536 * word(0x3E) + 4)
end

return harness
