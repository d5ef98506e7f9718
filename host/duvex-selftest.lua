-- duvex-selftest.lua: the script-level probes of the Duvex self-test.
--
-- Called with a table of facts, it runs its probes against the Duvex table
-- and returns the report's probe lines, the verdict function, the name of the
-- row of expectations that judged them, whether this Windows is newer than
-- every row, and the names of the documented differences:
--
--   local lines, judge = assert(loadfile("duvex-selftest.lua"))(facts)
--
-- The facts (each may be nil; a probe that needs a missing one says
-- "skip fact unknown: NAME"):
--   windows64   true on 64-bit Windows
--   wine        Wine's version text when the process runs under Wine, false on Windows
--   elevated    true when the process holds an elevated token
--   codePage    the active ANSI code page
--   version     { major =, minor =, build = } of the running Windows
--   lastError   the host's last-error reader (default Application.GetLastError)
--   scratch     { mainKey =, subKey =, split = } the key the round trips use,
--               which this chunk creates and removes; split is false where
--               the two views share it
--   scratchUnavailable  why there is no scratch key ("access denied")
--   runtimeFunctions  { [name] = true or false } of the functions looked up by name
--   direct      the bench's own Win32 readers: readValue, writeValue, keyExists,
--               wideKeyNames, wideValueNames, fileMachine, folderListing,
--               environment, loadedModules, exportsPresent, catalogueActions,
--               versionResource, helpFile, programFiles
-- A host vendor passes what their host knows (at least lastError, when their
-- host's reader is not Application.GetLastError) and reads the lines.
-- It uses only the Duvex table, the last-error reader, _tblErrorMessages and
-- Lua's base, string and table libraries.

local facts = ...
if type(facts) ~= "table" then facts = {} end

local format, concat, insert = string.format, table.concat, table.insert

------------------------------------------------------------------------------
-- The expectations: one row per Windows, each difference with its source.
-- A difference names the answers a probe gives on a Windows that has it; a
-- probe line whose observation is such an answer says "variant NAME".

local kDifferences = {
  ["no-redirection-functions"] = {
    source = "Microsoft, Wow64DisableWow64FsRedirection, Requirements: Windows Vista, "
      .. "Windows XP Professional x64 Edition (learn.microsoft.com/windows/win32/api/"
      .. "wow64apiset/nf-wow64apiset-wow64disablewow64fsredirection)",
    answers = { ["fs.disable"] = "1 12041", ["fs.revert"] = "1 12041" },
  },
  ["no-sysnative"] = {
    source = "Microsoft, File System Redirector (learn.microsoft.com/windows/win32/winprog64/"
      .. "file-system-redirector): Sysnative on XP x64 and Server 2003 only with KB942589",
    answers = { ["fs.sysnative"] = "absent" },
  },
}

-- Rows: match on wine, windows64 and the version; the newest row of a kind
-- judges a newer Windows. Under Wine the Wine rows hold whatever version the
-- prefix reports.
local kWindowsRows = {
  { name = "windows-xp-x86", windows64 = false, major = 5, minor = 1,
    differences = { "no-redirection-functions" },
    source = "Microsoft's requirements of each function, as named in each difference" },
  { name = "windows-xp-x64", windows64 = true, major = 5, minor = 2,
    differences = { "no-sysnative" },
    source = "Microsoft, File System Redirector" },
  { name = "windows-vista-x86", windows64 = false, major = 6, minor = 0, differences = {},
    source = "Microsoft's requirements of each function" },
  { name = "windows-vista-x64", windows64 = true, major = 6, minor = 0, differences = {},
    source = "Microsoft, File System Redirector; Registry Reflection" },
  { name = "windows-7-x86", windows64 = false, major = 6, minor = 1, differences = {},
    source = "Microsoft's requirements of each function" },
  { name = "windows-7-x64", windows64 = true, major = 6, minor = 1, differences = {},
    source = "Microsoft, Registry Keys Affected by WOW64; File System Redirector" },
  { name = "windows-10-x86", windows64 = false, major = 10, minor = 0, differences = {},
    source = "Microsoft's requirements of each function" },
  { name = "windows-10-x64", windows64 = true, major = 10, minor = 0, differences = {},
    source = "Microsoft, Registry Keys Affected by WOW64; File System Redirector" },
  -- Wine 8.0 as ./test sees it, in a 64-bit prefix with WoW64 and in a 32-bit one.
  { name = "wine-8.0-wow64", wine = "8.0", windows64 = true, differences = {},
    source = "report received: ./test in a 64-bit Wine 8.0 prefix" },
  { name = "wine-8.0-win32", wine = "8.0", windows64 = false, differences = {},
    source = "report received: ./test in a 32-bit Wine 8.0 prefix" },
}

local function versionAtLeast(row, version)
  return version.major > row.major or (version.major == row.major and version.minor >= row.minor)
end

-- The row that judges `f`, and whether the Windows is newer than every row
-- of its kind.
local function findRow(f)
  if f.windows64 == nil then return nil end
  if f.wine then
    for _, row in ipairs(kWindowsRows) do
      if row.wine and row.windows64 == f.windows64 then return row, false end
    end
  end
  if type(f.version) ~= "table" then return nil end
  local best, newest
  for _, row in ipairs(kWindowsRows) do
    if not row.wine and row.windows64 == f.windows64 then
      newest = row
      if versionAtLeast(row, f.version) then best = row end
    end
  end
  local newer = best == newest and (f.version.major > newest.major
    or (f.version.major == newest.major and f.version.minor > newest.minor))
  return best, newer
end

-- The documented difference of the row that gives `id` an answer.
local function rowAnswer(row, id)
  if row == nil then return nil end
  for _, name in ipairs(row.differences) do
    local answer = kDifferences[name].answers[id]
    if answer ~= nil then return name, answer end
  end
  return nil
end

-- One verdict line from the facts, the probe's id, what it saw and what the
-- behaviour documented for this kind of Windows is. `row` is the matched row.
local function judge(f, id, observed, expected)
  observed = tostring(observed)
  local row = findRow(f)
  local difference, answer = rowAnswer(row, id)
  if difference ~= nil then
    if observed == answer then return format("%s variant %s %s", id, difference, observed) end
    return format("%s FAIL expected %s (%s), saw %s", id, answer, difference, observed)
  end
  if observed == tostring(expected) then return format("%s ok %s", id, observed) end
  if row ~= nil and row.wine and f.wine ~= row.wine then
    return format("%s variant wine-%s %s", id, f.wine, observed)
  end
  return format("%s FAIL expected %s, saw %s", id, tostring(expected), observed)
end

local function skip(id, reason)
  return format("%s skip %s", id, reason)
end

------------------------------------------------------------------------------
-- The probes. Each adds its lines to `lines`; a missing fact skips it.

local lines = {}
local function add(line) insert(lines, line) end

local function check(id, observed, expected) add(judge(facts, id, observed, expected)) end

-- The first of the named facts that is nil, or nil when all are known.
local function missing(...)
  for i = 1, select("#", ...) do
    local name = select(i, ...)
    local value = facts[name]
    if name:find("^direct%.") then
      value = type(facts.direct) == "table" and facts.direct[name:sub(8)] or nil
    end
    if value == nil then return name end
  end
  return nil
end

local function needs(id, ...)
  local name = missing(...)
  if name ~= nil then add(skip(id, "fact unknown: " .. name)) return false end
  return true
end

local lastError = facts.lastError
if lastError == nil and type(Application) == "table" then lastError = Application.GetLastError end
facts.lastError = lastError

local function code() return lastError() end

-- The action's result and code, as "RESULT CODE".
local function call(name, ...)
  local result = Duvex[name](...)
  return tostring(result), code()
end

local kFunctions = {
  "RegistryCreateKey", "RegistryDeleteKey", "RegistryDeleteValue", "DisableFsRedirection",
  "RegistryDoesKeyExist", "RegistryGetKeyNames", "RegistryGetValue", "RegistryGetValueNames",
  "RegistryGetValueType", "RegistrySetValue", "RevertFsRedirection",
  "RegistryDisableReflectionKey", "RegistryEnableReflectionKey", "RegistryQueryReflectionKey",
  "RegistryDeleteTree", "RegistryGetAccess",
}
local kConstants = {
  KEY64 = 0, KEY32 = 1, ACCESS_READ = 0x20019, ACCESS_WRITE = 0x20006,
  ACCESS_ENUMERATE = 0x0008, ACCESS_ALL = 0xF003F,
}
local kMessages = {
  [12041] = "File system redirection not supported.",
  [12042] = "File system redirection could not be disabled.",
  [12043] = "File system redirection could not be restored.",
  [12044] = "Registry operation not supported.",
  [12045] = "Registry reflection not supported.",
  [12046] = "Registry reflection could not be disabled.",
  [12047] = "Registry reflection could not be enabled.",
  [12048] = "Registry reflection could not be determined.",
  [12049] = "Function not implemented.",
}

-- The Duvex table itself: its functions, its constants and the messages the
-- registration entered.
local function probeTable()
  if type(Duvex) ~= "table" then check("lua.table", type(Duvex), "table") return end
  local wrong = {}
  local count = 0
  for _ in pairs(Duvex) do count = count + 1 end
  for _, name in ipairs(kFunctions) do
    if type(Duvex[name]) ~= "function" then insert(wrong, name) end
  end
  for name, value in pairs(kConstants) do
    if Duvex[name] ~= value then insert(wrong, name .. "=" .. tostring(Duvex[name])) end
  end
  table.sort(wrong)
  check("lua.table", #wrong == 0 and count .. " entries" or concat(wrong, ","), "22 entries")
  if type(_tblErrorMessages) ~= "table" then
    add(skip("lua.messages", "fact unknown: _tblErrorMessages")) return
  end
  local unlike = {}
  for number = 12041, 12049 do
    if _tblErrorMessages[number] ~= kMessages[number] then insert(unlike, tostring(number)) end
  end
  check("lua.messages", #unlike == 0 and "12041-12049" or "differ " .. concat(unlike, ","),
        "12041-12049")
end

-- The module as the bench reads it: its exports, identity, version text,
-- catalogue and help file.
local function probeModule()
  local direct = facts.direct or {}
  for _, id in ipairs({ "module.exports", "module.identity", "module.version",
                        "module.catalogue", "module.help" }) do
    local reader = direct[id:sub(8)]
    if reader == nil then
      add(skip(id, "fact unknown: direct." .. id:sub(8)))
    else
      local observed, expected, reason = reader()
      if reason ~= nil then add(skip(id, reason)) else check(id, observed, expected) end
    end
  end
end

local function hex4(number)
  if number == nil then return "unreadable" end
  return format("0x%04X", number)
end

-- kernel32.dll of System32 read with redirection on, off and on again.
local function probeFileSystem()
  if not needs("fs.redirection", "windows64", "direct.fileMachine", "direct.folderListing",
               "direct.environment", "direct.loadedModules", "lastError") then return end
  local direct = facts.direct
  local windir = direct.environment("windir") or "C:\\windows"
  local kernel = windir .. "\\System32\\kernel32.dll"
  local etc = windir .. "\\System32\\drivers\\etc"
  local native = facts.nativeMachine or (facts.windows64 and 0x8664 or 0x014C)
  local process = 0x014C
  check("fs.system32", hex4(direct.fileMachine(kernel)), hex4(process))
  local etcBefore = direct.folderListing(etc)
  local modulesBefore = direct.loadedModules()
  local result, number = call("DisableFsRedirection")
  local machineOff = direct.fileMachine(kernel)
  local etcOff = direct.folderListing(etc)
  local modulesOff = direct.loadedModules()
  local revertResult, revertNumber = call("RevertFsRedirection")
  local machineOn = direct.fileMachine(kernel)
  if facts.windows64 then
    check("fs.disable", result .. " " .. number, "0 0")
    check("fs.system32.disabled", hex4(machineOff), hex4(native))
    check("fs.revert", revertResult .. " " .. revertNumber, "0 0")
  else
    check("fs.disable", result .. " " .. number, "1 12042")
    check("fs.system32.disabled", hex4(machineOff), hex4(process))
    check("fs.revert", revertResult .. " " .. revertNumber, "1 12043")
  end
  check("fs.system32.reverted", hex4(machineOn), hex4(process))
  check("fs.etc", etcOff == etcBefore and "same" or "differs", "same")
  check("fs.no-load", modulesOff == modulesBefore and "none" or "loaded", "none")
  if facts.windows64 then
    local sysnative = direct.fileMachine(windir .. "\\Sysnative\\kernel32.dll")
    check("fs.sysnative", sysnative and hex4(sysnative) or "absent", hex4(native))
  else
    add(skip("fs.sysnative", "32-bit Windows has no Sysnative"))
  end
end

local kViews = { { name = "KEY64", view = 0 }, { name = "KEY32", view = 1 } }
local HKLM, HKCU = 3, 2
local kCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion"

-- ProgramFilesDir in each view, against the direct reading and the environment.
local function probeViews()
  for _, v in ipairs(kViews) do
    local id = "views.program-files." .. v.name
    if not facts.elevated then
      add(skip(id, facts.elevated == nil and "fact unknown: elevated" or "not elevated"))
    elseif needs(id, "windows64", "version", "direct.readText", "direct.environment") then
      local plugin = Duvex.RegistryGetValue(HKLM, kCurrentVersion, "ProgramFilesDir", false, v.view)
      local directText = facts.direct.readText(HKLM, kCurrentVersion, "ProgramFilesDir", v.view)
      local variable
      if not facts.windows64 then
        variable = "ProgramFiles"
      elseif v.view == 1 then
        variable = "ProgramFiles(x86)"
      elseif facts.version.major > 6 or (facts.version.major == 6 and facts.version.minor >= 1) then
        variable = "ProgramW6432"
      end
      local environment = variable and facts.direct.environment(variable)
      local observed
      if plugin ~= directText then
        observed = "plug-in differs from direct"
      elseif variable == nil then
        observed = "direct"
      elseif environment ~= nil and environment:lower() == plugin:lower() then
        observed = "direct and " .. variable
      else
        observed = "direct, not " .. variable
      end
      -- Before Windows 7 no variable names the 64-bit folder: the direct
      -- reading is the whole check there.
      check(id, observed, variable and "direct and " .. variable or "direct")
    end
  end
end

local function hexOf(text)
  return (text:gsub(".", function(c) return format("%02X", c:byte()) end))
end

-- What each value type the plug-in writes must hold, as the direct reader
-- returns it: its type number and its bytes in hexadecimal.
local kWrites = {
  { id = "sz", data = "text", type = 1, expect = "1 " .. hexOf("text\0") },
  { id = "expand-sz", data = "%WINDIR%\\x", type = 2, expect = "2 " .. hexOf("%WINDIR%\\x\0") },
  { id = "binary", data = "00 7F FF", type = 3, expect = "3 007FFF" },
  { id = "dword", data = "305419896", type = 4, expect = "4 78563412" },
  { id = "qword", data = "81985529216486895", type = 11, expect = "11 EFCDAB8967452301" },
  { id = "multi-sz", data = "a|bc", type = 7, expect = "7 " .. hexOf("a\0bc\0\0") },
}

local function writeAndCheck(scratch, v)
  local direct = facts.direct
  for _, w in ipairs(kWrites) do
    local id = format("reg.%s.%s", v.name, w.id)
    local result, number = call("RegistrySetValue", scratch.mainKey, scratch.subKey, w.id,
                                w.data, w.type, v.view)
    local kind, bytes = direct.readValue(scratch.mainKey, scratch.subKey, w.id, v.view)
    check(id, format("%s %s; %s %s", result, number, tostring(kind), tostring(bytes)),
          "0 0; " .. w.expect)
  end
  local raw = Duvex.RegistryGetValue(scratch.mainKey, scratch.subKey, "expand-sz", false, v.view)
  check(format("reg.%s.expand-sz.raw", v.name), raw, "%WINDIR%\\x")
  local expanded = Duvex.RegistryGetValue(scratch.mainKey, scratch.subKey, "expand-sz", true, v.view)
  local windir = direct.environment("WINDIR") or "?"
  check(format("reg.%s.expand-sz.expanded", v.name), expanded:lower(), (windir .. "\\x"):lower())
  -- Written directly, read through the plug-in: REG_NONE and a type it has no
  -- conversion for.
  for _, w in ipairs({ { id = "none", type = 0 }, { id = "unconverted", type = 0x4242 } }) do
    direct.writeValue(scratch.mainKey, scratch.subKey, w.id, w.type, "0102", v.view)
    local kind = Duvex.RegistryGetValueType(scratch.mainKey, scratch.subKey, w.id, v.view)
    check(format("reg.%s.%s", v.name, w.id), format("%s %s", tostring(kind), code()),
          format("%d 0", w.type))
  end
  local names = Duvex.RegistryGetValueNames(scratch.mainKey, scratch.subKey, v.view)
  local list = {}
  for _, name in ipairs(type(names) == "table" and names or {}) do insert(list, name) end
  table.sort(list)
  check(format("reg.%s.value-names", v.name), concat(list, ","),
        "binary,dword,expand-sz,multi-sz,none,qword,sz,unconverted")
  local access = Duvex.RegistryGetAccess(scratch.mainKey, scratch.subKey, Duvex.ACCESS_ALL, v.view)
  check(format("reg.%s.access", v.name), tostring(access), "true")
  local deleted, deleteCode = call("RegistryDeleteValue", scratch.mainKey, scratch.subKey, "sz", v.view)
  local kind = direct.readValue(scratch.mainKey, scratch.subKey, "sz", v.view)
  check(format("reg.%s.delete-value", v.name), format("%s %s; %s", deleted, deleteCode,
        tostring(kind)), "0 0; nil")
end

-- Sub keys made below the scratch key, removed by the three routes of each
-- deleting action.
local function deleteRoutes(scratch, v)
  local direct = facts.direct
  for _, action in ipairs({ "RegistryDeleteKey", "RegistryDeleteTree" }) do
    for _, route in ipairs({ 0, 1, 2 }) do
      if (route == 0) == (v.view == 0) then
        local sub = format("%s\\%s-%d", scratch.subKey, action, route)
        local inner = action == "RegistryDeleteTree" and sub .. "\\inner\\deepest" or sub
        Duvex.RegistryCreateKey(scratch.mainKey, inner, v.view)
        direct.writeValue(scratch.mainKey, inner, "v", 4, "01000000", v.view)
        local result, number = call(action, scratch.mainKey, sub, route)
        local left = direct.keyExists(scratch.mainKey, sub, v.view)
        check(format("reg.%s.%s.%d", v.name, action == "RegistryDeleteKey" and "delete-key"
                     or "delete-tree", route),
              format("%s %s; %s", result, number, left and "left" or "gone"), "0 0; gone")
      end
    end
  end
end

-- A key with a name and a value name of characters of the active ANSI code
-- page beyond ASCII, as RegEnumKeyExW lists them.
local kCodePageNames = {
  [932] = "\130\160\130\162",         -- two double-byte hiragana
  [1251] = "\207\240\232\226\229\242", -- Cyrillic
  [1252] = "\196\214\220\233",         -- Latin-1
}

local function probeAnsiNames(scratch, v)
  local id = format("reg.%s.ansi-name", v.name)
  local name = kCodePageNames[facts.codePage]
  if name == nil then add(skip(id, "no names for code page " .. tostring(facts.codePage))) return end
  if not needs(id, "direct.wideKeyNames") then return end
  local result, number = call("RegistryCreateKey", scratch.mainKey, scratch.subKey .. "\\" .. name, v.view)
  Duvex.RegistrySetValue(scratch.mainKey, scratch.subKey .. "\\" .. name, name, "x", 1, v.view)
  local keys = facts.direct.wideKeyNames(scratch.mainKey, scratch.subKey, v.view)
  local values = facts.direct.wideValueNames(scratch.mainKey, scratch.subKey .. "\\" .. name, v.view)
  local found = "absent"
  for _, k in ipairs(keys) do if k == name then found = "listed" end end
  local valueFound = "absent"
  for _, k in ipairs(values) do if k == name then valueFound = "listed" end end
  check(id, format("%s %s; key %s; value %s", result, number, found, valueFound),
        "0 0; key listed; value listed")
end

-- The key written in one view is absent from the other where the views split.
local function probeSplit(scratch)
  local id = "reg.split"
  if not scratch.split then add(skip(id, "no split key")) return end
  local sub = scratch.subKey .. "\\only-64"
  Duvex.RegistryCreateKey(scratch.mainKey, sub, 0)
  local in32 = Duvex.RegistryDoesKeyExist(scratch.mainKey, sub, 1)
  local in64 = Duvex.RegistryDoesKeyExist(scratch.mainKey, sub, 0)
  local observed = format("64 %s, 32 %s", tostring(in64), tostring(in32))
  if facts.windows64 then
    check(id, observed, "64 true, 32 false")
  else
    check(id, observed, "64 true, 32 true")
  end
  Duvex.RegistryDeleteKey(scratch.mainKey, sub, 0)
end

-- Reflection takes no view: its result and code agree and the code is one
-- the action may report; 12045 where the functions are absent.
local kReflection = {
  { id = "disable", action = "RegistryDisableReflectionKey", fn = "RegDisableReflectionKey", failed = 12046 },
  { id = "enable", action = "RegistryEnableReflectionKey", fn = "RegEnableReflectionKey", failed = 12047 },
  { id = "query", action = "RegistryQueryReflectionKey", fn = "RegQueryReflectionKey", failed = 12048 },
}

local function probeReflection(scratch)
  for _, r in ipairs(kReflection) do
    local id = "reflection." .. r.id
    if needs(id, "runtimeFunctions") then
      local result, number = call(r.action, scratch.mainKey, scratch.subKey)
      local present = facts.runtimeFunctions[r.fn]
      local observed, expected
      if not present then
        observed, expected = format("%s %s", result, number), (r.id == "query" and "false" or "1") .. " 12045"
      else
        local succeeded = number == 0
        local agrees
        if r.id == "query" then
          agrees = (result == "true" or result == "false") and (succeeded or result == "false")
        else
          agrees = (result == "0") == succeeded
        end
        local allowed = succeeded or number == r.failed or number == 1603
        observed = (agrees and allowed) and "agrees" or format("%s %s", result, number)
        expected = "agrees"
      end
      check(id, observed, expected)
    end
  end
end

local function probeRegistry()
  local scratch = facts.scratch
  if scratch == nil and facts.scratchUnavailable ~= nil then
    add(skip("reg", facts.scratchUnavailable))
    return
  end
  if not needs("reg", "scratch", "direct.readValue", "direct.writeValue", "direct.keyExists",
               "direct.environment", "lastError") then return end
  for _, v in ipairs(kViews) do
    local id = format("reg.%s.create", v.name)
    local result, number = call("RegistryCreateKey", scratch.mainKey, scratch.subKey, v.view)
    local exists = Duvex.RegistryDoesKeyExist(scratch.mainKey, scratch.subKey, v.view)
    check(id, format("%s %s; %s", result, number, tostring(exists)), "0 0; true")
    local ok, problem = pcall(function()
      writeAndCheck(scratch, v)
      deleteRoutes(scratch, v)
      probeAnsiNames(scratch, v)
      local subs = Duvex.RegistryGetKeyNames(scratch.mainKey, scratch.subKey, v.view)
      check(format("reg.%s.key-names", v.name), type(subs) == "table" and "table" or type(subs),
            "table")
    end)
    if not ok then add(format("reg.%s FAIL expected no error, saw %s", v.name, tostring(problem))) end
  end
  probeSplit(scratch)
  probeReflection(scratch)
end

-- Removes what the round trips made, in both views, whatever happened.
local function cleanUp()
  local scratch = facts.scratch
  if type(scratch) ~= "table" or type(Duvex) ~= "table" then return end
  for _, v in ipairs(kViews) do
    pcall(Duvex.RegistryDeleteTree, scratch.mainKey, scratch.subKey, v.view)
  end
end

local function runAll()
  if lastError == nil then
    -- Every other probe checks a code.
    probeTable()
    add(skip("codes", "fact unknown: lastError"))
    return
  end
  probeTable()
  probeModule()
  probeFileSystem()
  probeViews()
  probeRegistry()
end

local ok, problem = pcall(runAll)
-- Redirection is never left off by a probe that stopped halfway.
if type(Duvex) == "table" then pcall(Duvex.RevertFsRedirection) end
cleanUp()
if not ok then add("chunk FAIL expected no error, saw " .. tostring(problem)) end

local function judgeFacts(id, observed, expected) return judge(facts, id, observed, expected) end
local row, newer = findRow(facts)
local differenceNames = {}
for name in pairs(kDifferences) do insert(differenceNames, name) end
table.sort(differenceNames)
return lines, judgeFacts, row and row.name or "none", newer, differenceNames
