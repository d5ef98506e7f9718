-- What the read-me and the help state about the plug-in beyond their
-- examples, one row per claim, run in the stand-in host with the shared checks
-- of docs/examples/support/harness.lua on both kinds of Windows. A failing row
-- names the claim, what the plug-in gave and what the documents say.
-- test shows a mistake: the malformed and oversized Data the claims are about
-- test lock: hkcu_duvex_claims
local root = "Software\\Duvex Documented Claims"
local view = Duvex.KEY64
REG_QWORD = 11
harness.remove_key(HKEY_CURRENT_USER, root)
harness.make_key(HKEY_CURRENT_USER, root, { view })

-- Writes Data with Type into a value of its own and reads it back: the write's
-- result and code, then the read's data and code, and the type stored.
local function write_and_read(name, data, value_type)
  local written = Duvex.RegistrySetValue(HKEY_CURRENT_USER, root, name, data, value_type, view)
  local write_code = Application.GetLastError()
  local read = Duvex.RegistryGetValue(HKEY_CURRENT_USER, root, name, false, view)
  local read_code = Application.GetLastError()
  local stored_type = Duvex.RegistryGetValueType(HKEY_CURRENT_USER, root, name, view)
  return { written = written, write_code = write_code, read = read, read_code = read_code,
           type = stored_type, stored = stored_type ~= nil }
end

-- Each row: the claim, the Data and Type written, and what the documents say
-- the write and the read give (fields left out are not claimed).
local values = {
  { "REG_BINARY: a token gives the byte of its first two characters",
    "4D5A9000", REG_BINARY, { written = 0, write_code = 0, read = "4D ", read_code = 0 } },
  { "REG_BINARY: a token that does not start with a hex digit gives 00",
    "zz", REG_BINARY, { written = 0, write_code = 0, read = "00 ", read_code = 0 } },
  { "REG_BINARY: one digit is enough, a sign counts",
    "1 -1", REG_BINARY, { read = "01 FF " } },
  { "REG_BINARY: at most 256 tokens", string.rep("00 ", 257), REG_BINARY,
    { written = 1, write_code = 1608, stored = false } },
  { "REG_NONE writes its hex text as REG_SZ text", "41 42 ", REG_NONE,
    { written = 0, type = REG_SZ, read = "41 42 " } },
  { "REG_QWORD: 9007199254740993 is stored but reads as 2^53", "9007199254740993", REG_QWORD,
    { written = 0, type = REG_QWORD, read = 2 ^ 53 } },
  { "REG_MULTI_SZ: the text of a list of one empty string writes an empty list", "|",
    REG_MULTI_SZ, { written = 0, type = REG_MULTI_SZ, read = "", read_code = 0 } },
  { "REG_SZ of 1,023 characters reads whole", string.rep("a", 1023), REG_SZ,
    { written = 0, read = string.rep("a", 1023), read_code = 0 } },
  { "REG_SZ of 1,024 characters writes but does not read", string.rep("a", 1024), REG_SZ,
    { written = 0, write_code = 0, read = "", read_code = 1608, type = REG_SZ } },
  { "REG_EXPAND_SZ of 4,095 characters writes but does not read", string.rep("e", 4095),
    REG_EXPAND_SZ, { written = 0, write_code = 0, read = "", read_code = 1608 } },
  { "Data over 4,095 characters writes nothing", string.rep("a", 4096), REG_SZ,
    { written = 1, write_code = 1608, stored = false } },
  { "REG_MULTI_SZ: one string of 1,022 characters reads back", string.rep("m", 1022),
    REG_MULTI_SZ, { read = string.rep("m", 1022) .. "|", read_code = 0 } },
  { "REG_MULTI_SZ: one string of 1,023 characters does not", string.rep("m", 1023),
    REG_MULTI_SZ, { written = 0, write_code = 0, read = "", read_code = 1608 } },
  { "a NUL cuts the text off", "ab\0cd", REG_SZ, { read = "ab" } },
  { "a UTF-8 character of two bytes is two ANSI characters", "\195\169", REG_SZ,
    { read = "\195\169" } },
}
for index, row in ipairs(values) do
  local claim, data, value_type, expected = row[1], row[2], row[3], row[4]
  local outcome = write_and_read("Value " .. index, data, value_type)
  for field, value in pairs(expected) do
    harness.expect(claim .. " (" .. field .. ")", outcome[field], value)
  end
