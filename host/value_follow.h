#pragma once
// What --check follows from call to call on a value: a read that could not
// return the value (over the 1,024 bytes a read takes, "" with 1608) or that
// returned it expanded (AutoExpand true), and a later successful write of
// that value that would put the incomplete or expanded text in place of the
// stored one. A write or delete of the value, or a deletion of its key, in
// between ends what the read said. Where a call's own answer does not tell,
// the bench asks the registry itself (host/direct_reads.h); two calls reach
// the same value by host/same_item.h. The script's results and last error stay the action's.
#include <string>
#include <vector>

#include "host/action_shapes.h"

struct lua_State;

// A new run: no read of an earlier one counts.
void ForgetValueReads();

// After a call of an action that names a key, which the plug-in ran without
// raising, with its one result at `resultIndex`: the warnings it draws at
// `position`, the call's own line. `underWow64` is true on 64-bit Windows.
std::vector<std::string> FollowValueCall(lua_State* L, const ActionShape& shape, int resultIndex,
                                         const std::string& position, bool underWow64);
