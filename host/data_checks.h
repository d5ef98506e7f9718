#pragma once
// What --check says about RegistrySetValue's Data after a successful write:
// data the plug-in stored otherwise than the script wrote it, or stored whole
// but too long for a read to return. What was stored comes from the
// plug-in's own encoder and number rules.
#include <cstdint>
#include <string>

#include "actions/registry/data_encoding.h"

// The warning for Data written with the requested Type, without the action's
// name; empty when the Data was stored as written and reads back. `shown` is
// the Data as the warning quotes it.
std::string StoredDataWarning(const DataArgument& data, int32_t requestedType,
                              const std::string& shown);
