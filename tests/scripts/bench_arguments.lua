-- Prints what the read-me says a script gets: its arguments as ... (and
-- their count), then the table arg with the script's path at arg[0].
local dots = { ... }
print(dots[1], dots[2], select("#", ...), arg[1], arg[2], arg[0]:match("[^\\/]+$"))
