-- Shows the two registry views from a 32-bit script: on 64-bit Windows a key
-- written into the 64-bit view of HKEY_LOCAL_MACHINE\Software is invisible to
-- the 32-bit view (32-bit Windows has one registry, which both views name),
-- and Duvex reads every common value type back from the view it names.

local key = "Software\\DuvexRegistryViewsExample"

-- A host defines REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD and REG_MULTI_SZ
-- but not REG_QWORD: without this line it would be nil and write REG_SZ.
local REG_QWORD = 11

local function show(value)
  if type(value) == "string" then return string.format("%q", value) end
  if type(value) == "table" then
    local parts = {}
    for i, name in ipairs(value) do parts[i] = string.format("%q", name) end
    return "{" .. table.concat(parts, ", ") .. "}"
  end
  return tostring(value)
end

local function report(what, result)
  local code = Application.GetLastError()
  local message = code ~= 0 and (" (" .. tostring(_tblErrorMessages[code]) .. ")") or ""
  print(string.format("%-44s %s, last error %d%s", what, show(result), code, message))
end

local function view_name(view) return view == Duvex.KEY64 and "KEY64" or "KEY32" end

print("HKEY_LOCAL_MACHINE\\" .. key)
report("RegistryCreateKey KEY64", Duvex.RegistryCreateKey(HKEY_LOCAL_MACHINE, key, Duvex.KEY64))
report("RegistryCreateKey KEY64 \\Child",
       Duvex.RegistryCreateKey(HKEY_LOCAL_MACHINE, key .. "\\Child", Duvex.KEY64))

-- One value of each type, written as the text RegistryGetValue gives back.
local values = {
  { "Text", "written through KEY64", REG_SZ },
  { "Path", "%SystemRoot%\\System32", REG_EXPAND_SZ },
  { "Bytes", "01 ab FF", REG_BINARY },
  { "Count", "-1", REG_DWORD },
  { "List", "alpha|beta|gamma", REG_MULTI_SZ },
  { "Big", "1234567890123", REG_QWORD },
}

print()
for _, value in ipairs(values) do
  local name, data, value_type = value[1], value[2], value[3]
  report("RegistrySetValue KEY64 " .. name,
         Duvex.RegistrySetValue(HKEY_LOCAL_MACHINE, key, name, data, value_type, Duvex.KEY64))
end

-- Read back from the 64-bit view, where they were written.
print()
for _, value in ipairs(values) do
  local name = value[1]
  report("RegistryGetValueType KEY64 " .. name,
         Duvex.RegistryGetValueType(HKEY_LOCAL_MACHINE, key, name, Duvex.KEY64))
  report("RegistryGetValue KEY64 " .. name,
         Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, key, name, false, Duvex.KEY64))
end
report("RegistryGetValue KEY64 Path, expanded",
       Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, key, "Path", true, Duvex.KEY64))

-- On 64-bit Windows the 32-bit view has no such key at all.
print()
for _, view in ipairs({ Duvex.KEY64, Duvex.KEY32 }) do
  local name = view_name(view)
  report("RegistryDoesKeyExist " .. name, Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, key, view))
  report("RegistryGetValue " .. name .. " Text",
         Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, key, "Text", false, view))
  report("RegistryGetValueNames " .. name,
         Duvex.RegistryGetValueNames(HKEY_LOCAL_MACHINE, key, view))
  report("RegistryGetKeyNames " .. name, Duvex.RegistryGetKeyNames(HKEY_LOCAL_MACHINE, key, view))
end

print()
report("RegistryDeleteValue KEY64 Count",
       Duvex.RegistryDeleteValue(HKEY_LOCAL_MACHINE, key, "Count", Duvex.KEY64))
report("RegistryGetValue KEY64 Count",
       Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, key, "Count", false, Duvex.KEY64))
report("RegistryDeleteTree KEY64", Duvex.RegistryDeleteTree(HKEY_LOCAL_MACHINE, key, Duvex.KEY64))
report("RegistryDoesKeyExist KEY64",
       Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, key, Duvex.KEY64))
