-- Prints the script's arguments and its own name, as the host passes them.
local name = arg[0]:match("[^\\/]+$")
print(table.concat({...}, ",") .. "," .. name)
