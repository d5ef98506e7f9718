-- Holds the generated editor files against what a script really meets: the
-- live Duvex table the plug-in registered, the stand-in host's globals and
-- the catalogue's arguments in order. The definitions file is read by its
-- annotations, the luacheck standard by running it in an empty environment.
-- Prints one line when all agree; otherwise raises with every difference.
--
-- usage: duvexhost editor_files_drift.lua CATALOGUE DEFINITIONS STANDARD
local catalogue_path, definitions_path, standard_path = ...
local STANDARD_NAME = "duvex"

-- Lua 5.1's own globals, which are not the host's (arg is the interpreter's).
local LUA_GLOBALS = {}
for name in ([[_G _VERSION arg assert collectgarbage coroutine debug dofile error gcinfo
  getfenv getmetatable io ipairs load loadfile loadstring math module newproxy next os
  package pairs pcall print rawequal rawget rawset require select setfenv setmetatable
  string table tonumber tostring type unpack xpcall]]):gmatch("%S+") do
  LUA_GLOBALS[name] = true
end

local problems = {}
local function problem(format, ...)
  problems[#problems + 1] = string.format(format, ...)
end

local function read(path)
  local file = assert(io.open(path, "rb"))
  local text = file:read("*a")
  file:close()
  return text
end

local function keys(map)
  local set = {}
  for key in pairs(map) do set[key] = true end
  return set
end

-- Every name of one set missing from the other, both ways.
local function same_names(what, left_label, left, right_label, right)
  for name in pairs(left) do
    if not right[name] then problem("%s %s: in %s, not in %s", what, name, left_label, right_label) end
  end
  for name in pairs(right) do
    if not left[name] then problem("%s %s: in %s, not in %s", what, name, right_label, left_label) end
  end
end

local function same_value(what, label, found, expected)
  if found ~= expected then
    problem("%s: %s has %s, expected %s", what, label, tostring(found), tostring(expected))
  end
end

-- name -> {returns = type, args = {{name =, type =}, ...}} from the catalogue's
-- regular layout: one element a line, Arg elements in argument order.
local function catalogue_actions(text)
  local actions = {}
  for body in text:gmatch("<Action>(.-)</Action>") do
    local args = {}
    for arg in body:gmatch("<Arg>(.-)</Arg>") do
      args[#args + 1] = { name = arg:match("<Name>(.-)</Name>"), type = arg:match("<Type>(.-)</Type>") }
    end
    actions[body:match("<Name>Duvex%.([%w_]+)</Name>")] = {
      returns = body:match("<ReturnValueType>(.-)</ReturnValueType>"), args = args }
  end
  return actions
end

local function split_list(text)
  local items = {}
  for item in text:gmatch("[^,%s]+") do items[#items + 1] = item end
  return items
end

-- The first capture of a pattern in a block of documentation lines.
local function first_match(block, pattern)
  for _, doc in ipairs(block) do
    local found = doc:match(pattern)
    if found then return found end
  end
end

local function declare_function(found, block, table_name, name, params)
  if table_name ~= "Duvex" then
    found.functions[table_name] = found.functions[table_name] or {}
    found.functions[table_name][name] = true
    return
  end
  local action = { signature = split_list(params), params = {},
                   returns = first_match(block, "^%-%-%-@return (%S+)") }
  for _, doc in ipairs(block) do
    local param, param_type = doc:match("^%-%-%-@param ([%w_]+) (%S+)")
    if param then action.params[#action.params + 1] = { name = param, type = param_type } end
  end
  found.actions[name] = action
end

local function declare_alias(found, block, alias)
  found.aliases[alias] = {}
  for _, doc in ipairs(block) do
    local value, member = doc:match("^%-%-%-| (%-?%d+) # (%S+)$")
    if value then found.aliases[alias][member] = tonumber(value) end
  end
end

-- What the definitions' annotations declare: each run of "---" lines is the
-- documentation of the code line after it (an alias stands on its own).
local function read_definitions(text)
  local found = { actions = {}, constants = {}, literal_types = {}, aliases = {},
                  globals = {}, functions = {}, classes = {} }
  local block = {}
  local function declare(line)
    local alias = first_match(block, "^%-%-%-@alias ([%w_]+)$")
    if alias then declare_alias(found, block, alias) end
    local table_name, name, params = line:match("^function ([%a_][%w_]*)%.([%w_]+)%((.-)%) end$")
    if table_name then declare_function(found, block, table_name, name, params) end
    local target, value = line:match("^([%a_][%w_.]*) = (.+)$")
    if not target then return end
    found.literal_types[target] = first_match(block, "^%-%-%-@type (%-?%d+)$")
    local constant = target:match("^Duvex%.([%w_]+)$")
    if constant then
      found.constants[constant] = tonumber(value)
    else
      found.globals[target] = tonumber(value) or value
      found.classes[target] = first_match(block, "^%-%-%-@class (%S+)$")
    end
  end
  for line in (text .. "\n"):gmatch("(.-)\r?\n") do
    if line:match("^%-%-%-") then
      block[#block + 1] = line
    else
      if #block > 0 then declare(line) end
      block = {}
    end
  end
  return found
end

-- The live value a constant name of the scripts stands for.
local function live_value(name)
  local field = name:match("^Duvex%.([%w_]+)$")
  if field then return Duvex[field] end
  return _G[name]
end

-- Whether a declared type (such as "string|number" or an alias) takes the
-- catalogue's type. Every alias is of numbers.
local function admits(declared, catalogue_type, aliases)
  for part in declared:gmatch("[^|]+") do
    if part == catalogue_type
        or (catalogue_type == "table" and (part:match("%[%]$") or part:match("^table")))
        or (catalogue_type == "number" and aliases[part]) then
      return true
    end
  end
  return false
end

local function check_actions(catalogue, definitions, live_functions, standard_signatures)
  same_names("action", "the catalogue", keys(catalogue), "the definitions", keys(definitions.actions))
  same_names("action", "the catalogue", keys(catalogue), "the live Duvex table", live_functions)
  same_names("action", "the catalogue", keys(catalogue), "the standard", keys(standard_signatures))
  for name, action in pairs(catalogue) do
    local names = {}
    for i, arg in ipairs(action.args) do names[i] = arg.name end
    local expected = table.concat(names, ", ")
    local declared = definitions.actions[name]
    if declared then
      same_value("arguments of " .. name, "the definitions' function", table.concat(declared.signature, ", "), expected)
      local params = {}
      for i, param in ipairs(declared.params) do
        params[i] = param.name
        local arg = action.args[i]
        if arg and not admits(param.type, arg.type, definitions.aliases) then
          problem("argument %s of %s: the definitions' type %s does not take the catalogue's %s",
                  param.name, name, param.type, arg.type)
        end
      end
      same_value("arguments of " .. name, "the definitions' @param lines", table.concat(params, ", "), expected)
      if not declared.returns then
        problem("action %s: the definitions have no @return", name)
      elseif not admits(declared.returns, action.returns, definitions.aliases) then
        problem("action %s: the definitions' result %s does not take the catalogue's %s",
                name, declared.returns, action.returns)
      end
    end
    if standard_signatures[name] then
      same_value("arguments of " .. name, "the standard's comment", standard_signatures[name], expected)
    end
  end
end

local function check_constants(definitions, live_constants, standard_fields)
  same_value("Duvex", "the definitions' @class", definitions.classes.Duvex, "Duvex")
  same_names("constant", "the live Duvex table", keys(live_constants), "the definitions",
             keys(definitions.constants))
  for name, value in pairs(live_constants) do
    if definitions.constants[name] then
      same_value("Duvex." .. name, "the definitions", definitions.constants[name], value)
    end
  end
  same_names("field of Duvex", "the live Duvex table", keys(Duvex), "the standard", standard_fields)
end

local function check_aliases(definitions)
  for alias, members in pairs(definitions.aliases) do
    if next(members) == nil then problem("alias %s: no values", alias) end
    for member, value in pairs(members) do
      same_value("alias " .. alias, member, value, live_value(member))
      local member_type = definitions.literal_types[member]
      if member_type ~= tostring(value) then
        problem("alias %s: %s has the type %s, not its value in the alias, %s", alias, member,
                tostring(member_type), tostring(value))
      end
    end
  end
end

-- The functions a live host table holds.
local function function_names(value)
  local names = {}
  for name, field in pairs(value) do
    if type(field) == "function" then names[name] = true end
  end
  return names
end

local function check_host_globals(definitions, read_globals)
  local live = {}
  for name, value in pairs(_G) do
    if not LUA_GLOBALS[name] and name ~= "Duvex" then live[name] = value end
  end
  local declared = keys(definitions.globals)
  declared.Duvex = nil
  local in_standard = keys(read_globals)
  in_standard.Duvex = nil
  same_names("host global", "the stand-in host", keys(live), "the definitions", declared)
  same_names("host global", "the stand-in host", keys(live), "the standard", in_standard)
  for name, value in pairs(live) do
    if type(value) == "number" and declared[name] then
      same_value(name, "the definitions", definitions.globals[name], value)
    elseif type(value) == "table" then
      local functions = function_names(value)
      if next(functions) then
        same_value(name, "the definitions' @class", definitions.classes[name], name)
      end
      same_names("function of " .. name, "the stand-in host", functions, "the definitions",
                 definitions.functions[name] or {})
      local entry = read_globals[name]
      if entry then
        same_names("function of " .. name, "the stand-in host", functions, "the standard",
                   keys(entry.fields or {}))
        same_value(name .. " in the standard", "other_fields", entry.other_fields, true)
      end
    end
  end
end

-- The standard's text: the argument list it notes beside each action.
local function standard_signatures(text)
  local signatures = {}
  for name, args in text:gmatch("\n%s+([%w_]+) = {},%s+%-%- %((.-)%)") do
    signatures[name] = args
  end
  return signatures
end

local function load_standard()
  local chunk = assert(loadfile(standard_path))
  local env = {}
  setfenv(chunk, env)
  chunk()
  same_value("the standard", "std", env.std, "lua51+" .. STANDARD_NAME)
  local entry = env.stds and env.stds[STANDARD_NAME]
  assert(entry and entry.read_globals, "the standard defines no stds." .. STANDARD_NAME .. ".read_globals")
  if entry.globals then problem("the standard makes globals writable") end
  local duvex = entry.read_globals.Duvex or {}
  if duvex.other_fields then problem("the standard lets Duvex have other fields") end
  return entry.read_globals, keys(duvex.fields or {})
end

local function check_definitions_do_not_run(text)
  same_value("the definitions", "the first line", text:match("^[^\r\n]*"), "---@meta")
  local chunk = assert(loadfile(definitions_path))
  setfenv(chunk, { error = error })
  local ran, message = pcall(chunk)
  if ran or not tostring(message):find("Duvex.d.lua", 1, true) then
    problem("the definitions file runs without raising its own error (%s)", tostring(message))
  end
end

local live_functions, live_constants = {}, {}
for name, value in pairs(Duvex) do
  if type(value) == "function" then
    live_functions[name] = true
  elseif type(value) == "number" then
    live_constants[name] = value
  else
    problem("Duvex.%s is a %s, neither an action nor a number constant", name, type(value))
  end
end

local definitions_text = read(definitions_path)
local standard_text = read(standard_path)
local definitions = read_definitions(definitions_text)
local read_globals, standard_fields = load_standard()
check_definitions_do_not_run(definitions_text)
check_actions(catalogue_actions(read(catalogue_path)), definitions, live_functions,
              standard_signatures(standard_text))
check_constants(definitions, live_constants, standard_fields)
check_aliases(definitions)
check_host_globals(definitions, read_globals)

if #problems > 0 then
  table.sort(problems)
  error("the editor files differ from what a script meets:\n  " .. table.concat(problems, "\n  "), 0)
end
print("editor files agree with the Duvex table, the host's globals and the catalogue")
