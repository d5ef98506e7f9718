-- Fills the Lua state's memory down to pieces of 16 bytes, then calls an
-- action with a SubKey of 64 MiB and a read with long names. A plug-in that
-- copies what it is given finds no memory for the copy: the call must then
-- raise "not enough memory" to the script, which runs on.
local subKey = string.rep("k", 64 * 1024 * 1024)
local longKey = "Software\\" .. string.rep("a key with a long name\\", 8)
local longName = string.rep("a value with a long name ", 4)

-- The stack and the call records the calls below need, grown now and kept:
-- the collector, which would shrink them, is stopped while memory is full.
local function deep(depth)
  if depth == 0 then return 0 end
  return deep(depth - 1) + 1
end
deep(100)
collectgarbage("stop")

local hold = {}
local size = 64 * 1024 * 1024
-- Each piece a copy of the start of one text, of a length of its own, so
-- that no piece is another's interned string.
local text = string.rep("x", size)
local function grab()
  hold[#hold + 1] = text:sub(1, size - #hold)
end
while size >= 16 do
  if not pcall(grab) then size = size / 2 end
end

local existsOk, existsError = pcall(Duvex.RegistryDoesKeyExist, HKEY_LOCAL_MACHINE, subKey, Duvex.KEY64)
local readOk, readAnswer = pcall(Duvex.RegistryGetValue, HKEY_LOCAL_MACHINE, longKey, longName, false,
                                 Duvex.KEY64)
hold = nil
collectgarbage("restart")
collectgarbage("collect")
print("RegistryDoesKeyExist", existsOk, existsError)
print("RegistryGetValue", readOk, readAnswer)
print("the script ran on")
