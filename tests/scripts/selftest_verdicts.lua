-- The self-test's probe chunk as a host vendor runs it, alone in a host
-- state (also one without io and os), and its verdict function: one case per
-- documented difference on a Windows that has it, and its negative, the same
-- observation on a Windows without it. Argument: the chunk's path.
local chunkPath = ...
local passed, failed = 0, 0

local function expect(name, got, wanted)
  if got == wanted then
    passed = passed + 1
  else
    failed = failed + 1
    print(("%s: got %q, expected %q"):format(name, tostring(got), tostring(wanted)))
  end
end

local chunk = assert(loadfile(chunkPath))

-- Alone, with no facts: every line is ok or a skip that names its fact.
local function runAlone(label)
  local lines = chunk()
  local fails, unknown = 0, 0
  for _, line in ipairs(lines) do
    if line:find("^%S+ FAIL ") then fails = fails + 1 print(label .. ": " .. line) end
    if line:find("^%S+ skip fact unknown: %S+$") then unknown = unknown + 1 end
  end
  expect(label .. ": lines", #lines > 0, true)
  expect(label .. ": FAIL lines", fails, 0)
  expect(label .. ": skips naming a fact", unknown > 0, true)
  expect(label .. ": the table probe", lines[1], "lua.table ok 22 entries")
end
runAlone("alone")
local savedIo, savedOs = io, os
io, os = nil, nil
runAlone("without io and os")
io, os = savedIo, savedOs

-- Without a last-error reader every code check skips.
do
  local savedApplication = Application
  Application = nil
  local lines = chunk({})
  Application = savedApplication
  expect("no lastError: the table", lines[1], "lua.table ok 22 entries")
  expect("no lastError: the codes", lines[#lines], "codes skip fact unknown: lastError")
end

local XP_X86 = { windows64 = false, wine = false, version = { major = 5, minor = 1, build = 2600 } }
local XP_X64 = { windows64 = true, wine = false, version = { major = 5, minor = 2, build = 3790 } }
local VISTA_X64 = { windows64 = true, wine = false, version = { major = 6, minor = 0, build = 6002 } }
local SEVEN_X86 = { windows64 = false, wine = false, version = { major = 6, minor = 1, build = 7601 } }
local SEVEN_X64 = { windows64 = true, wine = false, version = { major = 6, minor = 1, build = 7601 } }
local WINE_8 = { windows64 = true, wine = "8.0", version = { major = 6, minor = 1, build = 7601 } }
local WINE_9 = { windows64 = true, wine = "9.0", version = { major = 10, minor = 0, build = 19045 } }
local ELEVEN = { windows64 = true, wine = false, version = { major = 10, minor = 0, build = 22631 } }
local NEXT = { windows64 = true, wine = false, version = { major = 11, minor = 0, build = 30000 } }

-- facts, id, observed, the documented answer, the verdict line
local cases = {
  { "no-redirection-functions", XP_X86, "fs.disable", "1 12041", "1 12042",
    "fs.disable variant no-redirection-functions 1 12041" },
  { "no-redirection-functions, negative", SEVEN_X86, "fs.disable", "1 12041", "1 12042",
    "fs.disable FAIL expected 1 12042, saw 1 12041" },
  { "no-redirection-functions, revert", XP_X86, "fs.revert", "1 12041", "1 12043",
    "fs.revert variant no-redirection-functions 1 12041" },
  { "no-redirection-functions, other answer there", XP_X86, "fs.disable", "0 0", "1 12042",
    "fs.disable FAIL expected 1 12041 (no-redirection-functions), saw 0 0" },
  { "no-sysnative", XP_X64, "fs.sysnative", "absent", "0x8664",
    "fs.sysnative variant no-sysnative absent" },
  { "no-sysnative, negative", SEVEN_X64, "fs.sysnative", "absent", "0x8664",
    "fs.sysnative FAIL expected 0x8664, saw absent" },
  { "no-sysnative on Vista, negative: only XP x64 and Server 2003 lack it", VISTA_X64, "fs.sysnative",
    "absent", "0x8664", "fs.sysnative FAIL expected 0x8664, saw absent" },
  { "wine-VERSION", WINE_9, "reg.split", "64 true, 32 true", "64 true, 32 false",
    "reg.split variant wine-9.0 64 true, 32 true" },
  { "wine-VERSION, negative: Wine 8.0 is the table's", WINE_8, "reg.split", "64 true, 32 true",
    "64 true, 32 false", "reg.split FAIL expected 64 true, 32 false, saw 64 true, 32 true" },
  { "a documented answer", ELEVEN, "fs.sysnative", "0x8664", "0x8664", "fs.sysnative ok 0x8664" },
}

local covered = {}
for _, c in ipairs(cases) do
  local _, judge = chunk(c[2])
  expect(c[1], judge(c[3], c[4], c[5]), c[6])
  covered[c[1]:match("^[%w-]+")] = true
end

-- Every documented difference of the chunk has its case here.
local _, _, _, _, differences = chunk({})
for _, name in ipairs(differences) do expect("a case for " .. name, covered[name], true) end

-- Which row judges: Wine's rows under Wine whatever version it reports,
-- the newest row for a Windows newer than the table, with the flag.
local function rowOf(facts)
  local _, _, row, newer = chunk(facts)
  return row .. (newer and " (newer)" or "")
end
expect("row under Wine", rowOf(WINE_9), "wine-8.0-wow64")
expect("row of XP x64", rowOf(XP_X64), "windows-xp-x64")
expect("row of Windows 11", rowOf(ELEVEN), "windows-10-x64")
expect("row of a newer Windows", rowOf(NEXT), "windows-10-x64 (newer)")

print(("%d passed, %d failed"):format(passed, failed))
