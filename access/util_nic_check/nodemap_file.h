// The node mapping file read once into memory, and the readings of the C
// functions taken from such a read, so that GetNetTable fills a table from one
// version of a file that other processes rewrite at any moment.
#pragma once

#include <optional>
#include <string>

namespace xcu::access {

// The whole file; nothing when it can't be opened or read.
using MapText = std::optional<std::string>;
MapText read_map();

// The results of gettimestamp, getNodeNumber and the value getters, with their log
// lines, for a map already read.
int timestamp_of(const MapText &map, long *timestamp);
int node_number_of(const MapText &map, int *count);
int parseToken(const MapText &map, char *buf, int logic_id, int column);

}  // namespace xcu::access
