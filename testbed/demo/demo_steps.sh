#!/usr/bin/env bash
# The steps of the demo, run inside a simulated host (scripts/demo.sh starts it
# with testbed/scenarios/two_node.json): the in-band network to both XCUs is
# built from scratch and the node mapping file is written and shown.
set -euo pipefail

step() {
    echo
    echo "==> $*"
}

command -v XCUNTService >/dev/null || {
    echo "demo: XCUNTService is not built yet (expected in $XCU_BUILD_DIR/bin)" >&2
    exit 1
}

echo "A simulated server of two nodes. Each node's XCU sits behind its own IPMI"
echo "device and its own LAN-over-USB NIC; the XCUs answer in network namespaces"
echo "of their own, so nothing leaves this simulated host."
step "IPMI devices and LAN-over-USB NICs the host sees"
ls /dev | grep ipmi
esxcfg-nics -l

step "XCUNTService -dhcp: one virtual switch, port group and VMkernel interface per NIC, switched to DHCP"
XCUNTService -dhcp
esxcfg-vmknic -l

step "XCUNTService -update: finds the XCU and the node behind every interface, writes the node mapping file"
XCUNTService -update

step "The node mapping file /etc/cim/zav/nodemapping"
cat /etc/cim/zav/nodemapping
