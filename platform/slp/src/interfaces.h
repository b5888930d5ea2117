// Which local IPv4 addresses a request goes out of.
#pragma once

#include <netinet/in.h>

#include <string>
#include <vector>

namespace xcu::slp {

// The addresses named by an associated interface list: comma-separated IPv4
// literals or interface names (an interface's first IPv4 address). An entry
// is kept only when it is a local address of this host (a socket can be bound
// to it); duplicates are dropped, the order is kept.
std::vector<in_addr> resolve_interface_list(const std::string &list);

// Every IPv4 address of an interface that is up, multicast-capable and not
// loopback: the default when no list is associated.
std::vector<in_addr> default_interfaces();

}  // namespace xcu::slp