end
harness.expect("REG_QWORD 9007199254740993 reads as the number 9007199254740992",
    string.format("%.0f", write_and_read("Qword", "9007199254740993", REG_QWORD).read),
    "9007199254740992")

-- AutoExpand true expands a REG_EXPAND_SZ value as this 32-bit host sees its
-- environment: on 64-bit Windows %ProgramFiles% is the 32-bit program folder,
-- in the 64-bit view too (read_64bit_location_raw.lua reads such a value raw).
Duvex.RegistrySetValue(HKEY_CURRENT_USER, root, "InstallDir", "%ProgramFiles%\\My Application",
                       REG_EXPAND_SZ, Duvex.KEY64)
harness.expect("AutoExpand true gives the 32-bit program folder (on 64-bit Windows)",
    Duvex.RegistryGetValue(HKEY_CURRENT_USER, root, "InstallDir", true, Duvex.KEY64),
    harness.on_64bit_windows and "C:\\Program Files (x86)\\My Application"
                             or "C:\\Program Files\\My Application")

-- Argument errors: the exact message for each kind of argument, with the
-- host's location in front, and what the last error holds afterwards.
local function raised(call)
  Application.SetLastError(1603)   -- a code left by an earlier call
  local ok, message = pcall(call)
  return ok, message, Application.GetLastError()
end
-- Each row: the claim, the message, the last error after the error, the call.
local errors = {
  { "a nil AutoExpand", "Argument 4 must be a boolean.", 0, function()
    return Duvex.RegistryGetValue(HKEY_CURRENT_USER, root, "x", nil, view) end },
  { "a number as AutoExpand", "Argument 4 must be a boolean.", 0, function()
    return Duvex.RegistryGetValue(HKEY_CURRENT_USER, root, "x", 1, view) end },
  { "a nil Value", "Argument 3 must be a string.", 0, function()
    return Duvex.RegistryGetValue(HKEY_CURRENT_USER, root, nil, false, view) end },
  { "a nil Data", "Argument 4 must be a string.", 0, function()
    return Duvex.RegistrySetValue(HKEY_CURRENT_USER, root, "x", nil, REG_SZ, view) end },
  { "a table as SubKey", "Argument 2 must be a string.", 0, function()
    return Duvex.RegistryGetKeyNames(HKEY_CURRENT_USER, {}, view) end },
  { "too few arguments", "5 arguments required.", 0, function()
    return Duvex.RegistryGetValue(HKEY_CURRENT_USER, root, "x", false) end },
  { "RegistryGetAccess clears the code first", "4 arguments required.", 0, function()
    return Duvex.RegistryGetAccess(HKEY_CURRENT_USER, root, Duvex.ACCESS_READ) end },
  { "RegistryDoesKeyExist keeps the code of the call before", "Argument 2 must be a string.",
    1603, function() return Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, nil, view) end },
  { "RegistryDeleteKey keeps the code of the call before", "3 arguments required.", 1603,
    function() return Duvex.RegistryDeleteKey(HKEY_CURRENT_USER, root) end },
  { "a reflection action keeps the code of the call before", "2 arguments required.", 1603,
    function() return Duvex.RegistryQueryReflectionKey(HKEY_CURRENT_USER) end },
}
for _, row in ipairs(errors) do
  local claim, message, code = row[1], row[2], row[3]
  local ok, raised_message, code_after = raised(row[4])
  harness.expect(claim .. " raises", ok, false)
  harness.expect(claim .. ": the message", raised_message:sub(-#message), message)
  harness.expect(claim .. ": the host's location comes first",
                 raised_message:find("documented_claims.lua:%d+: ") ~= nil, true)
  harness.expect(claim .. ": the last error afterwards", code_after, code)
end

-- RegistryDoesKeyExist and RegistryGetAccess end every call that returns
-- with code 0, whatever they answer.
Application.SetLastError(1603)
harness.expect("RegistryDoesKeyExist answers false for a missing key",
    Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, root .. "\\Missing", view), false)
harness.expect_code("RegistryDoesKeyExist's false", 0)
Application.SetLastError(1603)
harness.expect("RegistryGetAccess answers false for a missing key",
    Duvex.RegistryGetAccess(HKEY_CURRENT_USER, root .. "\\Missing", Duvex.ACCESS_READ, view), false)
harness.expect_code("RegistryGetAccess's false", 0)

-- Both views name one registry on 32-bit Windows; on 64-bit Windows the
-- 32-bit view of HKEY_LOCAL_MACHINE\Software is a copy of its own.
local machine_key = "Software\\Duvex Documented Claims"
harness.remove_key(HKEY_LOCAL_MACHINE, machine_key)
harness.make_key(HKEY_LOCAL_MACHINE, machine_key, { Duvex.KEY64 })
harness.expect("the 32-bit view sees the key only on 32-bit Windows",
    Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, machine_key, Duvex.KEY32),
    not harness.on_64bit_windows)
