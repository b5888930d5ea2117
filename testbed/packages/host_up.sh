#!/bin/sh
# Brings up what an InstallFromURI run needs inside the simulated host: the
# in-band network to node 0's XCU, the host CIM server with one node, and the
# packages of this folder in /var/tmp/pkgs for file:// lists.
set -e
XCUNTService -dhcp >/dev/null
XCUNTService -update >/dev/null
xcuhostcim start 1
cp -r "$XCU_SOURCE_DIR/testbed/packages" /var/tmp/pkgs
