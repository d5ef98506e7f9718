-- Reads the program folder of 64-bit and of 32-bit programs from the two
-- views, checking the code after each read. On 32-bit Windows both views
-- read the one program folder.
-- example:begin
-- The program folders of both kinds of programs.
local key = "Software\\Microsoft\\Windows\\CurrentVersion"
local programs64 = Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, key,
    "ProgramFilesDir", true, Duvex.KEY64)      -- "C:\Program Files"
if Application.GetLastError() ~= 0 then
  error("No 64-bit program folder: " .. tostring(_tblErrorMessages[Application.GetLastError()]))
end
local programs32 = Duvex.RegistryGetValue(HKEY_LOCAL_MACHINE, key,
    "ProgramFilesDir", true, Duvex.KEY32)      -- "C:\Program Files (x86)" on 64-bit Windows
if Application.GetLastError() ~= 0 then
  error("No 32-bit program folder: " .. tostring(_tblErrorMessages[Application.GetLastError()]))
end
-- example:end

harness.expect("the 64-bit program folder", programs64, "C:\\Program Files")
harness.expect("the 32-bit program folder", programs32,
               harness.on_64bit_windows and "C:\\Program Files (x86)" or "C:\\Program Files")