harness.remove_key(HKEY_LOCAL_MACHINE, machine_key)

-- Which keys the views split on 64-bit Windows from Windows 7 on, as Wine
-- gives them: each row a root key, a key below which a test key is made in
-- the 64-bit view, and whether the 32-bit view sees it there. On 32-bit
-- Windows both views are one registry and see every key.
local placement = {
  { HKEY_LOCAL_MACHINE, "Software", false },
  { HKEY_LOCAL_MACHINE, "Software\\Classes", true },
  { HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID", false },
  { HKEY_LOCAL_MACHINE, "Software\\Classes\\Interface", false },
  { HKEY_LOCAL_MACHINE, "Software\\Classes\\DirectShow", false },
  { HKEY_LOCAL_MACHINE, "Software\\Classes\\Media Type", false },
  { HKEY_LOCAL_MACHINE, "Software\\Classes\\MediaFoundation", false },
  { HKEY_LOCAL_MACHINE, "Software\\Classes\\AppID", true },
  { HKEY_LOCAL_MACHINE, "Software\\Policies", true },
  { HKEY_CLASSES_ROOT, "CLSID", false },
  { HKEY_CLASSES_ROOT, "Interface", false },
  { HKEY_CLASSES_ROOT, "", true },
  { HKEY_LOCAL_MACHINE, "System", true },
  { HKEY_CURRENT_USER, "Software", true },
  -- Wine's differences from Windows: Wine shares all of
  -- HKEY_CURRENT_USER\Software\Classes, whose CLSID Windows 7 and later split,
  -- and splits HKEY_LOCAL_MACHINE\Software\Clients, which Microsoft's table
  -- of keys affected by WOW64 lists as shared (the Windows facts hold both).
  { HKEY_CURRENT_USER, "Software\\Classes\\CLSID", true, "Wine shares it, Windows splits it" },
  { HKEY_LOCAL_MACHINE, "Software\\Clients", false, "Wine splits it, Windows shares it" },
}
local root_names = { [HKEY_CLASSES_ROOT] = "HKEY_CLASSES_ROOT", [HKEY_CURRENT_USER] = "HKEY_CURRENT_USER",
                     [HKEY_LOCAL_MACHINE] = "HKEY_LOCAL_MACHINE" }
for _, row in ipairs(placement) do
  local main_key, parent, shared_on_64bit, difference = row[1], row[2], row[3], row[4]
  local key = (parent == "" and "" or parent .. "\\") .. "Duvex Documented Claims View"
  harness.remove_key(main_key, key)
  harness.make_key(main_key, key, { Duvex.KEY64 })
  harness.expect("a key below " .. root_names[main_key] .. "\\" .. parent .. " is seen by the 32-bit view: "
                 .. (shared_on_64bit and "shared" or "split") .. " on 64-bit Windows"
                 .. (difference and " (" .. difference .. ")" or ""),
      Duvex.RegistryDoesKeyExist(main_key, key, Duvex.KEY32),
      shared_on_64bit or not harness.on_64bit_windows)
  harness.remove_key(main_key, key)
end

-- The file-system actions switch the redirector on 64-bit Windows only.
local disabled = Duvex.DisableFsRedirection()
local disable_code = Application.GetLastError()
local reverted = Duvex.RevertFsRedirection()
local revert_code = Application.GetLastError()
if harness.on_64bit_windows then
  harness.expect("DisableFsRedirection on 64-bit Windows", disabled, 0)
  harness.expect("RevertFsRedirection on 64-bit Windows", reverted, 0)
else
  -- The 32-bit prefix is a 32-bit Windows that has the redirection functions,
  -- as Vista and later have (12041 is for one without them, 32-bit XP; a
  -- native test patches GetProcAddress for it).
  harness.expect("DisableFsRedirection on 32-bit Vista or later", disabled, 1)
  harness.expect("its code on 32-bit Vista or later is 12042", disable_code, 12042)
  harness.expect("RevertFsRedirection on 32-bit Vista or later", reverted, 1)
  harness.expect("its code on 32-bit Vista or later is 12043", revert_code, 12043)
end

-- The codes of the deletions: a missing key is 1603 for RegistryDeleteTree,
-- 1601 for RegistryDeleteKey; an empty SubKey is 1601 for RegistryDeleteTree.
local deletions = {
  { "RegistryDeleteTree of a missing key", Duvex.RegistryDeleteTree, root .. "\\Missing", 1603 },
  { "RegistryDeleteTree of an empty SubKey", Duvex.RegistryDeleteTree, "", 1601 },
  { "RegistryDeleteKey of a missing key", Duvex.RegistryDeleteKey, root .. "\\Missing", 1601 },
}
for _, row in ipairs(deletions) do
  local claim, action, sub_key, code = row[1], row[2], row[3], row[4]
  for _, each_view in ipairs({ Duvex.KEY64, Duvex.KEY32 }) do
    harness.expect(claim .. " fails (view " .. each_view .. ")", action(HKEY_CURRENT_USER, sub_key, each_view), 1)
    harness.expect_code(claim .. " gives its code (view " .. each_view .. ")", code)
  end
end

-- The shape of a SubKey: a "/" belongs to a name; no leading backslash
-- (Windows opens one only below HKEY_CLASSES_ROOT, Wine nowhere: see the
-- Windows facts); a root key's name is a key name like any other.
harness.make_key(HKEY_CURRENT_USER, root .. "\\a/b", { view })
harness.expect("a / belongs to a name: a/b is one key",
    table.concat(Duvex.RegistryGetKeyNames(HKEY_CURRENT_USER, root, view), ","), "a/b")
harness.expect("a leading backslash opens nothing below HKEY_CURRENT_USER",
    Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, "\\" .. root, view), false)
