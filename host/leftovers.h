#pragma once
// duvexhost --leftovers: after an uninstall script ran, what the installs'
// journals say they created and still exists in the view it was created
// in, with every attempt the uninstall made on the same path in either view.
#include <cstdio>
#include <string>
#include <vector>

// Reads the install journals; false, with the reason printed, when one is refused.
bool LoadInstallJournals(const std::vector<std::string>& paths, std::FILE* out);

// Prints the leftovers; answers how many it listed.
int ReportLeftovers(std::FILE* out);