harness.expect("a leading backslash creates nothing below HKEY_CURRENT_USER",
    Duvex.RegistryCreateKey(HKEY_CURRENT_USER, "\\" .. root .. "\\Lead", view), 1)
harness.expect_code("a leading backslash: the create's code", 1600)
harness.expect("a root key's name in SubKey names a key of that name below MainKey",
    Duvex.RegistryDoesKeyExist(HKEY_CURRENT_USER, "HKEY_CURRENT_USER\\" .. root, view), false)

-- The read-modify-write traps of Limits: a read that gave 1608 returns "",
-- and writing back what it returned replaces the whole value.
local long_path = string.rep("C:\\Tools;", 120)
harness.set_value(HKEY_CURRENT_USER, root, "LongPath", long_path, REG_SZ, view)
local long_read = Duvex.RegistryGetValue(HKEY_CURRENT_USER, root, "LongPath", false, view)
harness.expect_code("a value over 1,024 bytes reads with 1608", 1608)
harness.expect("... as \"\"", long_read, "")
Duvex.RegistrySetValue(HKEY_CURRENT_USER, root, "LongPath", long_read .. ";C:\\Acme", REG_SZ, view)
harness.expect("writing that read back replaces every entry with one",
    Duvex.RegistryGetValue(HKEY_CURRENT_USER, root, "LongPath", false, view), ";C:\\Acme")
-- ... and an expanded read loses its %NAME% references; in this 32-bit host
-- %ProgramFiles% read from the 64-bit view is the x86 folder.
harness.set_value(HKEY_CURRENT_USER, root, "Expand", "%SystemRoot%;%ProgramFiles%\\Acme",
                  REG_EXPAND_SZ, view)
harness.expect("AutoExpand false keeps the references",
    Duvex.RegistryGetValue(HKEY_CURRENT_USER, root, "Expand", false, view),
    "%SystemRoot%;%ProgramFiles%\\Acme")
harness.expect("AutoExpand true replaces them, %ProgramFiles% with the host's 32-bit folder",
    Duvex.RegistryGetValue(HKEY_CURRENT_USER, root, "Expand", true, view),
    os.getenv("SystemRoot") .. ";" .. (harness.on_64bit_windows and "C:\\Program Files (x86)"
                                       or "C:\\Program Files") .. "\\Acme")

harness.remove_key(HKEY_CURRENT_USER, root)
